#include "links/clock.h"
#include "links/portnames.h"
#include "links/timescale.h"
#include "shell/loginsettings.h"
#include "shell/seams.h"
#include "tests/support/fakeportscanner.h"
#include "tests/support/fakeprompts.h"
#include "tools/pty/ptypair.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

// Long enough that no periodic scan comes during a test.
constexpr int kNoPeriodicScanMs = 3600 * 1000;

} // namespace

class TestSeams : public QObject
{
    Q_OBJECT
private slots:
    void ptyCarriesBytesBothWays();
    void portNamesKeepExtraNames();
    void portNamesOneScanFeedsEveryReader();
    void portNamesShowExtraNamesAtOnce();
    void portNamesFollowTheSystemInTheBackground();
    void portNamesScanOnlyWhenTheProbeChanges();
    void portNamesScansNeverOverlap();
    void portNamesProbeSeesDeviceNodes_data();
    void portNamesProbeSeesDeviceNodes();
    void portNamesRescanTicketWaitsForAFreshScan();
    void manualClockReplacesSteadyClock();
    void fakePromptsAnswersAndRecords();
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void actionFolderOverride();
    void timeScaleShrinksProcedureDurations();
    void scopedGuardsRestoreWhatWasThere();
};

void TestSeams::ptyCarriesBytesBothWays()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QSerialPort port;
    port.setPortName(pty.slaveName());
    port.setBaudRate(460800);
    QVERIFY(port.open(QIODevice::ReadWrite));
    const QByteArray out("\xEE\xAA\x01\x00", 4);
    QCOMPARE(port.write(out), qint64(out.size()));
    QVERIFY(port.waitForBytesWritten(200));
    QCOMPARE(pty.readMasterAtLeast(4, 1000), out);
    QVERIFY(pty.writeMaster("hello"));
    QByteArray in;
    while (in.size() < 5 && port.waitForReadyRead(1000))
        in += port.readAll();
    QCOMPARE(in, QByteArray("hello"));
    port.close();
    // The kept slave descriptor lets the port reopen after a close.
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.close();
}

void TestSeams::portNamesKeepExtraNames()
{
    tavro::PortNames::clearExtra();
    tavro::PortNames::addExtra({"/dev/pts/98", "/dev/pts/99"});
    tavro::PortNames::addExtra({"/dev/pts/99"});
    const QStringList names = tavro::PortNames::available();
    QCOMPARE(names.count("/dev/pts/99"), 1);
    QVERIFY(names.indexOf("/dev/pts/98") < names.indexOf("/dev/pts/99"));
    tavro::PortNames::clearExtra();
    QVERIFY(!tavro::PortNames::available().contains("/dev/pts/98"));
}

void TestSeams::portNamesOneScanFeedsEveryReader()
{
    FakeSystemPorts system;
    system.holdMs = 20; // the readers arrive while the first scan runs
    tavro::ScopedPortScanner scanner(system.scanner(), kNoPeriodicScanMs);
    tavro::ScopedExtraPortNames extra({QStringLiteral("/dev/pts/77")});
    const QStringList expected{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyFAKE1"), QStringLiteral("/dev/pts/77")};

    // Twelve stations and the GUI thread ask at once, again and again.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 12; ++i) {
        readers.emplace_back([&] {
            for (int n = 0; n < 200; ++n)
                if (tavro::PortNames::available() != expected)
                    ++wrong;
        });
    }
    for (int n = 0; n < 200; ++n)
        QCOMPARE(tavro::PortNames::available(), expected);
    for (std::thread &t : readers)
        t.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(system.calls.load(), 1);
}

void TestSeams::portNamesShowExtraNamesAtOnce()
{
    FakeSystemPorts system;
    tavro::ScopedPortScanner scanner(system.scanner(), kNoPeriodicScanMs);
    QCOMPARE(tavro::PortNames::available(), (QStringList{"ttyFAKE0", "ttyFAKE1"}));
    {
        // A pseudo-terminal a test or the launcher adds needs no scan.
        tavro::ScopedExtraPortNames extra({QStringLiteral("/dev/pts/70"), QStringLiteral("ttyFAKE1")});
        QCOMPARE(tavro::PortNames::available(), (QStringList{"ttyFAKE0", "ttyFAKE1", "/dev/pts/70"}));
    }
    QCOMPARE(tavro::PortNames::available(), (QStringList{"ttyFAKE0", "ttyFAKE1"}));
    QCOMPARE(system.calls.load(), 1);
}

