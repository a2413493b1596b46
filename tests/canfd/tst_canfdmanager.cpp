// The CAN-FD managers against the simulated adapter and its twelve-joint
// hand: identifiers, set-up, every decoding row, error frames, failed and
// refused transmissions, late and unsolicited frames, the firmware answers,
// the owner's threads, and the differences of K10_CanFdControlManager.

#include "links/canfdcontrolmanager.h"
#include "links/crc16.h"
#include "links/k10_canfdcontrolmanager.h"
#include "tests/canfd/canfdtestkit.h"
#include "tests/support/debugoutput.h"
#include "tools/simcan/simcanadapter.h"

#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <cstring>

using canfdtest::MessageLog;
using canfdtest::SignalLog;

namespace {

// Time limit handed to every wait in this file; QTRY_VERIFY_WITH_TIMEOUT reads it as milliseconds,
// so it allows ten seconds there.
constexpr int kWait = 10000;

// Packs each value as a little-endian 16-bit word, low byte first, keeping only the low 16 bits;
// words({1500}) gives the bytes 0xDC 0x05, which is what the owner-thread case later finds on the
// hand.
QByteArray words(const QList<int> &values)
{
    QByteArray out;
    for (int v : values) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    return out;
}

// Twelve values, one per joint, rising by step; twelve(11, 11) gives 11, 22, … 132, and a negative
// step counts down.
QList<int> twelve(int first, int step)
{
    QList<int> out;
    for (int k = 0; k < 12; ++k)
        out.append(first + step * k);
    return out;
}

// Twelve zeros with one entry set, the shape a list takes after a single-joint answer into a list
// that started at zero; zerosWith(4, 55) puts 55 in the fifth place.
QList<int> zerosWith(int entry, int value)
{
    QList<int> out(12, 0);
    out[entry] = value;
    return out;
}

// Packs v as four little-endian bytes, the size and block-count fields of the upgrade steps being
// built from this plus words().
QByteArray u32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The adapter, the manager (destroyed first, closing the adapter) and the
// record of the manager's signals.
struct Rig
{
    // Declared before the manager so the manager, destroyed in reverse order, still finds the
    // adapter it closes.
    SimCanAdapter adapter;
    CanFdControlManager manager;
    // Built from the manager, so it must follow it in the declaration order; it is destroyed
    // before the manager.
    SignalLog log{manager};

    // Opens the simulated 200U at index 0 and starts its channel with the empty argument list, the
    // set-up most cases share; both steps must succeed before any request reaches the hand.
    bool connect() { return manager.openDevice("ZCAN_USBCANFD_200U", 0) && manager.startChannel({}); }
    SimCanHand &hand() { return adapter.hand(); }
    void send(quint8 cmd, quint8 index, quint8 rw, const QByteArray &payload = QByteArray(), int len = -1)
    {
        // Goes straight to the slot in the calling thread; len -1 is the default used by the data
        // rows to mean the whole payload.
        manager.send_canfd_data_clicket(CanFdFrame{cmd, index, rw}, payload, len);
    }
    // A read whose answer marks that every frame before it was decoded.
    bool marker()
    {
        // Counted before the request so an earlier temperature answer cannot satisfy the wait.
        const int before = log.count("temperatureThresholdAll");
        send(0x04, 0, 0);
        return log.waitFor("temperatureThresholdAll", before + 1);
    }
};

// K10_CanFdControlManager with an adapter: it has no open of its own, so
// this harness lends it the shared one.
class OpenableK10 : public K10_CanFdControlManager
{
public:
    using K10_CanFdControlManager::openDevice;
    using K10_CanFdControlManager::startChannel;
};

// Sends as an owner window does: queued, from the owner's thread.
class Owner : public QObject
{
    Q_OBJECT
signals:
    // Default arguments mirror the slot's so the owner can emit a bare read, as the first emission
    // of the round-trip case does.
    void send_canfd_data_signal(CanFdFrame cfd, QByteArray data = QByteArray(), int len = -1);
    void close_canfd_signal();
};

} // namespace

// Each case builds its own simulated adapter and manager, so no state passes between cases; a case
// ends with the manager destroyed before or together with its adapter.
class TestCanFdManager : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    // Each _data function supplies rows that Qt Test runs one by one through the slot of the same
    // name, QFETCH picking the columns.
    void identifiers_data();
    void identifiers();
    void openDevice_data();
    void openDevice();
    void openWhileHeldClosesTheHeldDevice();
    void startChannelSetsUpChannelZero();
    void setupStepFails_data();
    void setupStepFails();
    void listReplies_data();
    void listReplies();
    void identityReplies();
    void shortRepliesChangeNothing_data();
    void shortRepliesChangeNothing();
    void firmwareAnswers();
    void firmwareAnswersNameTheirStep();
    void flagsAndResultAreSetBeforeTheirSignal();
    void errorFramesAreReportedNotDecoded();
    void garbageAroundAnswers();
    void failedTransmission_data();
    void failedTransmission();
    void refusedRequestsSendNothing_data();
    void refusedRequestsSendNothing();
    void commandsPastTheFlagTable();
    void lateAndUnsolicitedFramesAreRead();
    void receivedLengthIsNeverTrusted();
    void closeAndReopenWhileFramesFlow();
    void ownerThreadRoundTrip();
    void destroyingAnIdleManagerEnds();
    void upgradeRequestResetsFlags_data();
    void upgradeRequestResetsFlags();
    void k10SendsPlainIdentifiersAndDiscardsFrames();
};

void TestCanFdManager::identifiers_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rw");
    // Traced from the rows: the top byte holds the joint index, the next the command, and a write
    // sets 0x80 in the low byte, so {0x13, 3, 1} gives 0x03130181; upgrade commands end in 0x0208
    // and carry the write bit as 0x10 of the top byte, so {0xF1, 2, 1} gives 0x12F10208.
    QTest::addColumn<quint32>("identifier"); // 0: the request does not fit
    QTest::newRow("position write, joint 3") << 0x13 << 3 << 1 << 0x03130181u;
    QTest::newRow("threshold read, all joints") << 0x03 << 0 << 0 << 0x00030101u;
    QTest::newRow("upgrade step 2") << 0xF1 << 2 << 1 << 0x12F10208u;
    QTest::newRow("upgrade data packet") << 0xF0 << 0 << 1 << 0x10F00208u;
    QTest::newRow("upgrade reboot") << 0xF1 << 4 << 1 << 0x14F10208u;
    QTest::newRow("speed read, joint 12") << 0x12 << 12 << 0 << 0x0C120101u;
    QTest::newRow("highest index that fits") << 0x22 << 31 << 1 << 0x1F220181u;
    QTest::newRow("upgrade read keeps rw clear") << 0xF1 << 15 << 0 << 0x0FF10208u;
    // 32 in the top byte reaches bit 29, which the row names as the error bit, so the request must
    // be refused rather than encoded.
    QTest::newRow("index 32 would set the error bit") << 0x03 << 32 << 0 << 0u;
    QTest::newRow("index 255 would set every flag") << 0x13 << 255 << 1 << 0u;
    // Sub-command 16 is 0x10 in the top byte, the place of the upgrade write bit, so only 0 to 15
    // fit.
    QTest::newRow("upgrade sub-command 16 would hit rw") << 0xF1 << 16 << 1 << 0u;
    QTest::newRow("rw 2 would hit the address") << 0x03 << 1 << 2 << 0u;
}

