#pragma once
// Reading a serial port synchronously in a test that talks to a simulated
// peer by its raw bytes, bounded by a wait sized for a loaded machine.

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>

// What the port holds, and what arrives until at least `count` bytes are in
// or `timeoutMs` has passed.
inline QByteArray readAtLeast(QSerialPort &port, qsizetype count, int timeoutMs = 60000)
{
    QByteArray in = port.readAll();
    QElapsedTimer t;
    t.start();
    while (in.size() < count && t.elapsed() < timeoutMs) {
        port.waitForReadyRead(50);
        in += port.readAll();
    }
    return in;
}
