#pragma once
// Item delegates of the checklist table.

#include <QStyledItemDelegate>

// No editor in column 4 (buttons), column 5 (sub-row texts) or anywhere in
// row 33; elsewhere the ordinary editor.
class ReadOnlyDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

// Draws a push button "修改" in column 4; releasing the mouse on it marks the
// row's result (column 3) "合格".
class ButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegate(QObject *parent = nullptr);
    ~ButtonDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
