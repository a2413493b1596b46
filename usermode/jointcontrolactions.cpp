// The joint control page's action library, action player and loop tester.

#include "usermode/jointcontrolpage.h"

#include "engineering/usbotahost.h"
#include "shell/actioncombo.h"
#include "shell/actiontester.h"
#include "shell/filesave.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Marks a tester slot that chooses no action. It is passed with the names to each tester combo,
// and startTester maps an empty combo text to it.
const QString kNone = QStringLiteral("None");

// These helpers place each widget at an absolute pixel rectangle inside its tab. The tabs have no
// layouts, so the rectangles below are the whole placement.
QLabel *fixedLabel(const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

QPushButton *fixedButton(const char *name, const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

QLineEdit *fixedEdit(const QString &name, const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setGeometry(geometry);
    return edit;
}

// The text as an unsigned decimal number, its low 16 bits; 0 when it is none.
uint16_t unsignedField(const QLineEdit *edit)
{
    bool ok = false;
    const uint value = edit->text().toUInt(&ok);
    // A number above 16 bits keeps only its low bits, so "70000" becomes 70000 − 65536 = 4464.
    // Text that fails to parse, such as "abc", gives 0.
    return uint16_t(ok ? value : 0u);
}

// The text as a signed decimal number, its low 16 bits; 0 when it is none.
uint16_t signedField(const QLineEdit *edit)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    // A negative number wraps into 16 bits, so "-1" becomes 65535.
    return uint16_t(ok ? value : 0);
}

ActionTester::Profile loopProfile(int jointCount)
{
    ActionTester::Profile p;
    p.jointCount = jointCount;
    p.countCyclesBegun = true;
    return p;
}

// The pause after each step's dwell time.
constexpr int kLoopStepPauseMs = 200;

ActionTester::Texts loopTexts()
{
    ActionTester::Texts t;
    t.started = QStringLiteral("动作开始执行...");
    t.done = QStringLiteral("测试完成");
    t.fault = QStringLiteral("设备不在线或设备出错,停止测试");
    t.ended = QStringLiteral("测试结束，共循环%1次");
    return t;
}

} // namespace

// ---------------------------------------------------------------- the two tabs

void JointControlPage::buildActionPlayerTab()
{
    // Created without a parent; the addTab at the end of this method makes the tab widget its
    // parent.
    m_playerTab = new QWidget;
    m_playerTab->setObjectName(QStringLiteral("tab_action_player"));
    QWidget *tab = m_playerTab;

    fixedLabel(QStringLiteral("配置动作选取："), tab, QRect(20, 15, 120, 30));
    m_playerCombo = new QComboBox(tab);
    m_playerCombo->setObjectName(QStringLiteral("combo_action_player_list"));
    m_playerCombo->setGeometry(140, 15, 220, 30);
    actioncombo::prepare(m_playerCombo);
    QPushButton *load = fixedButton("btn_action_player_load", QStringLiteral("加载"), tab, QRect(370, 15, 90, 30));

    // Two rows of six edits, "#1" ... "#12". The tab's places fit the
    // narrower of the two windows (about 690 pixels wide, 220 high).
    for (int field = 1; field <= kPlayerFields; ++field) {
        // Six fields per row: field 7 lands at (20, 100), at the start of the second row, and
        // field 12 lands at x = 570, with its edit from 605 to 675.
        const int x = 20 + ((field - 1) % 6) * 110;
        const int y = 60 + ((field - 1) / 6) * 40;
        fixedLabel(QStringLiteral("#%1").arg(field), tab, QRect(x, y, 35, 30));
        // The edits are appended in field order, so m_playerEdits.at(k) is field k + 1. The load,
        // play and save handlers all index them this way.
        m_playerEdits << fixedEdit(QStringLiteral("line_action_player_axis_%1").arg(field), QStringLiteral("0"), tab,
                                   QRect(x + 35, y, 70, 30));
    }

    QPushButton *play = fixedButton("btn_action_player_play", QStringLiteral("播放"), tab, QRect(20, 145, 100, 30));
    QPushButton *zero = fixedButton("btn_action_player_zero", QStringLiteral("回零"), tab, QRect(130, 145, 100, 30));
    QPushButton *read = fixedButton("pb_read_action_file", QStringLiteral("读取动作文件"), tab, QRect(400, 145, 130, 30));
    QPushButton *save = fixedButton("pb_save_action_file", QStringLiteral("保存当前动作"), tab, QRect(540, 145, 130, 30));

    // The built-in actions of the hand are offered but have no behaviour.
    fixedLabel(QStringLiteral("内置动作选取："), tab, QRect(20, 190, 120, 30));
    auto *internalId = new QSpinBox(tab);
    internalId->setObjectName(QStringLiteral("spin_action_player_internal_id"));
    internalId->setMinimum(1);
    internalId->setGeometry(140, 190, 80, 30);
    fixedButton("btn_action_player_internal_play", QStringLiteral("播放"), tab, QRect(230, 190, 100, 30));

    connect(load, &QPushButton::clicked, this, &JointControlPage::on_btn_action_player_load_clicked);
    connect(play, &QPushButton::clicked, this, &JointControlPage::on_btn_action_player_play_clicked);
    connect(zero, &QPushButton::clicked, this, &JointControlPage::on_btn_action_player_zero_clicked);
    connect(read, &QPushButton::clicked, this, &JointControlPage::on_pb_read_action_file_clicked);
    connect(save, &QPushButton::clicked, this, &JointControlPage::on_pb_save_action_file_clicked);

    m_tabs->addTab(m_playerTab, QStringLiteral("动作播放"));
}

