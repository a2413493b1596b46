/*
 * Builds three prototype pages by hand. Each page owns a private Form, held through a unique_ptr,
 * whose setupUi creates the child widgets and gives them object names. Each constructor runs
 * setupUi first, then adds what the form lacks (the bar chart or the seven sensor grids). It calls
 * connectSlotsByName last, so the on_<objectName>_<signal> slots bind to children that already
 * exist and carry those names. The grid page takes its titles, grid sizes, button names and button
 * positions from one table, so button i and stack page i always refer to the same pad.
 */
#include "usermode/pressurematrixpages.h"

#include "usermode/barchartwidget.h"
#include "usermode/sensorgridwidget.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds the 14-point, non-bold, non-italic font shared by the chooser's label, spin box and
// button. Each call returns a fresh QFont value, so changing one widget's font leaves the others
// alone.
QFont yaHei14()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei UI")});
    font.setPointSize(14);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------

struct PressureMatrix::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *label_10 = nullptr;
    QSpinBox *spin_cur_sensor = nullptr;
    QPushButton *pb_setsensor = nullptr;
    // Created here without a layout; the constructor gives it the layout that holds the bar chart.
    QWidget *widget_3 = nullptr;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("PressureMatrix"));
        page->resize(948, 713);
        page->setWindowTitle(QStringLiteral("PressureMatrix"));
        // Not among the compiled-in resources: the window keeps the default icon.
        page->setWindowIcon(QIcon(QStringLiteral(":/image/1.png")));

        verticalLayout = new QVBoxLayout(page);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        widget = new QWidget(page);
        widget->setObjectName(QStringLiteral("widget"));
        // A height of 50 to 70 pixels keeps the chooser a strip; widget_3 has no such limit and so
        // can take the rest of the page's height.
        widget->setMinimumHeight(50);
        widget->setMaximumHeight(70);
        // Children that set no font of their own inherit this 14-point font; the three controls
        // below also set one explicitly.
        QFont widgetFont = widget->font();
        widgetFont.setPointSize(14);
        widget->setFont(widgetFont);
        horizontalLayout_2 = new QHBoxLayout(widget);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));

        // The label and the spin box share this sheet (black text, white background). The button
        // gets the same text settings without the white background.
        const QString boxStyle = QStringLiteral("color: rgb(0, 0, 0);\nfont: 14pt \"Microsoft YaHei UI\";\n"
                                                "background-color: rgb(255, 255, 255);");
        label_10 = new QLabel(QStringLiteral("当前关节"), widget);
        label_10->setObjectName(QStringLiteral("label_10"));
        label_10->setFont(yaHei14());
        label_10->setStyleSheet(boxStyle);
        horizontalLayout_2->addWidget(label_10);

        spin_cur_sensor = new QSpinBox(widget);
        spin_cur_sensor->setObjectName(QStringLiteral("spin_cur_sensor"));
        spin_cur_sensor->setFont(yaHei14());
        spin_cur_sensor->setStyleSheet(boxStyle);
        // With a minimum of 1 the spin box starts at 1, the same value m_sensorId starts with.
        spin_cur_sensor->setRange(1, 7);
        horizontalLayout_2->addWidget(spin_cur_sensor);

        pb_setsensor = new QPushButton(QStringLiteral("刷新"), widget);
        pb_setsensor->setObjectName(QStringLiteral("pb_setsensor"));
        pb_setsensor->setFont(yaHei14());
        pb_setsensor->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);\nfont: 14pt \"Microsoft YaHei UI\";"));
        horizontalLayout_2->addWidget(pb_setsensor);

        // The expanding spacer after the three controls pushes them to the left edge of the strip;
        // 666 x 20 is only its size hint.
        horizontalLayout_2->addItem(new QSpacerItem(666, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addWidget(widget);

        widget_3 = new QWidget(page);
        widget_3->setObjectName(QStringLiteral("widget_3"));
        verticalLayout->addWidget(widget_3);
    }
};

PressureMatrix::PressureMatrix(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    ui->setupUi(this);
    // widget_3 comes out of setupUi with no layout, so the chart's layout is made here and the
    // chart fills that area.
    auto *chartLayout = new QVBoxLayout(ui->widget_3);
    m_barChart = new BarChartWidget(ui->widget_3);
    chartLayout->addWidget(m_barChart);
    // Must come after every named child exists; a child created after this call would not get its
    // on_..._clicked slot connected.
    QMetaObject::connectSlotsByName(this);
}

PressureMatrix::~PressureMatrix() = default;

void PressureMatrix::on_pb_setsensor_clicked()
{
    // The value is read only on the click, so turning the spin box alone changes neither
    // currentSensorId() nor emits anything. Pressing twice emits the same id twice.
    m_sensorId = ui->spin_cur_sensor->value();
    emit send_matrix_id_signal(m_sensorId);
}

// ---------------------------------------------------------------------------

