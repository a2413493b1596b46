/*
 * Builds and drives the user control page: a grid of joint boxes, each pairing a slider with a
 * spin box, above three tabs for joint details, single action playback and looped action testing.
 * A slider move emits a per-joint position request, while playback and tester steps go out as one
 * clamped position vector through sendAll; setJoint only mirrors a value on screen without
 * sending. An action library read from file fills the playback list and the tester lists. The
 * tester's log lines come back through a signal that timestamps them before appendLog writes them.
 * setupUi must run before anything touches ui, and the slot wiring relies on the object names it
 * assigns.
 */
#include "usermode/usercontrolwidget.h"

#include "shell/actioncombo.h"
#include "shell/actiontester.h"
#include "shell/enterfilter.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// One combo, interval edit and unit label row per action the tester can hold, so the tab's rows
// and the settings' interval array stay the same length.
constexpr int kTesterSlots = ActionTester::kMaxActions;
// Log views keep the newest lines only.
constexpr int kMaxLogLines = 10000;

// Text of the extra "no action" entry handed to each tester list, so a slot can be left unused.
const char *const kNone = "None";

// A label placed at a fixed position on a tab page that uses no layout; it starts empty and gets
// its text in retranslateUi.
QLabel *fixedLabel(QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    return label;
}

} // namespace

// Raw pointers to every widget the page builds; the widgets belong to their Qt parents, and this
// struct only gives named access to them. Per-joint arrays are indexed by joint number minus one.
struct UserControlWidget::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget_joints = nullptr;
    QGridLayout *gridLayout = nullptr;
    // Joint n's group box, labels, slider, spin box and button all sit at index n - 1 of these
    // arrays.
    std::array<QGroupBox *, kJoints> groupBoxes{};
    std::array<QLabel *, kJoints> positionLabels{};
    std::array<QSlider *, kJoints> sliders{};
    std::array<QSpinBox *, kJoints> spins{};
    std::array<QLabel *, kJoints> currentLabels{};
    std::array<QLabel *, kJoints> stateLabels{};
    std::array<QPushButton *, kJoints> showButtons{};

    QTabWidget *tab_function = nullptr;

    // 关节详情
    QWidget *tab = nullptr;
    QLabel *label_detail_cur_axis = nullptr;
    QSpinBox *spin_detail_cur_axis = nullptr;
    QPushButton *btn_detail_switch = nullptr;
    QLabel *label_detail_pos_range = nullptr;
    QLineEdit *line_detail_pos_range = nullptr;
    QLabel *label_detail_pos_range_unit = nullptr;
    QLabel *label_detail_pos_deg = nullptr;
    QLineEdit *line_detail_pos_deg = nullptr;
    QLabel *label_detail_pos_deg_unit = nullptr;
    QLabel *label_detail_motor_temp = nullptr;
    QLineEdit *line_detail_motor_temp = nullptr;
    QLabel *label_detail_motor_temp_unit = nullptr;
    QLabel *label_detail_motor_load = nullptr;
    QLineEdit *line_detail_motor_load = nullptr;
    QLabel *label_detail_motor_load_unit = nullptr;
    QLabel *label_vel = nullptr;
    QLineEdit *line_vel = nullptr;
    QLabel *label_vel_unit = nullptr;
    QLabel *label_cur = nullptr;
    QLineEdit *line_cur = nullptr;
    QPushButton *btn_axis_plot = nullptr;
    QCheckBox *check_cvp_enable = nullptr;
    QLabel *label_cvp_interval = nullptr;
    QLineEdit *line_cvp_interval = nullptr;
    QLabel *label_cvp_interval_unit = nullptr;

    // 动作播放
    QWidget *tab_action_player = nullptr;
    QLabel *label_action_player_list = nullptr;
    QComboBox *combo_action_player_list = nullptr;
    QPushButton *btn_action_player_load = nullptr;
    // Twelve axis edits on the playback tab; only the first kJoints are read or filled by the
    // playback slots.
    std::array<QLabel *, 12> axisLabels{};
    std::array<QLineEdit *, 12> axisEdits{};
    QPushButton *btn_action_player_play = nullptr;
    QPushButton *btn_action_player_zero = nullptr;
    QLabel *label_action_player_internal = nullptr;
    QSpinBox *spin_action_player_internal_id = nullptr;
    QPushButton *btn_action_player_internal_play = nullptr;
    QPushButton *pb_read_action_file = nullptr;

    // 动作循环播放
    QWidget *tab_2 = nullptr;
    std::array<QLabel *, kTesterSlots> testerLabels{};
    std::array<QComboBox *, kTesterSlots> testerCombos{};
    std::array<QLineEdit *, kTesterSlots> testerIntervals{};
    std::array<QLabel *, kTesterSlots> testerIntervalUnits{};
    QLabel *label_tester_repeat_time = nullptr;
    QLineEdit *line_tester_repeat_time = nullptr;
    QLabel *label_tester_repeat_time_unit = nullptr;
    QCheckBox *check_tester_infinite_repeat = nullptr;
    QPushButton *btn_tester_start = nullptr;
    QTextBrowser *text_tester_log = nullptr;
    QPushButton *btn_teseter_clear_log = nullptr;
    QPushButton *btn_tester_save_log = nullptr;
};

