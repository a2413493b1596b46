// The upgrade procedure on its own, with profiles other than the serial
// link's: the cutting of an image, the answers it takes and refuses, and
// that every wait of its worker ends at once on a stop or on the answer it
// waits for. The owner is the test itself, answering from the signals.

#include "engineering/otaprocedure.h"

#include "links/crc16.h"
#include "links/timescale.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

Q_DECLARE_METATYPE(OtaProcedure::Answers)

namespace {

// Long enough that a wait which does not end early outlasts the test.
constexpr int kForever = 100000000;
constexpr int kHangGuardMs = 60000;

// A profile without any wait: the caller lengthens the one it looks at.
OtaProcedure::Profile quickProfile(OtaProcedure::Answers answers)
{
    OtaProcedure::Profile p = OtaProcedure::Profile::serial();
    p.answers = answers;
    p.packetSize = 256;
    p.subFrameSize = 64;
    p.subFramePauseMs = 0;
    p.nextPacketPauseMs = 0;
    p.reconnectPauseMs = 0;
    p.request.firstWaitMs = 0;
    p.retry = OtaProcedure::RequestRetry{};
    p.packet.firstWaitMs = 0;
    p.finish.firstWaitMs = 0;
    p.reboot.firstWaitMs = 0;
    return p;
}

} // namespace

class TestOtaProcedure : public QObject
{
    Q_OBJECT

private slots:
    void cutting_data();
    void cutting();
    void refusesWhatTheIndexCannotCount();
    void takesOnlyTheAwaitedAnswer();
    void pushedAnswersEndTheirWaits();
    void stopEndsEveryWait_data();
    void stopEndsEveryWait();
};

void TestOtaProcedure::cutting_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("bytesInLast"); // image bytes in the last packet

    QTest::newRow("1 byte: one packet, 2047 bytes of filling") << 1 << 1 << 1;
    QTest::newRow("2047 bytes") << 2047 << 1 << 2047;
    QTest::newRow("2048 bytes: one packet, nothing filled") << 2048 << 1 << 2048;
    QTest::newRow("2049 bytes: a second packet of one byte") << 2049 << 2 << 1;
    QTest::newRow("4097 bytes: three packets") << 4097 << 3 << 1;
}

void TestOtaProcedure::cutting()
{
    QFETCH(int, size);
    QFETCH(int, packets);
    QFETCH(int, bytesInLast);

    QByteArray image(size, 0);
    for (int i = 0; i < size; ++i)
        image[i] = char(i % 251);
    QCOMPARE(OtaProcedure::packetCountFor(size, 2048), qint64(packets));
    QByteArray joined;
    for (int i = 0; i < packets; ++i) {
        const QByteArray packet = OtaProcedure::cutPacket(image, i, 2048);
        QCOMPARE(packet.size(), 2048);
        joined += packet;
    }
    QCOMPARE(joined.left(size), image);
    QCOMPARE(joined.mid(size), QByteArray(2048 - bytesInLast, char(0xFF)));
    // Past the image: filling only, nothing read beyond it.
    QCOMPARE(OtaProcedure::cutPacket(image, packets, 2048), QByteArray(2048, char(0xFF)));
    QCOMPARE(OtaProcedure::cutPacket(image, -1, 2048), QByteArray(2048, char(0xFF)));
}

// The packet count and index are 16-bit fields: 65535 packets are the most.
void TestOtaProcedure::refusesWhatTheIndexCannotCount()
{
    QCOMPARE(OtaProcedure::packetCountFor(qint64(65535) * 2048, 2048), qint64(65535));
    QCOMPARE(OtaProcedure::packetCountFor(qint64(65535) * 2048 + 1, 2048), qint64(65536));
    QCOMPARE(OtaProcedure::packetCountFor(0, 2048), qint64(0));

    // One-byte packets make the limit cheap to reach.
    OtaProcedure::Profile p = quickProfile(OtaProcedure::Answers::OnAsk);
    p.packetSize = 1;
    p.request.firstWaitMs = kForever;
    std::atomic<int> result{0};
    OtaProcedure procedure(p, result);
    QSignalSpy commands(&procedure, &OtaProcedure::commandReady);
    QVERIFY(!procedure.start(QByteArray()));
    QVERIFY(!procedure.start(QByteArray(65536, 1)));
    QVERIFY(!procedure.isRunning());
    QVERIFY(procedure.start(QByteArray(65535, 1)));
    QVERIFY(!procedure.start(QByteArray(10, 1))); // one run at a time
    QTRY_COMPARE_WITH_TIMEOUT(commands.count(), 1, kHangGuardMs);
    QCOMPARE(commands.first().at(1).toByteArray(), QByteArray::fromHex("ffff0000ffff"));
    QVERIFY(procedure.stop());
}