namespace {

// One row per pad. It gives the title used for both the button and the grid, and the grid's rows
// and columns. It also gives the button's object name, which decides the slot connectSlotsByName
// binds, and the button's x position in pixels.
struct GridPage
{
    const char *title;
    int rows;
    int columns;
    const char *button;
    int x;
};

// Indexed by Page, so entry i is both button i and stack page i. The button names run out of order
// (pushButton_5, _6, _9, _10, _8), and the header's slots bind by these names. Example: the palm
// grid is 15 x 14 = 210 cells.
const GridPage kGridPages[PressureMatrixTest::PageCount] = {
    {"大拇指", 8, 4, "pushButton", 0},     {"食指", 8, 8, "pushButton_2", 90},
    {"中指", 8, 8, "pushButton_5", 180},   {"无名指", 8, 8, "pushButton_6", 270},
    {"小指", 8, 8, "pushButton_9", 360},   {"手掌", 15, 14, "pushButton_10", 450},
    {"手背", 12, 12, "pushButton_8", 540},
};

} // namespace

struct PressureMatrixTest::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget = nullptr;
    QPushButton *buttons[PressureMatrixTest::PageCount] = {};
    QStackedWidget *stackedWidget = nullptr;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("PressureMatrixTest"));
        page->resize(888, 672);
        page->setWindowTitle(QStringLiteral("Form"));

        verticalLayout = new QVBoxLayout(page);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        widget = new QWidget(page);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setMinimumHeight(40);
        widget->setMaximumHeight(40);
        // Placed by hand, without a layout; neighbours overlap by 3 pixels.
        for (int i = 0; i < PressureMatrixTest::PageCount; ++i) {
            // Titles are read as UTF-8, so the narrow literals in the table must be stored in that
            // encoding.
            auto *button = new QPushButton(QString::fromUtf8(kGridPages[i].title), widget);
            button->setObjectName(QString::fromLatin1(kGridPages[i].button));
            // x steps by 90 while each button is 93 wide, so the last button, at x 540, ends at
            // 633 pixels.
            button->setGeometry(kGridPages[i].x, 0, 93, 40);
            button->setMinimumHeight(40);
            button->setMaximumHeight(40);
            buttons[i] = button;
        }
        verticalLayout->addWidget(widget);

        stackedWidget = new QStackedWidget(page);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        verticalLayout->addWidget(stackedWidget);
    }
};

PressureMatrixTest::PressureMatrixTest(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    ui->setupUi(this);
    for (int i = 0; i < PageCount; ++i) {
        // Grid i takes the title and shape of table entry i and is added in that order, so its
        // stack index equals i and its Page value.
        m_grids[i] = new SensorGridWidget(QString::fromUtf8(kGridPages[i].title), kGridPages[i].rows,
                                          kGridPages[i].columns, ui->stackedWidget);
        ui->stackedWidget->addWidget(m_grids[i]);
    }
    // Thumb is index 0, which the stack already shows after its first addWidget; the call states
    // it outright.
    ui->stackedWidget->setCurrentIndex(Thumb);
    QMetaObject::connectSlotsByName(this);
}

PressureMatrixTest::~PressureMatrixTest() = default;

SensorGridWidget *PressureMatrixTest::grid(int page) const
{
    // The bounds check against PageCount makes a value such as 7 or -1 give nullptr instead of
    // reading past the array.
    return page >= 0 && page < PageCount ? m_grids[page] : nullptr;
}

void PressureMatrixTest::showPage(int page)
{
    // Only the button slots below call this, each with a Page value, so the index always lies in 0
    // to 6.
    ui->stackedWidget->setCurrentIndex(page);
}

// Each slot pairs one button name with its page, and the pairs must match kGridPages. For example,
// pushButton_8 belongs to the back of the hand (page 6).
void PressureMatrixTest::on_pushButton_clicked() { showPage(Thumb); }
void PressureMatrixTest::on_pushButton_2_clicked() { showPage(IndexFinger); }
void PressureMatrixTest::on_pushButton_5_clicked() { showPage(MiddleFinger); }
void PressureMatrixTest::on_pushButton_6_clicked() { showPage(RingFinger); }
void PressureMatrixTest::on_pushButton_9_clicked() { showPage(LittleFinger); }
void PressureMatrixTest::on_pushButton_10_clicked() { showPage(Palm); }
void PressureMatrixTest::on_pushButton_8_clicked() { showPage(BackOfHand); }

// ---------------------------------------------------------------------------

struct PressureWidget::Form
{
    QHBoxLayout *horizontalLayout = nullptr;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("PressureWidget"));
        page->resize(833, 716);
        page->setStyleSheet(QString());
        page->setWindowTitle(QStringLiteral("Form"));
        // The layout gets no items here.
        horizontalLayout = new QHBoxLayout(page);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    }
};

PressureWidget::PressureWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    ui->setupUi(this);
}

PressureWidget::~PressureWidget() = default;