void JointControlPage::buildActionLoopTab()
{
    m_loopTab = new QWidget;
    m_loopTab->setObjectName(QStringLiteral("tab_2"));
    QWidget *tab = m_loopTab;

    // Three columns within about 690 pixels: the slots, the run's controls
    // and the log with its two buttons below it. The log is wide enough for a
    // time stamp with its milliseconds on one line, so a stamp never wraps in
    // the middle of a number.
    for (int k = 1; k <= kTesterSlots; ++k) {
        // Slot k sits at y = 10 + (k − 1) × 45, so slot 3 is at y = 100.
        const int y = 10 + (k - 1) * 45;
        fixedLabel(QStringLiteral("动作%1：").arg(k), tab, QRect(10, y, 50, 30));
        auto *combo = new QComboBox(tab);
        combo->setObjectName(QStringLiteral("combo_tester_action_list_%1").arg(k));
        combo->setGeometry(60, y, 130, 30);
        actioncombo::prepare(combo);
        m_testerCombos << combo;
        // The combos and the intervals are appended together, so index k pairs combo k with
        // interval k when startTester builds the settings.
        m_testerIntervals << fixedEdit(QStringLiteral("line_tester_interval_%1").arg(k), QStringLiteral("1000"), tab,
                                       QRect(195, y, 60, 30));
        fixedLabel(QStringLiteral("毫秒"), tab, QRect(258, y, 32, 30));
    }

    fixedLabel(QStringLiteral("重复次数："), tab, QRect(300, 10, 70, 30));
    m_repeatEdit = fixedEdit(QStringLiteral("line_tester_repeat_time"), QStringLiteral("10"), tab, QRect(370, 10, 55, 30));
    fixedLabel(QStringLiteral("次"), tab, QRect(428, 10, 18, 30));
    m_infiniteCheck = new QCheckBox(QStringLiteral("无限循环"), tab);
    m_infiniteCheck->setObjectName(QStringLiteral("check_tester_infinite_repeat"));
    m_infiniteCheck->setGeometry(300, 55, 120, 30);

    m_testerButton = fixedButton("btn_tester_start", QStringLiteral("开始"), tab, QRect(300, 145, 76, 30));

    fixedLabel(QStringLiteral("当前循环次数："), tab, QRect(300, 100, 95, 30));
    m_cycleLabel = new QLabel(QStringLiteral("0"), tab);
    m_cycleLabel->setObjectName(QStringLiteral("label_while_count"));
    m_cycleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cycleLabel->setGeometry(395, 100, 40, 30);
    fixedLabel(QStringLiteral("次"), tab, QRect(437, 100, 18, 30));

    m_testerLog = new QTextBrowser(tab);
    m_testerLog->setObjectName(QStringLiteral("text_tester_log"));
    m_testerLog->setReadOnly(true);
    m_testerLog->setGeometry(465, 10, 225, 160);
    // When the log grows past kMaxLogLines blocks, the document drops its oldest blocks first.
    m_testerLog->document()->setMaximumBlockCount(kMaxLogLines);
    QPushButton *saveLog = fixedButton("btn_tester_save_log", QStringLiteral("保存日志"), tab, QRect(465, 178, 76, 30));
    QPushButton *clearLog = fixedButton("btn_teseter_clear_log", QStringLiteral("清除日志"), tab, QRect(549, 178, 76, 30));

    // Qt 6.4 check boxes have no checkStateChanged; stateChanged carries the state.
    connect(m_infiniteCheck, &QCheckBox::stateChanged, this,
            &JointControlPage::on_check_tester_infinite_repeat_stateChanged);
    connect(m_testerButton, &QPushButton::clicked, this, &JointControlPage::on_btn_tester_start_clicked);
    connect(saveLog, &QPushButton::clicked, this, &JointControlPage::on_btn_tester_save_log_clicked);
    connect(clearLog, &QPushButton::clicked, this, &JointControlPage::on_btn_teseter_clear_log_clicked);

    m_tabs->addTab(m_loopTab, QStringLiteral("动作循环播放"));
}

