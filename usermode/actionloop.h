#pragma once
// The action loop page: the actions of the action file as a table of ten
// rows, each a check mark with the action's name, the positions of joints
// 1 to 12 and an interval in milliseconds. The user ticks rows and edits
// cells; "加载动作文件" reads the file (twelve joint keys per action),
// "保存动作文件" writes the ticked rows to the developer output, and
// "执行动作" turns the ticked rows into steps (preparedSteps()) for a host
// to run. The page owns no link and declares no signals.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QTableView;

// One cell of the table: its text and, in column 0, the row's check mark.
struct TableCell
{
    bool checked = false;
    QString text;
};

// Ten rows of fourteen columns, always: the name (with the check mark), the
// positions of joints 1 to 12 and the interval. Every cell is editable as
// text; loading overwrites rows and clears their marks.
class CheckableTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kRows = 10;
    static constexpr int kColumns = 14;

    explicit CheckableTableModel(QObject *parent = nullptr);
    ~CheckableTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The fourteen texts of every ticked row, top to bottom.
    QList<QStringList> checkedRows() const;
    // Writes up to fourteen texts of each of the first ten entries into its
    // row and clears the row's mark; rows and columns the list does not
    // reach keep their texts and marks.
    void setRows(const QList<QStringList> &rows);

    std::array<std::array<TableCell, kColumns>, kRows> cells;
};

// The delegate of column 0: a check box drawn at the cell's left (20 pixels
// wide) that a left click toggles, and the name beside it, edited in a line
// edit that leaves the box visible.
class EnhancedCheckBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit EnhancedCheckBoxDelegate(QObject *parent = nullptr);
    ~EnhancedCheckBoxDelegate() override;

    // The check box of a cell: from (x + 2, y + 2), 20 wide and h - 4 high.
    static QRect checkBoxRect(const QRect &cell);
    // Where the text and the editor go: the cell less 25 pixels on the left.
    static QRect editorRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

class ActionLoop : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kJoints = 12;
    // The interval every loaded row starts with.
    static constexpr int kDefaultIntervalMs = 1000;

    // One step of a loop: twelve positions, then a wait.
    struct Step
    {
        std::array<uint16_t, kJoints> positions{};
        int intervalMs = 0;
    };

    Q_INVOKABLE explicit ActionLoop(QWidget *parent = nullptr);
    ~ActionLoop() override;

    // Reads the action file into `rows`; true when it holds at least one
    // complete action. A file that cannot be read as an array leaves `rows`
    // as it was.
    bool loadActions();

    // The steps "执行动作" prepared last, one per ticked row.
    const QList<Step> &preparedSteps() const { return m_steps; }

    QTableView *tableView = nullptr;
    CheckableTableModel *model = nullptr;
    // The rows read last: name, the twelve joint numbers as decimal text of
    // the file's integers (not cut to positions), "1000"; duplicates kept.
    QList<QStringList> rows;

public slots:
    void on_pushButton_clicked();   // 加载动作文件
    void on_pushButton_2_clicked(); // 保存动作文件
    void on_pushButton_3_clicked(); // 执行动作

private:
    void setupUi();
    void initTable();

    struct Form;
    std::unique_ptr<Form> ui;
    QList<Step> m_steps;
};
