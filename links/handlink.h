#pragma once
// The steps that every owner of a hand link shares: open the port with the
// link settings and send the handshake, the poll's check of a link held as
// connected, taking the link down, and the facts of the hand that several
// pages show (the initial pose, the joints' angle ranges).
//
// An owner (a page in the GUI thread, an aging worker on its own thread)
// keeps its `ComPortSerial` and `tavro::TavroHandController` (std::shared_ptr
// members, joined with attachPort), its connected flag, its timer and its
// own reactions: which warning it shows, which status it reports, what it
// asks the hand after a connect. These functions hold no state, touch no
// widget and run in the owner's thread, the one its port lives in.
//
// The order an owner keeps when the poll finds the link lost: take the link
// down (its connected flag cleared, takeDown()) first, then warn, so that a
// tick delivered while the warning is open finds the owner disconnected.

#include <QString>

#include <array>
#include <cstdint>

class ComPortSerial;

namespace tavro {

class TavroHandController;

namespace handlink {

// The baud rate the hand links offer first.
constexpr int kDefaultBaud = 460800;

// The initial pose: raw positions of joints 1 to 10, sent by the pages'
// initial-position buttons.
constexpr std::array<uint16_t, 10> kInitialPose{4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000};

enum class OpenResult {
    Open,            // the port is open and the handshake is on its way
    PortFailed,      // the port did not open (missing, or held by another page or program)
    HandshakeFailed, // the handshake could not be written; the port is closed again
};

// Who an owner's connect expects at the other end of the port.
enum class Hand {
    New,  // a user's connect: whoever answers is a new hand (newHand())
    Same, // the hand the controller has heard on this port, connected again
          // after it restarted (a firmware upgrade's reconnect): the same
          // link, but a pose the hand tells again
};

// Opens `portName` at `baud` (8N1, RTS low) and sends the handshake (command
// 205) without waiting for its reply, which the controller takes in at its
// next reply wait or ready-read. Open says only that the request was
// written, not that a hand answered: an open port is no hand.
//
// Hand::New starts a new hand (newHand()): the link counts as heard once a
// valid frame of the hand has arrived, which the owner's connect gives the
// time of its own reply waits (they take in what reaches the port, the
// handshake's reply included); from that frame on, check() allows the hand
// 15 s of silence. A port where nothing answered is found offline by the
// first check().
//
// Hand::Same keeps the link's grace: the controller keeps the time of the
// hand's last frame, so check() allows the restarting hand the rest of its
// 15 s from that frame, and a hand that does not come back is found offline
// when they have passed; it keeps what the hand is, too (its id, identity,
// ranges and limits). It forgets where the hand stands (forgetPose()): a
// hand that restarted stands where its new firmware put it, so its
// positions are those it tells from now on, as after a new hand's connect.
//
// A port that does not open changes nothing.
OpenResult open(ComPortSerial &port, TavroHandController &controller, const QString &portName, int baud,
                Hand hand = Hand::New);

// A new connect is a new hand. The controller forgets all it learnt from the
// hand before (device id back to 0x07FF, serial number, model, versions,
// every cached value and reply flag, and that it was heard), so the pages
// show the new hand's identity, or nothing where it does not answer. open()
// calls it right after the port opens for Hand::New; an owner that reopens
// its port for another hand without open() calls it itself.
void newHand(TavroHandController &controller);

// The link counts as heard from now: online, and the watchdog's 15 s start
// again. For an owner that reopens its port for the same hand (a firmware
// upgrade between its steps), so that the poll's next check does not take
// the time the port was closed for silence of the hand.
void linkHeard(TavroHandController &controller);

// The baud rate of a baud box's text read as a decimal integer; 0 (which no
// port opens with) when the text is no number.
int baudRate(const QString &text);

enum class Health {
    Fine,
    PortClosed,  // the port is no longer open (an adapter pulled out)
    HandOffline, // no valid frame since the connect, or none for 15 s since the last one
};

// The poll's check of a link its owner holds as connected: first whether the
// port is still open, then the controller's watchdog (checkLink) and its
// online flag. Before it finds the hand offline it takes in what has
// already reached the port (a reply whose notice is still queued counts).
// Changes nothing but the controller's cache and its online flag.
Health check(const ComPortSerial &port, TavroHandController &controller);

// Takes the link down: closes the port (nothing when it is closed already).
// The controller keeps its cached state, which the pages may go on showing,
// until the next connect forgets it.
void takeDown(ComPortSerial &port);

// The warnings of the owners that warn (title "警告"): "打开串口失败",
// "握手失败", "串口已断开", "设备掉线"; empty for Open and Fine.
QString warning(OpenResult result);
QString warning(Health health);

// The angle range of a joint in degrees; a raw position p (0 to 4096) is
// shown as min + p / 4096 * (max - min).
struct JointAngleRange
{
    int32_t min;
    int32_t max;
};

// Ranges by hand model (0 or 1) and joint (index 0 for joint 1).
extern const std::array<std::array<JointAngleRange, 10>, 2> jointAngleTable;

// The range of a joint (1 to 10) for a hand model; (0, 0) for any other
// model or joint.
JointAngleRange jointAngleRange(int handModel, int joint);
// The angle in degrees of a raw position of a joint for a hand model.
double jointAngle(int handModel, int joint, uint16_t raw);

} // namespace handlink
} // namespace tavro
