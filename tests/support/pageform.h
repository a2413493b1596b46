#pragma once
// The widget a page's form lies in: its scroll content once the page
// scrolls (shell/scrollpage.h), else the page itself. Tests that look for
// the page's own objects among same-named ones of its sub-pages start here.

#include <QScrollArea>
#include <QString>
#include <QWidget>

inline QWidget *pageForm(QWidget *page)
{
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("pageScrollArea"), Qt::FindDirectChildrenOnly);
    return area && area->widget() ? area->widget() : page;
}
