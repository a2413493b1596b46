// The launcher: simulated hands on pseudo-terminals whose names it prints,
// each answering a real link, also when it opens the CAN-FD login page; a
// bad count is refused.

#include "links/comportserial.h"
#include "links/tavrohandcontroller.h"

#include <QProcess>
#include <QtTest>

// Test object that starts the launcher as a child process; each test slot takes its rows from the
// matching _data slot.
class TestLauncher : public QObject
{
    Q_OBJECT
private slots:
    void handsAnswerOnThePrintedPorts_data();
    void handsAnswerOnThePrintedPorts();
    void badCountRefused_data();
    void badCountRefused();
};

// Each row gives the launcher's arguments and how many port names it must print. With no argument
// one hand is expected, and the --canfd option comes before the count.
void TestLauncher::handsAnswerOnThePrintedPorts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("hands");
    QTest::newRow("default") << QStringList{} << 1;
    QTest::newRow("three") << QStringList{"3"} << 3;
    QTest::newRow("CAN-FD login, two") << QStringList{"--canfd", "2"} << 2;
}

// Collects the /dev/ names the launcher prints, then opens each one with a real ComPortSerial and
// a controller, checks the handshake and a command 16 reply, and finally stops the launcher.
void TestLauncher::handsAnswerOnThePrintedPorts()
{
    QFETCH(QStringList, args);
    QFETCH(int, hands);

    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the launcher create any window, such as the CAN-FD login page of
    // the third row, without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(TAVRO_LAUNCHER_PATH), args);
    QVERIFY(launcher.waitForStarted(60000));

    QStringList names;
    // A read can end in the middle of a line, so the bytes after the last newline wait here and
    // only complete lines are parsed.
    QByteArray pending;
    QElapsedTimer t;
    t.start();
    // The loop stops once the row's number of names is in, or after 60 s; the 200 ms waits keep
    // the elapsed check running even when no output comes.
    while (names.size() < hands && t.elapsed() < 60000) {
        launcher.waitForReadyRead(200);
        pending += launcher.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int nl = int(pending.indexOf('\n'));
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            // nl + 1 also drops the newline, so "/dev/pts/5\nabc" leaves "abc" pending.
            pending.remove(0, nl + 1);
            if (line.startsWith(QLatin1String("/dev/")))
                names << line;
        }
    }
    QCOMPARE(names.size(), hands);
    // Through a set, duplicates collapse, so this fails if two hands printed the same port.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), hands);

    for (const QString &name : std::as_const(names)) {
        QObject owner;
        auto port = std::make_shared<ComPortSerial>(&owner);
        auto controller = std::make_shared<tavro::TavroHandController>();
        controller->attachPort(port.get());
        QVERIFY2(port->open(name, 460800), qPrintable(name));
        // Answers are awaited as long as a loaded machine needs, not within
        // the controller's own 100 ms.
        QVERIFY(controller->handshake());
        QTRY_VERIFY_WITH_TIMEOUT(controller->online, 60000);
        // Set to -1 before the send, so reaching 1 can only come from a reply to this command.
        controller->replyFlags[16] = -1;
        QVERIFY(controller->sendCommand(16, nullptr, 0));
        QTRY_COMPARE_WITH_TIMEOUT(controller->replyFlags[16].load(), 1, 60000);
        // A version made of three dotted parts, such as 1.2.3, has exactly two dots.
        QCOMPARE(QString::fromStdString(controller->softwareVersion).count(QLatin1Char('.')), 2);
        port->close();
        controller.reset();
    }
    // The launcher must still be running after every hand has answered; it is then terminated, and
    // it has 30 s to finish.
    QCOMPARE(launcher.state(), QProcess::Running);
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(30000));
}

// Rows that must all be refused: a count of 0, a count of 65, a word instead of a number, two
// counts, and an option after the count.
void TestLauncher::badCountRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("zero") << QStringList{"0"};
    QTest::newRow("too many") << QStringList{"65"};
    QTest::newRow("no number") << QStringList{"two"};
    QTest::newRow("two counts") << QStringList{"1", "2"};
    QTest::newRow("option after the count") << QStringList{"1", "--canfd"};
}

// Each refused row must end normally, within 30 s, with exit code 2 and "usage" on standard error.
void TestLauncher::badCountRefused()
{
    QFETCH(QStringList, args);
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(TAVRO_LAUNCHER_PATH), args);
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 2);
    QVERIFY(launcher.readAllStandardError().contains("usage"));
}

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
