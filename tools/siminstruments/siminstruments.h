#pragma once
// Simulated measuring instruments of the test station, each on a
// pseudo-terminal pair (PtyPair) and served by a thread of its own that
// poll()s the master side. The code under test opens portName() as an
// ordinary serial port (the baud rate does not matter on a pty).
//
//   SimLaserSensor  answers the exact 8-byte Modbus RTU read request
//                   01 04 00 00 00 02 71 CB with a 9-byte reply
//                   01 04 04 <reg0 hi lo> <value hi lo> <CRC lo hi>
//                   carrying the next value of a scripted sequence, or the
//                   value of a source (what it measures); it can answer
//                   late, split its reply, add a stray byte or stay silent.
//   SimForceGauge   streams a reading (fixed, or taken from a source) as
//                   text ("012.345\r\n") at a steady rate, or bursts of
//                   given values; it can stream malformed text or fall
//                   silent.
//
// Both record every byte they receive. All setters may be called from any
// thread at any time and apply to what is sent from then on.
//
// Typical use:
//     siminstruments::SimLaserSensor laser;         // before the port
//     laser.setValues({300, -200, 150});
//     port->openPort(laser.portName(), 9600);       // code under test
//     ... laser.waitForRequests(1, 5000) ...
//     delete port;                                  // port before the sim
//
// Destroy (or close) the port under test before its simulated instrument:
// a vanished pty master makes the serial port report errors without end.
// vanish() simulates exactly that, on purpose.

#include "tools/simpeer/peerloop.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class PtyPair;

namespace siminstruments {

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF).
quint16 modbusCrc16(const QByteArray &bytes);
// The laser sensor's read request, built from its fields and the CRC.
QByteArray laserRequest();
// A complete 9-byte laser reply for `value` (taken as signed 16 bits).
// Register 0 carries the sign extension (0000 or FFFF), as a 32-bit value's
// high word would.
QByteArray laserReply(int value);

// The pty shared by both instruments, served by the peers' common thread
// and output queue (simpeer::PeerLoop). Output is a byte stream: bytes
// leave in the order queued, never before they are due.
class SimPeer : public simpeer::PeerLoop<QByteArray>
{
public:
    ~SimPeer() override;
    SimPeer(const SimPeer &) = delete;
    SimPeer &operator=(const SimPeer &) = delete;

    bool isValid() const;
    // The slave device path, to be opened by the code under test.
    QString portName() const;

    // Every byte received so far (the newest 1 MiB at most), and a reset.
    QByteArray received() const;
    void clearReceived();
    // Waits until at least `count` bytes were received in total.
    bool waitForReceived(int count, int timeoutMs) const;

    // Sends bytes as they stand, after whatever is already queued.
    void sendRaw(const QByteArray &bytes);
    // Waits until everything queued so far has been written to the pty.
    bool waitUntilSent(int timeoutMs) const;
    // Total bytes written to the pty so far.
    qint64 bytesSent() const;
    // Total bytes written or still queued: whatever is queued after this
    // call lies beyond this many bytes of the output.
    qint64 bytesQueued() const;
    // Bytes written to the pty that the port under test has not read yet;
    // never 0 while bytes are still on their way through the pty. Once this
    // is 0 after waitUntilSent(), the port's serial layer has read
    // everything that was sent, provided it is asked from the thread that
    // reads the port: while a read is under way, the pty may show an empty
    // input queue before refilling it from bytes still in transit.
    int unreadByPort() const;

    // Simulates the instrument vanishing: the master side is closed (by the
    // worker thread) and nothing is sent or received any more.
    void vanish();

protected:
    SimPeer();
    // Called by the derived constructor once it is fully built, and by the
    // derived destructor first of all.
    void start();
    void stop();

    using Ms = qint64;
    static Ms nowMs();
    // Worker thread hooks, called with m_mutex held.
    virtual void onBytes(const QByteArray &bytes, Ms now) = 0;
    // Queues what is due; returns the next time it wants to run, or -1.
    virtual Ms onTick(Ms now) = 0;
    // Queues bytes to be written not before `due`, behind everything queued
    // before; with m_mutex held.
    void queueLocked(const QByteArray &bytes, Ms due);
    qsizetype backlogLocked() const;

