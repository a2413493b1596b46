#include "links/externalserialport.h"

#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstruments, "tavro.instruments")

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

} // namespace

ExternalSerialPort::ExternalSerialPort(int type, QObject *parent)
    : QObject(parent), type(type)
{
    ensureSerialPort();
}

ExternalSerialPort::~ExternalSerialPort()
{
    // Normally the port was already closed and destroyed in its own thread
    // when that thread finished; this covers a port that never had one.
    if (serialPort) {
        if (serialPort->isOpen())
            serialPort->close();
        delete serialPort;
        serialPort = nullptr;
    }
}

QSerialPort *ExternalSerialPort::ensureSerialPort()
{
    if (serialPort)
        return serialPort;
    serialPort = new QSerialPort(this);
    connect(serialPort, &QSerialPort::readyRead, this, &ExternalSerialPort::onReadyRead);
    connect(serialPort, &QSerialPort::errorOccurred, this, &ExternalSerialPort::onSerialError);
    return serialPort;
}

void ExternalSerialPort::releaseSerialPort()
{
    // Runs in the finishing thread, right before its event loop goes away.
    if (thread() != QThread::currentThread() || !serialPort)
        return;
    if (serialPort->isOpen())
        serialPort->close();
    delete serialPort;
    serialPort = nullptr;
    rxBuffer.clear();
}

void ExternalSerialPort::openPort(QString portName, int baud)
{
    // Close and destroy the serial port in this thread when it ends, so the
    // owner may delete this object from its own thread afterwards.
    connect(QThread::currentThread(), &QThread::finished, this, &ExternalSerialPort::releaseSerialPort,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));

    QSerialPort *port = ensureSerialPort();
    if (port->isOpen()) {
        // A second open request reopens with the new settings instead of
        // reporting a failure for a port that stays open.
        port->close();
        rxBuffer.clear();
    }
    port->setPortName(portName);
    port->setBaudRate(baud);
    if (port->open(QIODevice::ReadWrite)) {
        emit portOpened(true);
        qCDebug(lcInstruments).noquote() << QStringLiteral("串口打开成功, ") + QString::number(type);
        return;
    }
    emit errorOccurred(QStringLiteral("无法打开串口errorOccurred: ") + port->errorString()
                       + QStringLiteral(", flag: ") + QString::number(type));
    emit portOpened(false);
}

void ExternalSerialPort::closePort()
{
    if (!serialPort || !serialPort->isOpen())
        return;
    serialPort->close();
    emit portOpened(false);
    rxBuffer.clear();
    flag = 0;
}

void ExternalSerialPort::setFlag(int flag, int index)
{
    this->flag = flag;
    this->index = index;
    rxBuffer.clear();
    // Three readings of one triple belong to one joint: arming for another
    // joint starts a new collection.
    if (type == LaserSensor && flag != 0 && index != laserJoint)
        laserReadings.clear();
}

void ExternalSerialPort::sendLaserRequest()
{
    if (!serialPort || !serialPort->isOpen()) {
        emit errorOccurred(QStringLiteral("串口未打开！"));
        return;
    }
    serialPort->write(laserRequest());
}

void ExternalSerialPort::onSerialError(QSerialPort::SerialPortError error)
{
    // A device that vanished: on a lost port the serial port keeps reporting
    // read errors without end, so the port is taken down and reported closed.
    if (!serialPort || !serialPort->isOpen())
        return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    const QString text = serialPort->errorString();
    serialPort->close();
    rxBuffer.clear();
    flag = 0;
    emit errorOccurred(QStringLiteral("串口已断开: ") + text + QStringLiteral(", flag: ")
                       + QString::number(type));
    emit portOpened(false);
}

void ExternalSerialPort::onReadyRead()
{
    if (!serialPort)
        return;
    // Always read: bytes that arrive while disarmed are dropped here rather
    // than piling up and reaching the next test's reading.
    const QByteArray bytes = serialPort->readAll();
    if (flag.load() == 0 || bytes.isEmpty())
        return;
    rxBuffer.append(bytes);
    switch (type) {
    case GripGauge:
        handleGripGaugeData();
        break;
    case LaserSensor:
        handleLaserData();
        break;
    case FingerGauge:
        handleFingerGaugeData();
        break;
    default:
        rxBuffer.clear();
        break;
    }
}