void TestCanFdManager::identifiers()
{
    QFETCH(int, cmd);
    QFETCH(int, index);
    QFETCH(int, rw);
    QFETCH(quint32, identifier);
    const CanFdFrame frame{quint8(cmd), quint8(index), quint8(rw)};
    // fitsIdentifier and identifier must agree: a request that does not fit has no identifier to
    // compare, so the row stops here.
    QCOMPARE(canfd::fitsIdentifier(frame), identifier != 0);
    if (identifier == 0)
        return;
    QCOMPARE(canfd::identifier(frame), identifier);
    // A fitting identifier never reaches above the mask, which leaves room for the flag bits added
    // on the bus.
    QVERIFY(identifier <= zcan::kIdentifierMask);
    // On the bus: the same identifier, extended, with bit-rate switch.
    Rig rig;
    QVERIFY(rig.connect());
    rig.send(quint8(cmd), quint8(index), quint8(rw));
    QVERIFY(rig.adapter.waitForTransmitted(1, kWait));
    const zcan::FdFrame sent = rig.adapter.transmitted().first();
    // The frame carries the identifier computed offline plus the extended flag, so the encoding on
    // the wire and canfd::identifier cannot drift apart.
    QCOMPARE(sent.id, identifier | zcan::kExtendedFrameFlag);
    QCOMPARE(int(sent.flags), int(zcan::kBitRateSwitch));
    // A request built without a payload is sent with length zero.
    QCOMPARE(int(sent.len), 0);
}

void TestCanFdManager::openDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    // A zero type means the name must not open anything; the adapter is still built, as a 200U, so
    // a wrong match would show as an open.
    QTest::addColumn<quint32>("type"); // of the simulated adapter; 0: none opens
    QTest::newRow("200U index 0") << "ZCAN_USBCANFD_200U" << 0 << zcan::kUsbCanFd200U;
    QTest::newRow("100U index 1") << "ZCAN_USBCANFD_100U" << 1 << zcan::kUsbCanFd100U;
    QTest::newRow("MINI index 3") << "ZCAN_USBCANFD_MINI" << 3 << zcan::kUsbCanFdMini;
    QTest::newRow("name outside the table") << "ZCAN_USBCAN_2E_U" << 0 << 0u;
    QTest::newRow("name in lower case") << "zcan_usbcanfd_200u" << 0 << 0u;
    QTest::newRow("empty name") << "" << 0 << 0u;
}

void TestCanFdManager::openDevice()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(quint32, type);
    // Index is passed to the adapter too, so the manager only opens when it asks for the same
    // index the simulation was given.
    SimCanAdapter adapter(type == 0 ? zcan::kUsbCanFd200U : type, quint32(index));
    {
        CanFdControlManager manager;
        // Opening alone leaves connected false; only startChannel sets it, as the next case shows.
        QCOMPARE(manager.openDevice(name, index), type != 0);
        QCOMPARE(adapter.isOpen(), type != 0);
        QCOMPARE(adapter.openCount(), type != 0 ? 1 : 0);
        QVERIFY(!manager.connected);
    }
    // Leaving the block destroys the manager, which must close what it opened; with nothing opened
    // the adapter stays closed too.
    QVERIFY(!adapter.isOpen());
}

void TestCanFdManager::openWhileHeldClosesTheHeldDevice()
{
    SimCanAdapter adapter;
    CanFdControlManager manager;
    QVERIFY(manager.openDevice("ZCAN_USBCANFD_200U", 0));
    // A second open while holding the device closes the first handle before opening again, giving
    // two opens, one close and an adapter still open.
    QVERIFY(manager.openDevice("ZCAN_USBCANFD_200U", 0));
    QCOMPARE(adapter.openCount(), 2);
    QCOMPARE(adapter.closeCount(), 1);
    QVERIFY(adapter.isOpen());
}

void TestCanFdManager::startChannelSetsUpChannelZero()
{
    Rig rig;
    QVERIFY(rig.manager.openDevice("ZCAN_USBCANFD_200U", 0));
    QVERIFY(!rig.manager.connected);
    QVERIFY(rig.manager.startChannel({"0", "1Mbps", "5Mbps"}));
    QVERIFY(rig.manager.connected);
    // The rate strings arrive as numbers in bits per second, "1Mbps" becoming "1000000", and the
    // six properties are written in this order, the order the failure rows below count on.
    const QList<QPair<QByteArray, QByteArray>> expected{
        {"0/canfd_standard", "0"},        {"0/canfd_abit_baud_rate", "1000000"},
        {"0/canfd_dbit_baud_rate", "5000000"}, {"0/initenal_resistance", "1"},
        {"0/tx_timeout", "100"},          {"0/set_device_recv_merge", "0"}};
    QCOMPARE(rig.adapter.valuesSet(), expected);
    QCOMPARE(rig.adapter.channelConfig(0).canType, zcan::kTypeCanFd);
    QCOMPARE(rig.adapter.channelConfig(0).mode, 0u);
    QVERIFY(rig.adapter.channelStarted(0));
    // Only channel 0 is set up, whatever the first argument says.
    QVERIFY(!rig.adapter.channelStarted(1));
}

