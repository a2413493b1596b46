// The CAN-FD firmware upgrade page: whole upgrades against the simulated
// twelve-joint hand through the CAN-FD manager (every frame checked), each
// failing, silent or refused step, the request's retries, answers that
// belong to another step, a stop midway and a page closed during an upgrade;
// the form, the start refusals, the version line and the log.

#include "canfd_user/k12_canfdota.h"
#include "links/crc16.h"
#include "links/timescale.h"
#include "tests/canfd_user/canfdtesthost.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/primedfifo.h"
#include "tools/simcan/simcanadapter.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Bounds for a slow machine; a passing run never waits for them.
constexpr int kWait = 120000;
// The answer waits of a run, five times the product's: the hand's answers
// end them at once, and a loaded machine has seconds to deliver each.
constexpr double kAnswerScale = 5;
// Waits that no answer will end: the silent steps and the reconnection.
constexpr double kQuickScale = 0.001;

constexpr int kBlock = 2048;
constexpr int kPacket = 64;

QByteArray le16(int v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    return out;
}

QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray imageOf(int size)
{
    QByteArray image(size, 0);
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 13 + 7) % 251);
    return image;
}

// One frame as it left on the bus: identifier word and data.
struct Frame
{
    quint32 id;
    QByteArray data;
    bool operator==(const Frame &o) const { return id == o.id && data == o.data; }
};

char *toString(const Frame &f)
{
    return QTest::toString(QStringLiteral("%1: %2").arg(f.id, 8, 16, QLatin1Char('0')).arg(QString::fromLatin1(f.data.toHex())));
}

// The identifier of a firmware frame: extended, (write << 4 | sub) << 24,
// the command, then the address bytes 02 08.
quint32 otaId(quint8 cmd, quint8 sub)
{
    return zcan::kExtendedFrameFlag | quint32(0x10 | sub) << 24 | quint32(cmd) << 16 | 0x0208;
}

// Every firmware frame of a whole upgrade of `image`, in order.
QList<Frame> upgradeFrames(const QByteArray &image)
{
    const int blocks = (int(image.size()) + kBlock - 1) / kBlock;
    QList<Frame> out;
    out.append({otaId(0xF1, 1), le32(quint32(image.size())) + le16(blocks)});
    for (int b = 0; b < blocks; ++b) {
        const QByteArray block = image.mid(b * kBlock, kBlock).leftJustified(kBlock, char(0xFF));
        const quint16 crc = crc16(reinterpret_cast<const uint8_t *>(block.constData()), kBlock);
        out.append({otaId(0xF1, 2), le16(b) + le16(crc)});
        for (int p = 0; p < kBlock / kPacket; ++p)
            out.append({otaId(0xF0, 0), block.mid(p * kPacket, kPacket)});
    }
    out.append({otaId(0xF1, 3), QByteArray(4, 0)});
    out.append({otaId(0xF1, 4), QByteArray::fromHex("04000000")});
    return out;
}

// The adapter with its hand, the host over the manager, the page it serves.
struct Rig
{
    SimCanAdapter adapter;
    CanFdTestHost host;
    FakePrompts prompts;
    QTemporaryDir dir;
    K12_CanFdOta page;
    QSignalSpy ended{&page, &K12_CanFdOta::upgradeEnded};
    // Sub-commands as the page hands them to the host, and its packets.
    QList<int> commands;
    int packets = 0;
    // Called as the page hands a command to the host, before it is sent.
    std::function<void(int sub)> onCommand;

    Rig()
    {
        // Before the host's own connections, so that the hook runs before
        // the host sends the command.
        QObject::connect(&page, &K12_CanFdOta::sendOtaRequet, &page, [this](int sub, const QByteArray &, int) {
            commands.append(sub);
            if (onCommand)
                onCommand(sub);
        });
        QObject::connect(&page, &K12_CanFdOta::sendOtaPacket, &page, [this](const QByteArray &) { ++packets; });
        host.serve(&page);
        adapter.hand().setModel("TAVRO-K12");
        adapter.hand().setSerialNumber("SN2025013100042");
        adapter.hand().setHardwareVersion(1, 2, 0);
        adapter.hand().setSoftwareVersion(3, 4, 5);
    }

