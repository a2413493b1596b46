// The CAN test pages against the simulated adapter: the set-up of both
// channels, the test frames, the printed frames, set-up failures and a
// second run of the test.

#include "canfd_user/axis3.h"
#include "canfd_user/testcanfd.h"
#include "links/timescale.h"
#include "tests/canfd/canfdtestkit.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tools/simcan/simcanadapter.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using canfdtest::MessageLog;

namespace {

// len defaults to the data size but can be given apart from it. Bytes beyond zcan::kMaxDataLength
// are not copied, so len 200 with 64 bytes of data gives a frame that claims 200 and holds 64.
zcan::FdFrame frame(quint32 id, const QByteArray &data, int len = -1)
{
    zcan::FdFrame f;
    f.id = id;
    f.len = quint8(len < 0 ? data.size() : len);
    for (int i = 0; i < data.size() && i < zcan::kMaxDataLength; ++i)
        f.data[i] = quint8(data.at(i));
    return f;
}

// Wraps the frame in a receive record whose other fields keep their default values.
zcan::ReceiveRecord record(const zcan::FdFrame &f)
{
    zcan::ReceiveRecord r;
    r.frame = f;
    return r;
}

// The property writes of one channel's set-up, in order.
QList<QPair<QByteArray, QByteArray>> channelWrites(int channel)
{
    // Channel 0 gets one more write than channel 1, the receive-merge write, so channel 0 yields
    // six pairs and channel 1 yields five.
    const QByteArray c = QByteArray::number(channel);
    QList<QPair<QByteArray, QByteArray>> w{
        {c + "/canfd_standard", "0"},
        {c + "/canfd_abit_baud_rate", "1000000"},
        {c + "/canfd_dbit_baud_rate", "5000000"},
        {c + "/initenal_resistance", "1"},
        {c + "/tx_timeout", "100"},
    };
    if (channel == 0)
        w.append(qMakePair(QByteArray("0/set_device_recv_merge"), QByteArray("0")));
    return w;
}

// Lines of the log equal to `line`.
int countOf(const MessageLog &log, const QString &line)
{
    // Counts exact matches only; a line that only starts with the text is not counted.
    return int(log.lines().count(line));
}

// These are the starts of the lines a run prints after the open succeeds. The failure cases use
// them to show that a run stopped before printing any of them.
const QStringList kPageTexts{QStringLiteral("sn: "), QStringLiteral("可接收帧数"), QStringLiteral("无数据可接收"),
                             QStringLiteral("实际接收到"), QStringLiteral("发送数据失败"),
                             QStringLiteral("接收数据失败")};

bool anyPageText(const MessageLog &log)
{
    // Returns true at the first log line that starts with any of the page texts.
    for (const QString &line : log.lines())
        for (const QString &t : kPageTexts)
            if (line.startsWith(t))
                return true;
    return false;
}

} // namespace

// Drives the Axis3 and TestCanFd pages against the simulated adapter and checks their log lines,
// prompts and adapter state.
class TestCanTestPages : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void frameLines_data();
    void frameLines();
    void form();

    void noAdapterPrintsOnlyTheFailure();
    void runOnAQuietBus();
    void receivedFramesArePrinted();
    void setUpFailureClosesAndPrompts_data();
    void setUpFailureClosesAndPrompts();
    void ignoredWritesDoNotEndTheTest();
    void failedTransmissionEndsTheTest();
    void secondRunClosesTheFirstAdapter();
    void pageGoesWhileItsThreadWaits();

    void testCanFdButtonsDoNothing();
};

