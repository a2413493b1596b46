/*
 * Consumes Return and keypad Enter presses on any filtered object by emitting EnterPressedSignal
 * and returning true; other events go to QObject's default filter.
 */
#include "shell/enterfilter.h"

#include <QEvent>
#include <QKeyEvent>

EnterFilter::EnterFilter(QObject *parent)
    : QObject(parent)
{
}

bool EnterFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit EnterPressedSignal();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