    SimCanHand &hand() { return adapter.hand(); }

    bool connect()
    {
        if (!host.connectAdapter())
            return false;
        // The identity's answer may come before the hand has taken the
        // connect's second request: wait for both before counting afresh.
        if (!QTest::qWaitFor([&] {
                return !page.softwareVersion.isEmpty() && hand().requestCount(1) == 1 && hand().requestCount(2) == 1;
            }, kWait))
            return false;
        adapter.clearTransmitted();
        hand().clearRequests();
        return true;
    }

    QString write(const QByteArray &image, const QString &name = QStringLiteral("image.bin"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(image);
        return path;
    }

    void start(const QString &path)
    {
        prompts.fileNames.enqueue(path);
        QTest::mouseClick(page.startButton(), Qt::LeftButton);
    }

    // Speeds up the waits that no answer ends once `sub` goes out: the
    // switch comes before the command leaves, so before any answer to it.
    void quickFrom(int sub)
    {
        onCommand = [sub](int s) {
            if (s == sub)
                tavro::TimeScale::setFactor(kQuickScale);
        };
    }

    bool waitForEnd(int count = 1) { return QTest::qWaitFor([&] { return ended.count() >= count; }, kWait); }

    // The log without its time stamps.
    QStringList logTexts() const
    {
        QStringList out;
        const QStringList lines = page.log()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d "));
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = stamp.match(line);
            out << (m.hasMatch() ? line.mid(m.capturedLength()) : QStringLiteral("(no stamp) ") + line);
        }
        return out;
    }

    // The firmware frames that left on the bus.
    QList<Frame> firmwareFrames() const
    {
        QList<Frame> out;
        for (const zcan::FdFrame &f : adapter.transmitted()) {
            const quint8 cmd = quint8(f.id >> 16);
            if (cmd == 0xF0 || cmd == 0xF1)
                out.append({f.id, QByteArray(reinterpret_cast<const char *>(f.data), f.len)});
        }
        return out;
    }
};

} // namespace

class TestK12CanFdOta : public QObject
{
    Q_OBJECT
private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void formLogAndVersionLine();
    void startRefusals_data();
    void startRefusals();
    void wholeUpgrade_data();
    void wholeUpgrade();
    void requestRetriedUntilAccepted();
    void failingSteps_data();
    void failingSteps();
    void answersCountOnlyForTheirStep();
    void stopMidwayAndNextRun();
    void pageClosedDuringUpgrade();
    void logSaved();
};

