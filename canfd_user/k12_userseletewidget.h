#pragma once
// The parameter page of the CAN-FD user window: a tree of the twelve joints
// and, for the current joint, five parameter rows named by the CAN-FD
// command that reads and writes each (current threshold 3, temperature
// threshold 4, control mode 0x10, torque control 0x11, speed control 0x12;
// the address column shows the command in hexadecimal without a prefix).
// Below the table the user writes one parameter of the current joint.
//
// The host reads the chosen joint's parameters when send_switch_signal
// arrives and shows each reply with setRowValue(command text, value). A
// write leaves as send_set_data_signal(joint, command, value), which the
// host sends as the command's write with the value as two bytes, low first.
//
// Writes: "修改" stays disabled until a row has been pressed, so that no
// write goes to a command that names no parameter, and it takes only a
// decimal integer that the parameter's field on the wire holds (0 to 255 for
// the control mode, a one-byte setting; 0 to 65535 for the others). The
// rows' minimum and maximum are both "0" and say nothing about the range.
// Anything else is refused with a message and nothing is sent.

#include "usermode/jointregisterpage.h"

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class K12_UserSeleteWidget : public JointRegisterPage
{
    Q_OBJECT
public:
    // "1#大拇指侧摆" to "12#大拇指侧摆": one name for every joint, as the
    // hand's CAN-FD tools show them.
    static const QStringList &jointNames();
    // The same five rows under each of the twelve joint names. Built once on
    // the first call, never changed, shared by every page.
    static const RegisterTable &registerTable();
    static JointRegisterLayout canFdLayout();
    // The largest value a write of the command (3, 4, 0x10, 0x11, 0x12)
    // carries; -1 for any other command.
    static int maximumValue(int command);

    explicit K12_UserSeleteWidget(QWidget *parent = nullptr);
    ~K12_UserSeleteWidget() override;

    // Shows value in the row whose address text is key ("3", "4", "10",
    // "11", "12"); a key no row has changes nothing.
    void setRowValue(QString key, int value);

    QGroupBox *editGroup() const { return m_group; }
    QLabel *selectionLabel() const { return m_label; }
    QLineEdit *valueEdit() const { return m_edit; }
    QPushButton *writeButton() const { return m_button; }

public slots:
    // The pressed row's command becomes the one "修改" writes; its name
    // replaces "当前选择".
    void SetUpModifications_slots(QString value, QString name) override;
    // "修改": emits send_set_data_signal(current joint, command, value) for a
    // value the command's field holds; otherwise tells the user and sends
    // nothing.
    void on_pushButton_clicked();

private:
    void buildEditGroup();

    QGroupBox *m_group = nullptr;
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_button = nullptr;
    bool m_rowChosen = false;
};
