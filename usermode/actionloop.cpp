/*
 * Turns the action file into a ten-row editable table, and ticked rows into steps.
 * CheckableTableModel keeps every text and mark in a fixed 10×14 array. EnhancedCheckBoxDelegate
 * draws and toggles column 0's mark and edits its name, reaching the data only through the model's
 * CheckStateRole and EditRole. ActionLoop builds the widgets, loads file entries into rows and
 * pushes them to the model, then reads the ticked rows back for the output and step buttons. Steps
 * are parsed from the texts the table shows, not from the file.
 */
#include "usermode/actionloop.h"

#include "shell/actionfile.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------

CheckableTableModel::CheckableTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

CheckableTableModel::~CheckableTableModel() = default;

int CheckableTableModel::rowCount(const QModelIndex &) const
{
    return kRows;
}

int CheckableTableModel::columnCount(const QModelIndex &) const
{
    return kColumns;
}

namespace {

// Guards the fixed cells array: an invalid or out-of-range index maps to no cell, so data and
// setData never index past 10 rows by 14 columns.
bool inTable(const QModelIndex &index)
{
    return index.isValid() && index.row() >= 0 && index.row() < CheckableTableModel::kRows && index.column() >= 0
           && index.column() < CheckableTableModel::kColumns;
}

} // namespace

QVariant CheckableTableModel::data(const QModelIndex &index, int role) const
{
    if (!inTable(index))
        return {};
    const TableCell &cell = cells[size_t(index.row())][size_t(index.column())];
    // Display and edit roles both return the same stored text; only column 0 has a check state,
    // reported as Qt::Checked or 0 (unchecked).
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cell.text;
    if (role == Qt::CheckStateRole && index.column() == 0)
        return cell.checked ? int(Qt::Checked) : 0;
    return {};
}

bool CheckableTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!inTable(index))
        return false;
    TableCell &cell = cells[size_t(index.row())][size_t(index.column())];
    // A check state is accepted only in column 0 and is stored as a bool, so any value other than
    // Qt::Checked unticks, including Qt::PartiallyChecked.
    if (role == Qt::CheckStateRole) {
        if (index.column() != 0)
            return false;
        cell.checked = value.toInt() == int(Qt::Checked);
        // Each change signals only its own cell and the roles it touched, so the views repaint
        // just that cell.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (role == Qt::EditRole) {
        cell.text = value.toString();
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    return false;
}

QVariant CheckableTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1: section 0 shows "1".
    if (orientation == Qt::Vertical)
        return QStringLiteral("%1").arg(section + 1);
    if (section == 0)
        return QStringLiteral("动作名称");
    if (section >= 1 && section <= 12)
        return QStringLiteral("1#大拇指侧摆"); // the same text over every joint column
    if (section == 13)
        return QStringLiteral("间隔时间");
    return QStringLiteral("列 %1").arg(section + 1);
}

// Every valid cell is editable, column 0 included, since the delegate edits the name there; only
// column 0 is user-checkable.
Qt::ItemFlags CheckableTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    f |= Qt::ItemIsEditable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Walks all ten rows top to bottom. A ticked row yields all fourteen texts, empty ones included,
// so every returned list has kColumns entries.
QList<QStringList> CheckableTableModel::checkedRows() const
{
    QList<QStringList> result;
    for (const auto &row : cells) {
        if (!row[0].checked)
            continue;
        QStringList texts;
        for (const TableCell &cell : row)
            texts << cell.text;
        result << texts;
    }
    return result;
}

void CheckableTableModel::setRows(const QList<QStringList> &rows)
{
    // Resetting the model around the writes makes the views re-read every cell.
    beginResetModel();
    // Example: three entries of 14 texts overwrite rows 0 to 2 and untick them, while rows 3 to 9
    // keep their texts and marks. Entries past ten and texts past fourteen are ignored.
    const qsizetype rowCount = std::min<qsizetype>(rows.size(), kRows);
    for (qsizetype r = 0; r < rowCount; ++r) {
        const QStringList &texts = rows.at(r);
        const qsizetype columnCount = std::min<qsizetype>(texts.size(), kColumns);
        for (qsizetype c = 0; c < columnCount; ++c)
            cells[size_t(r)][size_t(c)].text = texts.at(c);
        // An empty entry still clears its row's mark, even though it overwrites no text.
        cells[size_t(r)][0].checked = false;
    }
    endResetModel();
}

