// The hand-link core that every owner of a link shares, on a real pty against
// the simulated hand: open and handshake, the poll's check, take down; once
// in the test's own thread as a page uses it, and once on a worker thread as
// an aging station does.

#include "links/clock.h"
#include "links/comportserial.h"
#include "links/handlink.h"
#include "links/tavrohandcontroller.h"
#include "tools/simhand/simhand.h"

#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

using tavro::TavroHandController;
namespace handlink = tavro::handlink;

Q_DECLARE_METATYPE(handlink::OpenResult)
Q_DECLARE_METATYPE(handlink::Health)

namespace {

// The link of one owner. Members go in reverse order: the controller, then
// the port (closing it), then the hand, so the pty master never closes under
// an open port.
struct Owner
{
    explicit Owner(QObject *parent = nullptr)
        : port(std::make_shared<ComPortSerial>(parent))
        , controller(std::make_shared<TavroHandController>())
    {
        controller->attachPort(port.get());
    }

    SimHand hand;
    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<TavroHandController> controller;
};

QByteArray words(const std::array<uint16_t, 10> &values)
{
    QByteArray b;
    for (uint16_t v : values)
        b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

// An aging station's worker: its link lives in its own thread, and every
// step of the core runs there.
class Station : public QObject
{
public:
    Station()
        : port(std::make_shared<ComPortSerial>(this))
        , controller(std::make_shared<TavroHandController>())
    {
        controller->attachPort(port.get());
    }
    ~Station() override
    {
        controller.reset();
        port.reset();
    }

    std::shared_ptr<ComPortSerial> port;
    std::shared_ptr<TavroHandController> controller;
};

} // namespace

class TestHandLink : public QObject
{
    Q_OBJECT
private slots:
    void openOutcomes_data();
    void openOutcomes();
    void checkReportsTheLinkState_data();
    void checkReportsTheLinkState();
    void takeDownKeepsTheCacheUntilTheNextHand();
    void restartedHandKeepsItsGraceNotItsPose();
    void baudRate_data();
    void baudRate();
    void initialPoseReachesTheHand();
    void jointAngles_data();
    void jointAngles();
    void onAWorkerThread();

private:
    // The watchdog runs on a clock that only the tests move, so a machine
    // too busy to let the hand answer for 15 s fails no check.
    tavro::ManualClock m_clock;
    tavro::ScopedClock m_useClock{m_clock};
};

void TestHandLink::openOutcomes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<handlink::OpenResult>("result");
    QTest::addColumn<QString>("warning");
    QTest::newRow("hand on the port") << "hand" << handlink::OpenResult::Open << QString();
    QTest::newRow("no such port") << "missing" << handlink::OpenResult::PortFailed << QStringLiteral("打开串口失败");
    QTest::newRow("port held by another program") << "held" << handlink::OpenResult::PortFailed
                                                  << QStringLiteral("打开串口失败");
}

void TestHandLink::openOutcomes()
{
    QFETCH(QString, how);
    QFETCH(handlink::OpenResult, result);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    Owner o;
    QVERIFY(o.hand.isValid());
    QSerialPort other;
    QString name = o.hand.portName();
    if (how == QLatin1String("missing")) {
        name = dir.filePath(QStringLiteral("no-such-tty"));
    } else if (how == QLatin1String("held")) {
        other.setPortName(name);
        QVERIFY(other.open(QIODevice::ReadWrite));
    }

    QCOMPARE(handlink::open(*o.port, *o.controller, name, handlink::kDefaultBaud), result);
    QCOMPARE(handlink::warning(result), warning);
    QCOMPARE(o.port->isOpen(), result == handlink::OpenResult::Open);
    if (result == handlink::OpenResult::Open) {
        // The handshake went out, and open does not wait for its reply; the
        // link is heard once the reply is in.
        QVERIFY(o.hand.waitForRequest(205, 30000));
        QVERIFY(o.hand.lastRequest(205)->data.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(o.controller->replyFlags[205].load(), 1, 30000);
        QVERIFY(o.controller->online);
        handlink::takeDown(*o.port);
    } else {
        QVERIFY(!o.hand.waitForRequest(205, 0));
    }
    other.close();
}

void TestHandLink::checkReportsTheLinkState_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("silentMs");
    QTest::addColumn<handlink::Health>("health");
    QTest::addColumn<QString>("warning");
    QTest::newRow("hand answered") << "answered" << qint64(0) << handlink::Health::Fine << QString();
    QTest::newRow("silent for exactly 15 s") << "answered" << qint64(15000) << handlink::Health::Fine << QString();
    QTest::newRow("silent past 15 s") << "answered" << qint64(15001) << handlink::Health::HandOffline
                                      << QStringLiteral("设备掉线");
    QTest::newRow("port where nothing answered: offline at once")
        << "mute" << qint64(0) << handlink::Health::HandOffline << QStringLiteral("设备掉线");
    QTest::newRow("reply at the port, its notice not yet handled")
        << "unread" << qint64(0) << handlink::Health::Fine << QString();
    QTest::newRow("port lost") << "vanish" << qint64(0) << handlink::Health::PortClosed
                               << QStringLiteral("串口已断开");
}

