/*
 * Shows register rows in a read-only QStandardItemModel it owns. It watches presses on the
 * viewport to report the address and name of the pressed row, and follows mouse moves to show the
 * text of the cell under the cursor as a tool tip. Rows are filled by addRow after clearRows, then
 * setupColumns fixes the widths. setValues and setValueByName only rewrite column 2, the value
 * column, so every other cell keeps the record's text.
 */
#include "engineering/dbtableview.h"

#include <QDebug>
#include <QHeaderView>
#include <QList>
#include <QMouseEvent>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QToolTip>

namespace {

// One column per header label; setupColumns checks the model against this count before sizing.
constexpr int kColumnCount = 7;
constexpr int kValueColumn = 2;

// Each cell is read-only at the item itself, on top of the view's NoEditTriggers.
QStandardItem *makeItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

} // namespace

DBTableView::DBTableView(QWidget *parent)
    : QTableView(parent)
{
    m_model = new QStandardItemModel(this);
    m_model->setColumnCount(kColumnCount);
    setModel(m_model);

    // Mouse moves without a pressed button feed the cell tool tip.
    setAttribute(Qt::WA_MouseTracking);

    m_model->setHorizontalHeaderLabels({QStringLiteral("设备命令"), QStringLiteral("设备定义"),
                                        QStringLiteral("数据"), QStringLiteral("最小取值"),
                                        QStringLiteral("最大取值"), QStringLiteral("单位"),
                                        QStringLiteral("取值解析")});

    // Presses on the cells arrive at the viewport, not at the view, so the filter is put there;
    // eventFilter tells viewport events apart by watched.
    viewport()->installEventFilter(this);

    // 50-pixel rows leave room for wrapped text, which setWordWrap below turns on.
    verticalHeader()->setDefaultSectionSize(50);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One whole row is selected at a time, matching the press report, which is per row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
}

DBTableView::~DBTableView() = default;

void DBTableView::addRow(const registerRecord &record)
{
    // The register tables always give nine fields; a shorter record shows its missing fields empty.
    const auto field = [&record](int i) { return record.value(i); };

    // The value cell shows "0" until setValues or setValueByName writes a live value; numbers are
    // right-aligned like the minimum.
    auto *value = makeItem(QStringLiteral("0"));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *minimum = makeItem(field(4));
    minimum->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Column 3 gets field 4, column 4 field 5, column 5 field 6 and column 6 field 7; fields 2, 3
    // and 8 are not shown.
    const QList<QStandardItem *> row{makeItem(field(0)), makeItem(field(1)), value, minimum,
                                     makeItem(field(5)), makeItem(field(6)), makeItem(field(7))};
    m_model->appendRow(row);
}

void DBTableView::clearRows()
{
    // On an empty model the count is 0 and no row is removed.
    m_model->removeRows(0, m_model->rowCount());
}

void DBTableView::setupColumns()
{
    QHeaderView *header = horizontalHeader();
    // No column can be dragged narrower than 70 pixels.
    header->setMinimumSectionSize(70);

    const int columns = m_model->columnCount();
    if (columns != kColumnCount) {
        qWarning() << "Table must have exactly 7 columns! Current columns:" << columns;
        return;
    }

    header->setStretchLastSection(false);
    // setStretchLastSection(false) comes first, so column 6 stretches only through its own resize
    // mode. The six fixed columns take 70 + 120 + 4 × 70 = 470 pixels.
    static constexpr int kWidths[] = {70, 120, 70, 70, 70, 70};
    for (int section = 0; section < 6; ++section) {
        header->setSectionResizeMode(section, QHeaderView::Fixed);
        header->resizeSection(section, kWidths[section]);
    }
    header->setSectionResizeMode(6, QHeaderView::Stretch);
}

void DBTableView::setValues(const std::vector<int> &values)
{
    const int rows = m_model->rowCount();
    // Writes the smaller of the two counts: 3 values on 5 rows fill rows 0 to 2, while 7 values on
    // 5 rows leave the last two unused.
    const int count = values.size() < std::size_t(rows) ? int(values.size()) : rows;
    for (int i = 0; i < count; ++i)
        m_model->setData(m_model->index(i, kValueColumn), values[std::size_t(i)], Qt::EditRole);
}

void DBTableView::setValueByName(QString key, double value)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Exact text match on column 0, case and spaces included, scanning rows from the top.
        if (m_model->index(row, 0).data(Qt::DisplayRole).toString() == key) {
            m_model->setData(m_model->index(row, kValueColumn), value, Qt::EditRole);
            return;
        }
    }
}

bool DBTableView::eventFilter(QObject *watched, QEvent *event)
{
    // Only presses count, with any mouse button; releases and moves pass straight through.
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex index = indexAt(press->position().toPoint());
        if (index.isValid()) {
            // Address and name come from columns 0 and 1 of the pressed row, whichever cell in it
            // was pressed.
            const QString address = m_model->index(index.row(), 0).data(Qt::DisplayRole).toString();
            const QString name = m_model->index(index.row(), 1).data(Qt::DisplayRole).toString();
            emit SetUpModificationsSignal(address, name);
        }
    }
    // The press goes on to the view as usual and selects the row.
    return QTableView::eventFilter(watched, event);
}

void DBTableView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (pos != m_lastMousePos) {
        m_lastMousePos = pos;
        const QModelIndex index = indexAt(pos);
        if (index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            // An empty cell gets no tip: control falls through and hides any tip left from another
            // cell.
            if (!text.isEmpty()) {
                // The rectangle is in viewport coordinates, so the tip is bound to the viewport:
                // it hides when the cursor leaves the cell.
                QToolTip::showText(event->globalPosition().toPoint() + QPoint(10, 10), text,
                                   viewport(), visualRect(index));
                return;
            }
        }
    }
    // Reached off the cells, over an empty cell, or when the position has not changed; the base
    // class then gets the move.
    QToolTip::hideText();
    QTableView::mouseMoveEvent(event);
}

void DBTableView::leaveEvent(QEvent *event)
{
    // Leaving the view hides the tip at once, whichever cell it belonged to.
    QToolTip::hideText();
    QTableView::leaveEvent(event);
}
