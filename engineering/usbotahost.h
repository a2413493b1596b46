#pragma once
// The host's side of the upgrade pages. Both hosts of the serial page (the
// debug hub and the user window) call these from the slots they connect to
// the page's signals, in the thread that owns their link, so the two keep
// one contract:
//
//   sendOtaRequet(data, len)           -> sendRequest(controller, data, len),
//                                         then pause the status poll
//   sendOtaPacket(data)                -> sendPacket(controller, data)
//   obtain_upgrade_return_value(ask)   -> answer(page, ask, controller)
//   upgradeStarted()                   -> UpgradeSession::begin(port of the link)
//   upgradeEnded(succeeded)            -> UpgradeSession::end(), start the
//                                         status poll again
//   resert_signal(a, b)                -> UpgradeSession::linkReset(a, b)
//   the user's "断开"                  -> UpgradeSession::userDisconnect()
//
// The CAN-FD window hosts its own page (K12_CanFdOta) on the same
// UpgradeSession, with its adapter as the link; its commands and answers
// travel as CAN-FD frames.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ComPortSerial;
class QComboBox;
class QWidget;
class UsbOtaUpdate;

namespace tavro {
class TavroHandController;
}

namespace usbotahost {

// What a tester or test on a link says when an upgrade takes the link, and
// when it is asked to start while the upgrade runs.
inline constexpr char kTestsStoppedText[] = "固件升级开始，测试已停止";
inline constexpr char kTestRefusedText[] = "固件升级中，不能开始测试";

// Command 241 with the first `len` bytes of `data` (the reply flags 241 and
// 242 become -1). A `len` outside 0 to data.size() sends nothing: nothing is
// read past the bytes handed over.
bool sendRequest(tavro::TavroHandController &controller, const QByteArray &data, int len);
// Command 240 with the 65 bytes of one data sub-frame; any other size sends
// nothing.
bool sendPacket(tavro::TavroHandController &controller, const QByteArray &data);
// The hand's answer to the last upgrade command: the controller's result
// when the hand has answered since that command went out (flag 242 is 1),
// else 99 (no answer).
int result(const tavro::TavroHandController &controller);
// Gives the page result(controller) as the answer to `ask`.
bool answer(UsbOtaUpdate &page, uint32_t ask, const tavro::TavroHandController &controller);

// Refills a port box with the ports present now and chooses `name`; false
// when that port is not among them (the box then shows its first port,
// which nobody may open in its place).
bool choosePort(QComboBox &box, const QString &name);

// A warning box of a host: its title and its text.
struct Warning
{
    QString title;
    QString text;
};

// What the session needs of the upgrade page whose link it holds: the
// serial page (UsbOtaUpdate) and the CAN-FD page (K12_CanFdOta) alike.
class UpgradePage
{
public:
    virtual bool isUpgrading() const = 0;
    // Ends a running upgrade at once: logs `reason` ("升级已停止" when
    // empty), enables the start button and emits upgradeEnded(false).
    // Nothing while no upgrade runs.
    virtual void stopUpgrade(const QString &reason) = 0;
    // One line of the page's upgrade log.
    virtual void logUpgradeLine(const QString &text) = 0;

protected:
    ~UpgradePage() = default;
};

// The host's hold on its link while an upgrade runs on it, the one place
// where every host decides what the upgrade's link requests do:
//  - the upgrade owns the link from its start to its end: the link refuses
//    every request but the upgrade's own (Link::own), and the host stops
//    every tester and test on the link and refuses to start one
//    (Host::holdTests);
//  - a reopen between the request's retries opens the port the upgrade
//    started on and no other; when that fails (the port is gone, or held,
//    or the link does not start on it), the link is taken down, the upgrade
//    ends (logged, the start button enabled again, upgradeEnded(false)) and
//    the host warns once, in the words of that failure;
//  - after the hand's reboot the host connects in full to that same port,
//    and to the same hand: the hand keeps what the link learnt of it and
//    the time of its last frame (the reboot's answer), so a hand that takes
//    a while to boot is heard again when it is up, and one that does not
//    come back is found silent 15 s after that frame; where the hand
//    stands is not kept: the host takes the pose the restarted hand tells,
//    as after a user's connect;
//  - the user's "断开" stops the upgrade, so no retry reopens a port the
//    user closed; a reopen or reconnect that no running upgrade asks for
//    opens nothing;
//  - the poll finding the link lost (the port gone, the hand silent for
//    15 s) is no "断开": the host takes the link down and warns, and the
//    upgrade goes on to its own end. After the hand's restart the image is
//    in, and such a drop never turns that upgrade into a stopped one.
// "Port" is the link's own name for what it opens: a serial port's name,
// or the CAN-FD adapter the host names.
// GUI thread only.
class UpgradeSession
{
public:
    // What the host does with its own link and widgets.
    struct Host
    {
        // The port closed and the host and its pages offline.
        std::function<void()> goOffline;
        // Opens `port` again without a handshake and shows the link online:
        // nothing when it did; else (nothing else is opened) the warning
        // that tells this failure, which the session shows once the link is
        // down. Shows no message itself.
        std::function<std::optional<Warning>(const QString &port)> reopen;
        // The host's whole connect on `port`, to the hand it restarted
        // (for a serial link, tavro::handlink::Hand::Same); false when it
        // did not connect.
        std::function<bool(const QString &port)> reconnect;
        // true: every tester and test of the link stops with its message and
        // refuses to start; false: they may start again.
        std::function<void(bool held)> holdTests;
        // The parent of the session's warning box (through Prompts).
        QWidget *parent = nullptr;
    };

    // Where the links differ.
    struct Link
    {
        // true: the link refuses every request but the upgrade's own,
        // whichever page, tester or test asks; false: it takes every request
        // again. A link that queues its requests takes this in their order.
        std::function<void(bool owned)> own;
        // The upgrade's port opened again for the same hand; may be empty.
        std::function<void()> reopened;
    };

    // The serial link of `controller`: its own guard, and the time its port
    // was closed is no silence of the hand.
    static Link serialLink(tavro::TavroHandController &controller);
    // Host::reopen of a serial host whose `open` reopens the port (true when
    // it did): a port that does not open again is told as "打开串口失败"
    // under "警告".
    static std::function<std::optional<Warning>(const QString &port)>
    serialReopen(std::function<bool(const QString &port)> open);

    UpgradeSession(UpgradePage &page, Link link, Host host);
    // A serial host: serialLink(controller).
    UpgradeSession(UsbOtaUpdate &page, tavro::TavroHandController &controller, Host host);

    // The page started an upgrade on the link of port `portName`.
    void begin(const QString &portName);
    // The page's upgradeEnded: the link is the host's again.
    void end();
    // The page's resert_signal(a, b).
    void linkReset(int a, int b);
    // The user takes the link down: a running upgrade stops first.
    void userDisconnect();

private:
    UpgradePage &m_page;
    Link m_link;
    Host m_host;
    bool m_active = false;
    QString m_portName;
};

} // namespace usbotahost
