/*
 * Packs a request into its 29-bit identifier and checks that its fields fit their bits; firmware
 * commands merge rw and index into the top byte.
 */
#include "links/canfdframe.h"

namespace canfd {

quint32 identifier(const CanFdFrame &frame, const AddressBytes &address)
{
    if (isOtaCommand(frame.cmd))
        return quint32(quint8(frame.rw << 4 | frame.index)) << 24 | quint32(frame.cmd) << 16
               | quint32(address[3]) << 8 | address[2];
    // With the default address, cmd 0x03, index 2 and rw 1 give 0x02030181.
    return quint32(frame.index) << 24 | quint32(frame.cmd) << 16 | quint32(address[1]) << 8
           | quint32(frame.rw) << 7 | address[0];
}

bool fitsIdentifier(const CanFdFrame &frame)
{
    if (frame.rw > 1)
        return false;
    return isOtaCommand(frame.cmd) ? frame.index < 16 : frame.index < 32;
}

} // namespace canfd
