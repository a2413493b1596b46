/*
 * Builds the page's joint names and register table once, hands them to JointRegisterPage as a
 * layout whose address column is read in base 16, and adds an edit group below the table. Pressing
 * a row runs SetUpModifications_slots, which records whether that row's command has a writable
 * range. "修改" checks the typed value against maximumValue before emitting the write. setRowValue
 * passes a reply value to the table row whose address text matches the key.
 */
#include "canfd_user/k12_userseletewidget.h"

#include "engineering/dbtableview.h"
#include "shell/prompts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kJoints = 12;
constexpr int kControlMode = 0x10;

} // namespace

const QStringList &K12_UserSeleteWidget::jointNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (int joint = 1; joint <= kJoints; ++joint)
            out << QStringLiteral("%1#大拇指侧摆").arg(joint);
        return out;
    }();
    return names;
}

const RegisterTable &K12_UserSeleteWidget::registerTable()
{
    static const RegisterTable table = [] {
        // address, name, initial value, access, minimum, maximum, unit,
        // description, servo models. The address is the command number in
        // hexadecimal; minimum and maximum are "0" on every row.
        const auto row = [](const char *address, const char *name, const char *unit) {
            return registerRecord{QString::fromLatin1(address), QString::fromUtf8(name), QStringLiteral("0"),
                                  QStringLiteral("读写"),        QStringLiteral("0"),     QStringLiteral("0"),
                                  QString::fromUtf8(unit),       QStringLiteral(" "),     QStringLiteral("3606、2304")};
        };
        // Read in base 16, the addresses "10", "11" and "12" are 0x10, 0x11 and 0x12, so every
        // row's address is a command that maximumValue knows.
        const QList<registerRecord> rows{
            row("3", "电流阈值", "mA"),   row("4", "温度阈值", "°"),       row("10", "控制模式", " "),
            row("11", "力矩控制", "g"), row("12", "速度控制", "1/65535"),
        };
        RegisterTable out;
        // Every joint name maps to the same five rows.
        for (const QString &joint : jointNames())
            out.insert(joint, rows);
        return out;
    }();
    return table;
}

JointRegisterLayout K12_UserSeleteWidget::canFdLayout()
{
    JointRegisterLayout layout;
    layout.objectName = QStringLiteral("K12_UserSeleteWidget");
    layout.size = QSize(748, 615);
    layout.joints = jointNames();
    layout.table = &registerTable();
    layout.addressBase = 16; // the address column holds command numbers in hexadecimal
    // The address in effect before any row is pressed; maximumValue(1) is -1, so no write can
    // target it.
    layout.initialAddress = 1;
    return layout;
}

int K12_UserSeleteWidget::maximumValue(int command)
{
    // The limit follows the field's width on the wire: two bytes give 0xFFFF (65535), and the
    // one-byte control mode gives 0xFF (255).
    switch (command) {
    case 0x03:
    case 0x04:
    case 0x11:
    case 0x12:
        return 0xFFFF;
    case kControlMode:
        return 0xFF;
    default:
        // -1 marks a command with no writable parameter; both the row slot and the button handler
        // test for it.
        return -1;
    }
}

K12_UserSeleteWidget::K12_UserSeleteWidget(QWidget *parent)
    : JointRegisterPage(canFdLayout(), parent)
{
    buildEditGroup();
}

K12_UserSeleteWidget::~K12_UserSeleteWidget() = default;

void K12_UserSeleteWidget::buildEditGroup()
{
    m_group = new QGroupBox(QStringLiteral("参数修改"), this);
    m_group->setObjectName(QStringLiteral("groupBox"));
    m_group->setMinimumSize(0, 110);
    m_group->setMaximumSize(16777215, 110);

    // Fixed places inside the group, without a layout.
    m_label = new QLabel(QStringLiteral("当前选择"), m_group);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setGeometry(40, 30, 71, 19);

    m_edit = new QLineEdit(m_group);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    m_edit->setGeometry(40, 60, 81, 25);

    m_button = new QPushButton(QStringLiteral("修改"), m_group);
    m_button->setObjectName(QStringLiteral("pushButton"));
    m_button->setGeometry(130, 60, 71, 28);
    // Before a row is pressed the command would be 1, the manufacturer
    // information, which is no parameter.
    m_button->setEnabled(false);
    connect(m_button, &QPushButton::clicked, this, &K12_UserSeleteWidget::on_pushButton_clicked);

    tableColumn()->addWidget(m_group);
}

void K12_UserSeleteWidget::SetUpModifications_slots(QString value, QString name)
{
    JointRegisterPage::SetUpModifications_slots(value, name);
    m_label->setText(name);
    // The base call has to come first, because it sets registerAddress, and that address decides
    // here whether the button may write.
    m_rowChosen = maximumValue(registerAddress) >= 0;
    m_button->setEnabled(m_rowChosen);
}

void K12_UserSeleteWidget::on_pushButton_clicked()
{
    const int command = registerAddress;
    const int maximum = maximumValue(command);
    // The slot is public and can be invoked while the button is disabled, so the enabled test is
    // repeated here.
    if (!m_rowChosen || maximum < 0)
        return;
    bool ok = false;
    // Trimmed and read in base 10: " 300 " passes for command 3, "0x12C" is no number, and 300 for
    // the control mode exceeds 255, so both of those are refused.
    const int value = m_edit->text().trimmed().toInt(&ok, 10);
    if (!ok || value < 0 || value > maximum) {
        Prompts::instance().warning(this, QStringLiteral("修改失败"),
                                    QStringLiteral("请输入0到%1之间的整数").arg(maximum));
        return;
    }
    emit send_set_data_signal(selectedJoint, command, value);
}

void K12_UserSeleteWidget::setRowValue(QString key, int value)
{
    table()->setValueByName(key, double(value));
}
