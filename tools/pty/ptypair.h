#pragma once
// A pseudo-terminal pair for simulated peers and tests.
//
// The master side belongs to the simulated peer; the slave's path is the
// "serial port" the code under test opens with QSerialPort. The pair opens
// the slave once itself, raw, and keeps that descriptor open without ever
// reading it: otherwise the master reads EIO whenever the port under test
// is closed, and close/reopen cycles of the port break.
//
// Never close the master while a QSerialPort still holds the slave: Qt then
// reports end-of-file read errors in a busy loop. Close the port first, or
// call closeMaster() deliberately to simulate a device that vanished.
//
// The number of a pty whose master has closed is free at once, while a
// QSerialPort elsewhere (another test process) may still hold its lock file
// until it notices; a port that opens the new pty of that number would fail.
// So the pair takes a pty whose name no QSerialPort lock names.

#include <QByteArray>
#include <QString>

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slaveName() const { return m_slaveName; }
    int masterFd() const { return m_master; }

    // Writes all bytes to the master side (the peer's transmit line).
    bool writeMaster(const QByteArray &bytes);
    // Reads what is available on the master within timeoutMs (0: no wait).
    QByteArray readMaster(int timeoutMs);
    // Reads until at least `count` bytes arrived or timeoutMs passed.
    QByteArray readMasterAtLeast(int count, int timeoutMs);
    // Bytes written to the master that the slave side has not read yet
    // (0 when unknown or after closeMaster()).
    int unreadOnSlave() const;

    // Simulates the device vanishing: closes the master and the kept slave.
    void closeMaster();

private:
    int m_master = -1;
    int m_keptSlave = -1;
    QString m_slaveName;
};
