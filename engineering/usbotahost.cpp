#include "engineering/usbotahost.h"

#include "engineering/otaprocedure.h"
#include "engineering/usbotaupdate.h"

#include "links/tavrohandcontroller.h"

#include <QtGlobal>

namespace usbotahost {

bool sendRequest(tavro::TavroHandController &controller, const QByteArray &data, int len)
{
    if (len < 0 || len > data.size()) {
        qWarning("upgrade command of %d bytes refused: %d bytes handed over", len, int(data.size()));
        return false;
    }
    return controller.sendOtaRequest(reinterpret_cast<const uint8_t *>(data.constData()), len);
}

bool sendPacket(tavro::TavroHandController &controller, const QByteArray &data)
{
    if (data.size() != qsizetype(tavro::TavroHandController::kOtaPacketLength)) {
        qWarning("upgrade sub-frame of %d bytes refused", int(data.size()));
        return false;
    }
    return controller.sendOtaPacket(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
}

int result(const tavro::TavroHandController &controller)
{
    return controller.replyFlags[242].load() == 1 ? controller.otaResult.load() : OtaProcedure::kNoAnswer;
}

bool answer(UsbOtaUpdate &page, uint32_t ask, const tavro::TavroHandController &controller)
{
    return page.setOtaResult(ask, result(controller));
}

} // namespace usbotahost