void TestK12CanFdOta::formLogAndVersionLine()
{
    K12_CanFdOta page;
    QCOMPARE(page.objectName(), QStringLiteral("K12_CanFdOta"));
    QCOMPARE(page.size(), QSize(693, 508));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(page.otaResult.load(), -1);
    QVERIFY(!page.deviceOnline);

    auto *outer = qobject_cast<QHBoxLayout *>(page.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QStringLiteral("horizontalLayout"));
    auto *widget = page.findChild<QWidget *>(QStringLiteral("widget"));
    QVERIFY(widget);
    auto *column = qobject_cast<QVBoxLayout *>(widget->layout());
    QVERIFY(column);
    QCOMPARE(column->objectName(), QStringLiteral("verticalLayout_2"));
    QCOMPARE(column->itemAt(0)->widget(), page.log());
    QCOMPARE(page.log()->objectName(), QStringLiteral("textEdit"));
    QCOMPARE(column->stretch(0), 8);
    QCOMPARE(column->itemAt(1)->widget()->objectName(), QStringLiteral("widget_3"));
    QCOMPARE(column->stretch(1), 1);
    QCOMPARE(page.log()->document()->maximumBlockCount(), 10000);

    const struct
    {
        const char *name;
        const char *text;
        int x;
    } buttons[] = {{"pb_query_version", "查询版本号", 13}, {"pb_start_update", "开始升级", 120}, {"pb_update_log", "保存日志", 230}};
    for (const auto &b : buttons) {
        auto *pb = page.findChild<QPushButton *>(QString::fromLatin1(b.name));
        QVERIFY(pb);
        QCOMPARE(pb->parentWidget()->objectName(), QStringLiteral("widget_3"));
        QCOMPARE(pb->text(), QString::fromUtf8(b.text));
        QCOMPARE(pb->geometry(), QRect(b.x, 10, 100, 40));
        QCOMPARE(pb->minimumSize(), QSize(100, 40));
        QCOMPARE(pb->maximumSize(), QSize(100, 40));
    }
    QCOMPARE(page.startButton()->objectName(), QStringLiteral("pb_start_update"));

    // "查询版本号" before any connect: the captions with nothing after them,
    // straight after the time; nothing is sent.
    QSignalSpy sent(&page, &K12_CanFdOta::sendOtaRequet);
    page.findChild<QPushButton *>("pb_query_version")->click();
    const QRegularExpression empty(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d软件版本：, 硬件版本：, 序列号：$"));
    QVERIFY2(empty.match(page.log()->toPlainText()).hasMatch(), qPrintable(page.log()->toPlainText()));
    QCOMPARE(sent.count(), 0);

    // Texts of the hand are shown as they are, never as markup.
    page.softwareVersion = QStringLiteral("<b>1.0</b>");
    page.hardwareVersion = QStringLiteral("2.0");
    page.serialNumber = QStringLiteral("<img src=x>");
    page.findChild<QPushButton *>("pb_query_version")->click();
    QVERIFY(page.log()->toPlainText().endsWith(QStringLiteral("软件版本：<b>1.0</b>, 硬件版本：2.0, 序列号：<img src=x>")));

    // The log slot and the button-state slot.
    page.showOtaUpdateLogClicket(QStringLiteral("x"));
    QVERIFY(page.log()->toPlainText().endsWith(QStringLiteral(" x")));
    page.selete_pb_status_clicked(1);
    QVERIFY(!page.startButton()->isEnabled());
    page.selete_pb_status_clicked(2);
    QVERIFY(!page.startButton()->isEnabled());
    page.selete_pb_status_clicked(0);
    QVERIFY(page.startButton()->isEnabled());
}

void TestK12CanFdOta::startRefusals_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("file"); // "", "missing", "empty", "huge", "fifo", "device"
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("line");

    QTest::newRow("offline: no dialog") << false << "image" << 0 << "设备未连接";
    QTest::newRow("dialog cancelled") << true << "" << 1 << "未选择升级文件";
    QTest::newRow("file that does not open") << true << "missing" << 1 << "打开文件失败";
    // Refused before an open that would block or a read without end.
    QTest::newRow("a FIFO") << true << "fifo" << 1 << "打开文件失败: 不是普通文件";
    QTest::newRow("a link to a device") << true << "device" << 1 << "打开文件失败: 不是普通文件（链接到 /dev/zero）";
    QTest::newRow("empty image") << true << "empty" << 1 << "文件为空";
    QTest::newRow("65536 blocks: more than the index counts") << true << "huge" << 1 << "文件过大";
}

