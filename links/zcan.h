#pragma once
// The CAN-FD adapter library: the calls that drive a USB CAN-FD adapter
// (open, configure through property paths, initialise and start a channel,
// transmit, count and read received frames, close), with its records.
//
// Back ends, chosen when a device is opened:
//   - a device source installed in this process (zcan::addDeviceSource in
//     links/zcandevice.h), such as the simulated adapter that tests and the
//     launcher plug in for one device type and index;
//   - otherwise, on Linux, SocketCAN (links/socketcan.h).
//
// Handles are numbers that are never reused, not pointers: a call with the
// handle of a closed device fails cleanly instead of touching freed memory.
// Every call is safe from any thread, also several at once on one device.
// ZCAN_CloseDevice wakes a ZCAN_ReceiveFD that waits on the device and
// returns only when every call in flight on the device has returned.
//
// Failures return 0 (or a null handle) and leave the reason in errno, the
// system's last error code of the failed call: EBADF for an unknown or
// closed handle, EINVAL for bad arguments, otherwise the back end's reason.
//
// Transmit, receive count and receive act on channel 0, the channel the hand
// hangs on; the device handle names it.

#include <QByteArray>
#include <QtGlobal>

namespace zcan {

// Device types.
constexpr quint32 kUsbCanFd200U = 41; // two channels
constexpr quint32 kUsbCanFd100U = 42;
constexpr quint32 kUsbCanFdMini = 43;

// The identifier word of a frame: bits 0-28 the identifier, bits 29-31 flags.
constexpr quint32 kIdentifierMask = 0x1FFFFFFFu;
constexpr quint32 kErrorFrameFlag = 1u << 29;
constexpr quint32 kRemoteFrameFlag = 1u << 30;
constexpr quint32 kExtendedFrameFlag = 1u << 31;
// Flags of a CAN-FD frame.
constexpr quint8 kBitRateSwitch = 0x01;
constexpr quint8 kErrorStateIndicator = 0x02;

constexpr int kMaxDataLength = 64;

// Frame types of ZCAN_GetReceiveNum and channel types of ChannelConfig.
constexpr quint32 kTypeCan = 0;
constexpr quint32 kTypeCanFd = 1;

struct FdFrame
{
    quint32 id = 0;     // identifier word (identifier and flags)
    quint8 len = 0;     // data length, 0 to 64
    quint8 flags = 0;   // kBitRateSwitch, kErrorStateIndicator
    quint8 reserved0 = 0;
    quint8 reserved1 = 0;
    quint8 data[kMaxDataLength] = {};
};

// One frame to send.
struct TransmitRecord
{
    FdFrame frame;
    quint32 transmitType = 0; // 0 normal
};

// One received frame. The layer fills every byte: data past len are 0, and
// len never exceeds 64.
struct ReceiveRecord
{
    FdFrame frame;
    quint64 timestamp = 0; // microseconds of the steady clock
};

static_assert(sizeof(FdFrame) == 72, "an FD frame is 72 bytes");
static_assert(sizeof(ReceiveRecord) == 80, "a receive record is 80 bytes");

// Configuration of a channel for ZCAN_InitCAN.
struct ChannelConfig
{
    quint32 canType = kTypeCan; // kTypeCan or kTypeCanFd
    quint32 mode = 0;           // 0 normal, 1 listen only
    quint32 reserved[4] = {};
};

struct DeviceHandle
{
    quint64 value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(DeviceHandle a, DeviceHandle b) { return a.value == b.value; }
    friend bool operator!=(DeviceHandle a, DeviceHandle b) { return a.value != b.value; }
};

struct ChannelHandle
{
    quint64 device = 0;
    quint32 channel = 0;
    explicit operator bool() const { return device != 0; }
};

} // namespace zcan

// Opens the adapter of a type and index; a null handle when it is missing,
// held by another open or cannot be opened (the reason also goes to the
// debug output). `reserved` must be 0.
zcan::DeviceHandle ZCAN_OpenDevice(quint32 deviceType, quint32 deviceIndex, quint32 reserved);
// Closes the device (see above); non-zero on success, 0 for a handle that
// is not open.
quint32 ZCAN_CloseDevice(zcan::DeviceHandle device);
// Writes a property of the device, such as "0/canfd_abit_baud_rate" =
// "1000000"; non-zero on success.
quint32 ZCAN_SetValue(zcan::DeviceHandle device, const char *path, const char *value);
// Reads a property; empty when it has no value or the handle is not open.
QByteArray ZCAN_GetValue(zcan::DeviceHandle device, const char *path);
// Initialises a channel with the configuration; a null handle on failure.
zcan::ChannelHandle ZCAN_InitCAN(zcan::DeviceHandle device, quint32 channel, const zcan::ChannelConfig *config);
// Starts an initialised channel; non-zero on success.
quint32 ZCAN_StartCAN(zcan::ChannelHandle channel);
// Sends up to `count` frames in order; returns how many left (the first
// failure ends the call).
quint32 ZCAN_TransmitFD(zcan::DeviceHandle device, const zcan::TransmitRecord *records, quint32 count);
// Received frames of the type waiting to be read (kTypeCanFd; the layer
// delivers every received frame as a CAN-FD record, so kTypeCan counts 0).
quint32 ZCAN_GetReceiveNum(zcan::DeviceHandle device, quint32 frameType);
// Reads up to `capacity` waiting frames into `records`, oldest first; when
// none waits, waits up to waitMs (0 or less: not at all) for the first.
// Returns how many records it filled.
quint32 ZCAN_ReceiveFD(zcan::DeviceHandle device, zcan::ReceiveRecord *records, quint32 capacity, int waitMs);
