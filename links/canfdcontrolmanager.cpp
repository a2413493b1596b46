/*
 * Turns the records the receive thread reads into the hand's decoded values. handleRecords passes
 * each batch to decodeRecords, and decodeFrame handles one frame at a time. It takes the command
 * and joint entry from the identifier, updates the manager's per-joint lists, sets the command's
 * reply flag and emits a signal carrying a copy of the list. The lists and otaResult are written
 * only by this decoding. A failed or refused transmission from the base class becomes
 * canfdErrorSignals of type 1.
 */
#include "links/canfdcontrolmanager.h"

#include <QDebug>

#include <algorithm>

namespace {

// Little-endian: byte 0 is low and byte 1 high, so the bytes 34 12 give 0x1234.
quint16 word(const quint8 *p) { return quint16(p[0] | (p[1] << 8)); }

// A fixed-width text field: its bytes up to the first NUL, which pads it.
QString textField(const quint8 *p, int width)
{
    const auto *begin = reinterpret_cast<const char *>(p);
    // The search stops after width bytes, so a field without a NUL yields all width bytes, and a
    // leading NUL gives an empty string.
    const auto *end = std::find(begin, begin + width, '\0');
    return QString::fromLatin1(begin, end - begin);
}

QString version(const quint8 *p)
{
    // Each byte is printed in decimal, so 01 02 0A gives "1.2.10".
    return QStringLiteral("%1.%2.%3").arg(p[0]).arg(p[1]).arg(p[2]);
}

// Model 16 + serial 14 + two versions of 3 + a 2-byte word = 38 bytes.
constexpr int kManufacturerLength = 38;

} // namespace

CanFdControlManager::CanFdControlManager(QObject *parent)
    : CanFdManagerBase(Variant{true, true}, parent)
{
}

CanFdControlManager::~CanFdControlManager()
{
    stopReceiving();
}

void CanFdControlManager::handleRecords(const zcan::ReceiveRecord *records, int count)
{
    decodeRecords(records, count);
}

void CanFdControlManager::decodeRecords(const zcan::ReceiveRecord *records, int count)
{
    for (int i = 0; i < count; ++i)
        decodeFrame(records[i].frame);
}

void CanFdControlManager::decodeFrame(const zcan::FdFrame &frame)
{
    const quint32 id = frame.id;
    if (canfd::isErrorFrame(id)) {
        // An error frame reports a fault on the bus; its identifier and data
        // are no answer of the hand.
        emit canfdErrorSignals(2, int(id));
        return;
    }
    const quint8 cmd = canfd::commandOf(id);
    const int j = canfd::jointEntryOf(id);
    // Capping the length at the size of the data buffer keeps a frame that claims more from being
    // read past its data.
    const int length = std::min<int>(frame.len, zcan::kMaxDataLength);
    const quint8 *data = frame.data;
    // False for joint 0 (entry -1) and for joints above 12; such frames change a list only when
    // they carry all twelve values.
    const bool jointInRange = j >= 0 && j < canfd::kJoints;
    // Each case below sets the flag after updating its list and before emitting, so a slot that
    // reads the flag sees this answer.
    const auto answered = [this](int command) { replyFlags[std::size_t(command)] = 1; };

    const auto words = [&](QList<int> &list) {
        // 24 bytes replace the whole list. Any other length of at least 2, for example 2 bytes for
        // joint 3, replaces only that joint's entry (entry 2) with bytes 0-1.
        if (length == 2 * canfd::kJoints) {
            for (int k = 0; k < canfd::kJoints; ++k)
                list[k] = word(data + 2 * k);
        } else if (length >= 2 && jointInRange) {
            list[j] = word(data);
        }
    };

    switch (cmd) {
    case 0x01: {
        answered(cmd);
        // The flag is already set, so a waiter still learns that a short answer arrived.
        if (length < kManufacturerLength) {
            qWarning("manufacturer information of %d bytes, %d needed; ignored", length, kManufacturerLength);
            break;
        }
        const QStringList list{textField(data, 16), textField(data + 16, 14), version(data + 30),
                               version(data + 33), QString::number(word(data + 36))};
        emit manufacturerInformation(list);
        break;
    }
    case 0x02:
        answered(cmd);
        // Other lengths leave the flag set but emit nothing.
        if (length == 5)
            emit deviceInformationAll(QList<int>{data[0], data[1], data[2], data[3], data[4]});
        break;
    case 0x03:
        words(currentThresholdList);
        answered(cmd);
        emit currentThresholdAll(currentThresholdList);
        break;
    case 0x04:
        words(temperatureThresholdList);
        answered(cmd);
        emit temperatureThresholdAll(temperatureThresholdList);
        break;
    case 0x10:
        if (length == canfd::kJoints) {
            for (int k = 0; k < canfd::kJoints; ++k)
                controlModeList[k] = data[k];
        } else if (length >= 1 && jointInRange) {
            controlModeList[j] = data[0];
        }
        answered(cmd);
        emit controlModeAll(controlModeList);
        break;
    case 0x11:
        words(torqueControlList);
        answered(cmd);
        emit torqueControlAll(torqueControlList);
        break;
    case 0x12:
        words(speedControlList);
        answered(cmd);
        emit speedControlAll(speedControlList);
        break;
    case 0x13:
        answered(cmd);
        // Unlike the other word lists, a single-joint answer is not applied here.
        if (length == 2 * canfd::kJoints) {
            for (int k = 0; k < canfd::kJoints; ++k)
                positionControlList[k] = word(data + 2 * k);
            emit positionControlAll(positionControlList);
        }
        break;
    case 0x20:
        words(errorReportingList);
        answered(cmd);
        emit errorReportingAll(errorReportingList);
        break;
    case 0x21:
        words(temperatureReportingList);
        answered(cmd);
        emit temperatureReportingAll(temperatureReportingList);
        break;
    case 0x22:
        words(currentReportingList);
        answered(cmd);
        emit currentReportingAll(currentReportingList);
        break;
    case canfd::kOtaCommand:
    case canfd::kOtaAnswer: {
        if (length < 4) {
            // Without its result word the answer cannot say success or
            // refusal; taking the flags would pass on an earlier result.
            qWarning("firmware answer of %d bytes without a result; ignored", length);
            break;
        }
        // Bytes 0-3, low byte first, form a signed result, so FF FF FF FF gives -1.
        const int result = int(quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16
                               | quint32(data[3]) << 24);
        otaResult = result;
        qDebug().noquote() << QStringLiteral("ota请求应答：%1, 应答码：%2").arg(id >> 24).arg(result);
        answered(cmd);
        // Setting the 0xF1 flag for a 0xF2 answer too lets a waiter on 0xF1 see either kind of
        // answer.
        answered(canfd::kOtaCommand);
        emit canfd_reponse(result);
        // Bits 24-27 are the index field without the rw bit that shares its byte.
        emit otaAnswer(cmd, int((id >> 24) & 0x0F), result);
        break;
    }
    default:
        break;
    }
}

void CanFdControlManager::transmitFailed(int error, const QByteArray &payload)
{
    // The error carries the errno-style code the base class passes, such as EINVAL for a refused
    // request.
    emit canfdErrorSignals(1, error);
    // The first byte of the payload, when there is one.
    if (payload.isEmpty())
        qDebug("Hex dump:");
    else
        qDebug("Hex dump: %02X", quint8(payload.at(0)));
}
