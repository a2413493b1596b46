/*
 * Operates the real Widget page through its object names and public members. connectTo and
 * tickAndSettle stop or bypass the poll timer and call UpdateSlot directly, and both judge success
 * by showsConnected. Widgets are looked up with findChild on every call, so an object that is not
 * found makes a helper return false or null instead of failing later.
 */
#include "tests/support/mainpagedriver.h"

#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/axis.h"
#include "shell/widget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

void MainPageDriver::settleEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool MainPageDriver::connectTo(Widget &page, const QString &portName)
{
    // Stopping the timer first keeps a timer tick from interleaving with the UpdateSlot calls the
    // test makes by hand.
    page.pollTimer->stop();
    // The name must be added before UpdateSlot so that this tick lists it in combo_serial_list; if
    // findText still misses it, connectTo returns false without pressing anything.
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
    return showsConnected(page);
}

bool MainPageDriver::tickAndSettle(Widget &page)
{
    settleEvents();
    // The poll's requests don't wait; the last one (12) is answered last.
    page.controller->replyFlags[12] = -1;
    page.UpdateSlot();
    if (!showsConnected(page))
        return false;
    return QTest::qWaitFor([&] { return page.controller->replyFlags[12].load() == 1; }, kPatienceMs);
}

bool MainPageDriver::showsConnected(Widget &page)
{
    auto *state = page.findChild<QLabel *>(QStringLiteral("label_connect_state"));
    auto *connect = page.findChild<QPushButton *>(QStringLiteral("btn_connect"));
    auto *disconnect = page.findChild<QPushButton *>(QStringLiteral("btn_disconnect"));
    auto *ports = page.findChild<QComboBox *>(QStringLiteral("combo_serial_list"));
    auto *bauds = page.findChild<QComboBox *>(QStringLiteral("combo_baudrate_list"));
    return state && connect && disconnect && ports && bauds && state->text() == QStringLiteral("设备在线")
           && disconnect->isEnabled() && !connect->isEnabled() && !ports->isEnabled() && !bauds->isEnabled();
}

Axis *MainPageDriver::axis(Widget &page, int joint)
{
    auto *grid = page.findChild<QGridLayout *>(QStringLiteral("grid_all_axis"));
    if (!grid || joint < 1 || joint > 10)
        return nullptr;
    // Row and column come from joint - 1: joint 5 sits at row 1, column 1, and joint 10 at row 3,
    // column 0.
    QLayoutItem *item = grid->itemAtPosition((joint - 1) / 3, (joint - 1) % 3);
    return item ? qobject_cast<Axis *>(item->widget()) : nullptr;
}