void TestHandLink::checkReportsTheLinkState()
{
    QFETCH(QString, how);
    QFETCH(qint64, silentMs);
    QFETCH(handlink::Health, health);
    QFETCH(QString, warning);

    tavro::ManualClock clock;
    tavro::ScopedClock useClock(clock);
    Owner o;
    if (how == QLatin1String("mute"))
        o.hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    // Late enough to come after the handshake's write has returned.
    if (how == QLatin1String("unread"))
        o.hand.setBehaviour(205, SimHand::Behaviour::delayed(20));
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    if (how == QLatin1String("unread")) {
#ifdef Q_OS_UNIX
        // The reply has reached the port; no event has been handled since.
        pollfd pfd{int(o.port->serialPort()->handle()), POLLIN, 0};
        QCOMPARE(::poll(&pfd, 1, 30000), 1);
        QVERIFY(!o.controller->online);
#else
        QSKIP("needs the port's descriptor");
#endif
    } else if (how != QLatin1String("mute")) {
        QTRY_COMPARE_WITH_TIMEOUT(o.controller->replyFlags[205].load(), 1, 30000);
    }

    if (how == QLatin1String("vanish")) {
        o.hand.vanish();
        QTRY_VERIFY_WITH_TIMEOUT(!o.port->isOpen(), 30000);
    }
    o.hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    clock.advance(silentMs);

    QCOMPARE(handlink::check(*o.port, *o.controller), health);
    QCOMPARE(handlink::warning(health), warning);
    // The check changes nothing but the online flag.
    QCOMPARE(o.port->isOpen(), how != QLatin1String("vanish"));
    handlink::takeDown(*o.port);
}

