// The frame layer: the checksum, the frame the controller builds, and the
// receiver that finds frames in the byte stream.

#include "tests/links/linktestkit.h"

#include <QtTest>

using namespace linktest;
using tavro::TavroHandController;

class TestHandFrame : public QObject
{
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void crcBlockCoversExactlyOnePacket();
    void requestFrameLimits_data();
    void requestFrameLimits();
    void receiver_data();
    void receiver();
    void receiverStopsAtHeaderOfIncompleteFrame();
    void rejectedFrameChangesNoState();
    void callbackMayReenterReceiver();
};

void TestHandFrame::crc_data()
{
    // Each row pairs an input with its expected 16-bit CRC, and the value is held as int so
    // QCOMPARE compares like types in crc().
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");
    QTest::newRow("check value 123456789") << QByteArray("123456789") << 0x31C3;
    QTest::newRow("no bytes") << QByteArray() << 0x0000;
    QTest::newRow("single A") << QByteArray("A") << 0x58E5;
    QTest::newRow("single zero byte") << bytes({0}) << 0x0000;
    // The CRC fields of the two worked request frames.
    QTest::newRow("joint 3 to 2048 frame") << hex("EEAAFF070406030008") << 0x3882;
    QTest::newRow("read positions frame") << hex("EEAAFF070109") << 0x0B7A;
}

void TestHandFrame::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, expected);
    // Both an empty array and a single zero byte must come out as 0x0000, so the CRC starts from
    // zero.
    QCOMPARE(int(crc16(data.constData(), uint32_t(data.size()))), expected);
}

void TestHandFrame::crcBlockCoversExactlyOnePacket()
{
    // Exactly 2048 bytes on the heap: reading one byte more trips ASan.
    std::vector<uint8_t> block(kCrcBlockSize);
    // The 7i+3 pattern gives every position a different byte pattern from its neighbours, so a sum
    // that skipped or repeated a byte would not match crc16 over the same 2048 bytes.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7 + 3);
    QCOMPARE(crc16Block(block.data()), crc16(block.data(), kCrcBlockSize));
    std::vector<uint8_t> erased(kCrcBlockSize, 0xFF);
    // An all-0xFF block must not share the CRC of the patterned block.
    QVERIFY(crc16Block(erased.data()) != crc16Block(block.data()));
    block[2047] ^= 0x01;
    // A block CRC that stopped one byte short would equal the CRC of the first 2047 bytes, so this
    // inequality shows byte 2047 is counted.
    QVERIFY(crc16Block(block.data()) != crc16(block.data(), kCrcBlockSize - 1));
}

void TestHandFrame::requestFrameLimits_data()
{
    // Data length excludes the command byte. The frame adds 8 bytes: header 2, id 2, length 1,
    // command 1, CRC 2. So 121 data bytes give a 129-byte frame and 122 are refused.
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<bool>("sent");
    QTest::newRow("no data: 8-byte frame") << 0 << true;
    QTest::newRow("one byte") << 1 << true;
    QTest::newRow("largest OTA data") << 65 << true;
    QTest::newRow("largest request") << 121 << true;
    QTest::newRow("one byte too many") << 122 << false;
    QTest::newRow("far too many") << 1000 << false;
}

void TestHandFrame::requestFrameLimits()
{
    QFETCH(int, dataLength);
    QFETCH(bool, sent);
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    // The bytes count 0, 1, 2 and so on, so a shifted or truncated copy into the frame would fail
    // the comparison with frame().
    QByteArray data(dataLength, '\0');
    for (int i = 0; i < dataLength; ++i)
        data[i] = char(i);
    QCOMPARE(c.sendCommand(0x11, reinterpret_cast<const uint8_t *>(data.constData()), size_t(dataLength)), sent);
    if (!sent) {
        // A refused command must leave the port untouched rather than send a partial frame.
        QVERIFY(port.writes.isEmpty());
        return;
    }
    QCOMPARE(port.writes.size(), 1);
    const QByteArray f = port.writes.first();
    QCOMPARE(f.size(), dataLength + 8);
    // A fresh controller addresses 0x07FF, the id the receiver tests also use as "not yet learnt".
    QCOMPARE(f, frame(0x07FF, 0x11, data));
    // The CRC covers everything before it and nothing else.
    const quint16 crc = quint16(quint8(f[f.size() - 2]) | (quint8(f[f.size() - 1]) << 8));
    QCOMPARE(crc, crc16(f.constData(), uint32_t(f.size() - 2)));
}

