/*
 * Hosts the upgrade page for tests. The constructor builds the port, a controller attached to it,
 * a poll timer and the page, then connects the page's signals to slots that pass them to the
 * controller. connectLink opens the port, waits for the replies, fills the page's device fields
 * and starts the poll. A request stops the poll and an ended upgrade starts it again. Asks and
 * resets are recorded before they are handled.
 */
#include "tests/ota/otatesthost.h"

#include "engineering/usbotahost.h"

#include "links/comportserial.h"
#include "links/tavrohandcontroller.h"
#include "shell/prompts.h"

#include <QTimer>

namespace {
constexpr int kBaud = 460800;
// Replies of a simulated hand on a loaded machine: generous.
constexpr int kReplyWaitMs = 10000;
} // namespace

OtaTestHost::OtaTestHost(const QString &name)
    : portName(name)
{
    port = std::make_shared<ComPortSerial>(this);
    controller = std::make_shared<tavro::TavroHandController>();
    controller->attachPort(port.get());
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &OtaTestHost::UpdateSlot);

    page = new UsbOtaUpdate(this);
    connect(page, &UsbOtaUpdate::sendOtaRequet, this, &OtaTestHost::sendOtaUpdateRequetClicked);
    connect(page, &UsbOtaUpdate::sendOtaPacket, this, &OtaTestHost::sendOtaUpdatePacket);
    connect(page, &UsbOtaUpdate::obtain_upgrade_return_value, this, &OtaTestHost::obtain_upgrade_return_value_clicked);
    connect(page, &UsbOtaUpdate::resert_signal, this, &OtaTestHost::resert_clicked);
    connect(page, &UsbOtaUpdate::upgradeEnded, this, &OtaTestHost::upgradeEndedClicked);
}

OtaTestHost::~OtaTestHost()
{
    // The page's worker first; then the link, the controller before its port.
    delete page;
    page = nullptr;
    port->close();
    controller.reset();
    port.reset();
}

bool OtaTestHost::connectLink()
{
    if (!port->open(portName, kBaud)) {
        ++openFailures;
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("打开串口失败"));
        return false;
    }
    controller->handshake();
    if (!controller->waitForReply(205, kReplyWaitMs))
        return false;
    // The reply wait runs only when readSerialNumber returns false; a true return skips it and the
    // link counts as connected.
    if (!controller->readSerialNumber() && !controller->waitForReply(194, kReplyWaitMs))
        return false;
    connected = true;
    if (page) {
        page->deviceOnline = true;
        page->softwareVersion = QString::fromStdString(controller->softwareVersion);
        page->hardwareVersion = QString::fromStdString(controller->hardwareVersion);
        page->serialNumber = QString::fromLatin1(controller->serialNumber.data(),
                                                 qsizetype(controller->serialNumber.size()));
    }
    pollTimer->start(kPollIntervalMs);
    return true;
}

void OtaTestHost::answer(quint32 ask)
{
    if (page)
        usbotahost::answer(*page, ask, *controller);
}

void OtaTestHost::UpdateSlot()
{
    // Timer ticks while disconnected are neither counted in polls nor sent to the hand.
    if (!connected)
        return;
    ++polls;
    controller->readErrorCode();
}

void OtaTestHost::sendOtaUpdateRequetClicked(QByteArray data, int len)
{
    usbotahost::sendRequest(*controller, data, len);
    // No poll traffic mixes with the upgrade.
    pollTimer->stop();
}

void OtaTestHost::sendOtaUpdatePacket(QByteArray data)
{
    usbotahost::sendPacket(*controller, data);
}

void OtaTestHost::obtain_upgrade_return_value_clicked(quint32 ask)
{
    // Each ask is recorded first; a set hook wins over answerAsks, so with a hook the default
    // answer is never given.
    asks << ask;
    if (askHook)
        askHook(ask);
    else if (answerAsks)
        answer(ask);
}

void OtaTestHost::resert_clicked(int a, int b)
{
    resets << qMakePair(a, b);
    // A nonzero a takes the link down. With a == 0, b == 2 runs the full connect; any other b,
    // e.g. (0, 1), only reopens the port, with no handshake and no change to the poll timer.
    if (a != 0) {
        connected = false;
        port->close();
    } else if (b == 2) {
        connectLink();
    } else if (port->open(portName, kBaud)) {
        connected = true;
    } else {
        ++openFailures;
        Prompts::instance().warning(this, QStringLiteral("警告"), QStringLiteral("打开串口失败"));
    }
}

void OtaTestHost::upgradeEndedClicked(bool)
{
    // The poll is restarted whatever the outcome, but only when stopped, since starting an active
    // timer would restart its interval.
    if (!pollTimer->isActive())
        pollTimer->start(kPollIntervalMs);
}
