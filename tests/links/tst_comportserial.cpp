// The byte port on a real pseudo-terminal: the QSerialPort path as the
// pages run it.

#include "links/comportserial.h"
#include "tools/pty/ptypair.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QtTest>

#include <cerrno>
#include <memory>

class TestComPortSerial : public QObject
{
    Q_OBJECT
private slots:
    void openAndWrite();
    void openFailures_data();
    void openFailures();
    void closedPort();
    void bytesWaitForACallback();
    void waitForReadyReadDeliversSynchronously();
    void rtsRefusalIsNoErrorStorm();
    void lostDeviceClosesPort();
    void readNotificationWithNothingToReadKeepsThePort();
    void reopenAfterClose();
    void parentDeletedFirst();
};

namespace {

struct Received
{
    QByteArray bytes;
    int calls = 0;
    std::function<void(uint8_t *, size_t)> callback()
    {
        return [this](uint8_t *p, size_t n) {
            bytes.append(reinterpret_cast<const char *>(p), qsizetype(n));
            ++calls;
        };
    }
};

} // namespace

void TestComPortSerial::openAndWrite()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QObject owner;
    ComPortSerial port(&owner);
    QVERIFY(!port.isOpen());
    QVERIFY(port.open(pty.slaveName(), 460800));
    QVERIFY(port.isOpen());
    QCOMPARE(port.serialPort()->parent(), &owner);
    QCOMPARE(port.serialPort()->baudRate(), 460800);
    QCOMPARE(port.serialPort()->dataBits(), QSerialPort::Data8);
    QCOMPARE(port.serialPort()->parity(), QSerialPort::NoParity);
    QCOMPARE(port.serialPort()->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port.serialPort()->flowControl(), QSerialPort::NoFlowControl);

    const QByteArray frame = QByteArray::fromHex("EEAAFF0704060300088238");
    QVERIFY(port.write(reinterpret_cast<const uint8_t *>(frame.constData()), size_t(frame.size())));
    QCOMPARE(pty.readMasterAtLeast(int(frame.size()), 2000), frame);
    // Many frames in a row arrive whole and in order.
    QByteArray all;
    for (int i = 0; i < 50; ++i) {
        QByteArray f = frame;
        f[6] = char(i);
        all += f;
        QVERIFY(port.write(reinterpret_cast<const uint8_t *>(f.constData()), size_t(f.size())));
    }
    QCOMPARE(pty.readMasterAtLeast(int(all.size()), 60000), all);
    port.close();
    QVERIFY(!port.isOpen());
    port.close();   // closing twice is harmless
}

void TestComPortSerial::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("heldByAnother");
    QTest::newRow("no such device") << QString("/dev/ttyNOSUCHPORT") << false;
    QTest::newRow("empty name") << QString() << false;
    QTest::newRow("held by another link") << QString() << true;
}

void TestComPortSerial::openFailures()
{
    QFETCH(QString, name);
    QFETCH(bool, heldByAnother);
    PtyPair pty;
    ComPortSerial other;
    if (heldByAnother) {
        QVERIFY(other.open(pty.slaveName(), 460800));
        name = pty.slaveName();
    }
    ComPortSerial port;
    QVERIFY(!port.open(name, 460800));
    QVERIFY(!port.isOpen());
    const uint8_t b = 1;
    QVERIFY(!port.write(&b, 1));
    other.close();
}

void TestComPortSerial::closedPort()
{
    ComPortSerial port;
    const uint8_t b[3] = {1, 2, 3};
    QVERIFY(!port.write(b, 3));
    // A closed port must not wait: were it to, this hour would outlast the test.
    QVERIFY(!port.waitForReadyRead(3600 * 1000));
}

void TestComPortSerial::bytesWaitForACallback()
{
    PtyPair pty;
    ComPortSerial port;
    QVERIFY(port.open(pty.slaveName(), 460800));
    QVERIFY(pty.writeMaster("abc"));
    // Without a callback the bytes stay in the port.
    QTest::qWait(100);
    QVERIFY(port.waitForReadyRead(200) || port.serialPort()->bytesAvailable() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(port.serialPort()->bytesAvailable(), qint64(3), 60000);
    Received rx;
    port.setReceiveCallback(rx.callback());
    QVERIFY(pty.writeMaster("d"));
    QTRY_COMPARE_WITH_TIMEOUT(rx.bytes, QByteArray("abcd"), 60000);
    // A replaced callback receives what follows.
    Received rx2;
    port.setReceiveCallback(rx2.callback());
    QVERIFY(pty.writeMaster("ef"));
    QTRY_COMPARE_WITH_TIMEOUT(rx2.bytes, QByteArray("ef"), 60000);
    QCOMPARE(rx.bytes, QByteArray("abcd"));
    port.close();
}

void TestComPortSerial::waitForReadyReadDeliversSynchronously()
{
    PtyPair pty;
    ComPortSerial port;
    QVERIFY(port.open(pty.slaveName(), 460800));
    Received rx;
    port.setReceiveCallback(rx.callback());
    QVERIFY(pty.writeMaster(QByteArray::fromHex("EEAA0100")));
    QElapsedTimer t;
    t.start();
    while (rx.bytes.size() < 4 && t.elapsed() < 60000)
        port.waitForReadyRead(100);   // no event loop: delivery happens inside
    QCOMPARE(rx.bytes, QByteArray::fromHex("EEAA0100"));
    QVERIFY(!port.waitForReadyRead(30));   // nothing more to come
    port.close();
}

void TestComPortSerial::rtsRefusalIsNoErrorStorm()
{
    // A pty can't key RTS. The port still writes, and the refusal is not
    // reported again for every frame.
    PtyPair pty;
    ComPortSerial port;
    QVERIFY(port.open(pty.slaveName(), 460800));
    QVERIFY(port.rtsUnsupported());
    int errors = 0;
    QObject::connect(port.serialPort(), &QSerialPort::errorOccurred, port.serialPort(),
                     [&errors](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::NoError)
                             ++errors;
                     });
    const uint8_t f[8] = {0xEE, 0xAA, 0xFF, 0x07, 0x01, 0x09, 0x7A, 0x0B};
    for (int i = 0; i < 100; ++i)
        QVERIFY(port.write(f, sizeof f));
    QCOMPARE(pty.readMasterAtLeast(800, 60000).size(), 800);
    QCOMPARE(errors, 0);
    QVERIFY(port.isOpen());
    port.close();
}

