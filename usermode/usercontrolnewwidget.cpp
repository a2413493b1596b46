/*
 * Configures the shared joint control page for a ten-joint hand and adds a detail tab and a live
 * plot window. serialLayout supplies the geometry, joint count, position maximum and labels before
 * the base class is built. The constructor then builds the detail panel, wires each joint's detail
 * button to a slot that selects that joint, and creates the plot. detailJoint and plotJoint hold
 * the joints chosen through the spin box and the buttons. showJointDetails, plotValue and
 * plotValues take values to show in the panel and the plot.
 */
#include "usermode/usercontrolnewwidget.h"

#include "usermode/userplot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

// Static, so it can run in the member initializer list before the JointControlPage base exists.
JointControlLayout UserControlNewWidget::serialLayout()
{
    JointControlLayout layout;
    layout.objectName = QStringLiteral("UserControlNewWidget");
    layout.size = QSize(992, 778);
    // Ten joints match the ten label pairs below and the ten entries of the constructor's slot
    // table.
    layout.jointCount = 10;
    layout.positionMaximum = 4096;
    layout.jointsPerRow = 5;
    // A QDateTime pattern down to milliseconds (zzz), with dashes and an underscore where colons
    // and spaces would go.
    layout.testerLogTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz");
    // Users know these labels: keep them as they read, blanks included. The
    // thumb's joint 1 is its side swing and joint 2 its rotation, as the
    // hand's joint list, the engineering pages and the register trees name
    // them: a tester reading this page must move and judge the same joint.
    layout.nameLabels = {
        {QStringLiteral(" 1#拇指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 2#拇指"), QStringLiteral("   自旋")},
        {QStringLiteral(" 3#拇指"), QStringLiteral("   弯曲")},
        {QStringLiteral(" 4#食指"), QStringLiteral("   侧摆")},
        {QStringLiteral(" 5#食指"), QStringLiteral("   弯曲")},
        {QStringLiteral(" 6#中指"), QStringLiteral("   弯曲")},
        {QStringLiteral("7#无名"), QStringLiteral("指侧摆")},
        {QStringLiteral("8#无名"), QStringLiteral("指弯曲")},
        {QStringLiteral(" 9#小指"), QStringLiteral("  侧摆")},
        {QStringLiteral("10#小指"), QStringLiteral("    弯曲")},
    };
    return layout;
}

UserControlNewWidget::UserControlNewWidget(QWidget *parent)
    : JointControlPage(serialLayout(), parent)
{
    buildDetailPanel();

    // Pointer-to-member table indexed by joint - 1: detail button 1 goes to
    // on_pb_details_1_clicked, and so on. It has ten entries, so jointCount() must not exceed 10.
    void (UserControlNewWidget::*const detailSlots[])() = {
        &UserControlNewWidget::on_pb_details_1_clicked, &UserControlNewWidget::on_pb_details_2_clicked,
        &UserControlNewWidget::on_pb_details_3_clicked, &UserControlNewWidget::on_pb_details_4_clicked,
        &UserControlNewWidget::on_pb_details_5_clicked, &UserControlNewWidget::on_pb_details_6_clicked,
        &UserControlNewWidget::on_pb_details_7_clicked, &UserControlNewWidget::on_pb_details_8_clicked,
        &UserControlNewWidget::on_pb_details_9_clicked, &UserControlNewWidget::on_pb_details_10_clicked,
    };
    for (int joint = 1; joint <= jointCount(); ++joint)
        connect(detailButton(joint), &QPushButton::clicked, this, detailSlots[joint - 1]);

    // The plot has no parent, so nothing deletes it automatically and the destructor does. Its
    // aboutToClose signal re-enables the plot button through plot_close_clicked.
    plot = new UserPlot(); // a window of its own
    connect(plot, &UserPlot::aboutToClose, this, &UserControlNewWidget::plot_close_clicked);
}

UserControlNewWidget::~UserControlNewWidget()
{
    shutDownTester();
    delete plot;
}