void TestCanFdManager::setupStepFails_data()
{
    QTest::addColumn<QString>("failing"); // a property path, "init", "start" or "open"
    QTest::addColumn<QString>("text");    // empty: the set-up succeeds
    // Counts the writes the adapter recorded, so a step that fails stops every write after it; the
    // receive-merge write is made but its result is not read.
    QTest::addColumn<int>("writes");      // property writes made
    QTest::newRow("standard") << "0/canfd_standard" << "set canfd standard failed" << 1;
    QTest::newRow("arbitration rate") << "0/canfd_abit_baud_rate" << "set abit baud rate failed" << 2;
    QTest::newRow("data rate") << "0/canfd_dbit_baud_rate" << "set dbit baud rate failed" << 3;
    // A failing init does not stop the six property writes: the failure only surfaces when channel
    // 0 is started, with the start's message.
    QTest::newRow("initialisation shows at the start") << "init" << "start channel 0 failed" << 6;
    QTest::newRow("terminal resistor") << "0/initenal_resistance" << "enable terminal resistance failed" << 4;
    QTest::newRow("send timeout") << "0/tx_timeout" << "set send timeout failed" << 5;
    QTest::newRow("start") << "start" << "start channel 0 failed" << 6;
    QTest::newRow("receive merge is not looked at") << "0/set_device_recv_merge" << "" << 6;
    // Without an open, the first property write already fails, so nothing is written and there is
    // nothing to close.
    QTest::newRow("no adapter opened") << "open" << "set canfd standard failed" << 0;
}

void TestCanFdManager::setupStepFails()
{
    QFETCH(QString, failing);
    QFETCH(QString, text);
    QFETCH(int, writes);
    Rig rig;
    if (failing == "init")
        rig.adapter.setInitFails(true);
    else if (failing == "start")
        rig.adapter.setStartFails(true);
    else if (failing != "open")
        rig.adapter.setValueFails(failing.toLatin1());
    // Every row but "open" needs the device held before the channel set-up so the failure comes
    // from the scripted step.
    if (failing != "open")
        QVERIFY(rig.manager.openDevice("ZCAN_USBCANFD_200U", 0));
    if (!text.isEmpty()) {
        // A failed set-up writes its step's line and then the debug line of the close that
        // follows; both are expected so Qt Test does not report them as unexpected output.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(text));
        QTest::ignoreMessage(QtDebugMsg, "关闭");
    }
    QCOMPARE(rig.manager.startChannel({}), text.isEmpty());
    QCOMPARE(rig.manager.connected.load(), text.isEmpty());
    QCOMPARE(int(rig.adapter.valuesSet().size()), writes);
    QCOMPARE(rig.adapter.isOpen(), text.isEmpty());
    // A failure closes the held device once; a success keeps it open, and the "open" row had
    // nothing to close.
    QCOMPARE(rig.adapter.closeCount(), text.isEmpty() || failing == "open" ? 0 : 1);
}

void TestCanFdManager::listReplies_data()
{
    QTest::addColumn<int>("cmd");
    // Set one joint at a time from joint 1 before connecting, so the answer carries these values.
    QTest::addColumn<QList<int>>("handValues"); // set on the hand first; empty: as it is
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rw");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("24-byte torque reply replaces all twelve")
        << 0x11 << twelve(11, 11) << 0 << 0 << QByteArray() << "torqueControlAll" << twelve(11, 11);
    // The hand holds 11, 22, … for joints 1 to 12; a read of joint 5 returns only its 55, placed
    // at entry 4 while the other entries keep the manager's zeros.
    QTest::newRow("2-byte reply for joint 5 replaces entry 4 only")
        << 0x11 << twelve(11, 11) << 5 << 0 << QByteArray() << "torqueControlAll" << zerosWith(4, 55);
    // A write is answered with the written value, which the manager records in the written joint's
    // entry.
    QTest::newRow("written current threshold of joint 7 echoed into entry 6")
        << 0x03 << QList<int>() << 7 << 1 << words({300}) << "currentThresholdAll" << zerosWith(6, 300);
    QTest::newRow("temperature thresholds") << 0x04 << twelve(60, 1) << 0 << 0 << QByteArray()
                                            << "temperatureThresholdAll" << twelve(60, 1);
    QTest::newRow("speeds") << 0x12 << twelve(1000, 50) << 0 << 0 << QByteArray() << "speedControlAll"
                            << twelve(1000, 50);
    QTest::newRow("twelve control-mode bytes") << 0x10 << twelve(0, 1) << 0 << 0 << QByteArray() << "controlModeAll"
                                               << twelve(0, 1);
    // Control modes travel as one byte per joint, yet the write payload here is a word; the list
    // still ends with 2 in entry 11.
    QTest::newRow("control mode of joint 12, one byte") << 0x10 << QList<int>() << 12 << 1 << words({2})
                                                        << "controlModeAll" << zerosWith(11, 2);
    QTest::newRow("all twelve positions written") << 0x13 << QList<int>() << 0 << 1 << words(twelve(2000, 100))
                                                  << "positionControlAll" << twelve(2000, 100);
    QTest::newRow("error reports") << 0x20 << twelve(0, 3) << 0 << 0 << QByteArray() << "errorReportingAll"
                                   << twelve(0, 3);
    QTest::newRow("temperature reports") << 0x21 << twelve(30, 2) << 0 << 0 << QByteArray()
                                         << "temperatureReportingAll" << twelve(30, 2);
    QTest::newRow("current report of joint 1") << 0x22 << twelve(300, 7) << 1 << 0 << QByteArray()
                                               << "currentReportingAll" << zerosWith(0, 300);
    // twelve(65535, -1000) runs from 65535 down to 54535; the words must be read as unsigned or
    // the high values would turn negative.
    QTest::newRow("word values use all 16 bits") << 0x03 << twelve(65535, -1000) << 0 << 0 << QByteArray()
                                                 << "currentThresholdAll" << twelve(65535, -1000);
}

void TestCanFdManager::listReplies()
{
    QFETCH(int, cmd);
    QFETCH(QList<int>, handValues);
    QFETCH(int, index);
    QFETCH(int, rw);
    QFETCH(QByteArray, payload);
    QFETCH(QString, signal);
    QFETCH(QList<int>, expected);
    Rig rig;
    for (int k = 0; k < handValues.size(); ++k)
        rig.hand().setValue(quint8(cmd), k + 1, quint16(handValues[k]));
    QVERIFY(rig.connect());
    rig.send(quint8(cmd), quint8(index), quint8(rw), payload);
    QVERIFY(rig.log.waitFor(signal));
    QCOMPARE(rig.log.count(signal), 1);
    QCOMPARE(rig.log.last(signal).list, expected);
    // A decoded answer sets its command's reply flag to 1.
    QCOMPARE(rig.manager.replyFlags[std::size_t(cmd)].load(), 1);
    // For a single-joint write the hand must also have stored the value, entry index - 1 of the
    // expected list.
    if (rw == 1 && index > 0)
        QCOMPARE(int(rig.hand().value(quint8(cmd), index)), expected[index - 1]);
}