void TestK12CanFdOta::startRefusals()
{
    QFETCH(bool, online);
    QFETCH(QString, file);
    QFETCH(int, dialogs);
    QFETCH(QString, line);

    Rig rig;
    if (online)
        QVERIFY(rig.connect());
    QString path;
    std::unique_ptr<PrimedFifo> fifo;
    if (file == "image") {
        path = rig.write(imageOf(10));
    } else if (file == "missing") {
        path = rig.dir.filePath("missing.bin");
    } else if (file == "empty") {
        path = rig.write(QByteArray());
    } else if (file == "fifo") {
        path = rig.dir.filePath("pipe.bin");
        fifo = std::make_unique<PrimedFifo>(path, QByteArray("image"));
        QVERIFY(fifo->isValid());
    } else if (file == "device") {
        path = rig.dir.filePath("zero.bin");
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (file == "huge") {
        path = rig.dir.filePath("huge.bin");
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(65535) * kBlock + 1)); // sparse: nothing to read
    }
    rig.start(path);

    QCOMPARE(rig.prompts.count("getOpenFileName"), dialogs);
    if (dialogs) {
        QCOMPARE(rig.prompts.calls.at(0).title, QStringLiteral("获取升级文件"));
        QCOMPARE(rig.prompts.calls.at(0).text, QStringLiteral("bin File(*.bin)"));
    }
    QCOMPARE(rig.logTexts(), QStringList{line});
    QVERIFY(rig.page.startButton()->isEnabled());
    QVERIFY(!rig.page.isUpgrading());
    QCOMPARE(rig.commands.size(), 0);
    QCOMPARE(rig.ended.count(), 0);
    if (fifo)
        QCOMPARE(fifo->remaining(), QByteArray("image")); // nothing read
}

void TestK12CanFdOta::wholeUpgrade_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<bool>("plainIds"); // the hand answers with sub-command bits 0
    QTest::newRow("1 byte") << 1 << 1 << false;
    QTest::newRow("2048 bytes: one block") << 2048 << 1 << false;
    QTest::newRow("2049 bytes: two blocks") << 2049 << 2 << false;
    QTest::newRow("4097 bytes: three blocks") << 4097 << 3 << false;
    QTest::newRow("1 byte, answers without sub-command bits") << 1 << 1 << true;
    QTest::newRow("4097 bytes, answers without sub-command bits") << 4097 << 3 << true;
}

void TestK12CanFdOta::wholeUpgrade()
{
    QFETCH(int, size);
    QFETCH(int, blocks);
    QFETCH(bool, plainIds);

    tavro::ScopedTimeScale scale(kAnswerScale);
    Rig rig;
    QVERIFY(rig.connect());
    rig.hand().setOtaPlainAnswerIds(plainIds);
    rig.quickFrom(4);
    const QByteArray image = imageOf(size);
    const QString path = rig.write(image);
    // The block header's check value, as the debug output gives it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^crc: \\d+$")));
    rig.start(path);
    QVERIFY(rig.page.isUpgrading());
    QVERIFY(!rig.page.startButton()->isEnabled());
    QCOMPARE(rig.page.blockCount, quint16(blocks));
    QCOMPARE(rig.page.firmwareData, image);
    QCOMPARE(rig.page.firmwareFile.fileName(), path);

    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.ended.count(), 1);
    QCOMPARE(rig.ended.at(0).at(0).toBool(), true);
    QVERIFY(rig.page.startButton()->isEnabled());
    QVERIFY(!rig.page.isUpgrading());

    // Every frame of the upgrade, in order, as the hand received them.
    QCOMPARE(rig.firmwareFrames(), upgradeFrames(image));
    for (const zcan::FdFrame &f : rig.adapter.transmitted())
        QCOMPARE(f.flags & zcan::kBitRateSwitch, int(zcan::kBitRateSwitch));
    if (size == 1) {
        // The request of one byte in one block; the byte, then 2047 of filling.
        QCOMPARE(rig.firmwareFrames().at(0).data, QByteArray::fromHex("010000000100"));
        QCOMPARE(rig.firmwareFrames().at(2).data, image + QByteArray(63, char(0xFF)));
    }

    QStringList expected{"正在尝试发送升级请求...:", "开始升级"};
    for (int b = 0; b < blocks; ++b)
        expected << QStringLiteral("第%1/%2包发送成功").arg(b).arg(blocks);
    expected << "数据包传输完成"
             << "OTA 完成正常"
             << "重启正常";
    QCOMPARE(rig.logTexts(), expected);

    QCOMPARE(rig.hand().otaImage(), image);
    QVERIFY(rig.hand().otaFinished());
    QCOMPARE(rig.hand().otaReboots(), 1);

    // The window went offline with the adapter closed, then connected in
    // full again and asked for the hand's identity.
    QCOMPARE(rig.host.resets, (QList<QPair<int, int>>{{1, 1}, {0, 2}}));
    QCOMPARE(rig.adapter.closeCount(), 1);
    QCOMPARE(rig.adapter.openCount(), 2);
    QVERIFY(rig.page.deviceOnline);
    QVERIFY(QTest::qWaitFor([&] { return rig.hand().requestCount(1) == 1 && rig.hand().requestCount(2) == 1; }, kWait));
}