// ---------------------------------------------------------------------------

EnhancedCheckBoxDelegate::EnhancedCheckBoxDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

EnhancedCheckBoxDelegate::~EnhancedCheckBoxDelegate() = default;

QRect EnhancedCheckBoxDelegate::checkBoxRect(const QRect &cell)
{
    return QRect(cell.x() + 2, cell.y() + 2, 20, cell.height() - 4);
}

QRect EnhancedCheckBoxDelegate::editorRect(const QRect &cell)
{
    return cell.adjusted(25, 0, 0, 0);
}

void EnhancedCheckBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionButton box;
    box.rect = checkBoxRect(option.rect);
    // The state follows the check role taken as a bool: Qt::Checked is true and 0 is false.
    box.state = QStyle::State_Enabled
                | (index.data(Qt::CheckStateRole).toBool() ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);

    // The name is drawn as plain text.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    // The text starts 25 px in, on the same left edge as editorRect, so editing does not shift the
    // name sideways.
    painter->drawText(option.rect.adjusted(25, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

bool EnhancedCheckBoxDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Toggling happens on release, and only for a left click inside checkBoxRect, which is the
    // same rect paint draws the box in. Other clicks on column 0 go to the base class.
    if (index.column() == 0 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && checkBoxRect(option.rect).contains(mouse->position().toPoint())) {
            // The state is read from the model each time, not cached. setData receives 0 or
            // Qt::Checked, which the model stores as a bool.
            const bool ticked = index.data(Qt::CheckStateRole).toInt() == int(Qt::Checked);
            model->setData(index, ticked ? 0 : int(Qt::Checked), Qt::CheckStateRole);
            // Returning true consumes the release, so the view does not handle it as well.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *EnhancedCheckBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    if (index.column() != 0)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // Column 0 gets a bare line edit placed over editorRect, so the check box to its left stays
    // visible while the name is edited.
    auto *editor = new QLineEdit(parent);
    editor->setGeometry(editorRect(option.rect));
    return editor;
}

void EnhancedCheckBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // qobject_cast leaves an editor of any other type untouched.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void EnhancedCheckBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                            const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

void EnhancedCheckBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // Applied again on each geometry update, because the rect set in createEditor goes stale when
    // columns stretch or rows move.
    editor->setGeometry(editorRect(option.rect));
}

// ---------------------------------------------------------------------------

struct ActionLoop::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *widget = nullptr;
    QWidget *widget_2 = nullptr;
    QPushButton *pushButton = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QPushButton *pushButton_3 = nullptr;
};

ActionLoop::ActionLoop(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
{
    // The order matters: initTable places the table inside ui->widget, which only setupUi creates.
    setupUi();
    initTable();
}

ActionLoop::~ActionLoop() = default;

void ActionLoop::setupUi()
{
    setObjectName(QStringLiteral("ActionLoop"));
    resize(812, 651);
    setWindowTitle(QStringLiteral("Form"));

    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui->widget = new QWidget(this);
    ui->widget->setObjectName(QStringLiteral("widget"));
    ui->verticalLayout->addWidget(ui->widget);

    ui->widget_2 = new QWidget(this);
    ui->widget_2->setObjectName(QStringLiteral("widget_2"));
    // The fixed height keeps the button strip at 150 px, so the layout gives the remaining height
    // to the table area.
    ui->widget_2->setFixedHeight(150);
    // The buttons sit at absolute positions inside widget_2 with no layout: each is 101×41 at y
    // 10, at x 20, 140 and 270.
    const auto button = [this](const char *name, const QString &text, int x) {
        auto *b = new QPushButton(text, ui->widget_2);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 10, 101, 41);
        return b;
    };
    ui->pushButton = button("pushButton", QStringLiteral("加载动作文件"), 20);
    ui->pushButton_2 = button("pushButton_2", QStringLiteral("保存动作文件"), 140);
    ui->pushButton_3 = button("pushButton_3", QStringLiteral("执行动作"), 270);
    ui->verticalLayout->addWidget(ui->widget_2);

    // Ties each on_<objectName>_clicked slot to the button with that object name, so the names set
    // above must stay in step with the slot names.
    QMetaObject::connectSlotsByName(this);
}