void TestSeams::portNamesFollowTheSystemInTheBackground()
{
    const QStringList plugged{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyFAKE1"), QStringLiteral("ttyUSB7")};
    {
        // Asked for: the next scan comes at once.
        FakeSystemPorts system;
        tavro::ScopedPortScanner scanner(system.scanner(), kNoPeriodicScanMs);
        QCOMPARE(tavro::PortNames::available().size(), 2);
        system.set(plugged);
        QCOMPARE(tavro::PortNames::available().size(), 2); // the last scan's list, no waiting
        tavro::PortNames::rescan();
        QTRY_COMPARE_WITH_TIMEOUT(tavro::PortNames::available(), plugged, 60000);
    }
    {
        // Unasked: the periodic scan brings it.
        FakeSystemPorts system;
        tavro::ScopedPortScanner scanner(system.scanner(), 10);
        QCOMPARE(tavro::PortNames::available().size(), 2);
        system.set(plugged);
        QTRY_COMPARE_WITH_TIMEOUT(tavro::PortNames::available(), plugged, 60000);
    }
    {
        // A stopped scanning thread is joined; the next reader starts another.
        FakeSystemPorts system;
        tavro::ScopedPortScanner scanner(system.scanner(), 10);
        QCOMPARE(tavro::PortNames::available().size(), 2);
        tavro::PortNames::shutdown();
        system.set(plugged);
        QTRY_COMPARE_WITH_TIMEOUT(tavro::PortNames::available(), plugged, 60000);
    }
}

void TestSeams::portNamesScanOnlyWhenTheProbeChanges()
{
    FakeSystemPorts system;
    tavro::ScopedPortScanner scanner(system.scanner(), 10, system.probe());
    QCOMPARE(tavro::PortNames::available().size(), 2);
    QCOMPARE(system.calls.load(), 1);
    // Ticks come and go; the probe sees nothing new, so nothing is scanned.
    int seen = system.probes.load();
    QTRY_VERIFY_WITH_TIMEOUT(system.probes.load() >= seen + 5, 60000);
    QCOMPARE(system.calls.load(), 1);

    // A node comes: the list follows, scanned then and at the tick after.
    const QStringList plugged{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyFAKE1"), QStringLiteral("ttyACM0")};
    system.set(plugged);
    system.setProbe(plugged + QStringList{QStringLiteral("null")});
    QTRY_COMPARE_WITH_TIMEOUT(tavro::PortNames::available(), plugged, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(system.calls.load(), 3, 60000);
    seen = system.probes.load();
    QTRY_VERIFY_WITH_TIMEOUT(system.probes.load() >= seen + 5, 60000);
    QCOMPARE(system.calls.load(), 3);
}

void TestSeams::portNamesScansNeverOverlap()
{
    FakeSystemPorts system;
    system.holdMs = 2;
    tavro::ScopedPortScanner scanner(system.scanner(), 1);
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([] {
            for (int n = 0; n < 50; ++n) {
                tavro::PortNames::rescan();
                tavro::PortNames::available();
            }
        });
    }
    for (std::thread &t : askers)
        t.join();
    QTRY_VERIFY_WITH_TIMEOUT(system.calls.load() > 5, 60000);
    QCOMPARE(system.deepest.load(), 1);
}

void TestSeams::portNamesProbeSeesDeviceNodes_data()
{
    QTest::addColumn<bool>("device");
    QTest::newRow("character device: a plugged adapter's node") << true;
    QTest::newRow("named pipe: neither file nor folder") << false;
}

// The real probe, pointed at a folder of the test's: a node that comes, and
// one that goes, brings a scan within two ticks. Making a character device
// needs root (CAP_MKNOD), as in CI; elsewhere that row is skipped and the
// pipe, another entry that is neither file nor folder, still runs.
void TestSeams::portNamesProbeSeesDeviceNodes()
{
#ifndef Q_OS_UNIX
    QSKIP("device nodes and pipes are made with POSIX calls");
#else
    QFETCH(bool, device);
    // The system's own folder: its device nodes are among the names.
    QVERIFY(tavro::PortNames::deviceProbe(QStringLiteral("/dev"))().contains(QStringLiteral("/dev/null")));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray node = QFile::encodeName(folder.filePath(QStringLiteral("ttyUSB9")));
    FakeSystemPorts system;
    std::atomic<int> probes{0};
    const tavro::PortNames::Probe probe = tavro::PortNames::deviceProbe(folder.path());
    tavro::ScopedPortScanner scanner(system.scanner(), 10, [&] {
        ++probes;
        return probe();
    });
    QCOMPARE(tavro::PortNames::available().size(), 2);
    // Waits until `calls` more calls of the probe have begun. A tick probes,
    // and so does the scan it brings, before it lists the ports: the scan of
    // a tick that saw a change has listed them once the probe after its own
    // has begun. A change is noticed by the first tick that probes after it,
    // so the scan it brings has listed once three calls have begun (that
    // tick's, its scan's and the next tick's): within two ticks.
    const auto waitProbes = [&](int calls) {
        const int seen = probes.load();
        return QTest::qWaitFor([&] { return probes.load() >= seen + calls; }, 60000);
    };
    QVERIFY(waitProbes(3));
    QCOMPARE(system.calls.load(), 1); // nothing changed, nothing scanned

    if (device) {
        if (::mknod(node.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            QSKIP(qPrintable(QStringLiteral("making a character device needs root (CAP_MKNOD): ") + reason));
        }
    } else {
        QCOMPARE(::mkfifo(node.constData(), 0600), 0);
    }
    QVERIFY(waitProbes(3));
    QVERIFY(system.calls.load() >= 2);

    QVERIFY(waitProbes(3)); // the settling scan after a change is over
    const int calls = system.calls.load();
    QCOMPARE(::unlink(node.constData()), 0);
    QVERIFY(waitProbes(3));
    QVERIFY(system.calls.load() > calls);
#endif
}

// A page's search waits for the ticket: the list it then reads was scanned
// after the request, also when a scan that began before was still under way.
void TestSeams::portNamesRescanTicketWaitsForAFreshScan()
{
    // A scanner that reads the names first, then waits while the gate is shut.
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    int entered = 0;
    QStringList names{QStringLiteral("ttyFAKE0")};
    const auto scan = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const QStringList copy = names;
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return gateOpen; });
        return copy;
    };
    const auto openGate = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        changed.notify_all();
    };
    tavro::ScopedPortScanner scanner(scan, kNoPeriodicScanMs);
    QCOMPARE(tavro::PortNames::available(), QStringList{QStringLiteral("ttyFAKE0")});

    {
        const std::lock_guard<std::mutex> lock(mutex);
        gateOpen = false;
    }
    tavro::PortNames::rescan();
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered == 2; }));
        // That scan has read the names; now the adapter is plugged.
        names << QStringLiteral("ttyUSB4");
    }
    const quint64 ticket = tavro::PortNames::rescan();
    openGate();
    QTRY_VERIFY_WITH_TIMEOUT(tavro::PortNames::scanCount() >= ticket, 60000);
    QCOMPARE(tavro::PortNames::available(), (QStringList{QStringLiteral("ttyFAKE0"), QStringLiteral("ttyUSB4")}));
}

