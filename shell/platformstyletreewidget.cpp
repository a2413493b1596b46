/*
 * Gives a tree widget a fixed dark style sheet, no header and animated expansion, and registers
 * its pointer type with Qt's meta-type system.
 */
#include "shell/platformstyletreewidget.h"

#include <QHeaderView>

namespace {
// Unselected items keep a transparent 4px left border, the same width as the selected one, so an
// item's text does not shift when it is selected.
const char *const kTreeStyle =
    "QTreeWidget {"
    " background-color: #2C3E50;"
    " color: #ECF0F1;"
    " border: none;"
    " font-size: 14px;"
    " padding-top: 10px;"
    "}"
    "QTreeWidget::item {"
    " height: 36px;"
    " padding-left: 15px;"
    " border-left: 4px solid transparent;"
    "}"
    "QTreeWidget::item:hover {"
    " background-color: #34495E;"
    "}"
    "QTreeWidget::item:selected {"
    " background-color: #3498DB;"
    " color: white;"
    " border-left: 4px solid #1ABC9C;"
    "}"
    "QTreeWidget::branch:has-siblings:!adjoins-item {"
    " border-image: none;"
    "}";

// Registered once with the meta-type system, so the tree can be created by name.
const int kRegistered = qRegisterMetaType<PlatformStyleTreeWidget *>();
}

PlatformStyleTreeWidget::PlatformStyleTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    // Naming kRegistered keeps the constant, whose initializer does the registration, from being
    // reported as unused.
    Q_UNUSED(kRegistered);
    setHeaderHidden(true);
    setIndentation(12);
    setAnimated(true);
    setStyleSheet(QString::fromLatin1(kTreeStyle));
}

PlatformStyleTreeWidget::~PlatformStyleTreeWidget() = default;
