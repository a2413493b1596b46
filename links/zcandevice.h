#pragma once
// The back-end side of the CAN-FD adapter library (links/zcan.h): what one
// opened adapter has to do, and the sources that open simulated adapters in
// this process.

#include "links/zcan.h"

#include <functional>
#include <memory>

namespace zcan {

// One opened adapter. The layer calls it from any thread, several calls at
// once, and destroys it (closing the adapter) only once no call is in
// flight. Failures return false or 0 and set errno.
class Device
{
public:
    virtual ~Device() = default;

    virtual bool setValue(const QByteArray &path, const QByteArray &value) = 0;
    // Empty when the property has no value.
    virtual QByteArray value(const QByteArray &path) = 0;
    virtual bool initChannel(quint32 channel, const ChannelConfig &config) = 0;
    virtual bool startChannel(quint32 channel) = 0;
    // Sends on channel 0, in order; returns how many frames left. The layer
    // has checked every length (at most 64).
    virtual quint32 transmit(const TransmitRecord *records, quint32 count) = 0;
    virtual quint32 receiveCount(quint32 frameType) = 0;
    // Fills up to `capacity` records completely (data past len zeroed);
    // when none waits, waits up to waitMs for the first, unless interrupted.
    virtual quint32 receive(ReceiveRecord *records, quint32 capacity, int waitMs) = 0;
    // The device is being closed: a receive() that waits returns at once,
    // and later ones do not wait. Called once, possibly while other calls
    // are in flight.
    virtual void interrupt() = 0;
};

// A source looks at every ZCAN_OpenDevice before the system's adapters. It
// returns false when the type and index are not its own; otherwise it
// claims them and sets `device`, or leaves it null when its adapter fails to
// open (errno says why).
using DeviceSource = std::function<bool(quint32 deviceType, quint32 deviceIndex, std::unique_ptr<Device> &device)>;

// Installs a source, consulted newest first; the id removes it again.
// Devices already opened through a source stay open after its removal.
int addDeviceSource(DeviceSource source);
void removeDeviceSource(int id);

} // namespace zcan