void TestCanTestPages::frameLines_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("len");
    QTest::addColumn<QString>("line");

    // Standard identifiers print as at least three lowercase hex digits and extended ones as
    // eight. Data bytes print in uppercase, each followed by a space.
    QTest::newRow("standard data") << 0 << quint32(9) << QByteArray("\xCD\x00", 2) << -1
                                   << QStringLiteral("帧[0]: 类型=标准数据帧, ID=0x009, 长度=2, 数据=CD 00 ");
    QTest::newRow("extended data, empty") << 3 << (zcan::kExtendedFrameFlag | 0x123) << QByteArray() << -1
                                          << QStringLiteral("帧[3]: 类型=扩展数据帧, ID=0x00000123, 长度=0, 数据=");
    QTest::newRow("standard remote") << 1 << (zcan::kRemoteFrameFlag | 0x7FF) << QByteArray() << -1
                                     << QStringLiteral("帧[1]: 类型=标准远程帧, ID=0x7ff, 长度=0, 数据=");
    QTest::newRow("extended remote") << 2 << (zcan::kRemoteFrameFlag | zcan::kExtendedFrameFlag | 0x1FFFFFFF)
                                     << QByteArray() << -1
                                     << QStringLiteral("帧[2]: 类型=扩展远程帧, ID=0x1fffffff, 长度=0, 数据=");
    // The error flag sets the type even when the remote and extended flags are also set, and the
    // identifier then prints with eight digits.
    QTest::newRow("error frame wins over the other flags")
        << 0 << (zcan::kErrorFrameFlag | zcan::kRemoteFrameFlag | zcan::kExtendedFrameFlag | 0xAB)
        << QByteArray("\x01", 1) << -1 << QStringLiteral("帧[0]: 类型=错误帧, ID=0x000000ab, 长度=1, 数据=01 ");
    // A standard identifier wider than three digits is not cut, so 0x1234 prints in full.
    QTest::newRow("identifier beyond three digits") << 0 << quint32(0x1234) << QByteArray("\xff\x0a", 2) << -1
                                                    << QStringLiteral("帧[0]: 类型=标准数据帧, ID=0x1234, 长度=2, 数据=FF 0A ");
    // The length prints as given, 200, while the data shown stops at the 64 bytes the frame holds.
    QTest::newRow("length beyond the record shows its 64 bytes")
        << 0 << quint32(1) << QByteArray(64, '\x11') << 200
        << QStringLiteral("帧[0]: 类型=标准数据帧, ID=0x001, 长度=200, 数据=") + QStringLiteral("11 ").repeated(64);
}

void TestCanTestPages::frameLines()
{
    QFETCH(int, position);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(int, len);
    QFETCH(QString, line);
    // frameLine is called on the class, so each row is checked without a page or an adapter.
    QCOMPARE(Axis3::frameLine(position, frame(id, data, len)), line);
}