void TestSeams::manualClockReplacesSteadyClock()
{
    tavro::ManualClock manual(500);
    tavro::Clock::setInstance(&manual);
    QCOMPARE(tavro::Clock::instance()->nowMs(), qint64(500));
    manual.advance(15001);
    QCOMPARE(tavro::Clock::instance()->nowMs(), qint64(15501));
    tavro::Clock::setInstance(nullptr);
    QVERIFY(tavro::Clock::instance() != &manual);
}

void TestSeams::fakePromptsAnswersAndRecords()
{
    FakePrompts fake;
    QCOMPARE(&Prompts::instance(), static_cast<Prompts *>(&fake));
    QCOMPARE(Prompts::instance().warning(nullptr, "警告", "串口已断开"), QMessageBox::Ok);
    fake.buttons.enqueue(QMessageBox::No);
    QCOMPARE(Prompts::instance().question(nullptr, "提示", "删除?"), QMessageBox::No);
    bool ok = true;
    QCOMPARE(Prompts::instance().getText(nullptr, "t", "名称", QLineEdit::Normal, QString(), &ok), QString());
    QVERIFY(!ok);
    fake.inputs.enqueue("wave");
    QCOMPARE(Prompts::instance().getText(nullptr, "t", "名称", QLineEdit::Normal, QString(), &ok), QString("wave"));
    QVERIFY(ok);
    QCOMPARE(fake.messages(), QStringList({"串口已断开", "删除?"}));
    QCOMPARE(fake.count("getText"), 2);
}