void UserControlNewWidget::buildDetailPanel()
{
    QWidget *tab = detailTab();

    auto *jointLabel = new QLabel(QStringLiteral("当前关节："), tab);
    jointLabel->setGeometry(20, 20, 90, 30);
    m_jointSpin = new QSpinBox(tab);
    m_jointSpin->setObjectName(QStringLiteral("spin_detail_cur_axis"));
    // The range follows jointCount, so with 10 joints the spin box offers 1 to 10 and starts at 1.
    m_jointSpin->setRange(1, jointCount());
    m_jointSpin->setGeometry(110, 20, 70, 30);
    auto *switchButton = new QPushButton(QStringLiteral("切换"), tab);
    switchButton->setObjectName(QStringLiteral("btn_detail_switch"));
    switchButton->setGeometry(190, 20, 80, 30);
    connect(switchButton, &QPushButton::clicked, this, &UserControlNewWidget::on_btn_detail_switch_clicked);

    m_plotButton = new QPushButton(QStringLiteral("实时曲线"), tab);
    m_plotButton->setObjectName(QStringLiteral("btn_axis_plot"));
    m_plotButton->setGeometry(290, 20, 100, 30);
    connect(m_plotButton, &QPushButton::clicked, this, &UserControlNewWidget::on_btn_axis_plot_clicked);

    // The edit named line_cur stands beside the speed label and shows the
    // speed; line_vel stands beside the current label and shows the current.
    // The names are the form's own and are kept.
    const struct
    {
        const char *objectName;
        const char *label;
        const char *unit;
    } rows[] = {
        {"line_detail_pos_deg", "角度换算：", "度"},
        {"line_detail_pos_range", "位置量程：", "度"},
        {"line_detail_motor_temp", "电机温度：", "度"},
        {"line_cur", "实时速度：", ""},
        {"line_vel", "实时电流：", "0.01A"},
        {"line_detail_motor_load", "负载信息：", "0.1%"},
    };
    // Two columns of three rows. Indices 0-2 sit at x 20 and 3-5 at x 350, with rows at y 70, 115
    // and 160. The load row (index 5), for example, sits at (350, 160), with its edit at x 440 and
    // its unit at x 590.
    int index = 0;
    for (const auto &row : rows) {
        const int x = 20 + (index / 3) * 330;
        const int y = 70 + (index % 3) * 45;
        auto *label = new QLabel(QString::fromUtf8(row.label), tab);
        label->setGeometry(x, y, 90, 30);
        auto *edit = new QLineEdit(QStringLiteral("0"), tab);
        edit->setObjectName(QString::fromLatin1(row.objectName));
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setGeometry(x + 90, y, 140, 30);
        // The speed row's unit is empty, so it gets no unit label.
        if (*row.unit) {
            auto *unit = new QLabel(QString::fromUtf8(row.unit), tab);
            unit->setGeometry(x + 240, y, 60, 30);
        }
        // Edits are appended in table order, which is the order showJointDetails expects its
        // values in: line_detail_pos_deg, line_detail_pos_range, line_detail_motor_temp, line_cur,
        // line_vel, line_detail_motor_load.
        m_detailEdits << edit;
        ++index;
    }
}

void UserControlNewWidget::showJointDetails(std::vector<QString> values)
{
    // A vector of any length other than six is ignored whole, so the edits never mix values from
    // two frames.
    if (values.size() != size_t(m_detailEdits.size()))
        return;
    for (qsizetype i = 0; i < m_detailEdits.size(); ++i)
        m_detailEdits.at(i)->setText(values[size_t(i)]);
}

void UserControlNewWidget::plotValue(uint16_t value)
{
    // Points are dropped until the plot button has set plotting. plotValue adds only the current;
    // plotValues adds position, speed and current.
    if (plot->plotting)
        plot->addCurrentPoint(value);
}

void UserControlNewWidget::plotValues(uint16_t position, uint16_t speed, uint16_t current)
{
    if (plot->plotting)
        plot->addPoint(position, speed, current);
}

void UserControlNewWidget::selectDetailJoint(int joint)
{
    // Sets both the detail joint and the spin box, so a later switch or plot press starts from
    // this joint.
    detailJoint = joint;
    m_jointSpin->setValue(joint);
}

void UserControlNewWidget::on_pb_details_1_clicked() { selectDetailJoint(1); }
void UserControlNewWidget::on_pb_details_2_clicked() { selectDetailJoint(2); }
void UserControlNewWidget::on_pb_details_3_clicked() { selectDetailJoint(3); }
void UserControlNewWidget::on_pb_details_4_clicked() { selectDetailJoint(4); }
void UserControlNewWidget::on_pb_details_5_clicked() { selectDetailJoint(5); }
void UserControlNewWidget::on_pb_details_6_clicked() { selectDetailJoint(6); }
void UserControlNewWidget::on_pb_details_7_clicked() { selectDetailJoint(7); }
void UserControlNewWidget::on_pb_details_8_clicked() { selectDetailJoint(8); }
void UserControlNewWidget::on_pb_details_9_clicked() { selectDetailJoint(9); }
void UserControlNewWidget::on_pb_details_10_clicked() { selectDetailJoint(10); }

void UserControlNewWidget::on_btn_detail_switch_clicked()
{
    // Only the detail joint follows the spin box here; plotJoint changes only through the plot
    // button or the plot's closing.
    detailJoint = m_jointSpin->value();
}

void UserControlNewWidget::on_btn_axis_plot_clicked()
{
    plotJoint = m_jointSpin->value();
    plot->plotting = true;
    plot->show();
    // The button stays disabled until the plot window closes and plot_close_clicked enables it
    // again.
    m_plotButton->setEnabled(false);
}

void UserControlNewWidget::plot_close_clicked()
{
    m_plotButton->setEnabled(true);
    // On close, plotJoint takes the spin box's current value, which may differ from the joint that
    // was plotted.
    plotJoint = m_jointSpin->value();
}