void ActionLoop::initTable()
{
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    // The table gets its own layout inside ui->widget, so it fills the upper area of the page.
    auto *layout = new QVBoxLayout(ui->widget);
    layout->addWidget(tableView);

    model = new CheckableTableModel(this);
    tableView->setModel(model);
    // The delegate is parented to the page, which therefore owns it.
    tableView->setItemDelegateForColumn(0, new EnhancedCheckBoxDelegate(this));
    tableView->verticalHeader()->setDefaultSectionSize(40);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts only on a double click or the edit key, so a single click can tick a box or
    // select a row without opening an editor.
    tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

bool ActionLoop::loadActions()
{
    const actionfile::ReadResult result = actionfile::readActionFile(kJoints, this);
    // An unreadable file returns here, before rows is cleared.
    if (!result.arrayRead())
        return false;
    // From here rows is replaced. A readable file with no entries therefore leaves rows empty and
    // returns false, and the load button then leaves the table as it was.
    rows.clear();
    for (const actionfile::ActionEntry &entry : result.entries) {
        QStringList row;
        row << entry.name;
        // The file's own integers: this table shows what the file holds
        // (70000 stays 70000), and "执行动作" judges what is shown.
        for (qint64 number : entry.numbers)
            row << QString::number(number);
        // Every row ends with the default interval, "1000"; with twelve numbers a row holds
        // fourteen texts, one per column.
        row << QString::number(kDefaultIntervalMs);
        rows << row;
    }
    return !rows.isEmpty();
}

void ActionLoop::on_pushButton_clicked()
{
    // Only a load that produced rows touches the table; setRows then unticks the rows it writes.
    if (loadActions())
        model->setRows(rows);
}

void ActionLoop::on_pushButton_2_clicked()
{
    const QList<QStringList> ticked = model->checkedRows();
    // Nothing is written anywhere: the ticked rows only go to the debug output, each as "[name,
    // n1, …, n12, 1000]" when it holds loaded values.
    if (ticked.isEmpty()) {
        Prompts::instance().information(this, QStringLiteral("提示"), QStringLiteral("没有选择任何行！"));
        return;
    }
    QString text = QStringLiteral("已保存以下行数据:\n");
    for (const QStringList &row : ticked)
        text += QLatin1Char('[') + row.join(QStringLiteral(", ")) + QStringLiteral("]\n");
    qDebug().noquote() << text;
}

void ActionLoop::on_pushButton_3_clicked()
{
    const QList<QStringList> ticked = model->checkedRows();
    // With no row ticked, the steps prepared last stay as they were.
    if (ticked.isEmpty())
        return;
    QList<Step> steps;
    for (const QStringList &row : ticked) {
        if (row.size() < CheckableTableModel::kColumns)
            continue;
        Step step;
        for (int k = 0; k < kJoints; ++k) {
            bool ok = false;
            // Decimal 16-bit parsing: text that fails gives 0. For example "70000", "-5" and "abc"
            // all become position 0.
            const ushort position = row.at(k + 1).toUShort(&ok, 10);
            step.positions[size_t(k)] = ok ? position : 0;
        }
        bool ok = false;
        const int interval = row.at(kJoints + 1).toInt(&ok, 10);
        // The interval uses int parsing, so "-5" stays -5 and only unparsable text becomes 0.
        step.intervalMs = ok ? interval : 0;
        steps << step;
    }
    // The prepared list is replaced whole; nothing here runs the steps.
    m_steps = steps;
}
