#pragma once
// The Linux SocketCAN back end of the CAN-FD adapter library: a USB CAN-FD
// adapter whose driver shows its channels as network interfaces.
//
// Channel c of the adapter of type t and index i is the interface
//   can<2i + c>  for the two-channel type 41 (ZCAN_USBCANFD_200U),
//   can<i>       for the one-channel types 42 and 43 (channel 0 only).
// Opening needs CAN sockets and that interface; without them the open fails
// and the system's reason goes to the debug output. The bit rates and the
// terminal resistor belong to the interface and are set by the system
// administrator (ip link set can0 up type can bitrate 1000000 dbitrate
// 5000000 fd on); the property writes of the library are kept as values only.
// Starting a channel needs its interface up and, for a channel set up for
// CAN-FD, an interface that carries CAN-FD frames (MTU CANFD_MTU); a
// classic-CAN interface (MTU CAN_MTU) is refused at the start with the
// reason on the debug output. A transmit that finds the socket's queue full
// waits up to "<channel>/tx_timeout" milliseconds. Received frames that
// find the reader's queue full are dropped and told on the debug output.

#ifdef __linux__

#include "links/zcandevice.h"

#include <QString>

namespace socketcan {

QString interfaceName(quint32 deviceType, quint32 deviceIndex, quint32 channel);

std::unique_ptr<zcan::Device> openDevice(quint32 deviceType, quint32 deviceIndex);

// A device around a socket that is already connected, as channel 0 started:
// each datagram is one Linux CAN frame (16 bytes) or CAN-FD frame (72
// bytes). The device owns the descriptor. For tests, with one end of a
// SOCK_SEQPACKET pair standing in for the CAN socket.
std::unique_ptr<zcan::Device> adoptSocket(int fd);

// What the start of a channel learns of its interface.
struct InterfaceState
{
    QString name = QStringLiteral("can0");
    bool up = true;
    int mtu = 72; // CANFD_MTU; a classic-CAN interface has 16 (CAN_MTU)
};

// The same, with channel 0 still to be set up and started through the
// library (ZCAN_InitCAN, ZCAN_StartCAN); the start judges `state` as it
// judges a real interface.
std::unique_ptr<zcan::Device> adoptSocket(int fd, const InterfaceState &state);

} // namespace socketcan

#endif
