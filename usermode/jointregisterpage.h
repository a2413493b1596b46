#pragma once
// The register page of a user window, for a hand of any joint count: a tree
// of the hand's joints on the left and, on the right, a register table
// (DBTableView) with the rows of the joint that is current in the tree.
//
// Choosing a joint refills the table from the page's row table, keyed by the
// exact text of the tree item, and reports the joint number (the integer
// before '#', 0 when it is none) through send_switch_signal; the host then
// reads the joint's values and writes them into the data column. Choosing
// the item that is already current changes nothing and reports nothing. The
// first joint is made current during construction, before a host can have
// connected, so its rows show "0" until the user comes back to it.
//
// Pressing a row keeps its address (`registerAddress`), read in the page's
// address base. The serial and the CAN-FD pages are this one page with
// another JointRegisterLayout: the joints of the tree, the row table, the
// address base and the address kept before any press; each may add its own
// controls below the table (tableColumn()).

#include "engineering/registerrecord.h"

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <vector>

class DBTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

using RegisterTable = QMap<QString, QList<registerRecord>>;

// What tells one register page from another.
struct JointRegisterLayout
{
    QString objectName;
    QSize size;
    QStringList joints;               // the tree's items, top to bottom
    const RegisterTable *table = nullptr; // rows by item text; must outlive the page
    int addressBase = 10;             // how a pressed row's address text is read
    int initialAddress = 0;           // `registerAddress` before any press
};

class JointRegisterPage : public QWidget
{
    Q_OBJECT
public:
    JointRegisterPage(const JointRegisterLayout &layout, QWidget *parent = nullptr);
    ~JointRegisterPage() override;

    // Register values of the current joint in row order into the data
    // column: row i shows values[i] for every row that has a value; surplus
    // values are ignored, rows beyond the list keep their value.
    void setData(const std::vector<int> &values);

    QTreeWidget *tree() const { return m_tree; }
    DBTableView *table() const { return m_table; }

    // Address of the last row pressed (0 when its text is no number in the
    // page's base).
    int registerAddress = 0;
    // Joint number of the current tree item; 0 before the first selection.
    std::atomic<int> selectedJoint{0};

signals:
    // The joint just chosen in the tree.
    void send_switch_signal(int index);
    // Write value to register (or command) of joint; emitted only by pages
    // that offer a write.
    void send_set_data_signal(int joint, int address, int value);

public slots:
    // A row was pressed: value is its address text, name its name.
    // Virtual, so a page that shows the pressed row can add to it.
    virtual void SetUpModifications_slots(QString value, QString name);
    void handleTreeSelectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

protected:
    // The column that holds the table; a page adds its controls below it.
    QVBoxLayout *tableColumn() const { return m_tableColumn; }

private:
    void buildJointTree(const QStringList &joints);

    const RegisterTable *m_rows;
    int m_addressBase;
    QTreeWidget *m_tree = nullptr;
    DBTableView *m_table = nullptr;
    QVBoxLayout *m_tableColumn = nullptr;
};
