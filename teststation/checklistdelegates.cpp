/*
 * Two item delegates for the checklist table. ReadOnlyDelegate withholds editors in fixed cells.
 * ButtonDelegate paints a push button in the button column, and a mouse release inside that button
 * writes the pass text into the same row's result column. Both delegates rely on the column and
 * row constants below matching the model's layout.
 */
#include "teststation/checklistdelegates.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableView>

namespace {
const int kButtonColumn = 4;
const int kSubRowTextColumn = 5;
const int kResultColumn = 3;
const int kLockedRow = 33;
} // namespace

QWidget *ReadOnlyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    // A null editor keeps these cells from being edited in place.
    if (index.column() == kButtonColumn || index.column() == kSubRowTextColumn || index.row() == kLockedRow)
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

ButtonDelegate::ButtonDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

ButtonDelegate::~ButtonDelegate() = default;

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != kButtonColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionButton button;
    // The button is inset 4 pixels from each edge of the cell.
    button.rect = option.rect.adjusted(4, 4, -4, -4);
    button.text = QStringLiteral("修改");
    button.state = QStyle::State_Enabled;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease && index.column() == kButtonColumn) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (option.rect.contains(mouse->position().toPoint())) {
            if (model) {
                const QModelIndex result = model->index(index.row(), kResultColumn, index.parent());
                // Both the display and edit roles are set, whether or not the model keeps them
                // apart.
                model->setData(result, QStringLiteral("合格"), Qt::DisplayRole);
                model->setData(result, QStringLiteral("合格"), Qt::EditRole);
            }
            if (auto *view = qobject_cast<QTableView *>(parent()))
                view->viewport()->update();
            // Returning true consumes the release; other events go to the base class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
