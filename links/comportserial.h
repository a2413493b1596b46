#pragma once
// The byte port over one serial port. The half-duplex line is keyed with RTS
// while a frame goes out.

#include "links/comport.h"

#include <QPointer>
#include <QSerialPort>
#include <QString>

class ComPortSerial : public tavro::ComPort
{
public:
    // The serial port becomes a child of `parent` and so lives in its thread.
    explicit ComPortSerial(QObject *parent = nullptr);
    ~ComPortSerial() override;
    ComPortSerial(const ComPortSerial &) = delete;
    ComPortSerial &operator=(const ComPortSerial &) = delete;

    // 8N1, no flow control, the baud rate for both directions; RTS low after
    // a successful open. False (port closed) when the port can't be opened.
    bool open(const QString &portName, int baud);
    void close();
    bool isOpen() const;

    bool write(const uint8_t *data, size_t len) override;
    bool waitForReadyRead(int msecs) override;
    void setReceiveCallback(std::function<void(uint8_t *, size_t)> callback) override;

    // Whether the line of the open port has shown that RTS can't be keyed.
    bool rtsUnsupported() const { return m_rtsUnsupported; }
    // The serial port itself (null once its Qt parent has deleted it).
    QSerialPort *serialPort() const { return m_port; }

    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);

private:
    void setRts(bool high);
    // Unix: whether the open port's line has hung up (the device vanished).
    // Elsewhere false: Windows reports a vanished device as a resource error.
    bool lineHungUp() const;

    QPointer<QSerialPort> m_port;
    std::function<void(uint8_t *, size_t)> m_callback;
    bool m_rtsUnsupported = false;
};
