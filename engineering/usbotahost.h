#pragma once
// The host's side of the serial upgrade page, done with the host's own
// controller. Both hosts of the page (the debug hub and the user window)
// call these from the slots they connect to the page's signals, in the
// thread that owns their link, so the two keep one contract:
//
//   sendOtaRequet(data, len)           -> sendRequest(controller, data, len),
//                                         then pause the status poll
//   sendOtaPacket(data)                -> sendPacket(controller, data)
//   obtain_upgrade_return_value(ask)   -> answer(page, ask, controller)
//   upgradeEnded(succeeded)            -> start the status poll again
//   resert_signal(a, b)                -> the host's own port handling

#include <QByteArray>

#include <cstdint>

class UsbOtaUpdate;

namespace tavro {
class TavroHandController;
}

namespace usbotahost {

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

} // namespace usbotahost
