/*
 * Host-side glue for the upgrade pages. The free functions turn a page's command, sub-frame and
 * answer requests into calls on the hand controller, and UpgradeSession tracks one upgrade's hold
 * on its link. begin() records the port, takes the link through Link::own and holds the host's
 * tests. end() undoes both once, because m_active guards it. linkReset() chooses between going
 * offline, reconnecting after the reboot, and reopening the same port, and it ends the upgrade
 * when that reopen fails.
 */
#include "engineering/usbotahost.h"

#include "engineering/otaprocedure.h"
#include "engineering/usbotaupdate.h"

#include "links/handlink.h"
#include "links/portnames.h"
#include "links/tavrohandcontroller.h"
#include "shell/prompts.h"

#include <QComboBox>
#include <QtGlobal>

#include <utility>

namespace usbotahost {

bool sendRequest(tavro::TavroHandController &controller, const QByteArray &data, int len)
{
    // A negative len or one beyond the array is refused, so sendOtaRequest never reads past data.
    // For example, 8 bytes with len 9 logs a warning and returns false without sending anything.
    if (len < 0 || len > data.size()) {
        qWarning("upgrade command of %d bytes refused: %d bytes handed over", len, int(data.size()));
        return false;
    }
    return controller.sendOtaRequest(reinterpret_cast<const uint8_t *>(data.constData()), len);
}

bool sendPacket(tavro::TavroHandController &controller, const QByteArray &data)
{
    // Only a sub-frame of exactly kOtaPacketLength bytes goes out. The page builds it as one type
    // byte followed by the procedure's bytes.
    if (data.size() != qsizetype(tavro::TavroHandController::kOtaPacketLength)) {
        qWarning("upgrade sub-frame of %d bytes refused", int(data.size()));
        return false;
    }
    return controller.sendOtaPacket(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
}

int result(const tavro::TavroHandController &controller)
{
    // Only flag 242 equal to 1 counts as an answer. Any other value yields kNoAnswer, whatever
    // otaResult holds.
    return controller.replyFlags[242].load() == 1 ? controller.otaResult.load() : OtaProcedure::kNoAnswer;
}

bool answer(UsbOtaUpdate &page, uint32_t ask, const tavro::TavroHandController &controller)
{
    return page.setOtaResult(ask, result(controller));
}

bool choosePort(QComboBox &box, const QString &name)
{
    box.clear();
    box.addItems(tavro::PortNames::available());
    // The match is exact and case-sensitive, so a name that differs only in case is not chosen.
    const int index = box.findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An empty name fails even when the box holds an empty item. On failure the box stays on the
    // first port, as addItems selects it.
    if (index < 0 || name.isEmpty())
        return false;
    box.setCurrentIndex(index);
    return true;
}

UpgradeSession::Link UpgradeSession::serialLink(tavro::TavroHandController &controller)
{
    Link link;
    // Both lambdas capture controller by reference, so the controller must outlive this Link.
    link.own = [&controller](bool owned) { controller.setUpgradeOwnsLink(owned); };
    // The same hand: the time the port was closed is no silence of it.
    link.reopened = [&controller] { tavro::handlink::linkHeard(controller); };
    return link;
}

std::function<std::optional<Warning>(const QString &port)>
UpgradeSession::serialReopen(std::function<bool(const QString &port)> open)
{
    return [open = std::move(open)](const QString &port) -> std::optional<Warning> {
        if (open(port))
            return std::nullopt;
        return Warning{QStringLiteral("警告"), tavro::handlink::warning(tavro::handlink::OpenResult::PortFailed)};
    };
}

UpgradeSession::UpgradeSession(UpgradePage &page, Link link, Host host)
    : m_page(page)
    , m_link(std::move(link))
    , m_host(std::move(host))
{
}

UpgradeSession::UpgradeSession(UsbOtaUpdate &page, tavro::TavroHandController &controller, Host host)
    : UpgradeSession(page, serialLink(controller), std::move(host))
{
}

void UpgradeSession::begin(const QString &portName)
{
    // begin() does not check m_active, so a second begin only replaces the recorded port.
    m_active = true;
    m_portName = portName;
    m_link.own(true);
    if (m_host.holdTests)
        m_host.holdTests(true);
}

void UpgradeSession::end()
{
    // This guard lets end() be reached twice without harm: userDisconnect() can get here through
    // stopUpgrade's upgradeEnded(false) and then directly.
    if (!m_active)
        return;
    m_active = false;
    m_link.own(false);
    if (m_host.holdTests)
        m_host.holdTests(false);
}

void UpgradeSession::userDisconnect()
{
    if (m_page.isUpgrading())
        m_page.stopUpgrade(QString()); // upgradeEnded(false) reaches end()
    end();
}

void UpgradeSession::linkReset(int a, int b)
{
    // Any non-zero a takes the link offline and leaves m_active and the link ownership as they
    // are.
    if (a != 0) {
        m_host.goOffline();
        return;
    }
    if (!m_active)
        return; // nobody's upgrade asks for this port any more
    if (b == 2) {
        // The image is in and the hand restarts into it: the host's connect
        // talks to the new firmware, on the upgrade's own port only.
        m_link.own(false);
        // Ownership is released first so the host's connect requests are not refused by the link
        // guard. m_active stays true until the page's upgradeEnded calls end().
        if (!m_host.reconnect(m_portName))
            m_page.logUpgradeLine(QStringLiteral("重新连接%1失败").arg(m_portName));
        return;
    }
    // Any other b reopens the recorded port, never another one. An empty optional means the port
    // opened.
    const std::optional<Warning> failed = m_host.reopen(m_portName);
    if (!failed) {
        if (m_link.reopened)
            m_link.reopened();
        return;
    }
    // Never another port: the upgrade ends here, link down first, then one
    // warning.
    m_host.goOffline();
    m_page.stopUpgrade(QStringLiteral("无法重新打开%1，升级停止").arg(m_portName));
    end();
    // failed is a local value, so its title and text are still intact after the calls above.
    Prompts::instance().warning(m_host.parent, failed->title, failed->text);
}

} // namespace usbotahost