// Every accepted frame here is a command-50 frame, which calls the reply
// callback whatever its length: the number of calls is the number of
// accepted frames.
void TestHandFrame::receiver_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");        // delivery size, 0: all at once
    QTest::addColumn<int>("initialId");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("finalId");
    QTest::addColumn<int>("leftover");     // bytes still buffered

    // The length byte n counts the command plus data, so a is 7 + 2 = 9 bytes and b is 10 bytes.
    const QByteArray a = frame(0x0001, 50, bytes({1}));
    const QByteArray b = frame(0x0001, 50, bytes({2, 3}));
    const QByteArray other = frame(0x0002, 50, bytes({4}));

    QTest::newRow("one frame teaches the id") << a << 0 << 0x7FF << 1 << 0x0001 << 0;
    QTest::newRow("two frames in one delivery") << a + b << 0 << 0x7FF << 2 << 0x0001 << 0;
    QTest::newRow("split byte by byte") << a + b << 1 << 0x7FF << 2 << 0x0001 << 0;
    QTest::newRow("split in threes") << a + b << 3 << 0x7FF << 2 << 0x0001 << 0;
    QTest::newRow("garbage before a frame") << hex("0011EE22AA") + a << 0 << 0x7FF << 1 << 0x0001 << 0;
    QTest::newRow("repeated header byte") << hex("EEEE") + a << 0 << 0x7FF << 1 << 0x0001 << 0;
    QTest::newRow("damaged CRC dropped whole, next parsed")
        << frame(0x0001, 50, bytes({1}), 0x1234) + b << 0 << 0x7FF << 1 << 0x0001 << 0;
    // Index 6 is the first data byte; changing it breaks the CRC, so the frame is dropped and the
    // id stays unlearnt.
    QTest::newRow("damaged data dropped")
        << QByteArray(a).replace(6, 1, "\x09") << 0 << 0x7FF << 0 << 0x7FF << 0;
    // While the id is still 0x7FF, a frame whose CRC field holds 0x5555 is accepted, but its id
    // 0x0002 is not learnt; the next row shows a following good frame still teaches 0x0001.
    QTest::newRow("CRC 5555 accepted, id not learnt")
        << frame(0x0002, 50, bytes({1}), 0x5555) << 0 << 0x7FF << 1 << 0x7FF << 0;
    QTest::newRow("CRC 5555 then a good frame teaches")
        << frame(0x0002, 50, bytes({1}), 0x5555) + a << 0 << 0x7FF << 2 << 0x0001 << 0;
    QTest::newRow("learnt id rejects others") << a + other + b << 0 << 0x7FF << 2 << 0x0001 << 0;
    // Once an id is known, frames from another id are rejected, even when they carry the 0x5555
    // CRC field.
    QTest::newRow("known id rejects a foreign frame") << other << 0 << 0x0001 << 0 << 0x0001 << 0;
    QTest::newRow("known id rejects foreign 5555 frame")
        << frame(0x0002, 50, {}, 0x5555) << 0 << 0x0001 << 0 << 0x0001 << 0;
    QTest::newRow("largest reply n = 64")
        << frame(0x0001, 50, QByteArray(63, '\x05')) << 0 << 0x7FF << 1 << 0x0001 << 0;
    {
        // n = 65: the whole 72 bytes go, even the valid frame inside them.
        QByteArray big = hex("EEAA0100") + bytes({65}) + a + QByteArray(67 - a.size(), '\0');
        // The 5 header bytes plus the 67 that follow make 7 + 65, so the oversized frame swallows
        // a and leaves nothing to parse.
        QTest::newRow("n = 65 dropped whole") << big << 0 << 0x7FF << 0 << 0x7FF << 0;
        QTest::newRow("n = 65 dropped whole, then a frame") << big + b << 0 << 0x7FF << 1 << 0x0001 << 0;
    }
    {
        // n = 0 has no room for a command; even with a matching CRC it goes.
        QByteArray empty = hex("EEAA010000");
        const quint16 crc = crc16(empty.constData(), 5);
        empty += le16(crc);
        QTest::newRow("n = 0 rejected") << empty << 0 << 0x7FF << 0 << 0x7FF << 0;
        // Fed one byte at a time, the rejected empty frame must not stop the receiver from finding
        // a behind it.
        QTest::newRow("n = 0 rejected, then a frame") << empty + a << 1 << 0x7FF << 1 << 0x0001 << 0;
    }
    QTest::newRow("incomplete frame waits") << a.left(a.size() - 1) << 0 << 0x7FF << 0 << 0x7FF << a.size() - 1;
    QTest::newRow("frame then half a frame") << a + b.left(5) << 0 << 0x7FF << 1 << 0x0001 << 5;
    // With no header anywhere, the receiver is expected to keep 6 bytes whatever the garbage
    // length or delivery size.
    QTest::newRow("garbage only") << QByteArray(300, '\x55') << 0 << 0x7FF << 0 << 0x7FF << 6;
    QTest::newRow("garbage only, byte by byte") << QByteArray(40, '\xAA') << 1 << 0x7FF << 0 << 0x7FF << 6;
}