void TestK12CanFdOta::requestRetriedUntilAccepted()
{
    // Eleven resends 30 ms apart give the hand's acceptance 0.33 s to come;
    // twenty times that for a loaded machine.
    tavro::ScopedTimeScale scale(20);
    Rig rig;
    QVERIFY(rig.connect());
    rig.quickFrom(4);
    // The first request is refused ("固件长度不合格"); its resend is accepted.
    rig.hand().setBehaviour(0xF1, SimCanHand::Behaviour::withData(le32(3)).once());
    const QByteArray image = imageOf(100);
    rig.start(rig.write(image));

    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.ended.at(0).at(0).toBool(), true);
    // At least one resend; an acceptance that comes late is taken from any.
    const int requests = int(rig.commands.count(1));
    QVERIFY(requests >= 2);
    QCOMPARE(rig.commands, (QList<int>(requests, 1) + QList<int>{2, 3, 4}));
    QCOMPARE(rig.logTexts().mid(0, 3), (QStringList{"正在尝试发送升级请求...:", "开始升级", "第0/1包发送成功"}));
    QCOMPARE(rig.hand().otaImage(), image);
}

namespace {

enum class Script {
    RequestRefused,
    RequestSilent,
    BlockRejected,
    BlockOtherCode,
    BlockSilent,
    SecondBlockRejected,
    FinishRefused,
    FinishIncomplete,
    FinishSilent,
    RebootSilent,
    RebootRefused,
};

} // namespace

Q_DECLARE_METATYPE(Script)

void TestK12CanFdOta::failingSteps_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("log");      // after "正在尝试发送升级请求...:"
    QTest::addColumn<QList<int>>("commands"); // sub-commands handed out
    QTest::addColumn<bool>("succeeded");

    const QList<int> twelveRequests(12, 1);
    QTest::newRow("request refused: eleven resends, then given up")
        << Script::RequestRefused << QStringList{"固件长度不合格"} << twelveRequests << false;
    QTest::newRow("request never answered: given up, the page usable again")
        << Script::RequestSilent << QStringList{"开始升级 没有回应"} << twelveRequests << false;
    QTest::newRow("block check failed: no finish") << Script::BlockRejected << QStringList{"开始升级", "校验失败，停止升级"}
                                                   << QList<int>{1, 2} << false;
    QTest::newRow("block refused with another code")
        << Script::BlockOtherCode << QStringList{"开始升级", "拒绝OTA数据包错误码定义"} << QList<int>{1, 2} << false;
    QTest::newRow("block not judged") << Script::BlockSilent << QStringList{"开始升级", "第0包校验没有回应"}
                                      << QList<int>{1, 2} << false;
    QTest::newRow("second block check failed")
        << Script::SecondBlockRejected << QStringList{"开始升级", "第0/2包发送成功", "校验失败，停止升级"}
        << QList<int>{1, 2, 2} << false;
    QTest::newRow("finish refused: no reboot")
        << Script::FinishRefused
        << QStringList{"开始升级", "第0/2包发送成功", "第1/2包发送成功", "数据包传输完成", "升级标志位设置失败"}
        << QList<int>{1, 2, 2, 3} << false;
    QTest::newRow("finish: image incomplete")
        << Script::FinishIncomplete
        << QStringList{"开始升级", "第0/2包发送成功", "第1/2包发送成功", "数据包传输完成", "固件不完整"}
        << QList<int>{1, 2, 2, 3} << false;
    QTest::newRow("finish never answered")
        << Script::FinishSilent
        << QStringList{"开始升级", "第0/2包发送成功", "第1/2包发送成功", "数据包传输完成", "升级完成 没有回应"}
        << QList<int>{1, 2, 2, 3} << false;
    QTest::newRow("reboot without an answer: rebooted normally")
        << Script::RebootSilent
        << QStringList{"开始升级", "第0/2包发送成功", "第1/2包发送成功", "数据包传输完成", "OTA 完成正常", "重启正常"}
        << QList<int>{1, 2, 2, 3, 4} << true;
    QTest::newRow("reboot refused: the image is in, the link reconnected")
        << Script::RebootRefused
        << QStringList{"开始升级", "第0/2包发送成功", "第1/2包发送成功", "数据包传输完成", "OTA 完成正常",
                       "拒绝OTA重启错误码定义"}
        << QList<int>{1, 2, 2, 3, 4} << true;
}