// ---------------------------------------------------------------------------

UserControlWidget::UserControlWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    // Builds every widget first, because the loop below reads ui->sliders and ui->spins.
    setupUi();

    // One filter serves all ten boxes and its signal names no box, so Return
    // in any of them applies every box to its slider, joint by joint; only a
    // slider whose value really changes emits.
    m_enterFilter = new EnterFilter(this);
    for (int n = 1; n <= kJoints; ++n) {
        // Index n - 1 holds joint n; n itself is what send_set_pos_signal carries.
        QSlider *slider = ui->sliders[size_t(n - 1)];
        QSpinBox *spin = ui->spins[size_t(n - 1)];
        spin->installEventFilter(m_enterFilter);
        connect(m_enterFilter, &EnterFilter::EnterPressedSignal, this,
                [slider, spin] { slider->setValue(spin->value()); });
        // The spin box's own valueChanged is not connected, so mirroring the value into it cannot
        // loop back into the slider. Example: Return after typing 2000 in joint 3's box moves
        // slider 3, which sets the box again and emits send_set_pos_signal(3, 2000).
        connect(slider, &QSlider::valueChanged, this, [this, spin, n](int value) {
            spin->setValue(value);
            emit send_set_pos_signal(n, value);
        });
    }

    // Tester lines reach recv_tester_log_clicked only through this signal, which is where each one
    // gets its timestamp.
    connect(this, SIGNAL(send_tester_log_signal(QString)), this, SLOT(recv_tester_log_clicked(QString)));

    // Created after setupUi, since its runningChanged handler writes the start button's text.
    m_tester = std::make_unique<ActionTester>(deviceOnline, faultCode);
    connect(m_tester.get(), &ActionTester::logLine, this, [this](const QString &text) {
        emit send_tester_log_signal(text);
    });
    // Each tester step goes through sendAll, so its targets are clamped to kPositionMaximum like
    // any other full send.
    connect(m_tester.get(), &ActionTester::stepReady, this, [this](const QList<quint16> &targets) {
        sendAll(std::vector<uint16_t>(targets.begin(), targets.end()));
    });
    // The start button toggles between 开始 and 停止 with the tester's state rather than with clicks,
    // so a run that ends on its own also resets the text.
    connect(m_tester.get(), &ActionTester::runningChanged, this, [this](bool running) {
        ui->btn_tester_start->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    });
}

UserControlWidget::~UserControlWidget()
{
    // The page's widgets take no more lines once it goes; the tester stops
    // and joins its worker while every member it reads still exists.
    m_tester->disconnect(this);
    m_tester.reset();
}

// ---------------------------------------------------------------------------

