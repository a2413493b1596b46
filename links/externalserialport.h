#pragma once
// The link to one measuring instrument of the test station on a serial port:
//   type 1  grip-force gauge          text stream of decimal numbers   dataReceived
//   type 2  laser displacement sensor Modbus RTU request and reply     dataReceived_2
//   type 3  single-finger force gauge text stream of decimal numbers   dataReceived_3
//
// The object lives in a QThread of its own together with its serial port;
// every operation runs in that thread (callers reach it through queued
// connections) and the readings leave it as queued signals. A test arms the
// port with its joint number (setFlag(1, joint)); only an armed port takes
// bytes in, and every reading carries the joint number in force.
//
// While disarmed, arriving bytes are read and dropped: a gauge streams
// without pause, and unread bytes would otherwise pile up and reach the next
// test's reading. Every receive buffer is bounded. When the port's thread
// ends, the serial port is closed and destroyed in that thread.

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <atomic>

class ExternalSerialPort : public QObject
{
    Q_OBJECT
public:
    // Instrument types.
    enum { GripGauge = 1, LaserSensor = 2, FingerGauge = 3 };

    // Gauges: a reading needs more than this many values ...
    static constexpr int kGaugeMinValues = 200;
    // ... and averages the values after the first kGaugeSkippedValues
    // (the joint is still pressing on the gauge then) up to the last one.
    static constexpr int kGaugeSkippedValues = 130;
    // Gauges keep at most the newest this many bytes of an armed stream
    // (far more than the 201 values a reading needs, even with units).
    static constexpr qsizetype kGaugeBufferCap = 32 * 1024;
    // Laser: a reply is 9 bytes; of the unevaluated bytes only the newest
    // this many are kept.
    static constexpr qsizetype kLaserBufferCap = 256;
    static constexpr int kLaserReplySize = 9;
    static constexpr int kLaserValuesPerReading = 3;

    ExternalSerialPort(int type, QObject *parent = nullptr);
    ~ExternalSerialPort() override;

    void openPort(QString portName, int baud);
    void closePort();
    void sendLaserRequest();

    // The laser read request: slave 1, read input registers 0 and 1,
    // CRC-16/MODBUS low byte first.
    static QByteArray laserRequest();
    // The signed reading of a laser reply (bytes 5 and 6); the reply must
    // hold at least 7 bytes, else 0.
    static int laserValue(const QByteArray &reply);
    // Values written with three digits before and three after a point, in
    // text order ("1234.5678" gives "234.567", "12.345" gives nothing).
    static QStringList extractDecimalTokens(const QString &text);
    // Trimmed tokens converted with the locale; the unconvertible are skipped.
    static QList<double> toDoubles(const QStringList &tokens, const QLocale &locale);

    int instrumentType() const { return type; }
    // Bytes held for evaluation; for diagnostics and tests, in the port's thread.
    qsizetype bufferedBytes() const { return rxBuffer.size(); }

signals:
    void dataReceived(double ret, int);
    void errorOccurred(QString error);
    void portOpened(bool success);
    void dataReceived_2(QList<int> data, int index);
    void dataReceived_3(double ret, int);

public slots:
    void onReadyRead();
    void setFlag(int flag, int index);

private:
    QSerialPort *ensureSerialPort();
    void releaseSerialPort();
    void onSerialError(QSerialPort::SerialPortError error);
    void handleLaserData();
    void handleGripGaugeData();
    void handleFingerGaugeData();
    bool gaugeValue(double *value);

    QSerialPort *serialPort = nullptr;
    QByteArray rxBuffer;
    std::atomic<int> flag{0};
    std::atomic<int> index{0};
    int type;
    QList<int> laserReadings;
    // The joint whose readings laserReadings collects.
    int laserJoint = 0;
};