void TestK12CanFdOta::failingSteps()
{
    QFETCH(Script, script);
    QFETCH(QStringList, log);
    QFETCH(QList<int>, commands);
    QFETCH(bool, succeeded);

    tavro::ScopedTimeScale scale(kAnswerScale);
    Rig rig;
    QVERIFY(rig.connect());
    SimCanHand &hand = rig.hand();
    const auto silenceFrom = [&](int sub, quint8 answerKey) {
        rig.onCommand = [&hand, sub, answerKey](int s) {
            if (s == sub) {
                hand.setBehaviour(answerKey, SimCanHand::Behaviour::silence());
                tavro::TimeScale::setFactor(kQuickScale);
            }
        };
    };
    switch (script) {
    case Script::RequestRefused:
        // Each refusal ends its wait; the last one seen is logged.
        hand.setOtaResult(SimCanHand::OtaStep::Request, 3);
        break;
    case Script::RequestSilent:
        hand.setBehaviour(0xF1, SimCanHand::Behaviour::silence());
        tavro::TimeScale::setFactor(kQuickScale);
        break;
    case Script::BlockRejected:
        hand.setOtaBlockResult(1);
        break;
    case Script::BlockOtherCode:
        hand.setOtaBlockResult(5);
        break;
    case Script::BlockSilent:
        silenceFrom(2, 0xF0);
        break;
    case Script::SecondBlockRejected:
        rig.onCommand = [&rig, &hand](int sub) {
            if (sub == 2 && rig.commands.count(2) == 2)
                hand.setOtaBlockResult(1);
        };
        break;
    case Script::FinishRefused:
        hand.setOtaResult(SimCanHand::OtaStep::Finish, 4);
        break;
    case Script::FinishIncomplete:
        hand.setOtaResult(SimCanHand::OtaStep::Finish, 2);
        break;
    case Script::FinishSilent:
        silenceFrom(3, 0xF1);
        break;
    case Script::RebootSilent:
        silenceFrom(4, 0xF1);
        break;
    case Script::RebootRefused:
        // The switch comes with the refusal, before the page takes it.
        hand.setOtaResult(SimCanHand::OtaStep::Reboot, 7);
        rig.host.beforeAnswer = [](int command, int sub, int) {
            if (command == 0xF1 && sub == 4)
                tavro::TimeScale::setFactor(kQuickScale);
        };
        break;
    }
    const int size = script == Script::RequestRefused || script == Script::RequestSilent ? 100 : 4000;
    rig.start(rig.write(imageOf(size)));

    QVERIFY(rig.waitForEnd());
    QCOMPARE(rig.ended.count(), 1);
    QCOMPARE(rig.logTexts(), QStringList{"正在尝试发送升级请求...:"} + log);
    QCOMPARE(rig.ended.at(0).at(0).toBool(), succeeded);
    QCOMPARE(rig.commands, commands);
    QVERIFY(rig.page.startButton()->isEnabled());
    QVERIFY(!rig.page.isUpgrading());

    // Everything handed out reached the hand, and nothing after the end.
    QCOMPARE(rig.packets, int(commands.count(2)) * (kBlock / kPacket));
    QVERIFY(QTest::qWaitFor(
        [&] { return hand.requestCount(0xF1) == commands.size() && hand.requestCount(0xF0) == rig.packets; }, kWait));
    const QList<QPair<int, int>> resets = succeeded ? QList<QPair<int, int>>{{1, 1}, {0, 2}} : QList<QPair<int, int>>{};
    QCOMPARE(rig.host.resets, resets);
}