void UserControlWidget::setupUi()
{
    setObjectName(QStringLiteral("UserControlWidget"));
    // Starting size only; the joint area and the tab widget below it share the height through the
    // vertical layout.
    resize(894, 795);
    setWindowIcon(QIcon(QStringLiteral(":/image/tavro1.png")));

    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    // Joint area: three boxes a row in columns 0, 2 and 4, spacers between.
    ui->widget_joints = new QWidget(this);
    ui->widget_joints->setObjectName(QStringLiteral("widget_joints"));
    QFont areaFont = ui->widget_joints->font();
    areaFont.setPointSize(11);
    ui->widget_joints->setFont(areaFont);
    ui->gridLayout = new QGridLayout(ui->widget_joints);
    ui->gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ui->gridLayout->setHorizontalSpacing(10);
    ui->gridLayout->setVerticalSpacing(5);
    ui->gridLayout->setContentsMargins(5, 5, 5, 5);
    // Columns 1 and 3 hold only these spacers, which keep the three box columns apart.
    ui->gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    ui->gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    // Box columns 0, 2 and 4 get stretch 8 and the spacer columns 1 and 3 get 1, so extra width
    // goes mostly to the boxes.
    const int stretches[] = {8, 1, 8, 1, 8};
    for (int c = 0; c < 5; ++c)
        ui->gridLayout->setColumnStretch(c, stretches[c]);

    QFont labelFont = areaFont;
    labelFont.setPointSize(10);
    for (int n = 1; n <= kJoints; ++n) {
        const size_t i = size_t(n - 1);
        auto *box = new QGroupBox(ui->widget_joints);
        box->setObjectName(QStringLiteral("groupBox_%1").arg(n));
        auto *boxLayout = new QVBoxLayout(box);

        auto *first = new QHBoxLayout;
        ui->positionLabels[i] = new QLabel(box);
        ui->positionLabels[i]->setObjectName(QStringLiteral("label_position_%1").arg(n));
        ui->positionLabels[i]->setFont(labelFont);
        ui->sliders[i] = new QSlider(Qt::Horizontal, box);
        ui->sliders[i]->setObjectName(QStringLiteral("slider_pos_%1").arg(n));
        // Slider and spin box share the range 0 to kPositionMaximum, so a value copied between
        // them is never clamped by either.
        ui->sliders[i]->setRange(0, kPositionMaximum);
        ui->sliders[i]->setSingleStep(10);
        ui->sliders[i]->setPageStep(100);
        ui->spins[i] = new QSpinBox(box);
        ui->spins[i]->setObjectName(QStringLiteral("spin_pos_%1").arg(n));
        ui->spins[i]->setRange(0, kPositionMaximum);
        first->addWidget(ui->positionLabels[i]);
        first->addWidget(ui->sliders[i]);
        first->addWidget(ui->spins[i]);
        boxLayout->addLayout(first);

        auto *second = new QHBoxLayout;
        ui->currentLabels[i] = new QLabel(box);
        ui->currentLabels[i]->setObjectName(QStringLiteral("label_current_%1").arg(n));
        ui->currentLabels[i]->setFont(labelFont);
        ui->stateLabels[i] = new QLabel(box);
        ui->stateLabels[i]->setObjectName(QStringLiteral("label_pos_state_%1").arg(n));
        ui->stateLabels[i]->setFont(labelFont);
        // Plain text so whatever is written here is shown literally, never read as rich text.
        ui->stateLabels[i]->setTextFormat(Qt::PlainText);
        ui->showButtons[i] = new QPushButton(box);
        ui->showButtons[i]->setObjectName(QStringLiteral("btn_show_%1").arg(n));
        // The two labels, the spacer and the button each get stretch 1, so the row splits into
        // four equal shares.
        second->addWidget(ui->currentLabels[i], 1);
        second->addWidget(ui->stateLabels[i], 1);
        second->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        second->setStretch(2, 1);
        second->addWidget(ui->showButtons[i], 1);
        boxLayout->addLayout(second);

        ui->groupBoxes[i] = box;
        // Three boxes per row: joint 5 lands at row 1, column 2; joint 10 at row 3, column 0.
        const int row = (n - 1) / 3;
        const int column = 2 * ((n - 1) % 3);
        ui->gridLayout->addWidget(box, row, column);
    }
    ui->verticalLayout->addWidget(ui->widget_joints);

    ui->tab_function = new QTabWidget(this);
    ui->tab_function->setObjectName(QStringLiteral("tab_function"));
    ui->tab_function->setTabPosition(QTabWidget::North);
    ui->tab_function->setTabBarAutoHide(true);
    // Height held between 250 and 300 so the joint grid keeps the rest of the page.
    ui->tab_function->setMinimumHeight(250);
    ui->tab_function->setMaximumHeight(300);

    // 关节详情
    ui->tab = new QWidget;
    ui->tab->setObjectName(QStringLiteral("tab"));
    QWidget *t = ui->tab;
    // Helpers for the fixed-geometry tabs: each creates a child at an absolute rectangle and gives
    // it the object name that slot wiring and findChild look up.
    const auto line = [](QWidget *parent, const QString &name, const QRect &geometry) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(name);
        edit->setGeometry(geometry);
        return edit;
    };
    const auto button = [](QWidget *parent, const char *name, const QRect &geometry) {
        auto *b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        return b;
    };
    ui->label_detail_cur_axis = fixedLabel(t, QRect(10, 10, 90, 30));
    ui->spin_detail_cur_axis = new QSpinBox(t);
    ui->spin_detail_cur_axis->setObjectName(QStringLiteral("spin_detail_cur_axis"));
    ui->spin_detail_cur_axis->setGeometry(100, 10, 60, 30);
    // Range 1 to kJoints, so the spin box always shows a joint number that
    // on_btn_detail_switch_clicked can take as detailJoint.
    ui->spin_detail_cur_axis->setRange(1, kJoints);
    ui->btn_detail_switch = button(t, "btn_detail_switch", QRect(170, 10, 80, 30));
    ui->label_detail_pos_range = fixedLabel(t, QRect(10, 50, 90, 30));
    ui->line_detail_pos_range = line(t, QStringLiteral("line_detail_pos_range"), QRect(100, 50, 100, 30));
    ui->label_detail_pos_range_unit = fixedLabel(t, QRect(205, 50, 45, 30));
    ui->label_detail_pos_deg = fixedLabel(t, QRect(260, 50, 90, 30));
    ui->line_detail_pos_deg = line(t, QStringLiteral("line_detail_pos_deg"), QRect(350, 50, 100, 30));
    ui->label_detail_pos_deg_unit = fixedLabel(t, QRect(455, 50, 45, 30));
    ui->label_detail_motor_temp = fixedLabel(t, QRect(10, 90, 90, 30));
    ui->line_detail_motor_temp = line(t, QStringLiteral("line_detail_motor_temp"), QRect(100, 90, 100, 30));
    ui->label_detail_motor_temp_unit = fixedLabel(t, QRect(205, 90, 45, 30));
    ui->label_detail_motor_load = fixedLabel(t, QRect(260, 90, 90, 30));
    ui->line_detail_motor_load = line(t, QStringLiteral("line_detail_motor_load"), QRect(350, 90, 100, 30));
    ui->label_detail_motor_load_unit = fixedLabel(t, QRect(455, 90, 45, 30));
    ui->label_vel = fixedLabel(t, QRect(10, 130, 90, 30));
    ui->line_vel = line(t, QStringLiteral("line_vel"), QRect(100, 130, 100, 30));
    ui->label_vel_unit = fixedLabel(t, QRect(205, 130, 45, 30));
    ui->label_cur = fixedLabel(t, QRect(260, 130, 90, 30));
    ui->line_cur = line(t, QStringLiteral("line_cur"), QRect(350, 130, 100, 30));
    ui->btn_axis_plot = button(t, "btn_axis_plot", QRect(520, 10, 100, 30));
    ui->check_cvp_enable = new QCheckBox(t);
    ui->check_cvp_enable->setObjectName(QStringLiteral("check_cvp_enable"));
    ui->check_cvp_enable->setGeometry(520, 50, 140, 30);
    // Right-to-left places the check box to the right of its text.
    ui->check_cvp_enable->setLayoutDirection(Qt::RightToLeft);
    ui->check_cvp_enable->setTristate(false);
    ui->label_cvp_interval = fixedLabel(t, QRect(520, 90, 150, 30));
    ui->line_cvp_interval = line(t, QStringLiteral("line_cvp_interval"), QRect(670, 90, 60, 30));
    ui->label_cvp_interval_unit = fixedLabel(t, QRect(735, 90, 45, 30));
    // Added with an empty title; retranslateUi sets the tab texts by index 0, 1 and 2, so the
    // order of addTab calls matters.
    ui->tab_function->addTab(ui->tab, QString());

    // 动作播放
    ui->tab_action_player = new QWidget;
    ui->tab_action_player->setObjectName(QStringLiteral("tab_action_player"));
    QWidget *p = ui->tab_action_player;
    ui->label_action_player_list = fixedLabel(p, QRect(10, 10, 110, 30));
    ui->combo_action_player_list = new QComboBox(p);
    ui->combo_action_player_list->setObjectName(QStringLiteral("combo_action_player_list"));
    ui->combo_action_player_list->setGeometry(120, 10, 200, 30);
    // Lists are prepared here but stay empty until an action file is read.
    actioncombo::prepare(ui->combo_action_player_list);
    ui->btn_action_player_load = button(p, "btn_action_player_load", QRect(330, 10, 80, 30));
    ui->pb_read_action_file = button(p, "pb_read_action_file", QRect(700, 10, 130, 30));
    for (int k = 1; k <= 12; ++k) {
        // Six axis fields a row, 110 pixels apart: axis 8 gets x = 10 + 1 * 110 = 120 on the
        // second row at y 90, with its edit at x 150.
        const int x = 10 + ((k - 1) % 6) * 110;
        const int y = k <= 6 ? 50 : 90;
        ui->axisLabels[size_t(k - 1)] = fixedLabel(p, QRect(x, y, 30, 30));
        ui->axisEdits[size_t(k - 1)] =
            line(p, QStringLiteral("line_action_player_axis_%1").arg(k), QRect(x + 30, y, 70, 30));
    }
    ui->btn_action_player_play = button(p, "btn_action_player_play", QRect(700, 50, 130, 30));
    ui->btn_action_player_zero = button(p, "btn_action_player_zero", QRect(700, 90, 130, 30));
    ui->label_action_player_internal = fixedLabel(p, QRect(10, 140, 110, 30));
    ui->spin_action_player_internal_id = new QSpinBox(p);
    ui->spin_action_player_internal_id->setObjectName(QStringLiteral("spin_action_player_internal_id"));
    ui->spin_action_player_internal_id->setGeometry(120, 140, 70, 30);
    // Built-in action numbers start at 1; no maximum is set here.
    ui->spin_action_player_internal_id->setMinimum(1);
    ui->btn_action_player_internal_play = button(p, "btn_action_player_internal_play", QRect(200, 140, 80, 30));
    ui->tab_function->addTab(ui->tab_action_player, QString());

    // 动作循环播放
    ui->tab_2 = new QWidget;
    ui->tab_2->setObjectName(QStringLiteral("tab_2"));
    QWidget *l = ui->tab_2;
    for (int k = 1; k <= kTesterSlots; ++k) {
        const size_t i = size_t(k - 1);
        // One row every 40 pixels: slot 3 sits at y = 10 + 40 * 2 = 90.
        const int y = 10 + 40 * (k - 1);
        ui->testerLabels[i] = fixedLabel(l, QRect(10, y, 60, 30));
        ui->testerCombos[i] = new QComboBox(l);
        ui->testerCombos[i]->setObjectName(QStringLiteral("combo_tester_action_list_%1").arg(k));
        ui->testerCombos[i]->setGeometry(70, y, 160, 30);
        actioncombo::prepare(ui->testerCombos[i]);
        ui->testerIntervals[i] =
            line(l, QStringLiteral("line_tester_interval_%1").arg(k), QRect(240, y, 80, 30));
        ui->testerIntervalUnits[i] = fixedLabel(l, QRect(325, y, 45, 30));
    }
    ui->label_tester_repeat_time = fixedLabel(l, QRect(380, 10, 80, 30));
    ui->line_tester_repeat_time = line(l, QStringLiteral("line_tester_repeat_time"), QRect(460, 10, 80, 30));
    ui->label_tester_repeat_time_unit = fixedLabel(l, QRect(545, 10, 30, 30));
    ui->check_tester_infinite_repeat = new QCheckBox(l);
    ui->check_tester_infinite_repeat->setObjectName(QStringLiteral("check_tester_infinite_repeat"));
    ui->check_tester_infinite_repeat->setGeometry(380, 50, 120, 30);
    ui->check_tester_infinite_repeat->setLayoutDirection(Qt::RightToLeft);
    ui->btn_tester_start = button(l, "btn_tester_start", QRect(380, 90, 120, 30));
    ui->text_tester_log = new QTextBrowser(l);
    ui->text_tester_log->setObjectName(QStringLiteral("text_tester_log"));
    ui->text_tester_log->setGeometry(600, 10, 270, 150);
    QFont logFont = ui->text_tester_log->font();
    logFont.setPointSize(9);
    ui->text_tester_log->setFont(logFont);
    // Once the log holds kMaxLogLines blocks, the oldest are dropped as new ones arrive.
    ui->text_tester_log->document()->setMaximumBlockCount(kMaxLogLines);
    ui->btn_teseter_clear_log = button(l, "btn_teseter_clear_log", QRect(600, 170, 90, 30));
    ui->btn_tester_save_log = button(l, "btn_tester_save_log", QRect(700, 170, 90, 30));
    ui->tab_function->addTab(ui->tab_2, QString());

    ui->tab_function->setCurrentIndex(0);
    ui->verticalLayout->addWidget(ui->tab_function);

    // Texts and default values must be set before slots are wired, since the widgets are not
    // connected yet and setting them emits to nothing here.
    retranslateUi();
    // Connects every slot named on_<objectName>_<signal>, such as on_btn_show_3_clicked to
    // btn_show_3 or on_pb_read_action_file_clicked to pb_read_action_file; renaming a widget or a
    // slot silently drops that connection.
    QMetaObject::connectSlotsByName(this);
}