// The owner's answers: only the first answer to the ask the worker waits
// for is taken.
void TestOtaProcedure::takesOnlyTheAwaitedAnswer()
{
    std::atomic<int> result{0};
    OtaProcedure procedure(quickProfile(OtaProcedure::Answers::OnAsk), result);
    QSignalSpy finished(&procedure, &OtaProcedure::finished);
    QList<bool> taken;
    quint32 previous = 0;
    connect(&procedure, &OtaProcedure::askResult, this, [&](quint32 ask) {
        taken << procedure.answer(0, 0) << procedure.answer(ask + 1000, 0);
        if (previous)
            taken << procedure.answer(previous, 0);
        taken << procedure.answer(ask, 0) << procedure.answer(ask, 7);
        previous = ask;
    });
    QVERIFY(procedure.start(QByteArray(300, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHangGuardMs);
    QVERIFY(finished.first().at(0).toBool());
    QCOMPARE(result.load(), 0);
    // Per ask: none, foreign, earlier (from the second ask on), the answer, a second answer.
    QCOMPARE(taken.count(true), 5); // request, two packets, finish, reboot
    QCOMPARE(taken.size(), 5 * 4 + 4);
    QVERIFY(!procedure.isRunning());
}

// Answers that the link pushes (as the CAN-FD link does) end the waits for
// them at once: with every wait for an answer set to last for days, the run
// completes only if each of them ends when its answer arrives. A push for an
// earlier command is refused; a reboot that keeps the finish's result and
// gets no answer logs success.
void TestOtaProcedure::pushedAnswersEndTheirWaits()
{
    OtaProcedure::Profile p = quickProfile(OtaProcedure::Answers::Pushed);
    p.request.firstWaitMs = kForever;
    p.packet.firstWaitMs = kForever;
    p.finish.firstWaitMs = kForever;
    p.reboot.startValue = OtaProcedure::kKeepResult;
    p.rebootPayload = QByteArray::fromHex("04000000");
    std::atomic<int> result{0};
    OtaProcedure procedure(p, result);
    QSignalSpy finished(&procedure, &OtaProcedure::finished);
    QSignalSpy logs(&procedure, &OtaProcedure::logLine);

    QByteArray subs;
    QList<QByteArray> data;
    quint32 current = 0;
    quint32 earlier = 0;
    QList<bool> staleTaken;
    QList<bool> taken;
    const auto push = [&] {
        if (earlier)
            staleTaken << procedure.answer(earlier, 0);
        taken << procedure.answer(current, 0);
    };
    connect(&procedure, &OtaProcedure::commandReady, this, [&](quint8 sub, const QByteArray &, quint32 tag) {
        subs.append(char(sub));
        earlier = current;
        current = tag;
        if (sub == OtaRequest || sub == OtaFinish)
            push();
    });
    connect(&procedure, &OtaProcedure::dataReady, this, [&](const QByteArray &bytes) {
        data << bytes;
        if (data.size() % 4 == 0) // the hand answers a packet after its last sub-frame
            push();
    });

    QVERIFY(procedure.start(QByteArray(300, 7))); // two packets of 256 bytes
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHangGuardMs);
    QVERIFY(finished.first().at(0).toBool());
    QCOMPARE(subs.toHex(), QByteArray("0102020304"));
    QCOMPARE(data.size(), 8);
    for (const QByteArray &d : data)
        QCOMPARE(d.size(), 64);
    QCOMPARE(data.last(), QByteArray(64, char(0xFF)));
    QCOMPARE(staleTaken, QList<bool>(3, false));
    QCOMPARE(taken, QList<bool>(4, true));
    QStringList texts;
    for (const QList<QVariant> &l : logs)
        texts << l.at(0).toString();
    QCOMPARE(texts, (QStringList{QStringLiteral("正在尝试发送升级请求...:"), QStringLiteral("开始升级"),
                                 QStringLiteral("第0/2包发送成功"), QStringLiteral("第1/2包发送成功"),
                                 QStringLiteral("数据包传输完成"), QStringLiteral("OTA 完成正常"),
                                 QStringLiteral("重启正常")}));
}

void TestOtaProcedure::stopEndsEveryWait_data()
{
    QTest::addColumn<OtaProcedure::Answers>("answers");
    QTest::addColumn<QString>("waitingIn");
    QTest::addColumn<bool>("ownerAnswers");

    QTest::newRow("pause between sub-frames") << OtaProcedure::Answers::OnAsk << "subframe" << true;
    QTest::newRow("wait for the owner's answer") << OtaProcedure::Answers::OnAsk << "hostanswer" << false;
    QTest::newRow("wait for a pushed answer") << OtaProcedure::Answers::Pushed << "request" << false;
    QTest::newRow("pause before the reconnection") << OtaProcedure::Answers::OnAsk << "reconnect" << true;
    QTest::newRow("pause between request retries") << OtaProcedure::Answers::OnAsk << "retry" << true;
}

// A stop ends the run at once wherever its worker waits, and nothing of
// the run is emitted afterwards.
void TestOtaProcedure::stopEndsEveryWait()
{
    QFETCH(OtaProcedure::Answers, answers);
    QFETCH(QString, waitingIn);
    QFETCH(bool, ownerAnswers);

    OtaProcedure::Profile p = quickProfile(answers);
    p.hostAnswerTimeoutMs = kForever;
    if (waitingIn == QLatin1String("subframe"))
        p.subFramePauseMs = kForever;
    else if (waitingIn == QLatin1String("request"))
        p.request.firstWaitMs = kForever;
    else if (waitingIn == QLatin1String("reconnect"))
        p.reconnectPauseMs = kForever;
    else if (waitingIn == QLatin1String("retry")) {
        p.retry = OtaProcedure::Profile::serial().retry;
        p.retry.resetPauseMs = kForever;
    }
    std::atomic<int> result{0};
    OtaProcedure procedure(p, result);
    QSignalSpy finished(&procedure, &OtaProcedure::finished);
    int emitted = 0;
    const auto count = [&emitted] { ++emitted; };
    connect(&procedure, &OtaProcedure::commandReady, this, count);
    connect(&procedure, &OtaProcedure::dataReady, this, count);
    connect(&procedure, &OtaProcedure::linkReset, this, count);
    connect(&procedure, &OtaProcedure::logLine, this, count);
    QList<quint32> asks;
    connect(&procedure, &OtaProcedure::askResult, this, [&](quint32 ask) {
        ++emitted;
        asks << ask;
        // The retry row's hand never answers the request.
        const int value = waitingIn == QLatin1String("retry") ? OtaProcedure::kNoAnswer : 0;
        if (ownerAnswers)
            procedure.answer(ask, value);
    });
    QSignalSpy resets(&procedure, &OtaProcedure::linkReset);
    QSignalSpy data(&procedure, &OtaProcedure::dataReady);
    QSignalSpy commands(&procedure, &OtaProcedure::commandReady);
    QSignalSpy logs(&procedure, &OtaProcedure::logLine);

    QVERIFY(procedure.start(QByteArray(300, 1)));
    // Until the worker is in the wait.
    if (waitingIn == QLatin1String("subframe"))
        QTRY_VERIFY_WITH_TIMEOUT(data.count() == 1, kHangGuardMs);
    else if (waitingIn == QLatin1String("hostanswer"))
        QTRY_VERIFY_WITH_TIMEOUT(asks.size() == 1, kHangGuardMs);
    else if (waitingIn == QLatin1String("request"))
        QTRY_VERIFY_WITH_TIMEOUT(commands.count() == 1, kHangGuardMs);
    else if (waitingIn == QLatin1String("reconnect"))
        QTRY_VERIFY_WITH_TIMEOUT(!logs.isEmpty() && logs.last().at(0).toString() == QStringLiteral("重启正常"),
                                 kHangGuardMs);
    else if (waitingIn == QLatin1String("retry"))
        QTRY_VERIFY_WITH_TIMEOUT(resets.count() == 1, kHangGuardMs);

    QVERIFY(procedure.isRunning());
    QVERIFY(procedure.stop()); // returns once the worker is joined
    const int atStop = emitted;
    QCoreApplication::processEvents();
    QCOMPARE(emitted, atStop);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!procedure.isRunning());
    QVERIFY(!procedure.stop()); // nothing left to stop
}

QTEST_MAIN(TestOtaProcedure)
#include "tst_otaprocedure.moc"