void TestCanFdManager::identityReplies()
{
    Rig rig;
    rig.hand().setModel("RH56-K12");
    rig.hand().setSerialNumber("SN1234567890AB");
    rig.hand().setHardwareVersion(2, 1, 0);
    rig.hand().setSoftwareVersion(3, 4, 255);
    rig.hand().setSupplyVoltage(24012);
    rig.hand().setDeviceInformation(QByteArray("\x07\x0C\x01\x02\xFF", 5));
    QVERIFY(rig.connect());
    // As the window asks at every connect.
    rig.send(0x01, 0, 0);
    // Both requests go out before any wait; the device-information answer comes second, so once it
    // arrives the manufacturer answer has been read as well.
    rig.send(0x02, 0, 0);
    QVERIFY(rig.log.waitFor("deviceInformationAll"));
    // The model and serial arrive as text; the versions are joined with dots and the voltage comes
    // as a decimal string.
    QCOMPARE(rig.log.last("manufacturerInformation").strings,
             QStringList({"RH56-K12", "SN1234567890AB", "2.1.0", "3.4.255", "24012"}));
    // Each device-information byte becomes one list entry, 0xFF becoming 255, not -1.
    QCOMPARE(rig.log.last("deviceInformationAll").list, QList<int>({7, 12, 1, 2, 255}));
    QCOMPARE(rig.manager.replyFlags[1].load(), 1);
    QCOMPARE(rig.manager.replyFlags[2].load(), 1);
}

void TestCanFdManager::shortRepliesChangeNothing_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("answer"); // the hand's answer data; empty: its own
    QTest::addColumn<QString>("signal");    // must not arrive
    // An answer too short for its command emits nothing yet still sets the flag to 1; only the
    // firmware row keeps -1, the value its own request left.
    QTest::addColumn<int>("flag");          // the command's reply flag after
    QTest::newRow("position answer of 2 bytes") << 0x13 << 2 << words({1500}) << words({1500})
                                                << "positionControlAll" << 1;
    QTest::newRow("manufacturer answer of 20 bytes") << 0x01 << 0 << QByteArray() << QByteArray(20, 'x')
                                                     << "manufacturerInformation" << 1;
    QTest::newRow("device information of 4 bytes") << 0x02 << 0 << QByteArray() << QByteArray(4, 1)
                                                   << "deviceInformationAll" << 1;
    // The request carries a size of 2048 and a count of 1; the three-byte answer is one byte short
    // of the result word.
    QTest::newRow("firmware answer without its result word")
        << 0xF1 << 1 << (u32(2048) + words({1})) << QByteArray(3, 0) << "canfd_reponse" << -1;
}

void TestCanFdManager::shortRepliesChangeNothing()
{
    QFETCH(int, cmd);
    QFETCH(int, index);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, answer);
    QFETCH(QString, signal);
    QFETCH(int, flag);
    Rig rig;
    if (!answer.isEmpty())
        rig.hand().setBehaviour(quint8(cmd), SimCanHand::Behaviour::withData(answer).once());
    QVERIFY(rig.connect());
    // A payload makes the request a write; the rows without one read.
    rig.send(quint8(cmd), quint8(index), payload.isEmpty() ? 0 : 1, payload);
    // Waiting for the hand's answer and then for the marker ensures the short answer has been
    // through decoding before the counts are checked.
    QVERIFY(rig.hand().waitForAnswersSent(1, kWait));
    QVERIFY(rig.marker());
    QCOMPARE(rig.log.count(signal), 0);
    QCOMPARE(rig.manager.replyFlags[std::size_t(cmd)].load(), flag);
    if (cmd == 0x13) {
        // The hand took the position; a full answer shows it.
        rig.send(0x13, 0, 0);
        QVERIFY(rig.log.waitFor("positionControlAll"));
        // Entry 1 is joint 2, the one written, so the short answer did not stop the hand from
        // taking 1500.
        QCOMPARE(rig.log.last("positionControlAll").list.at(1), 1500);
    }
}