void TestSeams::messageBoxesShowPlainText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("expectedDefault");
    QTest::addColumn<int>("click");

    const int ok = QMessageBox::Ok, yes = QMessageBox::Yes, no = QMessageBox::No, none = QMessageBox::NoButton;
    QTest::newRow("warning") << int(QMessageBox::Warning) << ok << none << ok << ok;
    QTest::newRow("information") << int(QMessageBox::Information) << ok << none << ok << ok;
    QTest::newRow("critical") << int(QMessageBox::Critical) << ok << none << ok << ok;
    // Yes and No are no accepting buttons: the box picks its default itself
    // when shown, as QMessageBox::question() leaves it.
    QTest::newRow("question, no default asked for") << int(QMessageBox::Question) << (yes | no) << none << none << no;
    QTest::newRow("ok and cancel, first accepting button is the default")
        << int(QMessageBox::Warning) << (ok | int(QMessageBox::Cancel)) << none << ok << int(QMessageBox::Cancel);
    QTest::newRow("question, default asked for") << int(QMessageBox::Question) << (yes | no) << no << no << yes;
}

// A name read from a file, shown in a box: as rich text its image would be
// loaded and its link would open. Every box of Qt's prompts shows it as the
// plain text it is, both as built and as really shown.
void TestSeams::messageBoxesShowPlainText()
{
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, expectedDefault);
    QFETCH(int, click);
    const QString name = QStringLiteral("<img src='missing.png'><a href='https://example.invalid/'>挥手</a><b>!</b>");
    const auto icon = QMessageBox::Icon(kind);
    const auto standardButtons = QMessageBox::StandardButtons(buttons);
    const auto dflt = QMessageBox::StandardButton(defaultButton);

    const std::unique_ptr<QMessageBox> built =
        QtPrompts::messageBox(icon, nullptr, QStringLiteral("警告"), name, standardButtons, dflt);
    QCOMPARE(built->textFormat(), Qt::PlainText);
    const auto *label = built->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), name);
    QCOMPARE(built->icon(), icon);
    QCOMPARE(built->windowTitle(), QStringLiteral("警告"));
    QCOMPARE(int(built->standardButtons()), buttons);
    QCOMPARE(int(built->standardButton(built->defaultButton())), expectedDefault);

    // The box Qt's prompts really show: looked at from inside its own event
    // loop, then answered.
    Qt::TextFormat shownFormat = Qt::AutoText;
    QString shownText;
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, answer);
            return;
        }
        if (const auto *shown = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            shownFormat = shown->textFormat();
            shownText = shown->text();
        }
        box->button(QMessageBox::StandardButton(click))->click();
    };
    QTimer::singleShot(0, answer);
    QtPrompts prompts;
    QMessageBox::StandardButton result = QMessageBox::NoButton;
    switch (icon) {
    case QMessageBox::Warning:
        result = prompts.warning(nullptr, QStringLiteral("警告"), name, standardButtons, dflt);
        break;
    case QMessageBox::Information:
        result = prompts.information(nullptr, QStringLiteral("警告"), name, standardButtons, dflt);
        break;
    case QMessageBox::Critical:
        result = prompts.critical(nullptr, QStringLiteral("警告"), name, standardButtons, dflt);
        break;
    default:
        result = prompts.question(nullptr, QStringLiteral("警告"), name, standardButtons, dflt);
        break;
    }
    QCOMPARE(int(result), click);
    QCOMPARE(shownFormat, Qt::PlainText);
    QCOMPARE(shownText, name);
}