void TestHandLink::takeDownKeepsTheCacheUntilTheNextHand()
{
    // Hand B waits on a second port; it outlives the owner's link.
    SimHand handB(0x0002);
    handB.setSoftwareVersion(2, 7, 1);
    handB.setSerialNumber("BBBBBBBBBBBBBBBBBB2");
    Owner o;
    o.hand.setSoftwareVersion(3, 1, 4);
    o.hand.setSerialNumber("AAAAAAAAAAAAAAAAAA1");
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    QTRY_COMPARE_WITH_TIMEOUT(o.controller->replyFlags[205].load(), 1, 30000);
    QVERIFY(o.controller->readSerialNumber()
            || QTest::qWaitFor([&] { return o.controller->replyFlags[194].load() == 1; }, 30000));
    QCOMPARE(o.controller->deviceId, quint16(1));

    handlink::takeDown(*o.port);
    QVERIFY(!o.port->isOpen());
    handlink::takeDown(*o.port); // nothing when down already
    // The pages may go on showing what the hand told.
    QCOMPARE(o.controller->softwareVersion, std::string("3.1.4"));
    QCOMPARE(o.controller->serialNumber, std::string("AAAAAAAAAAAAAAAAAA1"));
    QCOMPARE(handlink::check(*o.port, *o.controller), handlink::Health::PortClosed);

    // The next connect is a new hand: nothing of hand A carries over.
    QCOMPARE(handlink::open(*o.port, *o.controller, handB.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    QVERIFY(o.controller->serialNumber.empty());
    QVERIFY(o.controller->softwareVersion != "3.1.4");
    QVERIFY(handB.waitForRequest(205, 30000));
    QCOMPARE(handB.lastRequest(205)->id, quint16(0x07FF));
    QTRY_COMPARE_WITH_TIMEOUT(o.controller->replyFlags[205].load(), 1, 30000);
    QCOMPARE(handlink::check(*o.port, *o.controller), handlink::Health::Fine);
    QCOMPARE(o.controller->deviceId, quint16(2));
    QCOMPARE(o.controller->softwareVersion, std::string("2.7.1"));
    QVERIFY(o.controller->readSerialNumber()
            || QTest::qWaitFor([&] { return o.controller->replyFlags[194].load() == 1; }, 30000));
    QCOMPARE(o.controller->serialNumber, std::string("BBBBBBBBBBBBBBBBBB2"));
    QCOMPARE(handB.lastRequest(194)->id, quint16(2));
    handlink::takeDown(*o.port);

    // And back to hand A on the same port as before.
    o.hand.clearRequests();
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    QTRY_COMPARE_WITH_TIMEOUT(o.controller->replyFlags[205].load(), 1, 30000);
    QCOMPARE(o.controller->deviceId, quint16(1));
    QCOMPARE(o.controller->softwareVersion, std::string("3.1.4"));
    handlink::takeDown(*o.port);
}

void TestHandLink::restartedHandKeepsItsGraceNotItsPose()
{
    // The reconnect to a hand a firmware upgrade restarted (Hand::Same): the
    // hand's silence counts from its last frame, and it is the hand it was
    // (id, serial number, ranges); but where it stood is no longer known,
    // so the positions are those it tells after its boot.
    Owner o;
    for (int joint = 1; joint <= 10; ++joint) {
        o.hand.setPosition(joint, 3000);
        o.hand.setPositionRange(joint, 270);
    }
    o.hand.setSerialNumber("AAAAAAAAAAAAAAAAAA1");
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    const auto answered = [&](bool waited, int command) {
        return waited || QTest::qWaitFor([&] { return o.controller->replyFlags[command].load() == 1; }, 30000);
    };
    QVERIFY(answered(o.controller->readSerialNumber(), 194));
    QVERIFY(answered(o.controller->readPositionRanges(), 16));
    QVERIFY(answered(o.controller->readJointPositions(true), 9));
    QCOMPARE(o.controller->jointPositions[4], uint16_t(3000));
    handlink::takeDown(*o.port);

    // It boots for 10 s, silent, into a firmware that puts it elsewhere.
    o.hand.setGlobalBehaviour(SimHand::Behaviour::silence());
    for (int joint = 1; joint <= 10; ++joint)
        o.hand.setPosition(joint, quint16(100 * joint));
    m_clock.advance(10000);
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud,
                            handlink::Hand::Same),
             handlink::OpenResult::Open);
    QCOMPARE(handlink::check(*o.port, *o.controller), handlink::Health::Fine);
    QCOMPARE(o.controller->deviceId, quint16(1));
    QCOMPARE(o.controller->serialNumber, std::string("AAAAAAAAAAAAAAAAAA1"));
    QCOMPARE(o.controller->positionRanges[4], 270.0f);
    QCOMPARE(o.controller->replyFlags[9].load(), 0);
    QCOMPARE(o.controller->jointPositions, TavroHandController::JointU16{});
    // 15 s after its last frame, not after the reopen, it is silent too long.
    m_clock.advance(5001);
    QCOMPARE(handlink::check(*o.port, *o.controller), handlink::Health::HandOffline);

    o.hand.clearBehaviours();
    QVERIFY(answered(o.controller->readJointPositions(true), 9));
    QCOMPARE(o.controller->jointPositions,
             (TavroHandController::JointU16{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    QCOMPARE(handlink::check(*o.port, *o.controller), handlink::Health::Fine);
    handlink::takeDown(*o.port);
}

void TestHandLink::baudRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baud");
    QTest::newRow("default") << "460800" << 460800;
    QTest::newRow("2400") << "2400" << 2400;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "fast" << 0;
    QTest::newRow("beyond int") << "99999999999" << 0;
}

void TestHandLink::baudRate()
{
    QFETCH(QString, text);
    QFETCH(int, baud);
    QCOMPARE(handlink::baudRate(text), baud);
    QCOMPARE(handlink::kDefaultBaud, 460800);
}

void TestHandLink::initialPoseReachesTheHand()
{
    Owner o;
    QCOMPARE(handlink::open(*o.port, *o.controller, o.hand.portName(), handlink::kDefaultBaud),
             handlink::OpenResult::Open);
    TavroHandController::JointU16 pose = handlink::kInitialPose;
    QVERIFY(o.controller->setAllPositions(pose));
    QVERIFY(o.hand.waitForRequest(8, 30000));
    QCOMPARE(o.hand.lastRequest(8)->data,
             words({4000, 4000, 4000, 2048, 4000, 4000, 2048, 4000, 2048, 4000}));
    handlink::takeDown(*o.port);
}

void TestHandLink::jointAngles_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("angle");
    QTest::newRow("joint 1 half way") << 0 << 1 << 2048 << 20.0;
    QTest::newRow("joint 2 at 0") << 0 << 2 << 0 << -100.0;
    QTest::newRow("joint 2 at the top") << 0 << 2 << 4096 << 0.0;
    QTest::newRow("joint 4 a quarter") << 0 << 4 << 1024 << -9.0;
    QTest::newRow("joint 10 at the top") << 0 << 10 << 4096 << 90.0;
    QTest::newRow("model 1, joint 3 at the top") << 1 << 3 << 4096 << 100.0;
    QTest::newRow("model 1, joint 9 half way") << 1 << 9 << 2048 << -5.0;
    QTest::newRow("other model: no range") << 2 << 5 << 4096 << 0.0;
    QTest::newRow("negative model") << -1 << 5 << 4096 << 0.0;
    QTest::newRow("joint 0") << 0 << 0 << 4096 << 0.0;
    QTest::newRow("joint 11") << 0 << 11 << 4096 << 0.0;
}

void TestHandLink::jointAngles()
{
    QFETCH(int, model);
    QFETCH(int, joint);
    QFETCH(int, raw);
    QFETCH(double, angle);
    QCOMPARE(handlink::jointAngle(model, joint, uint16_t(raw)), angle);
}

void TestHandLink::onAWorkerThread()
{
    SimHand hand;
    QVERIFY(hand.isValid());
    QThread thread;
    auto *station = new Station; // its port is its child: both move to the thread
    station->moveToThread(&thread);
    // Deleted in its own thread when that ends, as the aging page does.
    connect(&thread, &QThread::finished, station, &QObject::deleteLater);
    QPointer<Station> alive(station);
    thread.start();

    // Each step runs in the station's thread and hands back what it found.
    const auto inStation = [station](auto step) {
        decltype(step()) result{};
        QMetaObject::invokeMethod(station, [&] { result = step(); }, Qt::BlockingQueuedConnection);
        return result;
    };
    QCOMPARE(inStation([&] { return handlink::open(*station->port, *station->controller, hand.portName(), 460800); }),
             handlink::OpenResult::Open);
    // The handshake's reply is taken in by the station's own event loop.
    QTRY_COMPARE_WITH_TIMEOUT(inStation([&] { return handlink::check(*station->port, *station->controller); }),
                              handlink::Health::Fine, 30000);

    hand.vanish();
    QTRY_COMPARE_WITH_TIMEOUT(inStation([&] { return handlink::check(*station->port, *station->controller); }),
                              handlink::Health::PortClosed, 30000);
    QVERIFY(inStation([&] {
        handlink::takeDown(*station->port);
        return !station->port->isOpen();
    }));

    thread.quit();
    QVERIFY(thread.wait(60000));
    QVERIFY(alive.isNull());
}

QTEST_MAIN(TestHandLink)
#include "tst_handlink.moc"