void TestCanFdManager::firmwareAnswers()
{
    Rig rig;
    QVERIFY(rig.connect());
    // Each byte is i * 7 + 3 truncated to a char; the pattern only has to make the two blocks
    // differ and let a wrong order show in the comparison with the hand's image.
    QByteArray image(3000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    // 3000 bytes split into two 2048-byte blocks; the second has 952 image bytes padded with 1096
    // bytes of 0xFF.
    const auto block = [&](int b) { return image.mid(b * 2048, 2048).leftJustified(2048, char(0xFF)); };
    const auto step = [&](quint8 sub, const QByteArray &data) {
        const int before = rig.log.count("canfd_reponse");
        rig.send(0xF1, sub, 1, data);
        // -100 stands for no answer arriving, a value none of the result words here take.
        return rig.log.waitFor("canfd_reponse", before + 1) ? rig.log.last("canfd_reponse").a : -100;
    };
    const auto sendBlock = [&](int b, quint16 crc) {
        const int before = rig.log.count("canfd_reponse");
        const QByteArray bytes = block(b);
        // A block is announced by step 2 with its number and CRC, then sent as 32 data packets of
        // 64 bytes, 32 × 64 = 2048; the hand answers after the last packet.
        rig.send(0xF1, 2, 1, words({b, crc}));
        for (int p = 0; p < 32; ++p)
            rig.send(0xF0, 0, 1, bytes.mid(p * 64, 64));
        return rig.log.waitFor("canfd_reponse", before + 1) ? rig.log.last("canfd_reponse").a : -100;
    };
    const auto crcOf = [&](int b) { return crc16Block(reinterpret_cast<const uint8_t *>(block(b).constData())); };

    // The request: answered as 0xF1, which sets its flag; 0xF2 stays reset.
    QCOMPARE(step(1, u32(3000) + words({2})), 0);
    QCOMPARE(rig.manager.replyFlags[0xF1].load(), 1);
    QCOMPARE(rig.manager.replyFlags[0xF2].load(), -1);
    // A block: answered as 0xF2 after its last packet, which sets both flags.
    QCOMPARE(sendBlock(0, crcOf(0)), 0);
    QCOMPARE(rig.manager.replyFlags[0xF1].load(), 1);
    QCOMPARE(rig.manager.replyFlags[0xF2].load(), 1);
    QCOMPARE(rig.manager.otaResult.load(), 0);
    // Flipping the lowest CRC bit makes the hand reject block 1 with result 1, which otaResult
    // keeps until the next answer.
    QCOMPARE(sendBlock(1, quint16(crcOf(1) ^ 1)), 1);
    QCOMPARE(rig.manager.otaResult.load(), 1);
    QCOMPARE(step(3, u32(0)), 2); // a block is missing
    // Resending block 1 with its true CRC completes the image, so the finish step then answers 0.
    QCOMPARE(sendBlock(1, crcOf(1)), 0);
    QCOMPARE(step(3, u32(0)), 0);
    // Step 4 asks for the reboot; afterwards the hand holds exactly the 3000 image bytes, the
    // padding left out.
    QCOMPARE(step(4, u32(4)), 0);
    QCOMPARE(rig.hand().otaImage(), image);
    QVERIFY(rig.hand().otaFinished());
    QCOMPARE(rig.hand().otaReboots(), 1);
    // A refusal travels as any other result word.
    rig.hand().setOtaResult(SimCanHand::OtaStep::Request, 0x01020304);
    // The whole 32-bit result is passed on unchanged, so a value of four distinct bytes shows any
    // byte-order slip.
    QCOMPARE(step(1, u32(3000) + words({2})), 0x01020304);
}

void TestCanFdManager::firmwareAnswersNameTheirStep()
{
    Rig rig;
    QVERIFY(rig.connect());
    // The hand's own answers: the request's as (0xF1, 1), a block's as 0xF2.
    rig.send(0xF1, 1, 1, u32(1) + words({1}));
    QVERIFY(rig.log.waitFor("otaAnswer"));
    QCOMPARE(rig.log.last("otaAnswer").list, (QList<int>{0xF1, 1}));
    QCOMPARE(rig.log.last("otaAnswer").a, 0);

    // The sub-command is the low four bits of the identifier's top byte (the
    // fifth is the write bit of the requests); each follows its canfd_reponse.
    rig.hand().sendFrame(quint32(0x13) << 24 | 0xF1u << 16 | 0x0802 | zcan::kExtendedFrameFlag, u32(7));
    // On 0xF2 the top byte 0x02 names step 2; the result 0x01020304 must arrive whole.
    rig.hand().sendFrame(quint32(0x02) << 24 | 0xF2u << 16 | 0x0802 | zcan::kExtendedFrameFlag, u32(0x01020304));
    QVERIFY(rig.log.waitFor("otaAnswer", 3));
    const QList<SignalLog::Entry> answers = rig.log.named("otaAnswer");
    QCOMPARE(answers.at(1).list, (QList<int>{0xF1, 3}));
    QCOMPARE(answers.at(1).a, 7);
    QCOMPARE(answers.at(2).list, (QList<int>{0xF2, 2}));
    QCOMPARE(answers.at(2).a, 0x01020304);
    QStringList order;
    for (const SignalLog::Entry &e : rig.log.entries)
        if (e.name == "canfd_reponse" || e.name == "otaAnswer")
            order << e.name;
    // Each answer emits canfd_reponse and then otaAnswer, never the other way round, across all
    // three answers.
    QCOMPARE(order, (QStringList{"canfd_reponse", "otaAnswer", "canfd_reponse", "otaAnswer", "canfd_reponse", "otaAnswer"}));

    // An answer without its result word names no step either.
    rig.hand().sendFrame(quint32(0x01) << 24 | 0xF1u << 16 | 0x0802 | zcan::kExtendedFrameFlag, QByteArray(3, 0));
    QVERIFY(rig.marker());
    QCOMPARE(rig.log.count("otaAnswer"), 3);
}

void TestCanFdManager::flagsAndResultAreSetBeforeTheirSignal()
{
    Rig rig;
    QVERIFY(rig.connect());
    // Direct connections run in the receive thread at the moment of emission.
    std::atomic<int> flagAtAnswer{0};
    std::atomic<int> resultAtAnswer{-1};
    std::atomic<int> flagAtList{0};
    QObject::connect(&rig.manager, &CanFdControlManager::canfd_reponse, &rig.manager, [&](int ret) {
        flagAtAnswer = rig.manager.replyFlags[0xF1].load();
        // -2 records that otaResult did not yet hold the value the signal carries.
        resultAtAnswer = rig.manager.otaResult.load() == ret ? ret : -2;
    }, Qt::DirectConnection);
    QObject::connect(&rig.manager, &CanFdControlManager::currentThresholdAll, &rig.manager,
                     [&](const QList<int> &) { flagAtList = rig.manager.replyFlags[3].load(); },
                     Qt::DirectConnection);
    // The hand answers the request with result 3, a value distinct from the success result 0, so a
    // stale otaResult would show.
    rig.hand().setOtaResult(SimCanHand::OtaStep::Request, 3);
    // The upgrade request and the threshold read go out back to back; the direct lambdas record
    // the flags at the moment of each emission.
    rig.send(0xF1, 1, 1, u32(1) + words({5}));
    rig.send(0x03, 0, 0);
    QVERIFY(rig.log.waitFor("canfd_reponse"));
    QVERIFY(rig.log.waitFor("currentThresholdAll"));
    QCOMPARE(flagAtAnswer.load(), 1);
    QCOMPARE(resultAtAnswer.load(), 3);
    // All three were taken inside the emission, proving flag and result were stored before the
    // signal left.
    QCOMPARE(flagAtList.load(), 1);
}

void TestCanFdManager::errorFramesAreReportedNotDecoded()
{
    Rig rig;
    rig.hand().setBehaviour(0x03, SimCanHand::Behaviour::asErrorFrame());
    QVERIFY(rig.connect());
    rig.send(0x03, 0, 0);
    QVERIFY(rig.log.waitFor("canfdErrorSignals"));
    const SignalLog::Entry e = rig.log.last("canfdErrorSignals");
    // Kind 2 marks an error frame received from the bus; transmission failures come as kind 1, as
    // the cases below show.
    QCOMPARE(e.a, 2);
    // The second value is the received identifier with its extended and error flags kept, here the
    // answer identifier of command 0x03 for all joints.
    QCOMPARE(quint32(e.b), zcan::kExtendedFrameFlag | zcan::kErrorFrameFlag | 0x00030201u);
    // An error frame on the bus with a torque command in its identifier.
    rig.hand().sendErrorFrame(zcan::kExtendedFrameFlag | 0x05110201u);
    QVERIFY(rig.log.waitFor("canfdErrorSignals", 2));
    // The marker shows both error frames went through decoding before the counts.
    QVERIFY(rig.marker());
    QCOMPARE(rig.log.count("currentThresholdAll"), 0);
    QCOMPARE(rig.log.count("torqueControlAll"), 0);
    // The read reset the flag to -1 when sent, and the error answer did not set it; 0x11 was never
    // sent, so its flag keeps its starting 0.
    QCOMPARE(rig.manager.replyFlags[3].load(), -1);
    QCOMPARE(rig.manager.replyFlags[0x11].load(), 0);
}

void TestCanFdManager::garbageAroundAnswers()
{
    Rig rig;
    SimCanHand::Behaviour noisy;
    // Forty unknown frames before the answer, and the answer sent two times.
    noisy.garbageBefore = 40;
    noisy.twice = true;
    rig.hand().setBehaviour(0x12, noisy);
    QVERIFY(rig.connect());
    // Garbage with no request at all, before anything is sent.
    rig.hand().sendGarbage(60);
    rig.send(0x12, 0, 0);
    // Both copies of the answer are decoded, one emission each.
    QVERIFY(rig.log.waitFor("speedControlAll", 2));
    QVERIFY(rig.marker());
    // Frames of unknown commands leave no trace.
    for (const SignalLog::Entry &e : rig.log.entries)
        QVERIFY2(e.name == "speedControlAll" || e.name == "temperatureThresholdAll", qPrintable(e.name));
    // Twelve entries of 1000 are the hand's own speeds, none having been set here.
    QCOMPARE(rig.log.last("speedControlAll").list, QList<int>(12, 1000));
}

void TestCanFdManager::failedTransmission_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("error"); // scripted on the adapter
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("expectedError");
    QTest::addColumn<QString>("dump");
    QTest::newRow("adapter refuses a read") << true << EIO << QByteArray() << EIO << "Hex dump:";
    // The dump shows the payload bytes, DC being the low byte of 1500; the read with no payload
    // dumps nothing after the colon.
    QTest::newRow("adapter refuses a write") << true << ENOBUFS << words({1500}) << ENOBUFS << "Hex dump: DC";
    // With no adapter open the send fails with EBADF, whatever error the adapter was scripted
    // with.
    QTest::newRow("no adapter opened") << false << 0 << QByteArray("\x0A", 1) << EBADF << "Hex dump: 0A";
}