void TestK12CanFdOta::answersCountOnlyForTheirStep()
{
    // The page alone: the test is the host and answers as each step goes
    // out, together with answers that belong elsewhere.
    tavro::ScopedTimeScale scale(kAnswerScale);
    FakePrompts prompts;
    QTemporaryDir dir;
    K12_CanFdOta page;
    page.deviceOnline = true;
    QSignalSpy ended(&page, &K12_CanFdOta::upgradeEnded);

    QCOMPARE(page.setOtaAnswer(0xF1, 1, 0), false); // no upgrade runs

    QList<bool> taken;
    int packets = 0;
    QObject::connect(&page, &K12_CanFdOta::sendOtaRequet, &page, [&](int sub, const QByteArray &, int) {
        switch (sub) {
        case 1:
            taken << page.setOtaAnswer(0xF2, 0, 0)  // no block is out
                  << page.setOtaAnswer(0xF1, 3, 0)  // another step
                  << page.setOtaAnswer(0xF1, 1, 0); // the request's
            break;
        case 2:
            taken << page.setOtaAnswer(0xF1, 1, 0)  // a late answer to the request
                  << page.setOtaAnswer(0xF2, 0, 0); // before the block's packets
            break;
        case 3:
            taken << page.setOtaAnswer(0xF2, 0, 1)  // a late block verdict
                  << page.setOtaAnswer(0xF1, 3, 0);
            break;
        case 4:
            tavro::TimeScale::setFactor(kQuickScale);
            taken << page.setOtaAnswer(0xF1, 3, 2)  // a late answer to the finish
                  << page.setOtaAnswer(0xF1, 4, 0);
            break;
        }
    });
    QObject::connect(&page, &K12_CanFdOta::sendOtaPacket, &page, [&](const QByteArray &bytes) {
        QCOMPARE(bytes.size(), kPacket);
        if (++packets == 31)
            taken << page.setOtaAnswer(0xF2, 0, 0); // one packet still to go
        if (packets == 32)
            taken << page.setOtaAnswer(0xF2, 0, 0);
    });

    const QString path = dir.filePath("one.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    prompts.fileNames.enqueue(path);
    page.on_pb_start_update_clicked();

    QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, kWait));
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(taken, (QList<bool>{false, false, true, false, false, false, true, false, true, false, true}));
    QCOMPARE(page.otaResult.load(), 0);
    QCOMPARE(page.setOtaAnswer(0xF1, 4, 0), false); // after the end
}