void UserControlWidget::retranslateUi()
{
    setWindowTitle(QStringLiteral("Kavrin RudiVod"));
    for (int n = 1; n <= kJoints; ++n) {
        const size_t i = size_t(n - 1);
        ui->groupBoxes[i]->setTitle(QStringLiteral("%1#关节").arg(n));
        ui->positionLabels[i]->setText(QStringLiteral("位置"));
        ui->currentLabels[i]->setText(QStringLiteral("当前："));
        // Each joint's state label starts at "0".
        ui->stateLabels[i]->setText(QStringLiteral("0"));
        ui->showButtons[i]->setText(QStringLiteral("详情"));
    }

    ui->label_detail_cur_axis->setText(QStringLiteral("当前关节："));
    ui->btn_detail_switch->setText(QStringLiteral("切换"));
    ui->label_detail_pos_range->setText(QStringLiteral("位置量程："));
    ui->label_detail_pos_range_unit->setText(QStringLiteral("度"));
    ui->label_detail_pos_deg->setText(QStringLiteral("角度换算："));
    ui->label_detail_pos_deg_unit->setText(QStringLiteral("度"));
    ui->label_detail_motor_temp->setText(QStringLiteral("电机温度："));
    ui->label_detail_motor_temp_unit->setText(QStringLiteral("度"));
    ui->label_detail_motor_load->setText(QStringLiteral("负载信息："));
    ui->label_detail_motor_load_unit->setText(QStringLiteral("0.1%"));
    ui->label_vel->setText(QStringLiteral("实时电流："));
    ui->label_vel_unit->setText(QStringLiteral("0.01A"));
    ui->label_cur->setText(QStringLiteral("实时速度："));
    // All six detail fields start at "0".
    for (QLineEdit *edit : {ui->line_detail_pos_range, ui->line_detail_pos_deg, ui->line_detail_motor_temp,
                            ui->line_detail_motor_load, ui->line_vel, ui->line_cur})
        edit->setText(QStringLiteral("0"));
    ui->btn_axis_plot->setText(QStringLiteral("实时曲线"));
    ui->check_cvp_enable->setText(QStringLiteral("实时数据刷新"));
    ui->label_cvp_interval->setText(QStringLiteral("实时数据刷新间隔："));
    // Default refresh interval 10, in milliseconds by the unit label beside it.
    ui->line_cvp_interval->setText(QStringLiteral("10"));
    ui->label_cvp_interval_unit->setText(QStringLiteral("毫秒"));
    ui->tab_function->setTabText(0, QStringLiteral("关节详情"));

    ui->label_action_player_list->setText(QStringLiteral("配置动作选取："));
    ui->btn_action_player_load->setText(QStringLiteral("加载"));
    for (int k = 1; k <= 12; ++k) {
        ui->axisLabels[size_t(k - 1)]->setText(QStringLiteral("#%1").arg(k));
        ui->axisEdits[size_t(k - 1)]->setText(QStringLiteral("0"));
    }
    ui->btn_action_player_play->setText(QStringLiteral("播放"));
    ui->btn_action_player_zero->setText(QStringLiteral("回零"));
    ui->label_action_player_internal->setText(QStringLiteral("内置动作选取："));
    ui->btn_action_player_internal_play->setText(QStringLiteral("播放"));
    ui->pb_read_action_file->setText(QStringLiteral("读取动作文件"));
    ui->tab_function->setTabText(1, QStringLiteral("动作播放"));

    for (int k = 1; k <= kTesterSlots; ++k) {
        const size_t i = size_t(k - 1);
        ui->testerLabels[i]->setText(QStringLiteral("动作%1：").arg(k));
        // Each tester slot starts with a 1000 millisecond interval and the run with 10 repeats.
        ui->testerIntervals[i]->setText(QStringLiteral("1000"));
        ui->testerIntervalUnits[i]->setText(QStringLiteral("毫秒"));
    }
    ui->label_tester_repeat_time->setText(QStringLiteral("重复次数："));
    ui->line_tester_repeat_time->setText(QStringLiteral("10"));
    ui->label_tester_repeat_time_unit->setText(QStringLiteral("次"));
    ui->check_tester_infinite_repeat->setText(QStringLiteral("无限循环"));
    ui->btn_tester_start->setText(QStringLiteral("开始"));
    ui->btn_teseter_clear_log->setText(QStringLiteral("清除日志"));
    ui->btn_tester_save_log->setText(QStringLiteral("保存日志"));
    ui->tab_function->setTabText(2, QStringLiteral("动作循环播放"));
}