void TestCanFdManager::failedTransmission()
{
    QFETCH(bool, opened);
    QFETCH(int, error);
    QFETCH(QByteArray, payload);
    QFETCH(int, expectedError);
    QFETCH(QString, dump);
    Rig rig;
    if (opened)
        QVERIFY(rig.connect());
    rig.adapter.setTransmitError(error);
    // Set to 1 first, so the check below proves the send reset it to -1 even though nothing was
    // transmitted.
    rig.manager.replyFlags[0x13] = 1;
    QTest::ignoreMessage(QtDebugMsg, qPrintable(dump));
    rig.send(0x13, 2, 1, payload);
    QVERIFY(rig.log.waitFor("canfdErrorSignals"));
    QCOMPARE(rig.log.last("canfdErrorSignals").a, 1);
    QCOMPARE(rig.log.last("canfdErrorSignals").b, expectedError);
    QCOMPARE(rig.manager.replyFlags[0x13].load(), -1);
    QCOMPARE(rig.adapter.transmittedCount(), 0);
    // Nothing reached the bus, so the hand saw no request.
    QCOMPARE(rig.hand().requestCount(0x13), 0);
}

void TestCanFdManager::refusedRequestsSendNothing_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rw");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("expectedError");
    QTest::addColumn<QString>("warning");
    // len -1 takes the whole payload, 65 bytes, one over the CAN-FD limit of 64.
    QTest::newRow("payload of 65 bytes") << 0xF0 << 0 << 1 << QByteArray(65, 1) << -1 << EMSGSIZE
                                         << "CAN-FD payload of 65 bytes refused; 64 at most";
    // len picks the first 65 of 80 bytes, still over the limit.
    QTest::newRow("65 of a longer payload") << 0x13 << 0 << 1 << QByteArray(80, 1) << 65 << EMSGSIZE
                                            << "CAN-FD payload of 65 bytes refused; 64 at most";
    QTest::newRow("len beyond the payload") << 0x13 << 1 << 1 << QByteArray(2, 1) << 3 << EINVAL
                                            << "CAN-FD request of 3 bytes with 2 at hand; not sent";
    // A negative len is refused like one too large; it does not fall back to the whole payload.
    QTest::newRow("negative len") << 0x13 << 1 << 1 << QByteArray(2, 1) << -5 << EINVAL
                                  << "CAN-FD request of -5 bytes with 2 at hand; not sent";
    QTest::newRow("joint index past its field") << 0x03 << 40 << 0 << QByteArray() << -1 << EINVAL
                                                << "CAN-FD request {3, 40, 0} does not fit an identifier; not sent";
    QTest::newRow("upgrade sub-command past its field") << 0xF1 << 16 << 1 << QByteArray(4, 0) << -1 << EINVAL
                                                        << "CAN-FD request {241, 16, 1} does not fit an identifier; not sent";
}

void TestCanFdManager::refusedRequestsSendNothing()
{
    QFETCH(int, cmd);
    QFETCH(int, index);
    QFETCH(int, rw);
    QFETCH(QByteArray, payload);
    QFETCH(int, len);
    QFETCH(int, expectedError);
    QFETCH(QString, warning);
    Rig rig;
    QVERIFY(rig.connect());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The refusal also writes a hex dump whose bytes differ row by row, so any line starting with
    // the prefix is accepted.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Hex dump:"));
    rig.send(quint8(cmd), quint8(index), quint8(rw), payload, len);
    QVERIFY(rig.log.waitFor("canfdErrorSignals"));
    QCOMPARE(rig.log.last("canfdErrorSignals").a, 1);
    QCOMPARE(rig.log.last("canfdErrorSignals").b, expectedError);
    QVERIFY(rig.marker());
    // Of the two sends only the marker went out, so the refused request never reached the adapter.
    QCOMPARE(rig.adapter.transmittedCount(), 1); // the marker only
}

void TestCanFdManager::commandsPastTheFlagTable()
{
    // Command bytes above 242 have no reply flag; they are sent all the same
    // and nothing indexes past the table.
    Rig rig;
    QVERIFY(rig.connect());
    rig.send(0xFE, 1, 0);
    QVERIFY(rig.adapter.waitForTransmitted(1, kWait));
    // Command 0xFE for joint 1, read: identifier 0x01FE0101.
    QCOMPARE(rig.adapter.transmitted().first().id, zcan::kExtendedFrameFlag | 0x01FE0101u);
    zcan::ReceiveRecord answer;
    answer.frame.id = zcan::kExtendedFrameFlag | 0x00FE0201u;
    answer.frame.len = 4;
    // decodeRecords is called directly from the test thread with a four-byte answer for 0xFE.
    rig.manager.decodeRecords(&answer, 1);
    QVERIFY(rig.marker());
    // The only signal recorded is the marker's answer, so the 0xFE answer emitted nothing.
    QCOMPARE(rig.log.entries.size(), 1);
}