void JointControlPage::wireTester()
{
    // Runs at the end of the constructor, so m_jointCount is already set. Every handler that uses
    // m_tester depends on this object existing.
    m_tester = std::make_unique<ActionTester>(loopProfile(m_jointCount), deviceOnline, m_faults);

    // The worker's steps, counts and log lines arrive here in the page's
    // thread, tagged with their run (nothing of a finished run reaches the
    // next), and go on as the page's own signals.
    connect(m_tester.get(), &ActionTester::stepReady, this, [this](const QList<quint16> &targets) {
        // The targets are copied into a vector for the page's own signal. The connection below
        // routes that signal to recv_sync_pos_clicked, which moves the sliders and sends all
        // positions.
        emit send_sync_pos_signal(std::vector<uint16_t>(targets.begin(), targets.end()));
    });
    // A signal-to-signal connection: the tester's count is re-emitted as show_tester_count, which
    // then updates the cycle label.
    connect(m_tester.get(), &ActionTester::cycleCountChanged, this, &JointControlPage::show_tester_count);
    connect(m_tester.get(), &ActionTester::logLine, this, [this](const QString &text) {
        emit send_tester_log_signal(text);
    });
    connect(m_tester.get(), &ActionTester::runningChanged, this, [this](bool running) {
        // The start button's text follows the run, so one button both starts and stops it.
        m_testerButton->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    });

    // The page's own signals are looped back to its own slots. Lines relayed from the tester and
    // lines emitted directly, as in holdForUpgrade and startTester, therefore reach the log by the
    // same path.
    connect(this, &JointControlPage::send_tester_log_signal, this, &JointControlPage::recv_tester_log_clicked);
    connect(this, &JointControlPage::show_tester_count, this, &JointControlPage::recv_show_tester_count_clicked);
    connect(this, &JointControlPage::send_sync_pos_signal, this, &JointControlPage::recv_sync_pos_clicked);
}

void JointControlPage::shutDownTester()
{
    if (!m_tester)
        return;
    // Called from the destructor: the run is told to stop and then joined, before the page's
    // widgets are destroyed.
    m_tester->stop();
    m_tester->join();
}

void JointControlPage::holdForUpgrade(bool held)
{
    // Releasing the hold only clears the flag; a run stopped by the hold is not restarted.
    m_upgradeHold = held;
    if (held && m_tester->isRunning()) {
        emit send_tester_log_signal(QString::fromUtf8(usbotahost::kTestsStoppedText));
        m_tester->stop();
    }
}

bool JointControlPage::checkOnline(const QString &text)
{
    // The hold is checked before the device state, so during an upgrade the refusal text appears
    // even when the device is online.
    if (m_upgradeHold) {
        Prompts::instance().warning(this, QStringLiteral("执行失败"), QString::fromUtf8(usbotahost::kTestRefusedText));
        return false;
    }
    if (deviceOnline)
        return true;
    Prompts::instance().warning(this, QStringLiteral("执行失败"), text);
    return false;
}

// ---------------------------------------------------------------- library and player

bool JointControlPage::loadActions()
{
    const actionfile::ReadResult result = actionfile::readActionFile(m_jointCount, this);
    // Once the file reads as an array, the library is replaced even if it has no actions. An empty
    // file therefore empties the combos and still returns false, which shows the warning.
    if (!result.arrayRead())
        return false; // the library and the combos stay as they were
    actionMap = result.library();
    const QStringList names = actioncombo::names(actionMap);
    actioncombo::setNames(m_playerCombo, names);
    for (QComboBox *combo : std::as_const(m_testerCombos))
        actioncombo::setNames(combo, names, kNone);
    // The combos are refilled before this check, so they match the new library whatever is
    // returned.
    return !actionMap.empty();
}

void JointControlPage::on_pb_read_action_file_clicked()
{
    if (!loadActions())
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("配置文件读取失败"));
}

void JointControlPage::on_btn_action_player_load_clicked()
{
    const auto it = actionMap.find(m_playerCombo->currentText());
    if (it == actionMap.end())
        return;
    const std::vector<uint16_t> &positions = it->second;
    // With 12 stored positions, 6 joints and 12 fields, only the first 6 edits change; the others
    // keep their earlier text.
    const int count = int(std::min({positions.size(), size_t(m_jointCount), size_t(kPlayerFields)}));
    for (int k = 0; k < count; ++k)
        m_playerEdits.at(k)->setText(QString::number(positions[size_t(k)]));
}