void TestK12CanFdOta::stopMidwayAndNextRun()
{
    Rig rig;
    QVERIFY(rig.connect());
    {
        // Waits of hours: only the stop ends this run.
        tavro::ScopedTimeScale scale(1e6);
        rig.start(rig.write(imageOf(5000)));
        QVERIFY(QTest::qWaitFor([&] { return rig.packets >= 1; }, kWait));
        QVERIFY(rig.page.isUpgrading());
        rig.page.stopUpgrade();
    }
    QVERIFY(!rig.page.isUpgrading());
    QVERIFY(rig.page.startButton()->isEnabled());
    QCOMPARE(rig.ended.count(), 1);
    QCOMPARE(rig.ended.at(0).at(0).toBool(), false);
    QCOMPARE(rig.logTexts().last(), QStringLiteral("升级已停止"));
    const int packets = rig.packets;
    QCoreApplication::processEvents();
    QCOMPARE(rig.packets, packets); // nothing of the stopped run comes after
    rig.page.stopUpgrade();         // no run: nothing
    QCOMPARE(rig.ended.count(), 1);

    // The next run is whole, and a stop of the finished one doesn't end it.
    tavro::ScopedTimeScale scale(kAnswerScale);
    rig.quickFrom(4);
    rig.commands.clear();
    const QByteArray image = imageOf(2100);
    rig.start(rig.write(image, "second.bin"));
    QVERIFY(rig.waitForEnd(2));
    QCOMPARE(rig.ended.at(1).at(0).toBool(), true);
    QCOMPARE(rig.logTexts().last(), QStringLiteral("重启正常"));
    QCOMPARE(rig.hand().otaImage(), image);
    rig.page.stopUpgrade();
    QCOMPARE(rig.ended.count(), 2);
    QCOMPARE(rig.logTexts().last(), QStringLiteral("重启正常"));
}

void TestK12CanFdOta::pageClosedDuringUpgrade()
{
    SimCanAdapter adapter;
    CanFdTestHost host;
    FakePrompts prompts;
    QTemporaryDir dir;
    tavro::ScopedTimeScale scale(1e6);
    auto *page = new K12_CanFdOta;
    host.serve(page);
    QVERIFY(host.connectAdapter());
    QVERIFY(QTest::qWaitFor([&] { return !page->softwareVersion.isEmpty(); }, kWait));

    int ended = 0;
    int packets = 0;
    QObject::connect(page, &K12_CanFdOta::upgradeEnded, this, [&] { ++ended; });
    QObject::connect(page, &K12_CanFdOta::sendOtaPacket, this, [&] { ++packets; });
    const QString path = dir.filePath("image.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(imageOf(3000));
    file.close();
    prompts.fileNames.enqueue(path);
    page->on_pb_start_update_clicked();
    QVERIFY(QTest::qWaitFor([&] { return packets >= 1; }, kWait));

    delete page; // stops and joins the worker, which waits for hours
    QCoreApplication::processEvents();
    QCOMPARE(ended, 0);
    QCOMPARE(packets, 1);
    QVERIFY(host.resets.isEmpty());
}

void TestK12CanFdOta::logSaved()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    K12_CanFdOta page;
    page.showOtaUpdateLogClicket(QStringLiteral("开始升级"));
    page.showOtaUpdateLogClicket(QStringLiteral("<b>重启正常</b>"));
    const QString path = dir.filePath("log.txt");
    prompts.fileNames.enqueue(path);
    page.findChild<QPushButton *>("pb_update_log")->click();

    QCOMPARE(prompts.callsOf("getSaveFileName").at(0).title, QStringLiteral("保存文件"));
    QCOMPARE(prompts.callsOf("getSaveFileName").at(0).text, QStringLiteral("文本文件 (*.txt)"));
    QCOMPARE(prompts.messages(), QStringList{"文件保存成功！"});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), page.log()->toPlainText());
    QVERIFY(page.log()->toPlainText().endsWith(QStringLiteral(" <b>重启正常</b>")));

    // A folder in place of the file: never reported as saved.
    prompts.clear();
    prompts.fileNames.enqueue(dir.path());
    page.findChild<QPushButton *>("pb_update_log")->click();
    QCOMPARE(prompts.messages(), QStringList{"无法保存文件！"});
}

QTEST_MAIN(TestK12CanFdOta)
#include "tst_k12canfdota.moc"