void TestCanFdManager::lateAndUnsolicitedFramesAreRead()
{
    Rig rig;
    // The hand answers the first threshold read late, once.
    rig.hand().setBehaviour(0x04, SimCanHand::Behaviour::delayed(300).once());
    QVERIFY(rig.connect());
    // A late answer is read although nothing is sent after it.
    rig.send(0x04, 0, 0);
    QVERIFY(rig.log.waitFor("temperatureThresholdAll"));
    // Twelve entries of 70 are the hand's own temperature thresholds.
    QCOMPARE(rig.log.last("temperatureThresholdAll").list, QList<int>(12, 70));
    // A report nobody asked for.
    rig.hand().sendAnswer(0x22, 0, words(twelve(120, 5)));
    QVERIFY(rig.log.waitFor("currentReportingAll"));
    QCOMPARE(rig.log.last("currentReportingAll").list, twelve(120, 5));
    // Reports streaming from the hand on their own.
    rig.hand().setValue(0x21, 1, 41);
    // Turns on periodic reports from the hand, the interval in its own units; 0 turns them off
    // again.
    rig.hand().setReportInterval(20);
    QVERIFY(rig.log.waitFor("temperatureReportingAll", 3));
    // Four current reports: the one sent by hand above and three from the stream.
    QVERIFY(rig.log.waitFor("currentReportingAll", 4));
    QVERIFY(rig.log.waitFor("errorReportingAll", 3));
    rig.hand().setReportInterval(0);
    // The value set for joint 1 comes through in the temperature reports.
    QCOMPARE(rig.log.last("temperatureReportingAll").list.first(), 41);
    QCOMPARE(rig.manager.replyFlags[0x21].load(), 1);
    // The single transmission is the late read; every other frame came without a request.
    QCOMPARE(rig.adapter.transmittedCount(), 1);
}

void TestCanFdManager::receivedLengthIsNeverTrusted()
{
    // Records as a faulty adapter library might fill them, handed straight
    // to the decoding.
    CanFdControlManager manager;
    SignalLog log(manager);
    zcan::ReceiveRecord records[4];
    // Joint 2, command 0x03 answer: 0x34 0x12 read little-endian is 0x1234, written to entry 1
    // although the length claims 255 bytes.
    records[0].frame.id = zcan::kExtendedFrameFlag | 0x02030201u; // joint 2
    records[0].frame.len = 255;
    records[0].frame.data[0] = 0x34;
    records[0].frame.data[1] = 0x12;
    // Joint 31 has no list entry, and the list stays as the first record left it.
    records[1].frame.id = zcan::kExtendedFrameFlag | 0x1F030201u; // joint 31: no entry
    records[1].frame.len = 2;
    // No data at all: the list is still emitted, unchanged.
    records[2].frame.id = zcan::kExtendedFrameFlag | 0x03030201u; // joint 3, no data
    records[2].frame.len = 0;
    records[3].frame.id = zcan::kExtendedFrameFlag | 0x00010201u; // manufacturer, 200 bytes claimed
    records[3].frame.len = 200;
    // The whole data buffer is 'A', so reading past it would show as more than the field's own
    // length.
    std::memset(records[3].frame.data, 'A', sizeof records[3].frame.data);
    manager.decodeRecords(records, 4);
    QVERIFY(log.waitFor("currentThresholdAll", 3));
    // All three threshold answers emit the same list, entry 1 = 0x1234, since the list is kept
    // across answers and the last two leave it as it is.
    QCOMPARE(log.named("currentThresholdAll").at(0).list, zerosWith(1, 0x1234));
    QCOMPARE(log.named("currentThresholdAll").at(1).list, zerosWith(1, 0x1234));
    QCOMPARE(log.named("currentThresholdAll").at(2).list, zerosWith(1, 0x1234));
    QVERIFY(log.waitFor("manufacturerInformation"));
    // The first string holds exactly 16 'A', so the claimed 200 bytes did not widen it.
    QCOMPARE(log.last("manufacturerInformation").strings.first(), QString(16, 'A'));

    // The same through the adapter: the record's length is cut at 64.
    Rig rig;
    QVERIFY(rig.connect());
    zcan::ReceiveRecord flood;
    flood.frame.id = zcan::kExtendedFrameFlag | 0x05110201u;
    flood.frame.len = 200;
    flood.frame.data[0] = 9;
    // Torque answer for joint 5 with a claimed length of 200, queued on the adapter to come back
    // through the receive path.
    rig.adapter.queueRecord(flood);
    QVERIFY(rig.log.waitFor("torqueControlAll"));
    // The first data byte, 9, lands in entry 4 for joint 5.
    QCOMPARE(rig.log.last("torqueControlAll").list, zerosWith(4, 9));
}

void TestCanFdManager::closeAndReopenWhileFramesFlow()
{
    Rig rig;
    // Reports flow from the hand before the first open and through all twenty close and reopen
    // cycles.
    rig.hand().setReportInterval(1);
    QVERIFY(rig.connect());
    QVERIFY(rig.log.waitFor("currentReportingAll"));
    for (int i = 0; i < 20; ++i) {
        // Each close must release the adapter at once, even while report frames keep arriving.
        rig.manager.closeDevice();
        QVERIFY(!rig.adapter.isOpen());
        QVERIFY(rig.connect());
    }
    const int before = rig.log.count("currentReportingAll");
    // After the last reopen, reports are decoded again.
    QVERIFY(rig.log.waitFor("currentReportingAll", before + 1));
    rig.hand().setReportInterval(0);
    // One open from before the loop plus twenty from it.
    QCOMPARE(rig.adapter.openCount(), 21);
}

