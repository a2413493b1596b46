/*
 * Implements the shared hand-link steps as stateless functions over an owner's port and
 * controller. open resets the controller and sends the handshake, and check combines the port's
 * state with the controller's watchdog. The angle table maps raw joint positions to degrees.
 */
#include "links/handlink.h"

#include "links/comportserial.h"
#include "links/tavrohandcontroller.h"

namespace tavro {
namespace handlink {

OpenResult open(ComPortSerial &port, TavroHandController &controller, const QString &portName, int baud, Hand hand)
{
    if (!port.open(portName, baud))
        return OpenResult::PortFailed;
    // Before the handshake: its reply may come inside its own write.
    if (hand == Hand::New)
        newHand(controller);
    else
        controller.forgetPose();
    // A failed handshake closes the port again, but what newHand or forgetPose reset above stays
    // reset.
    if (!controller.handshake()) {
        port.close();
        return OpenResult::HandshakeFailed;
    }
    return OpenResult::Open;
}

void newHand(TavroHandController &controller)
{
    controller.forgetHand();
}

void linkHeard(TavroHandController &controller)
{
    controller.markLinkHeard();
}

int baudRate(const QString &text)
{
    bool ok = false;
    const int baud = text.toInt(&ok);
    // For example "460800" gives 460800, and "abc" gives 0.
    return ok ? baud : 0;
}

Health check(const ComPortSerial &port, TavroHandController &controller)
{
    if (!port.isOpen())
        return Health::PortClosed;
    controller.checkLink();
    if (!controller.online) {
        // A frame that reached the port but whose notice this thread has not
        // yet handled (a busy machine) is a hand that answered: take it in
        // before the hand is found offline.
        controller.takeInArrived();
        controller.checkLink();
    }
    // online is read after the recheck, so a frame just taken in can count as the hand answering.
    return controller.online ? Health::Fine : Health::HandOffline;
}

void takeDown(ComPortSerial &port)
{
    port.close();
}

QString warning(OpenResult result)
{
    switch (result) {
    case OpenResult::PortFailed:
        return QStringLiteral("打开串口失败");
    case OpenResult::HandshakeFailed:
        return QStringLiteral("握手失败");
    case OpenResult::Open:
        break;
    }
    return QString();
}

QString warning(Health health)
{
    switch (health) {
    case Health::PortClosed:
        return QStringLiteral("串口已断开");
    case Health::HandOffline:
        return QStringLiteral("设备掉线");
    case Health::Fine:
        break;
    }
    return QString();
}

// The row is the hand model and the column is the joint minus one. Each pair is min then max in
// degrees.
const std::array<std::array<JointAngleRange, 10>, 2> jointAngleTable{{
    {{{-10, 50}, {-100, 0}, {0, 49}, {-12, 0}, {0, 90}, {0, 90}, {0, 10}, {0, 90}, {0, 10}, {0, 90}}},
    {{{-50, 10}, {0, 100}, {-49, 100}, {0, 12}, {0, 90}, {0, 90}, {-10, 0}, {0, 90}, {-10, 0}, {0, 90}}},
}};

JointAngleRange jointAngleRange(int handModel, int joint)
{
    // Rejects models outside 0 to 1 and joints outside 1 to 10. The bound uses model 0's row size,
    // and every row holds 10.
    if (handModel < 0 || handModel >= int(jointAngleTable.size()) || joint < 1
        || joint > int(jointAngleTable[0].size()))
        return {0, 0};
    return jointAngleTable[size_t(handModel)][size_t(joint - 1)];
}

double jointAngle(int handModel, int joint, uint16_t raw)
{
    const JointAngleRange r = jointAngleRange(handModel, joint);
    // A linear map. For example, model 0, joint 1 (-10 to 50) with raw 2048 gives -10 + 2048/4096
    // × 60 = 20 degrees. An invalid joint always gives 0.
    return r.min + double(raw) / 4096.0 * double(r.max - r.min);
}

} // namespace handlink
} // namespace tavro
