#include "links/comportserial.h"

#include <QThread>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

ComPortSerial::ComPortSerial(QObject *parent)
    : m_port(new QSerialPort(parent))
{
    QSerialPort *port = m_port;
    QObject::connect(port, &QSerialPort::readyRead, port, [this] { onReadyRead(); },
                     Qt::DirectConnection);
    QObject::connect(port, &QSerialPort::errorOccurred, port,
                     [this](QSerialPort::SerialPortError e) { onErrorOccurred(e); },
                     Qt::DirectConnection);
}

ComPortSerial::~ComPortSerial()
{
    if (m_port) {
        // Our handlers must not outlive us, whoever deletes the port.
        QObject::disconnect(m_port, nullptr, nullptr, nullptr);
        if (m_port->isOpen())
            m_port->close();
        delete m_port.data();
    }
    m_callback = nullptr;
}

bool ComPortSerial::open(const QString &portName, int baud)
{
    if (!m_port)
        return false;
    if (m_port->isOpen())
        m_port->close();
    m_rtsUnsupported = false;
    m_port->setPortName(portName);
    m_port->setBaudRate(baud, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    setRts(false);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void ComPortSerial::close()
{
    if (m_port && m_port->isOpen())
        m_port->close();
}

bool ComPortSerial::isOpen() const
{
    return m_port && m_port->isOpen();
}

void ComPortSerial::setRts(bool high)
{
    // Lines without a keyable RTS (a pseudo-terminal, some adapters) still
    // carry the bytes; once the line has refused RTS we stop asking, so the
    // refusal is reported once per open and not on every frame.
    if (m_rtsUnsupported || !m_port)
        return;
    if (!m_port->setRequestToSend(high)
        && m_port->error() == QSerialPort::UnsupportedOperationError) {
        m_rtsUnsupported = true;
    }
    if (m_port->error() == QSerialPort::UnsupportedOperationError)
        m_port->clearError();
}

bool ComPortSerial::write(const uint8_t *data, size_t len)
{
    if (!isOpen())
        return false;
    setRts(true);
    // Only bytes still pending from an earlier write are waited for: Qt's
    // wait with nothing pending sits out the whole 10 ms on Linux.
    if (m_port->bytesToWrite() > 0)
        m_port->waitForBytesWritten(10);
    bool ok = false;
    for (int attempt = 0; attempt < 3 && m_port && m_port->isOpen(); ++attempt) {
        const qint64 written = m_port->write(reinterpret_cast<const char *>(data), qint64(len));
        if (written == qint64(len)) {
            ok = true;
            break;
        }
        QThread::msleep(2);
    }
    if (!m_port)
        return false;
    setRts(false);
    if (m_port->isOpen() && m_port->bytesToWrite() > 0)
        m_port->waitForBytesWritten(10);
    return ok;
}

bool ComPortSerial::waitForReadyRead(int msecs)
{
    if (!isOpen())
        return false;
    return m_port->waitForReadyRead(msecs);
}

void ComPortSerial::setReceiveCallback(std::function<void(uint8_t *, size_t)> callback)
{
    m_callback = std::move(callback);
}

void ComPortSerial::onReadyRead()
{
    if (!m_callback || !m_port)
        return;
    QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    m_callback(reinterpret_cast<uint8_t *>(bytes.data()), size_t(bytes.size()));
}

bool ComPortSerial::lineHungUp() const
{
#ifdef Q_OS_UNIX
    if (!m_port || !m_port->isOpen())
        return false;
    pollfd pfd{int(m_port->handle()), POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0)
        return true;
    return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    // Windows reports a vanished device as a resource error, handled apart.
    return false;
#endif
}

void ComPortSerial::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!m_port)
        return;
    switch (error) {
    case QSerialPort::ResourceError:
        // The device vanished (an adapter pulled out).
#ifdef Q_OS_UNIX
        // Qt on Unix also reports a read notification that finds nothing to
        // read (its bytes taken already by a reply wait in the same pass of
        // the event loop) as a resource error when the thread's last error
        // was EAGAIN, and then stops reading. Only a line that is really
        // gone is closed; otherwise reading starts again (a read restarts
        // the notifications) and whatever came meanwhile is delivered.
        if (!lineHungUp()) {
            m_port->clearError();
            onReadyRead();
            break;
        }
#endif
        close();
        break;
    case QSerialPort::ReadError:
        // On Linux a vanished device shows as a read at end of file, over
        // and over; treat it as the lost port it is.
        if (lineHungUp())
            close();
        break;
    case QSerialPort::UnsupportedOperationError:
        // Raised by RTS on lines that can't key it; setRts remembers it.
        break;
    default:
        break;
    }
}
