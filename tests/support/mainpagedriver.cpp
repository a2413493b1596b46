#include "tests/support/mainpagedriver.h"

#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/widget.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

bool MainPageDriver::connectTo(Widget &page, const QString &portName)
{
    page.pollTimer->stop();
    tavro::PortNames::addExtra({portName});
    page.UpdateSlot();
    auto *combo = page.findChild<QComboBox *>(QStringLiteral("combo_serial_list"));
    auto *connect = page.findChild<QPushButton *>(QStringLiteral("btn_connect"));
    if (!combo || !connect)
        return false;
    const int i = combo->findText(portName);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    connect->click();
    return page.connected;
}

bool MainPageDriver::tickAndSettle(Widget &page)
{
    // The poll's requests don't wait; the last one (12) is answered last.
    page.controller->replyFlags[12] = -1;
    page.UpdateSlot();
    if (!page.connected)
        return false;
    QElapsedTimer t;
    t.start();
    while (page.controller->replyFlags[12].load() != 1 && t.elapsed() < 5000)
        QTest::qWait(5);
    return page.controller->replyFlags[12].load() == 1;
}
