#include "mainpagedriver.h"

#include "portnames.h"
#include "tavrohandcontroller.h"
#include "widget.h"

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
    // A bound for a hand that never answers, sized for a loaded machine:
    // with every core busy, replies have been seen to take over 5 s.
    while (page.controller->replyFlags[12].load() != 1 && t.elapsed() < 30000)
        QTest::qWait(5);
    return page.controller->replyFlags[12].load() == 1;
}