void TestComPortSerial::lostDeviceClosesPort()
{
    auto pty = std::make_unique<PtyPair>();
    ComPortSerial port;
    QVERIFY(port.open(pty->slaveName(), 460800));
    Received rx;
    port.setReceiveCallback(rx.callback());
    int errors = 0;
    QObject::connect(port.serialPort(), &QSerialPort::errorOccurred, port.serialPort(),
                     [&errors](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::NoError)
                             ++errors;
                     });
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), 60000);
    // Keep the event loop running a while: a storm would count thousands.
    QTest::qWait(300);
    QVERIFY2(errors <= 5, qPrintable(QString("%1 errors").arg(errors)));
    const uint8_t b = 1;
    QVERIFY(!port.write(&b, 1));
    QVERIFY(!port.waitForReadyRead(10));
    QCOMPARE(rx.calls, 0);
}

void TestComPortSerial::readNotificationWithNothingToReadKeepsThePort()
{
    // A reply wait can read the bytes whose read notification is already
    // due in the same pass of the event loop. The notification then finds
    // nothing to read and Qt reports the thread's last error, which after
    // the wait's own reads is EAGAIN: a resource error. The line is fine.
    PtyPair pty;
    ComPortSerial port;
    QVERIFY(port.open(pty.slaveName(), 460800));
    Received rx;
    port.setReceiveCallback(rx.callback());
    QList<QSerialPort::SerialPortError> errors;
    QObject::connect(port.serialPort(), &QSerialPort::errorOccurred, port.serialPort(),
                     [&errors](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::NoError && e != QSerialPort::UnsupportedOperationError)
                             errors << e;
                     });
    QSocketNotifier *readNotifier = nullptr;
    for (QSocketNotifier *n : port.serialPort()->findChildren<QSocketNotifier *>())
        if (n->type() == QSocketNotifier::Read)
            readNotifier = n;
    QVERIFY(readNotifier);
    QEvent activation(QEvent::SockAct);
    errno = EAGAIN;
    QCoreApplication::sendEvent(readNotifier, &activation);
    QCOMPARE(errors, QList<QSerialPort::SerialPortError>{QSerialPort::ResourceError});
    QVERIFY(port.isOpen());

    QVERIFY(pty.writeMaster(QByteArray::fromHex("EEAA01")));
    QTRY_COMPARE_WITH_TIMEOUT(rx.bytes, QByteArray::fromHex("EEAA01"), 5000);
    port.close();
}

void TestComPortSerial::reopenAfterClose()
{
    PtyPair pty;
    ComPortSerial port;
    Received rx;
    port.setReceiveCallback(rx.callback());
    for (int round = 0; round < 3; ++round) {
        QVERIFY(port.open(pty.slaveName(), round == 1 ? 115200 : 460800));
        const QByteArray out = QByteArray::number(round);
        QVERIFY(port.write(reinterpret_cast<const uint8_t *>(out.constData()), 1));
        QCOMPARE(pty.readMasterAtLeast(1, 2000), out);
        QVERIFY(pty.writeMaster(out));
        QTRY_VERIFY_WITH_TIMEOUT(rx.bytes.endsWith(out), 60000);
        port.close();
    }
    QCOMPARE(rx.bytes, QByteArray("012"));
    // Opening an open port reopens it.
    QVERIFY(port.open(pty.slaveName(), 460800));
    QVERIFY(port.open(pty.slaveName(), 460800));
    port.close();
}

void TestComPortSerial::parentDeletedFirst()
{
    PtyPair pty;
    auto owner = std::make_unique<QObject>();
    ComPortSerial port(owner.get());
    QVERIFY(port.open(pty.slaveName(), 460800));
    QPointer<QSerialPort> serial = port.serialPort();
    owner.reset();   // the Qt parent takes the serial port with it
    QVERIFY(serial.isNull());
    QVERIFY(!port.isOpen());
    const uint8_t b = 1;
    QVERIFY(!port.write(&b, 1));
    QVERIFY(!port.open(pty.slaveName(), 460800));

    // The other order: the port goes first and leaves no child behind.
    QObject owner2;
    {
        ComPortSerial port2(&owner2);
        QVERIFY(port2.open(pty.slaveName(), 460800));
    }
    QVERIFY(owner2.children().isEmpty());
}

QTEST_GUILESS_MAIN(TestComPortSerial)
#include "tst_comportserial.moc"
