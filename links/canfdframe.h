#pragma once
// One request of the CAN-FD link to the twelve-joint hand, and the 29-bit
// extended identifier it travels under.
//
// Identifier, from a CanFdFrame and the address bytes A0..A3 = 01 01 08 02:
//   commands other than 0xF0 and 0xF1:
//       index << 24 | cmd << 16 | A1 << 8 | rw << 7 | A0
//   firmware commands 0xF0 (data packet) and 0xF1 (upgrade step):
//       (rw << 4 | index) << 24 | cmd << 16 | A3 << 8 | A2
// A received identifier carries the command in bits 16-23 and the joint in
// bits 24-28 (joint 1 is list entry 0); bit 29 marks an error frame.

#include <QMetaType>
#include <QtGlobal>

#include <array>

struct CanFdFrame
{
    quint8 cmd = 0;   // command byte
    quint8 index = 0; // joint 1-12, 0 for all joints; for 0xF0 and 0xF1 the upgrade sub-command
    quint8 rw = 0;    // 1 write, 0 read
};

Q_DECLARE_METATYPE(CanFdFrame)

namespace canfd {

constexpr quint8 kOtaPacket = 0xF0;
constexpr quint8 kOtaCommand = 0xF1;
constexpr quint8 kOtaAnswer = 0xF2;
constexpr int kJoints = 12;
constexpr int kMaxPayload = 64;

using AddressBytes = std::array<quint8, 4>;
constexpr AddressBytes kAddressBytes{0x01, 0x01, 0x08, 0x02};

inline bool isOtaCommand(quint8 cmd) { return cmd == kOtaPacket || cmd == kOtaCommand; }

// The identifier of a request, as the layout above gives it.
quint32 identifier(const CanFdFrame &frame, const AddressBytes &address = kAddressBytes);

// Whether the request's fields stay inside their places of the identifier:
// rw 0 or 1, an index below 32 (below 16 for the firmware commands, whose
// index shares its byte with rw). Other requests would spill into the
// neighbouring fields or the frame's flag bits.
bool fitsIdentifier(const CanFdFrame &frame);

inline quint8 commandOf(quint32 identifierWord) { return quint8((identifierWord >> 16) & 0xFF); }
// List entry of the joint a received identifier names (-1 for joint 0).
inline int jointEntryOf(quint32 identifierWord) { return int((identifierWord >> 24) & 0x1F) - 1; }
inline bool isErrorFrame(quint32 identifierWord) { return (identifierWord & (1u << 29)) != 0; }

} // namespace canfd
