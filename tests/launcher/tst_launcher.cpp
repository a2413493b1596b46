// The launcher: simulated hands and the three instruments on
// pseudo-terminals whose names it prints, each hand answering a real link
// with its own serial number and each instrument its request, also when it
// opens the CAN-FD login page; the tool's own action library; a bad count is
// refused.

#include "links/comportserial.h"
#include "links/tavrohandcontroller.h"
#include "tests/support/serialread.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QtTest>

namespace {

// Bound of every wait: the launcher is a whole sanitized Qt program, which a
// loaded machine may take minutes to start; a passing run never waits this long.
constexpr int kWait = 600000;

// What the launcher printed, by section.
struct Printed
{
    QStringList hands;
    QStringList instruments;
    QString actionLibrary;
};

// Starts the launcher as a user would, with no display of its own.
void start(QProcess &launcher, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(TAVRO_LAUNCHER_PATH), args);
}

// Reads the launcher's output until it has printed where its action library
// is (the last of its ports' lines) or the wait ends.
Printed readPrinted(QProcess &launcher)
{
    Printed printed;
    QStringList *section = nullptr;
    QByteArray pending;
    QElapsedTimer t;
    t.start();
    while (printed.actionLibrary.isEmpty() && t.elapsed() < kWait) {
        launcher.waitForReadyRead(200);
        pending += launcher.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int nl = int(pending.indexOf('\n'));
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line.startsWith(QLatin1String("simulated hands")))
                section = &printed.hands;
            else if (line.startsWith(QLatin1String("simulated instruments")))
                section = &printed.instruments;
            else if (line.startsWith(QLatin1String("action library: ")))
                printed.actionLibrary = line.mid(16);
            else if (section && line.startsWith(QLatin1String("/dev/")))
                *section << line.section(QLatin1Char(' '), 0, 0);
            else
                section = nullptr;
        }
    }
    return printed;
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT
private slots:
    void handsAnswerOnThePrintedPorts_data();
    void handsAnswerOnThePrintedPorts();
    void badCountRefused_data();
    void badCountRefused();
    void helpWithoutADisplay_data();
    void helpWithoutADisplay();
};

void TestLauncher::handsAnswerOnThePrintedPorts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("hands");
    QTest::newRow("default") << QStringList{} << 1;
    QTest::newRow("three") << QStringList{"3"} << 3;
    QTest::newRow("CAN-FD login, two") << QStringList{"--canfd", "2"} << 2;
}

void TestLauncher::handsAnswerOnThePrintedPorts()
{
    QFETCH(QStringList, args);
    QFETCH(int, hands);

    QProcess launcher;
    start(launcher, args);
    QVERIFY(launcher.waitForStarted(kWait));

    const Printed printed = readPrinted(launcher);
    const QStringList &names = printed.hands;
    QCOMPARE(names.size(), hands);
    QCOMPARE(printed.instruments.size(), 3);
    QStringList all = names + printed.instruments;
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), hands + 3);
    QCOMPARE(QFileInfo(printed.actionLibrary).absoluteFilePath(),
             QDir(QStringLiteral(TAVRO_TOOL_FOLDER)).absoluteFilePath(QStringLiteral("actions.json")));

    QSet<QString> serials;
    for (const QString &name : std::as_const(names)) {
        QObject owner;
        auto port = std::make_shared<ComPortSerial>(&owner);
        auto controller = std::make_shared<tavro::TavroHandController>();
        controller->attachPort(port.get());
        QVERIFY2(port->open(name, 460800), qPrintable(name));
        // Answers are awaited as long as a loaded machine needs, not within
        // the controller's own 100 ms.
        QVERIFY(controller->handshake());
        QTRY_VERIFY_WITH_TIMEOUT(controller->online, kWait);
        controller->replyFlags[16] = -1;
        QVERIFY(controller->sendCommand(16, nullptr, 0));
        QTRY_COMPARE_WITH_TIMEOUT(controller->replyFlags[16].load(), 1, kWait);
        QCOMPARE(QString::fromStdString(controller->softwareVersion).count(QLatin1Char('.')), 2);
        controller->replyFlags[194] = -1;
        QVERIFY(controller->sendCommand(194, nullptr, 0));
        QTRY_COMPARE_WITH_TIMEOUT(controller->replyFlags[194].load(), 1, kWait);
        serials.insert(QString::fromStdString(controller->serialNumber));
        port->close();
        controller.reset();
    }
    QCOMPARE(serials.size(), hands);

    // The laser answers its read request; the gauges stream readings.
    QSerialPort laser;
    laser.setPortName(printed.instruments.at(0));
    QVERIFY(laser.open(QIODevice::ReadWrite));
    laser.write(QByteArray::fromHex("01040000000271CB"));
    QVERIFY(laser.waitForBytesWritten(kWait));
    QCOMPARE(readAtLeast(laser, 9, kWait).left(3), QByteArray::fromHex("010404"));
    laser.close();
    const QRegularExpression reading(QStringLiteral("\\d{3}\\.\\d{3}\r\n"));
    for (int i = 1; i <= 2; ++i) {
        QSerialPort gauge;
        gauge.setPortName(printed.instruments.at(i));
        QVERIFY(gauge.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromLatin1(readAtLeast(gauge, 64, kWait)).contains(reading));
        gauge.close();
    }
    QCOMPARE(launcher.state(), QProcess::Running);
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(kWait));
}

void TestLauncher::badCountRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("zero") << QStringList{"0"};
    QTest::newRow("too many") << QStringList{"65"};
    QTest::newRow("no number") << QStringList{"two"};
    QTest::newRow("two counts") << QStringList{"1", "2"};
    QTest::newRow("option after the count") << QStringList{"1", "--canfd"};
}

void TestLauncher::badCountRefused()
{
    QFETCH(QStringList, args);
    QProcess launcher;
    start(launcher, args);
    QVERIFY(launcher.waitForFinished(kWait));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 2);
    QVERIFY(launcher.readAllStandardError().contains("usage"));
}

// The usage is printed on a machine without a desktop session too: the
// launcher answers before it needs a display.
void TestLauncher::helpWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("after a count") << QStringList{"3", "--help"};
}

void TestLauncher::helpWithoutADisplay()
{
    QFETCH(QStringList, args);
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(TAVRO_LAUNCHER_PATH), args);
    QVERIFY(launcher.waitForFinished(kWait));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(launcher.readAllStandardOutput());
    QVERIFY2(out.startsWith(QLatin1String("usage: tavro-sim-launch [--canfd] [count 1-64]")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("--canfd")));
}

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