    Delivery deliverLocked(QByteArray &bytes) override;
    std::optional<simpeer::Clock::time_point> onTickLocked(simpeer::Clock::time_point now) override;
    void onReadable() override;

private:
    std::unique_ptr<PtyPair> m_pty;
    QString m_portName;
    bool m_valid = false;
    bool m_vanishRequested = false;
    bool m_vanished = false;
    QByteArray m_received;
    qint64 m_receivedTotal = 0;
    qint64 m_sent = 0;
};

class SimLaserSensor : public SimPeer
{
public:
    SimLaserSensor();
    ~SimLaserSensor() override;

    // The values answered in turn; after the last the sequence starts again.
    // An empty sequence answers 0. Restarts at the first value.
    void setValues(const QList<int> &values);
    // Each reply carries the value this returns at the request instead (an
    // empty function returns to the sequence). It is called on the sensor's
    // thread with the sensor's lock held: it must not call into the sensor.
    void setValueSource(std::function<int()> source);
    // Every reply leaves this long after its request (0: at once).
    void setReplyDelayMs(int ms);
    // Every reply is sent in two pieces, the first `firstPart` bytes, the
    // rest `gapMs` later (0: in one piece).
    void setSplit(int firstPart, int gapMs);
    // Every reply gets one extra byte at its end.
    void setStrayByte(bool on, quint8 byte = 0x00);
    // Requests are recorded but not answered.
    void setSilent(bool on);

    // Exact requests recognised and replies queued, so far.
    int requestCount() const;
    int replyCount() const;
    bool waitForRequests(int count, int timeoutMs) const;

protected:
    void onBytes(const QByteArray &bytes, Ms now) override;
    Ms onTick(Ms now) override;

private:
    QList<int> m_values;
    std::function<int()> m_source;
    qsizetype m_next = 0;
    int m_delayMs = 0;
    int m_splitAt = 0;
    int m_splitGapMs = 0;
    bool m_stray = false;
    quint8 m_strayByte = 0;
    bool m_silent = false;
    QByteArray m_pending;
    int m_requests = 0;
    int m_replies = 0;
};

class SimForceGauge : public SimPeer
{
public:
    SimForceGauge();
    ~SimForceGauge() override;

    // A value as the gauge writes it: three digits before and three after
    // the point, a minus sign for negative values ("012.345", "-001.500").
    static QByteArray formatValue(double value);

    // The reading that is streamed.
    void setReading(double value);
    // Each streamed line carries what this returns at its time instead (an
    // empty function returns to the reading). It is called on the gauge's
    // thread with the gauge's lock held: it must not call into the gauge.
    void setReadingSource(std::function<double()> source);
    // Values per second while streaming (default 100; a gauge at 9600 baud).
    void setRate(int valuesPerSecond);
    // The line around each value; "%1" stands for the value (default
    // "%1\r\n"; "ST,GS,+%1kg\r\n" imitates a labelled output).
    void setLineTemplate(const QByteArray &lineTemplate);
    // Streams this text for each value instead of the formatted reading
    // (malformed output); an empty text returns to the reading.
    void setMalformedLine(const QByteArray &line);
    // Starts or stops the stream (a new gauge is silent until started).
    void setStreaming(bool on);
    // Queues these values at once, each as one line, apart from the stream.
    void sendValues(const QList<double> &values);

    // Lines queued by the stream so far. The stream drops lines while the
    // pty is not drained (no port reading it), as a real line does.
    qint64 linesStreamed() const;
    bool waitForLinesStreamed(qint64 count, int timeoutMs) const;

protected:
    void onBytes(const QByteArray &bytes, Ms now) override;
    Ms onTick(Ms now) override;

private:
    QByteArray lineFor(double value) const;

    double m_reading = 0;
    std::function<double()> m_source;
    int m_rate = 100;
    QByteArray m_template = "%1\r\n";
    QByteArray m_malformed;
    bool m_streaming = false;
    Ms m_streamStart = -1;
    qint64 m_streamCount = 0;
    qint64 m_lines = 0;
};

} // namespace siminstruments
