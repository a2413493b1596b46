#pragma once
// The register editor page: a tree of the whole hand and its ten joints, the
// registers of the chosen entry in a table, and a field to write one of them.
//
// The page owns no link. It asks its host for the registers of the entry
// that becomes current (send_switch_signal) and for one register write
// (selete_parameters_signal); the host answers a read with setRecord (the
// dense register record as read) or setData (values in row order). Every
// call runs in the GUI thread; a host may answer inside the emission.
//
// A write leaves only for a register that the host can write, pressed in the
// table of the entry still shown, with a value the register takes (see
// registerwrite.h); anything else is refused with a warning and sends nothing.

#include "engineering/registerrecord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <atomic>
#include <vector>

class QTreeWidgetItem;

namespace Ui {
class SeleteWidget;
}

class SeleteWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SeleteWidget(QWidget *parent = nullptr);
    ~SeleteWidget() override;

    // The register rows shown for each entry of the page's tree, keyed by the entry's exact text:
    // "0整手信息" (whole hand, registers 0 to 6) and the ten joints "N#name", each joint with the
    // row set of its servo model. Built once on the first call, never changed afterwards.
    // A text that is no key gives no rows (use value(), which returns an empty list).
    static const QMap<QString, QList<registerRecord>> &registerTable();

    // The entry shown: 0 the whole hand, 1 to 10 a joint.
    int selectedJoint() const { return m_selectedJoint.load(); }
    // Address text of the row pressed last in the entry shown; empty when none.
    QString selectedAddress() const { return m_selectedAddress; }

signals:
    // Declared for hosts that show a choice elsewhere; the page does not emit it.
    void emit_select_signal(QString s, QString s2);
    // Write register `pid` of joint `id` (0 whole hand) with `value`; only checked values.
    void selete_parameters_signal(int id, int pid, int value);
    // "刷新数据" was pressed.
    void emit_flash_all_data();
    // Read the registers of this entry (0 whole hand, 1 to 10 a joint) and answer with
    // setRecord or setData.
    void send_switch_signal(int index);

public slots:
    void on_pb_select_clicked();
    // A table row was pressed: its address text and its name.
    void SetUpModifications_slots(QString value, QString name);
    void on_pb_flashselect_clicked();
    void handleTreeSelectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

    // Row i shows values[i]; rows without a value keep their text, surplus values are ignored.
    void setData(std::vector<int> values);
    // The dense register record of `joint` (command 208: registers 0 to 6, then one entry per
    // register of the joint's servo model, 40 or 26 entries). The whole hand shows entries 0 to
    // 6 (all there are when fewer); a joint shows entries 7 onwards, one per row, and only from
    // a record of its own model's length, since any other record belongs to another joint.
    // A record for an entry other than the one shown is ignored.
    void setRecord(int joint, const std::vector<int> &record);

private:
    void buildTree();
    void setWriteEnabled(bool enabled);
    void forgetPressedRow();

    Ui::SeleteWidget *ui;
    QString m_selectedAddress;
    std::atomic<int> m_selectedJoint{0};
    QString m_shownKey; // tree text of the entry whose rows the table shows
};