void TestCanTestPages::form()
{
    Axis3 page;
    QCOMPARE(page.objectName(), QStringLiteral("Axis3"));
    // Checks the generated form's size, its button and the button's geometry, and that a new page
    // holds no device and runs no receive thread.
    QCOMPARE(page.size(), QSize(816, 584));
    auto *button = page.findChild<QPushButton *>(QStringLiteral("pushButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("PushButton"));
    QCOMPARE(button->geometry(), QRect(320, 140, 181, 81));
    QVERIFY(!page.hasDevice());
    QVERIFY(!page.isReceiving());
}

void TestCanTestPages::noAdapterPrintsOnlyTheFailure()
{
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    // No SimCanAdapter exists in this test, so the open fails; the page logs only that failure and
    // shows no prompt.
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(countOf(log, QStringLiteral("open device failed")), 1);
    QVERIFY(!anyPageText(log));
    QVERIFY(!page.hasDevice());
    QVERIFY(!page.isReceiving());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCanTestPages::runOnAQuietBus()
{
    // At the unscaled one second between cycles, the 101 cycles waited for below would take longer
    // than the 60 s limit.
    tavro::ScopedTimeScale fast(0.001); // a cycle of the receive thread every millisecond
    SimCanAdapter adapter;
    // The serial number is padded with zero bytes to 10, yet the log line expected below is just
    // "sn: TV-0042".
    adapter.setProperty("0/get_cn/1", QByteArray("TV-0042\0\0\0", 10));
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    // Called directly, so the set-up writes and both transmissions are complete by the time the
    // checks below run.
    page.on_pushButton_clicked();

    // Both channels set up, CAN-FD, started.
    const auto writes = channelWrites(0) + channelWrites(1) + QList<QPair<QByteArray, QByteArray>>{{"0/set_cn", "abc"}};
    QCOMPARE(adapter.valuesSet(), writes);
    for (quint32 channel : {0u, 1u}) {
        QCOMPARE(adapter.channelConfig(channel).canType, zcan::kTypeCanFd);
        QCOMPARE(adapter.channelConfig(channel).mode, 0u);
        QVERIFY(adapter.channelStarted(channel));
    }
    QCOMPARE(countOf(log, QStringLiteral("sn: TV-0042")), 1);

    // The test frame twice.
    const QList<zcan::FdFrame> sent = adapter.transmitted();
    QCOMPARE(sent.size(), 2);
    for (const zcan::FdFrame &f : sent) {
        QCOMPARE(f.id, 9u);
        QCOMPARE(f.len, quint8(2));
        QCOMPARE(f.flags, zcan::kBitRateSwitch);
        QCOMPARE(f.data[0], quint8(0xCD));
        QCOMPARE(f.data[1], quint8(0x00));
    }

    // The click's look and 101 cycles of the thread, each finding nothing.
    QVERIFY(QTest::qWaitFor([&] { return !page.isReceiving(); }, 60000));
    // One empty read by the click itself plus one per receive cycle: with kReceiveCycles at 101,
    // that makes 102 lines of each.
    QCOMPARE(countOf(log, QStringLiteral("可接收帧数: 0")), 1 + Axis3::kReceiveCycles);
    QCOMPARE(countOf(log, QStringLiteral("无数据可接收")), 1 + Axis3::kReceiveCycles);
    QVERIFY(!log.anyStartsWith(QStringLiteral("接收数据失败")));
    QVERIFY(!log.anyStartsWith(QStringLiteral("实际接收到")));
    // The adapter stays open after a successful start.
    QVERIFY(adapter.isOpen());
    QVERIFY(page.hasDevice());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCanTestPages::receivedFramesArePrinted()
{
    SimCanAdapter adapter;
    MessageLog log;
    // Frames waiting when the test starts: whichever reads first (the click
    // or its thread) reads all three, in order.
    adapter.queueRecord(record(frame(9, QByteArray("\xCD\x00", 2))));
    adapter.queueRecord(record(frame(zcan::kExtendedFrameFlag | 0x123, QByteArray())));
    adapter.queueRecord(record(frame(zcan::kRemoteFrameFlag | 0x7FF, QByteArray())));
    Axis3 page;
    page.on_pushButton_clicked();
    // Waits for the last frame line too, since the frame lines are logged after the count line.
    QVERIFY(log.waitFor(QStringLiteral("实际接收到 3 帧数据")));
    QVERIFY(log.waitFor(QStringLiteral("帧[2]: 类型=标准远程帧, ID=0x7ff, 长度=0, 数据=")));
    const QStringList lines = log.lines();
    // The three frame lines must follow the count line directly, in the order the records were
    // queued.
    const int at = int(lines.indexOf(QStringLiteral("实际接收到 3 帧数据")));
    QCOMPARE(lines.mid(at + 1, 3),
             (QStringList{QStringLiteral("帧[0]: 类型=标准数据帧, ID=0x009, 长度=2, 数据=CD 00 "),
                          QStringLiteral("帧[1]: 类型=扩展数据帧, ID=0x00000123, 长度=0, 数据="),
                          QStringLiteral("帧[2]: 类型=标准远程帧, ID=0x7ff, 长度=0, 数据=")}));
    // The count line appears only once, so the reader that came second did not read the frames
    // again.
    QCOMPARE(countOf(log, QStringLiteral("实际接收到 3 帧数据")), 1);

    // A frame arriving later is read by the thread at its next cycle.
    adapter.queueRecord(record(frame(zcan::kExtendedFrameFlag | 0x01130201, QByteArray("\x10\x27", 2))));
    // Time is not scaled in this test, so the wait covers the thread's next cycle. The new frame
    // is the only one in that read, so it is numbered 0.
    QVERIFY(log.waitFor(QStringLiteral("帧[0]: 类型=扩展数据帧, ID=0x01130201, 长度=2, 数据=10 27 "), 30000));
    // The thread keeps running after that cycle.
    QVERIFY(page.isReceiving());
}

void TestCanTestPages::setUpFailureClosesAndPrompts_data()
{
    QTest::addColumn<QByteArray>("failingPath"); // empty: see initFails / startFails
    QTest::addColumn<bool>("initFails");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("writesBefore"); // property writes made, the failing one included

    // writesBefore includes the failing write, so a failure at the arbitration rate is the second
    // write.
    QTest::newRow("standard, channel 0") << QByteArray("0/canfd_standard") << false << false
                                         << QStringLiteral("set canfd standard failed") << 1;
    QTest::newRow("arbitration rate") << QByteArray("0/canfd_abit_baud_rate") << false << false
                                      << QStringLiteral("set abit baud rate failed") << 2;
    QTest::newRow("data rate") << QByteArray("0/canfd_dbit_baud_rate") << false << false
                               << QStringLiteral("set dbit baud rate failed") << 3;
    // Initialisation fails after the three writes that come before it, and it makes no write of
    // its own.
    QTest::newRow("initialisation") << QByteArray() << true << false << QStringLiteral("init channel failed!") << 3;
    QTest::newRow("terminal resistance") << QByteArray("0/initenal_resistance") << false << false
                                         << QStringLiteral("enable terminal resistance failed") << 4;
    QTest::newRow("send timeout") << QByteArray("0/tx_timeout") << false << false
                                  << QStringLiteral("set send timeout failed") << 5;
    // The start fails after all five set-up writes of channel 0 plus its receive-merge write,
    // which makes six.
    QTest::newRow("start") << QByteArray() << false << true << QStringLiteral("start channel 0 failed") << 6;
    // Channel 1 is set up only after channel 0 has started, so its first write is the seventh.
    QTest::newRow("standard, channel 1 after channel 0 started")
        << QByteArray("1/canfd_standard") << false << false << QStringLiteral("set canfd standard failed") << 7;
    // Channel 1's send timeout is its fifth write, 6 + 5 = 11.
    QTest::newRow("send timeout, channel 1") << QByteArray("1/tx_timeout") << false << false
                                             << QStringLiteral("set send timeout failed") << 11;
}

void TestCanTestPages::setUpFailureClosesAndPrompts()
{
    QFETCH(QByteArray, failingPath);
    QFETCH(bool, initFails);
    QFETCH(bool, startFails);
    QFETCH(QString, message);
    QFETCH(int, writesBefore);

    SimCanAdapter adapter;
    // An empty path means that no property write fails; in that case the row makes init or start
    // fail instead.
    if (!failingPath.isEmpty())
        adapter.setValueFails(failingPath);
    adapter.setInitFails(initFails);
    adapter.setStartFails(startFails);
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    page.on_pushButton_clicked();

    QCOMPARE(countOf(log, message), 1);
    QCOMPARE(adapter.valuesSet().size(), writesBefore);
    // Closed first, then the user acknowledges.
    QVERIFY(!adapter.isOpen());
    // Exactly one close, and no second close after the prompt.
    QCOMPARE(adapter.closeCount(), 1);
    QVERIFY(!page.hasDevice());
    QCOMPARE(prompts.count("warning"), 1);
    // The prompt's text must contain the logged message.
    QVERIFY(prompts.calls.first().text.contains(message));
    // Nothing further.
    QCOMPARE(adapter.transmittedCount(), 0);
    QVERIFY(!page.isReceiving());
    QVERIFY(!anyPageText(log));
}

void TestCanTestPages::ignoredWritesDoNotEndTheTest()
{
    SimCanAdapter adapter;
    // Both of these writes fail, yet the run still starts channel 1 and sends both frames without
    // a prompt.
    adapter.setValueFails("0/set_device_recv_merge");
    adapter.setValueFails("0/set_cn");
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    page.on_pushButton_clicked();
    QCOMPARE(adapter.transmittedCount(), 2);
    QVERIFY(adapter.channelStarted(1));
    QCOMPARE(countOf(log, QStringLiteral("sn: ")), 1); // nothing read back
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCanTestPages::failedTransmissionEndsTheTest()
{
    SimCanAdapter adapter;
    // Every transmission fails with EIO.
    adapter.setTransmitError(EIO);
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    page.on_pushButton_clicked();
    QCOMPARE(countOf(log, QStringLiteral("发送数据失败")), 1);
    QCOMPARE(adapter.failedTransmissions(), 1); // the second frame is not tried
    // The click reads nothing; the adapter stays open and the thread runs on.
    QVERIFY(adapter.isOpen());
    QVERIFY(page.isReceiving());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCanTestPages::secondRunClosesTheFirstAdapter()
{
    SimCanAdapter adapter;
    FakePrompts prompts;
    MessageLog log;
    Axis3 page;
    page.on_pushButton_clicked();
    QVERIFY(page.isReceiving());
    QCOMPARE(adapter.openCount(), 1);

    page.on_pushButton_clicked();
    // The first device was closed (and its thread joined) before the
    // second open, which therefore succeeds and runs the whole test again.
    QCOMPARE(adapter.openCount(), 2);
    QCOMPARE(adapter.closeCount(), 1);
    QVERIFY(adapter.isOpen());
    QVERIFY(adapter.channelStarted(0) && adapter.channelStarted(1));
    // Two frames per run, so two runs make four.
    QCOMPARE(adapter.transmittedCount(), 4);
    QVERIFY(page.isReceiving());
    QCOMPARE(countOf(log, QStringLiteral("open device failed")), 0);
    QCOMPARE(prompts.calls.size(), 0);

    // A failed open after a run ends that run's thread and closes its adapter.
    adapter.setOpenFails(true);
    page.on_pushButton_clicked();
    // After the failed open, no thread is running and the second run's adapter is closed.
    QVERIFY(!page.isReceiving());
    QVERIFY(!adapter.isOpen());
    QCOMPARE(countOf(log, QStringLiteral("open device failed")), 1);
}

void TestCanTestPages::pageGoesWhileItsThreadWaits()
{
    SimCanAdapter adapter;
    {
        Axis3 page;
        page.on_pushButton_clicked();
        QVERIFY(page.isReceiving());
        // The thread waits a second between cycles; the page's end wakes it.
    }
    // The page closed the adapter it held.
    QVERIFY(!adapter.isOpen());
    // The adapter was closed once, when the page was destroyed at the end of the block.
    QCOMPARE(adapter.closeCount(), 1);
}

void TestCanTestPages::testCanFdButtonsDoNothing()
{
    TestCanFd page;
    QCOMPARE(page.objectName(), QStringLiteral("TestCanFd"));
    QCOMPARE(page.size(), QSize(642, 488));
    auto *open = page.findChild<QPushButton *>(QStringLiteral("pushButton"));
    auto *close = page.findChild<QPushButton *>(QStringLiteral("pushButton_2"));
    QVERIFY(open && close);
    QCOMPARE(open->text(), QStringLiteral("打开并发送"));
    QCOMPARE(close->text(), QStringLiteral("关闭"));
    // Spies on all four of the page's outgoing signals.
    QSignalSpy opened(&page, &TestCanFd::open_canfd_signal);
    QSignalSpy closed(&page, &TestCanFd::close_canfd_signal);
    QSignalSpy started(&page, &TestCanFd::start_canfd_signal);
    QSignalSpy sent(&page, &TestCanFd::send_canfd_data_signal);
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(close, Qt::LeftButton);
    // Neither button emits any of the four signals.
    QCOMPARE(opened.size() + closed.size() + started.size() + sent.size(), 0);
}

QTEST_MAIN(TestCanTestPages)
#include "tst_cantestpages.moc"