// ---------------------------------------------------------------------------

void UserControlWidget::setJoint(int joint, uint16_t value)
{
    // Joints outside 1 to kJoints are ignored rather than indexed.
    if (joint < 1 || joint > kJoints)
        return;
    QSlider *slider = ui->sliders[size_t(joint - 1)];
    // With the slider's signals blocked, its valueChanged handler does not run, so this only
    // updates the display and never emits send_set_pos_signal. The spin box is set directly for
    // the same reason.
    const QSignalBlocker blocker(slider);
    ui->spins[size_t(joint - 1)]->setValue(value);
    slider->setValue(value);
}

void UserControlWidget::sendAll(const std::vector<uint16_t> &positions)
{
    // Works on a copy so the caller's vector is left unchanged; any value above kPositionMaximum,
    // for example 5000, is sent as kPositionMaximum.
    std::vector<uint16_t> clamped(positions);
    for (uint16_t &p : clamped)
        p = std::min<uint16_t>(p, kPositionMaximum);
    emit send_all_pos_signal(clamped);
}

// Moves both detailJoint and the spin box to the joint, so the 切换 button afterwards keeps the same
// joint until the spin box is changed.
void UserControlWidget::showDetails(int joint)
{
    detailJoint = joint;
    ui->spin_detail_cur_axis->setValue(joint);
}