void JointControlPage::on_btn_action_player_play_clicked()
{
    if (!checkOnline(QStringLiteral("设备不在线")))
        return;
    std::vector<uint16_t> positions;
    const int count = std::min(m_jointCount, int(kPlayerFields));
    for (int k = 0; k < count; ++k)
        positions.push_back(unsignedField(m_playerEdits.at(k)));
    for (int joint = 1; joint <= count; ++joint)
        setJointSlider(joint, positions[size_t(joint - 1)]);
    emit send_all_pos_signal(positions);
}

void JointControlPage::on_btn_action_player_zero_clicked()
{
    if (!checkOnline(QStringLiteral("设备不在线")))
        return;
    for (int joint = 1; joint <= m_jointCount; ++joint)
        setJointSlider(joint, 0);
    // Sends one zero for each joint.
    emit send_all_pos_signal(std::vector<uint16_t>(size_t(m_jointCount), 0));
}

void JointControlPage::on_pb_save_action_file_clicked()
{
    // Every player edit is saved, whatever the joint count, and each is read as signed. "-1" is
    // therefore saved as 65535, while the play button reads the same text as 0.
    QList<uint16_t> values;
    for (const QLineEdit *edit : std::as_const(m_playerEdits))
        values << signedField(edit);
    emit send_save_json_file_signal(m_playerCombo->currentText(), values);
}

// ---------------------------------------------------------------- loop tester

void JointControlPage::on_btn_tester_start_clicked()
{
    if (!checkOnline(QStringLiteral("设备未连接")))
        return;
    // The online check comes first in both directions, so while the device is offline or held, a
    // click neither starts nor stops a run.
    if (m_tester->isRunning())
        stopTester();
    else
        startTester();
}

void JointControlPage::on_check_tester_infinite_repeat_stateChanged(int state)
{
    // Any nonzero state, partially checked included, turns infinite repeat on.
    m_tester->setInfiniteRepeat(state != 0);
}

void JointControlPage::startTester()
{
    if (m_tester->isRunning())
        return;
    // An empty combo (nothing loaded yet) or a text that names no action
    // chooses nothing, like "None".
    QStringList chosen;
    for (const QComboBox *combo : std::as_const(m_testerCombos)) {
        const QString text = combo->currentText();
        chosen << (text.isEmpty() ? kNone : text);
    }
    ActionTester::Settings settings;
    settings.actions = ActionTester::chooseActions(chosen, actionMap);
    if (settings.actions.empty()) {
        emit send_tester_log_signal(QStringLiteral("没有选择动作"));
        return;
    }
    // A negative count runs no cycle, as 0 does.
    settings.repeatCount = uint32_t(std::max(0, ActionTester::numberOrZero(m_repeatEdit->text())));
    for (int k = 0; k < kTesterSlots; ++k)
        settings.intervalsMs[size_t(k)] = ActionTester::numberOrZero(m_testerIntervals.at(k)->text());
    settings.infiniteRepeat = m_infiniteCheck->isChecked();
    settings.texts = loopTexts();
    settings.stepPauseMs = kLoopStepPauseMs;
    m_tester->start(settings);
}

void JointControlPage::stopTester()
{
    m_tester->stop();
}

bool JointControlPage::isTesterRunning() const
{
    return m_tester->isRunning();
}

void JointControlPage::joinTester()
{
    m_tester->join();
}

void JointControlPage::recv_sync_pos_clicked(std::vector<uint16_t> pos)
{
    // The loop stops at whichever is shorter, the joint count or the list. Four positions on a
    // six-joint page set sliders 1 to 4, yet the full list goes on unchanged in the signal.
    for (int joint = 1; joint <= m_jointCount && size_t(joint) <= pos.size(); ++joint)
        setJointSlider(joint, pos[size_t(joint - 1)]);
    emit send_all_pos_signal(pos);
}

QString JointControlPage::testerLogLine(const QDateTime &time, const QString &text) const
{
    // The time format comes from the page's layout description.
    return time.toString(m_logTimeFormat) + QStringLiteral(": ") + text;
}

void JointControlPage::recv_tester_log_clicked(QString s, int count)
{
    Q_UNUSED(count);
    // Appended as plain text: a line is never read as markup.
    QTextCursor cursor(m_testerLog->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is started only after existing text, so the first line does not begin with an
    // empty line.
    if (!m_testerLog->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(testerLogLine(QDateTime::currentDateTime(), s));
}

void JointControlPage::recv_show_tester_count_clicked(int count)
{
    m_cycleLabel->setText(QString::number(count));
}

void JointControlPage::on_btn_teseter_clear_log_clicked()
{
    m_testerLog->clear();
}

void JointControlPage::on_btn_tester_save_log_clicked()
{
    filesave::saveLogAs(this, m_testerLog->toPlainText());
}