void TestCanFdManager::ownerThreadRoundTrip()
{
    SimCanAdapter adapter;
    adapter.hand().setSoftwareVersion(9, 8, 7);
    QThread managerThread;
    auto *manager = new CanFdControlManager;
    // The manager lives in its own thread; the owner's signals and the blocking invocations below
    // therefore run in that thread.
    manager->moveToThread(&managerThread);
    managerThread.start();
    Owner owner;
    QObject::connect(&owner, &Owner::send_canfd_data_signal, manager, &CanFdControlManager::send_canfd_data_clicket);
    QObject::connect(&owner, &Owner::close_canfd_signal, manager, &CanFdControlManager::closeDevice);
    SignalLog log(*manager);

    bool opened = false;
    // BlockingQueuedConnection runs the lambda in the manager's thread and waits for it, storing
    // its return in opened.
    QVERIFY(QMetaObject::invokeMethod(manager, [&] { return manager->openDevice("ZCAN_USBCANFD_200U", 0); },
                                      Qt::BlockingQueuedConnection, &opened));
    QVERIFY(opened);
    bool started = false;
    QVERIFY(QMetaObject::invokeMethod(manager, [&] { return manager->startChannel({"0", "1Mbps", "5Mbps"}); },
                                      Qt::BlockingQueuedConnection, &started));
    QVERIFY(started);

    QByteArray position = words({1500});
    // Owner and manager live in different threads, so each emission is queued; the payload is
    // copied into the queued call.
    emit owner.send_canfd_data_signal(CanFdFrame{0x01, 0, 0});
    emit owner.send_canfd_data_signal(CanFdFrame{0x13, 12, 1}, position, 2);
    // Overwriting the local payload after emission must not change what was sent, as the check on
    // the hand below shows.
    position.fill(0); // the payload travelled by value
    // A position read of all joints with len 0; its answer gives the list checked below.
    emit owner.send_canfd_data_signal(CanFdFrame{0x13, 0, 0}, QByteArray(), 0);
    QVERIFY(log.waitFor("positionControlAll"));
    QVERIFY(log.waitFor("manufacturerInformation"));
    QCOMPARE(log.last("manufacturerInformation").strings.at(3), QString("9.8.7"));
    // Entry 11 is joint 12, written with 1500 before the read.
    QCOMPARE(log.last("positionControlAll").list.at(11), 1500);
    const auto request = adapter.hand().lastRequest(0x13);
    QVERIFY(request);
    // The hand received the write as 0xDC 0x05, which is 1500 little-endian.
    QCOMPARE(adapter.hand().requests(0x13).first().data, QByteArray("\xDC\x05", 2));

    emit owner.close_canfd_signal();
    // The close runs queued in the manager's thread, so the test polls until the adapter shows it.
    QTRY_VERIFY_WITH_TIMEOUT(!adapter.isOpen(), kWait);
    managerThread.quit();
    QVERIFY(managerThread.wait());
    // Deleted only after its thread has finished, so no queued call can still run on it.
    delete manager;
}

void TestCanFdManager::destroyingAnIdleManagerEnds()
{
    // The receive thread sleeps until a transmission; destruction wakes it.
    QTest::ignoreMessage(QtDebugMsg, "关闭");
    { CanFdControlManager manager; }
    QTest::ignoreMessage(QtDebugMsg, "关闭");
    { K10_CanFdControlManager manager; }
    // Destroyed right after it was opened and started, also idle.
    SimCanAdapter adapter;
    {
        CanFdControlManager manager;
        QVERIFY(manager.openDevice("ZCAN_USBCANFD_200U", 0));
        QVERIFY(manager.startChannel({}));
    }
    QVERIFY(!adapter.isOpen());
    // Exactly one close, made by the destructor.
    QCOMPARE(adapter.closeCount(), 1);
}

void TestCanFdManager::upgradeRequestResetsFlags_data()
{
    QTest::addColumn<bool>("k10");
    QTest::addColumn<int>("flagF1"); // after an upgrade request
    // The data row gives the flag for 0xF1 after an upgrade data packet; both managers reset 0xF2
    // when the packet is sent.
    QTest::newRow("CanFdControlManager resets 0xF1 and 0xF2") << false << -1;
    QTest::newRow("K10 resets 0xF2 only") << true << 1;
}

void TestCanFdManager::upgradeRequestResetsFlags()
{
    QFETCH(bool, k10);
    QFETCH(int, flagF1);
    std::unique_ptr<CanFdManagerBase> manager;
    if (k10)
        manager = std::make_unique<K10_CanFdControlManager>();
    else
        manager = std::make_unique<CanFdControlManager>();
    // Both flags start at 1 so the resets are visible.
    manager->replyFlags[0xF1] = 1;
    manager->replyFlags[0xF2] = 1;
    // Neither has an adapter here: K10 writes its own line, the other its dump.
    if (k10)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("发送数据失败 | 错误码: %1").arg(EBADF)));
    else
        QTest::ignoreMessage(QtDebugMsg, "Hex dump: 01");
    manager->send_canfd_data_clicket(CanFdFrame{0xF0, 0, 1}, QByteArray(64, 1));
    QCOMPARE(manager->replyFlags[0xF1].load(), flagF1);
    QCOMPARE(manager->replyFlags[0xF2].load(), -1);
    QTest::ignoreMessage(QtDebugMsg, "关闭");
    // Destroyed here, inside the case, so the expected line at the destruction is matched.
    manager.reset();
}

void TestCanFdManager::k10SendsPlainIdentifiersAndDiscardsFrames()
{
    SimCanAdapter adapter;
    // Records the debug output so the line written when a frame is read can be awaited.
    MessageLog messages;
    OpenableK10 manager;
    QVERIFY(manager.openDevice("ZCAN_USBCANFD_200U", 0));
    QVERIFY(manager.startChannel({}));
    manager.send_canfd_data_clicket(CanFdFrame{0x03, 0, 0});
    QVERIFY(adapter.waitForTransmitted(1, kWait));
    // Without the extended-frame bit; the hand takes it for no request of its own.
    QCOMPARE(adapter.transmitted().first().id, 0x00030101u);
    QVERIFY(adapter.hand().waitForRequest(0x03, kWait));
    QVERIFY(!adapter.hand().lastRequest(0x03)->answered);
    // The send reset the flag to -1 and no answer came to set it.
    QCOMPARE(manager.replyFlags[3].load(), -1);
    // What arrives is read and dropped.
    zcan::ReceiveRecord report;
    // A temperature report for all joints, 24 bytes, queued for the manager to read.
    report.frame.id = zcan::kExtendedFrameFlag | 0x00210201u;
    report.frame.len = 24;
    adapter.queueRecord(report);
    // The K10 manager writes this line for a frame it reads, so waiting for it shows the report
    // was read.
    QVERIFY(messages.waitFor("数据请求应答"));
    QVERIFY(adapter.waitUntilRead(kWait));
    // The report was read but not decoded, so its flag keeps the starting 0.
    QCOMPARE(manager.replyFlags[0x21].load(), 0);
}

QTEST_GUILESS_MAIN(TestCanFdManager)
#include "tst_canfdmanager.moc"
