#pragma once
// Small helpers for the link tests: a recording byte port that answers from
// a script, and a frame builder.

#include "links/comport.h"
#include "links/crc16.h"
#include "links/tavrohandcontroller.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

namespace linktest {

// A whole hand frame; crcField >= 0 replaces the computed CRC.
inline QByteArray frame(quint16 id, quint8 command, const QByteArray &data, int crcField = -1)
{
    QByteArray f;
    f.append(char(0xEE)).append(char(0xAA));
    f.append(char(id & 0xFF)).append(char(id >> 8));
    f.append(char(quint8(data.size() + 1)));
    f.append(char(command));
    f.append(data);
    const quint16 crc = crcField >= 0 ? quint16(crcField) : crc16(f.constData(), uint32_t(f.size()));
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
    return f;
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(quint8(v)));
    return b;
}

inline QByteArray le16(quint16 v)
{
    return bytes({v & 0xFF, v >> 8});
}

// A byte port that records every write. A responder may answer a write; the
// answer is delivered at the next waitForReadyRead (as a real port does).
class RecordingPort : public tavro::ComPort
{
public:
    QList<QByteArray> writes;
    bool writeResult = true;
    int waitCalls = 0;
    int longestWait = 0;   // the longest wait asked for, in ms
    std::function<QByteArray(const QByteArray &request)> responder;
    QByteArray pending;
    bool deliverInsideWrite = false;   // as readyRead firing inside a flush
    // > 0: a wait that may block takes this long and delivers nothing, as a
    // thread that was not scheduled while the answer came in; a wait of 0
    // (take in what has arrived) delivers it.
    int stallMs = 0;

    bool write(const uint8_t *data, size_t len) override
    {
        const QByteArray request(reinterpret_cast<const char *>(data), qsizetype(len));
        writes << request;
        if (responder)
            pending += responder(request);
        if (deliverInsideWrite && !pending.isEmpty()) {
            const QByteArray out = pending;
            pending.clear();
            deliver(out);
        }
        return writeResult;
    }
    bool waitForReadyRead(int msecs) override
    {
        ++waitCalls;
        longestWait = std::max(longestWait, msecs);
        if (stallMs > 0 && msecs > 0) {
            QThread::msleep(ulong(stallMs));
            return false;
        }
        if (pending.isEmpty()) {
            QThread::msleep(ulong(msecs));
            return false;
        }
        const QByteArray out = pending;
        pending.clear();
        deliver(out);
        return true;
    }
    void setReceiveCallback(std::function<void(uint8_t *, size_t)> callback) override
    {
        m_callback = std::move(callback);
    }
    void deliver(QByteArray data)
    {
        if (m_callback)
            m_callback(reinterpret_cast<uint8_t *>(data.data()), size_t(data.size()));
    }
    QByteArray allWritten() const
    {
        QByteArray all;
        for (const QByteArray &w : writes)
            all += w;
        return all;
    }

private:
    std::function<void(uint8_t *, size_t)> m_callback;
};

template <typename Array>
QString join(const Array &values)
{
    QStringList parts;
    for (const auto &v : values)
        parts << QString::number(v);
    return parts.join(',');
}

// The cached state as text, one entry per member, for before/after comparisons.
inline QMap<QString, QString> snapshot(tavro::TavroHandController &c)
{
    QMap<QString, QString> s;
    s["online"] = QString::number(c.online);
    s["deviceId"] = QString::number(c.deviceId, 16);
    s["enableState"] = QString::number(c.enableState);
    s["deviceModel"] = QString::number(c.deviceModel);
    s["errorCode"] = QString::number(c.errorCode);
    s["pendingDeviceId"] = QString::number(c.pendingDeviceId);
    s["jointPositions"] = join(c.jointPositions);
    s["motorPositions"] = join(c.motorPositions);
    s["speeds"] = join(c.speeds);
    s["currents"] = join(c.currents);
    s["temperatures"] = join(c.temperatures);
    s["positionRanges"] = join(c.positionRanges);
    s["motorLoads"] = join(c.motorLoads);
    s["minLimits"] = join(c.minLimits);
    s["maxLimits"] = join(c.maxLimits);
    QStringList tactile;
    for (const auto &entry : c.tactileData)
        tactile << QString::number(entry.first) + ":"
                       + QByteArray(reinterpret_cast<const char *>(entry.second.data()),
                                    qsizetype(entry.second.size())).toHex();
    s["tactileData"] = tactile.join(' ');
    s["motorIds"] = join(c.motorIds);
    {
        std::lock_guard<std::mutex> lock(c.statusMutex);
        s["statusRecord"] = join(c.statusRecord);
    }
    s["serialNumber"] = QString::fromLatin1(c.serialNumber.data(), qsizetype(c.serialNumber.size()));
    s["softwareVersion"] = QString::fromStdString(c.softwareVersion);
    s["hardwareVersion"] = QString::fromStdString(c.hardwareVersion);
    s["lastAck"] = QString::number(c.lastAck);
    s["otaResult"] = QString::number(c.otaResult.load());
    QStringList flags;
    for (int i = 0; i < tavro::TavroHandController::kFlagCount; ++i)
        if (c.replyFlags[i].load() != -1)
            flags << QString("%1=%2").arg(i).arg(c.replyFlags[i].load());
    s["flags"] = flags.join(' ');
    return s;
}

inline void resetFlags(tavro::TavroHandController &c, int value = -1)
{
    for (auto &f : c.replyFlags)
        f.store(value);
}

} // namespace linktest