void TestHandFrame::receiver()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(int, initialId);
    QFETCH(int, accepted);
    QFETCH(int, finalId);
    QFETCH(int, leftover);

    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    c.deviceId = quint16(initialId);
    int calls = 0;
    c.replyCallback = [&calls](uint8_t command) {
        QCOMPARE(int(command), 50);
        ++calls;
    };
    // A chunk of 0 means the whole stream arrives in one delivery; otherwise mid() hands out
    // pieces of chunk bytes and a shorter tail.
    const int step = chunk > 0 ? chunk : int(stream.size());
    for (int i = 0; i < stream.size(); i += step)
        port.deliver(stream.mid(i, step));
    QCOMPARE(calls, accepted);
    QCOMPARE(int(c.deviceId), finalId);
    QCOMPARE(int(c.rxBuffer.size()), leftover);
    // The controller counts as online exactly when at least one frame was accepted.
    QCOMPARE(c.online, accepted > 0);
}

void TestHandFrame::receiverStopsAtHeaderOfIncompleteFrame()
{
    // A header announcing a long frame holds the receiver until its bytes are
    // in; the frame behind it is parsed once the announced length has passed.
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    int calls = 0;
    c.replyCallback = [&calls](uint8_t) { ++calls; };
    // EE AA, id 0x0001 and n = 0x20 announce a 39-byte frame (7 + 32); only 15 bytes are here, so
    // all of them stay buffered.
    port.deliver(hex("EEAA010020") + QByteArray(10, '\0'));
    QCOMPARE(calls, 0);
    QCOMPARE(int(c.rxBuffer.size()), 15);
    // The 15 buffered bytes and 24 of these zeros complete the announced frame, which fails its
    // CRC and goes whole. The other 5 zeros are skipped before the good frame is parsed.
    port.deliver(QByteArray(29, '\0') + frame(0x0001, 50, {}));
    QCOMPARE(calls, 1);
    QVERIFY(c.rxBuffer.empty());
}

void TestHandFrame::rejectedFrameChangesNoState()
{
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    c.deviceId = 0x0001;
    resetFlags(c);
    const auto before = snapshot(c);
    // One warning is expected for each of the two rejected frames; Qt fails the test if either
    // warning is missing.
    QTest::ignoreMessage(QtWarningMsg, "check frame error");
    QTest::ignoreMessage(QtWarningMsg, "check frame error");
    port.deliver(frame(0x0002, 13, le16(0x1234)));                      // foreign id
    port.deliver(frame(0x0001, 13, le16(0x1234), 0x0BAD));              // bad CRC
    // The snapshot taken after resetFlags must match exactly, so neither the foreign id nor the
    // bad CRC may touch any flag or field.
    QCOMPARE(snapshot(c), before);
}

void TestHandFrame::callbackMayReenterReceiver()
{
    // A reply callback that makes the port deliver more bytes (a page that
    // waits inside its callback) must not corrupt the running pass.
    RecordingPort port;
    TavroHandController c;
    c.attachPort(&port);
    int calls = 0;
    // Only the first call delivers more bytes, so the nested pass cannot recurse without end.
    c.replyCallback = [&](uint8_t) {
        if (++calls == 1)
            port.deliver(frame(0x0001, 9, QByteArray(20, '\x01')) + frame(0x0001, 50, {}));
    };
    port.deliver(frame(0x0001, 50, {}));
    // Two calls come from the outer and the nested command-50 frames. The command-9 frame reaches
    // the joint positions without calling the callback.
    QCOMPARE(calls, 2);
    // Twenty 0x01 bytes put 0x0101 in the first joint position, which shows the nested frame was
    // parsed in full.
    QCOMPARE(c.jointPositions[0], quint16(0x0101));
    QVERIFY(c.rxBuffer.empty());
}

QTEST_GUILESS_MAIN(TestHandFrame)
#include "tst_handframe.moc"