void UserControlWidget::on_btn_show_1_clicked() { showDetails(1); }
void UserControlWidget::on_btn_show_2_clicked() { showDetails(2); }
void UserControlWidget::on_btn_show_3_clicked() { showDetails(3); }
void UserControlWidget::on_btn_show_4_clicked() { showDetails(4); }
void UserControlWidget::on_btn_show_5_clicked() { showDetails(5); }
void UserControlWidget::on_btn_show_6_clicked() { showDetails(6); }
void UserControlWidget::on_btn_show_7_clicked() { showDetails(7); }
void UserControlWidget::on_btn_show_8_clicked() { showDetails(8); }
void UserControlWidget::on_btn_show_9_clicked() { showDetails(9); }
void UserControlWidget::on_btn_show_10_clicked() { showDetails(10); }

void UserControlWidget::on_btn_detail_switch_clicked()
{
    // Takes the spin box's joint as it stands; the spin box itself changes nothing until this
    // button is pressed.
    detailJoint = ui->spin_detail_cur_axis->value();
}

// ---------------------------------------------------------------------------

bool UserControlWidget::loadActions()
{
    // The library is read for kJoints joints; when no array could be read, the combos and
    // actionMap keep what they had.
    const actionfile::ReadResult result = actionfile::readActionFile(kJoints, this);
    if (!result.arrayRead())
        return false;

    // The new library replaces the old one whole, and every list is refilled from it; the tester
    // lists are also given kNone.
    actionMap = result.library();
    const QStringList names = actioncombo::names(actionMap);
    actioncombo::setNames(ui->combo_action_player_list, names);
    for (QComboBox *combo : ui->testerCombos)
        actioncombo::setNames(combo, names, QString::fromLatin1(kNone));
    // An empty library still refills the lists, but counts as a failed read, so the caller warns.
    return !actionMap.empty();
}

