/*
 * Puts a page inside a scroll area. holdPlacedChildren first gives every layout-less plain
 * container a minimum size that covers its absolutely placed children. wrap() then moves the
 * page's layout and children into a new content widget, held by a resizable scroll area that a
 * zero-margin layout stretches over the page.
 */
#include "shell/scrollpage.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace scrollpage {

namespace {

// Room kept right of and below the outermost child.
constexpr int kMargin = 6;

bool isPlainContainer(const QWidget *widget)
{
    const QMetaObject *type = widget->metaObject();
    // Only widgets of exactly these three classes count; a subclass, even of QFrame, keeps its own
    // sizing.
    if (type != &QWidget::staticMetaObject && type != &QFrame::staticMetaObject
        && type != &QGroupBox::staticMetaObject)
        return false;
    // A scroll area's viewport, and what lies in an item view, stand where
    // their view puts them.
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(p))
            return false;
    }
    return true;
}

} // namespace

void holdPlacedChildren(QWidget *root)
{
    QList<QWidget *> containers{root};
    containers += root->findChildren<QWidget *>();
    for (QWidget *container : containers) {
        // A container with a layout already gets its least size from that layout.
        if (container->layout() || !isPlainContainer(container))
            continue;
        QRect held;
        for (QObject *object : container->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden())
                held |= child->geometry();
        }
        if (held.isEmpty())
            continue;
        // For a single child at (10, 20) sized 100 by 30, held.right() is 109 and held.bottom() is
        // 49, giving a least size of 116 by 56.
        const QSize least(held.right() + 1 + kMargin, held.bottom() + 1 + kMargin);
        container->setMinimumSize(container->minimumSize().expandedTo(least));
    }
}

QScrollArea *wrap(QWidget *page)
{
    holdPlacedChildren(page);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("pageScrollContent"));
    if (QLayout *layout = page->layout()) {
        // Takes the layout over with the widgets it manages.
        content->setLayout(layout);
    } else {
        content->setMinimumSize(page->minimumSize());
        page->setMinimumSize(0, 0);
    }
    // Children placed without a layout move along at their places.
    for (QObject *object : page->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && child != content && !child->isWindow()) {
            // setParent() hides a widget, so the visibility it had is restored after the move.
            const bool hidden = child->isHidden();
            child->setParent(content);
            child->setVisible(!hidden);
        }
    }
    auto *area = new QScrollArea(page);
    area->setObjectName(QStringLiteral("pageScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return area;
}

} // namespace scrollpage
