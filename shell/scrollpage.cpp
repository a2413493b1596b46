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

// Whether `widget`, below `root`, is a plain container.
bool isPlainContainer(const QWidget *widget, const QWidget *root)
{
    const QMetaObject *type = widget->metaObject();
    if (type != &QWidget::staticMetaObject && type != &QFrame::staticMetaObject
        && type != &QGroupBox::staticMetaObject)
        return false;
    // A scroll area's viewport, and what lies in an item view, stand where
    // their view puts them. Only views inside the root count: the root may
    // itself lie in a page that scrolls.
    for (const QWidget *p = widget; p && p != root; p = p->parentWidget()) {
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
        if (container->layout() || !isPlainContainer(container, root))
            continue;
        QRect held;
        for (QObject *object : container->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden())
                held |= child->geometry();
        }
        if (held.isEmpty())
            continue;
        const QSize least(held.right() + 1 + kMargin, held.bottom() + 1 + kMargin);
        container->setMinimumSize(container->minimumSize().expandedTo(least));
    }
}

QScrollArea *wrap(QWidget *page)
{
    for (QObject *object : page->children()) {
        if (auto *area = qobject_cast<QScrollArea *>(object); area && area->objectName() == QLatin1String("pageScrollArea"))
            return area;
    }
    holdPlacedChildren(page);
    auto *area = new QScrollArea(page);
    area->setObjectName(QStringLiteral("pageScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Built where it stays, so what the page shows moves once, straight to
    // its place: every move of a widget tree applies the style sheet to the
    // whole tree again. The area takes it while it is empty, so sizing it
    // polishes nothing yet.
    auto *content = new QWidget(area->viewport());
    content->setObjectName(QStringLiteral("pageScrollContent"));
    area->setWidget(content);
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
        if (child && child != area && !child->isWindow()) {
            const bool hidden = child->isHidden();
            child->setParent(content);
            // Shown again only when the move hid it: showing activates its
            // layouts, which polishes the whole tree before its time.
            if (child->isHidden() != hidden)
                child->setVisible(!hidden);
        }
    }
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return area;
}

} // namespace scrollpage