void UserControlWidget::on_pb_read_action_file_clicked()
{
    if (!loadActions())
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("配置文件读取失败"));
}

void UserControlWidget::on_btn_action_player_load_clicked()
{
    // Looked up by the combo's visible text, so an empty list or an unknown name leaves the edits
    // untouched.
    const auto it = actionMap.find(ui->combo_action_player_list->currentText());
    if (it == actionMap.end())
        return;
    const std::vector<uint16_t> &positions = it->second;
    // Fills at most kJoints edits and stops early when the action has fewer positions: an action
    // of 6 positions sets #1 to #6 and leaves the rest as they were.
    for (int n = 1; n <= kJoints && size_t(n) <= positions.size(); ++n) {
        // The edit is found by the object name given in setupUi, so that name and this pattern
        // must stay in step.
        if (auto *edit = ui->tab_action_player->findChild<QLineEdit *>(
                QStringLiteral("line_action_player_axis_%1").arg(n)))
            edit->setText(QString::number(positions[size_t(n - 1)]));
    }
}

void UserControlWidget::on_btn_action_player_play_clicked()
{
    // Refuses to play while offline, before any slider or edit is touched.
    if (!deviceOnline) {
        Prompts::instance().warning(this, QStringLiteral("执行失败"), QStringLiteral("设备不在线"));
        return;
    }
    std::vector<uint16_t> positions(kJoints, 0);
    for (int n = 1; n <= kJoints; ++n) {
        bool ok = false;
        // An edit that does not parse as a base-10 unsigned number sends 0 for that joint.
        const uint value = ui->axisEdits[size_t(n - 1)]->text().toUInt(&ok, 10);
        positions[size_t(n - 1)] = ok ? uint16_t(value) : 0;
        // Shows each value on its joint without emitting per-joint sends; the whole set then goes
        // out once through sendAll.
        setJoint(n, positions[size_t(n - 1)]);
    }
    sendAll(positions);
}