void TestSeams::actionFolderOverride()
{
    const QString dflt = seams::actionFolder();
    QCOMPARE(dflt, QCoreApplication::applicationDirPath());
    seams::setActionFolder("/tmp/x");
    QCOMPARE(seams::actionFolder(), QString("/tmp/x"));
    seams::setActionFolder(QString());
    QCOMPARE(seams::actionFolder(), dflt);
}

void TestSeams::timeScaleShrinksProcedureDurations()
{
    QCOMPARE(tavro::TimeScale::scaledMs(5000), qint64(5000));
    {
        tavro::ScopedTimeScale fast(0.001);
        QCOMPARE(tavro::TimeScale::scaledMs(5000), qint64(5));
        // A positive duration never scales to no wait at all; none stays none.
        QCOMPARE(tavro::TimeScale::scaledMs(100), qint64(1));
        QCOMPARE(tavro::TimeScale::scaledMs(0), qint64(0));
        QCOMPARE(tavro::TimeScale::scaledMs(-3), qint64(0));
        {
            tavro::ScopedTimeScale nested(0.5);
            QCOMPARE(tavro::TimeScale::scaled(300), std::chrono::milliseconds(150));
        }
        QCOMPARE(tavro::TimeScale::factor(), 0.001);
    }
    QCOMPARE(tavro::TimeScale::factor(), 1.0);
    tavro::TimeScale::setFactor(-2);
    QCOMPARE(tavro::TimeScale::factor(), 1.0);
}

void TestSeams::scopedGuardsRestoreWhatWasThere()
{
    // Each guard, nested in another of its kind, restores the state it found.
    tavro::ManualClock outer(1), inner(2);
    const tavro::Clock *steady = tavro::Clock::instance();
    {
        tavro::ScopedClock a(outer);
        {
            tavro::ScopedClock b(inner);
            QCOMPARE(tavro::Clock::instance()->nowMs(), qint64(2));
        }
        QCOMPARE(tavro::Clock::instance()->nowMs(), qint64(1));
    }
    QCOMPARE(tavro::Clock::instance(), steady);

    tavro::PortNames::clearExtra();
    tavro::PortNames::addExtra({"/dev/pts/90"});
    {
        tavro::ScopedExtraPortNames a({"/dev/pts/91"});
        {
            tavro::ScopedExtraPortNames b({"/dev/pts/92", "/dev/pts/90"});
            QCOMPARE(tavro::PortNames::extra(), (QStringList{"/dev/pts/90", "/dev/pts/91", "/dev/pts/92"}));
        }
        QCOMPARE(tavro::PortNames::extra(), (QStringList{"/dev/pts/90", "/dev/pts/91"}));
        tavro::PortNames::addExtra({"/dev/pts/93"}); // added meanwhile: gone with the guard
    }
    QCOMPARE(tavro::PortNames::extra(), QStringList{"/dev/pts/90"});
    tavro::PortNames::clearExtra();

    const QString settings = LoginSettings::path();
    {
        ScopedLoginSettingsPath a("/tmp/a.ini");
        {
            ScopedLoginSettingsPath b("/tmp/b.ini");
            QCOMPARE(LoginSettings::path(), QStringLiteral("/tmp/b.ini"));
        }
        QCOMPARE(LoginSettings::path(), QStringLiteral("/tmp/a.ini"));
    }
    QCOMPARE(LoginSettings::path(), settings);
    QCOMPARE(settings, LoginSettings::defaultPath());

    const QString folder = seams::actionFolder();
    {
        seams::ScopedActionFolder a("/tmp/x");
        {
            seams::ScopedActionFolder b("/tmp/y");
            QCOMPARE(seams::actionFolder(), QStringLiteral("/tmp/y"));
        }
        QCOMPARE(seams::actionFolder(), QStringLiteral("/tmp/x"));
    }
    QCOMPARE(seams::actionFolder(), folder);
}

QTEST_MAIN(TestSeams)
#include "tst_seams.moc"