void ExternalSerialPort::handleLaserData()
{
    if (rxBuffer.size() != kLaserReplySize) {
        // Not a reply as it stands: keep the bytes until the next arming,
        // but never more than the cap. Only the oldest bytes go: an emptied
        // buffer would take the next 9 bytes of a stream of noise for a
        // reply, while a full one never shrinks back to a reply's size
        // before the next arming empties it.
        if (rxBuffer.size() > kLaserBufferCap)
            rxBuffer.remove(0, rxBuffer.size() - kLaserBufferCap);
        return;
    }
    // setFlag started a new collection if the joint changed since.
    const int joint = index.load();
    laserJoint = joint;
    laserReadings.append(laserValue(rxBuffer));

    QStringList shown;
    for (int v : qAsConst(laserReadings))
        shown << QString::number(v);
    qCDebug(lcInstruments).noquote() << QStringLiteral("激光：") + QString::fromLatin1(rxBuffer.toHex(' '))
                                            + QStringLiteral(", vec: ") + shown.join(QLatin1Char(','));

    if (laserReadings.size() >= kLaserValuesPerReading) {
        const QList<int> data = laserReadings;
        laserReadings.clear();
        emit dataReceived_2(data, joint);
    }
    rxBuffer.clear();
}

bool ExternalSerialPort::gaugeValue(double *value)
{
    if (rxBuffer.size() > kGaugeBufferCap) {
        // Keep the newest bytes, starting after a separator so that no value
        // is cut in half.
        qsizetype cut = rxBuffer.size() - kGaugeBufferCap;
        while (cut < rxBuffer.size() && isNumberByte(rxBuffer.at(cut)))
            ++cut;
        rxBuffer.remove(0, cut);
    }
    qCDebug(lcInstruments).noquote() << QStringLiteral("test: ") + QString::fromUtf8(rxBuffer);

    const QList<double> values = toDoubles(extractDecimalTokens(QString::fromUtf8(rxBuffer)), QLocale::c());
    if (values.size() <= kGaugeMinValues)
        return false;
    double sum = 0;
    for (qsizetype i = kGaugeSkippedValues; i < values.size(); ++i)
        sum += values.at(i);
    *value = sum / double(values.size() - kGaugeSkippedValues);
    return true;
}

void ExternalSerialPort::handleGripGaugeData()
{
    double value = 0;
    if (gaugeValue(&value))
        emit dataReceived(value, index.load());
}

void ExternalSerialPort::handleFingerGaugeData()
{
    double value = 0;
    if (gaugeValue(&value))
        emit dataReceived_3(value, index.load());
}

QByteArray ExternalSerialPort::laserRequest()
{
    static const char request[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x02, 0x71, char(0xCB)};
    return QByteArray(request, sizeof request);
}

int ExternalSerialPort::laserValue(const QByteArray &reply)
{
    if (reply.size() < 7)
        return 0;
    return int(qint8(reply.at(5))) * 256 + int(quint8(reply.at(6)));
}

QStringList ExternalSerialPort::extractDecimalTokens(const QString &text)
{
    QStringList tokens;
    const qsizetype n = text.size();
    qsizetype i = text.indexOf(QLatin1Char('.'));
    while (i >= 0) {
        bool ok = i - 3 >= 0 && i + 3 < n;
        for (int k = 1; ok && k <= 3; ++k)
            ok = isAsciiDigit(text.at(i - k)) && isAsciiDigit(text.at(i + k));
        if (ok) {
            tokens << text.mid(i - 3, 7);
            i = text.indexOf(QLatin1Char('.'), i + 4);
        } else {
            i = text.indexOf(QLatin1Char('.'), i + 1);
        }
    }
    return tokens;
}

QList<double> ExternalSerialPort::toDoubles(const QStringList &tokens, const QLocale &locale)
{
    QList<double> values;
    values.reserve(tokens.size());
    for (const QString &token : tokens) {
        bool ok = false;
        const double v = locale.toDouble(token.trimmed(), &ok);
        if (ok)
            values.append(v);
    }
    return values;
}