void UserControlWidget::on_btn_action_player_zero_clicked()
{
    // Unlike playback, zeroing does not check deviceOnline; the display is reset and an all-zero
    // vector is emitted either way.
    for (int n = 1; n <= kJoints; ++n)
        setJoint(n, 0);
    sendAll(std::vector<uint16_t>(kJoints, 0));
}

// ---------------------------------------------------------------------------

bool UserControlWidget::testerRunning() const
{
    // Reports the tester's own state, so it stays correct when a run ends by itself.
    return m_tester->isRunning();
}

void UserControlWidget::on_btn_tester_start_clicked()
{
    // Offline blocks both starting and stopping from this button.
    if (!deviceOnline) {
        Prompts::instance().warning(this, QStringLiteral("执行失败"), QStringLiteral("设备未连接"));
        return;
    }
    if (m_tester->isRunning())
        stopTester();
    else
        startTester();
}

void UserControlWidget::on_check_tester_infinite_repeat_stateChanged(int state)
{
    // Kept in the page as well, because startTester copies it into each new run's settings; the
    // tester is also told at once so a run in progress sees the change. A checked box gives 2
    // here, an unchecked one 0.
    infiniteRepeat = state;
    m_tester->setInfiniteRepeat(state != 0);
}

void UserControlWidget::startTester()
{
    // A second start while running does nothing, so a run's settings are never replaced midway.
    if (m_tester->isRunning())
        return;

    // A list left empty (no file read yet) or naming no stored action counts
    // as "None": a run never sends an action without positions.
    QStringList chosen;
    for (QComboBox *combo : ui->testerCombos)
        chosen << combo->currentText();
    // Built from the tester lists in slot order; the chosen actions are kept in selectedActions as
    // well as sent in the settings.
    selectedActions = ActionTester::chooseActions(chosen, actionMap);
    if (selectedActions.empty()) {
        // Written without a timestamp, since it goes straight to appendLog rather than through
        // recv_tester_log_clicked.
        appendLog(QStringLiteral("没有选择动作..."));
        return;
    }

    ActionTester::Settings settings;
    settings.actions = selectedActions;
    // A negative count runs no cycle, as 0 does.
    settings.repeatCount = uint32_t(std::max(0, ActionTester::numberOrZero(ui->line_tester_repeat_time->text())));
    for (int k = 0; k < kTesterSlots; ++k)
        settings.intervalsMs[size_t(k)] = ActionTester::numberOrZero(ui->testerIntervals[size_t(k)]->text());
    settings.infiniteRepeat = infiniteRepeat.load() != 0;
    settings.stepPauseMs = kTesterStepPauseMs;
    settings.texts.started.clear(); // the page writes its own, without a time
    settings.texts.ended = QStringLiteral("测试结束，共循环%1次");
    settings.texts.fault = QStringLiteral("设备不在线或设备出错,停止测试");
    settings.texts.done = QStringLiteral("测试完成");
    settings.texts.step = QStringLiteral("发送");

    // AlreadyRunning and NoAction show nothing here, since both cases were already handled above.
    switch (m_tester->start(settings)) {
    case ActionTester::StartResult::Started:
        // Only a started run logs this line, so a refused start leaves the log unchanged.
        appendLog(QStringLiteral("动作开始执行..."));
        break;
    case ActionTester::StartResult::NotConnected:
        Prompts::instance().warning(this, QStringLiteral("执行失败"), QStringLiteral("设备未连接"));
        break;
    case ActionTester::StartResult::AlreadyRunning:
    case ActionTester::StartResult::NoAction:
        break;
    }
}

void UserControlWidget::stopTester()
{
    // Stopping is left to the tester; the button text changes only when it reports runningChanged.
    m_tester->stop();
}

void UserControlWidget::appendLog(const QString &line)
{
    // Always writes at the end of the log, wherever the user's cursor or selection is in the view.
    QTextCursor cursor(ui->text_tester_log->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is started only when the log already holds text, so the first line does not
    // follow an empty one.
    if (!ui->text_tester_log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

void UserControlWidget::recv_tester_log_clicked(QString s)
{
    // Every tester line is prefixed with the local time in the form
    // year-month-day_hour-minute-second and a colon.
    appendLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(": ") + s);
}
