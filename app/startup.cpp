/*
 * Applies the start-up look: the "windows" style first, then the resource style sheet over it when
 * the resource opens.
 */
#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

namespace startup {

bool applyLook(QApplication &app)
{
    QApplication::setStyle(QStringLiteral("windows"));
    QFile sheet(QStringLiteral(":/style.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return false;
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    sheet.close();
    return true;
}

} // namespace startup
