// The serial firmware upgrade page end to end: the page's commands go out
// through a test host's controller on a real pty to the simulated hand, the
// hand's answers come back through the host, the image is picked through
// scripted prompts, and the procedure's durations run on a shrunk time scale.

#include "tests/ota/otatesthost.h"

#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/flippingpath.h"
#include "tests/support/primedfifo.h"
#include "tools/simhand/simhand.h"

#include "engineering/otapagekit.h"
#include "links/crc16.h"
#include "links/timescale.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A time scale under which the hand's answers arrive well inside every
// window of the procedure, even on a loaded machine (the request is asked
// after 500 ms, a packet given 1.2 s).
constexpr double kAnsweredScale = 0.5;
// For runs whose outcome does not depend on when the hand answers.
constexpr double kFastScale = 0.01;
// For runs that must still be waiting when the test acts.
constexpr double kFrozenScale = 10000;
constexpr int kEndTimeoutMs = 120000;

QByteArray le16(quint16 v)
{
    QByteArray out;
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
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
        image[i] = char((i * 7 + 3) & 0xFF);
    return image;
}

// The packet as the hand must receive it: filled with 0xFF to 2048 bytes.
QByteArray paddedPacket(const QByteArray &image, int index)
{
    QByteArray packet = image.mid(qsizetype(index) * 2048, 2048);
    return packet + QByteArray(2048 - packet.size(), char(0xFF));
}

// The texts of the log lines, each checked for its time stamp and blank.
QStringList logTexts(UsbOtaUpdate *page)
{
    static const QRegularExpression line(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2} (.*)$"));
    QStringList out;
    const QString text = page->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
    if (text.isEmpty())
        return out;
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        out << (m.hasMatch() ? m.captured(1) : QStringLiteral("(no time stamp) ") + l);
    }
    return out;
}

// The sub-command of every upgrade command the hand received, in order.
QByteArray subCommands(const SimHand &hand)
{
    QByteArray out;
    for (const SimHand::Request &r : hand.requests(241))
        out.append(r.data.isEmpty() ? char(0xEE) : r.data[0]);
    return out;
}

QString resetsText(const QList<QPair<int, int>> &resets)
{
    QStringList parts;
    for (const auto &r : resets)
        parts << QStringLiteral("%1,%2").arg(r.first).arg(r.second);
    return parts.join(QLatin1Char(' '));
}

QPushButton *startButton(UsbOtaUpdate *page)
{
    return page->findChild<QPushButton *>(QStringLiteral("pb_start_update"));
}

// A hand, a connected host with its page, prompts and a folder for images.
struct Bench
{
    SimHand hand;
    FakePrompts prompts;
    QTemporaryDir dir;
    std::unique_ptr<OtaTestHost> host;
    std::unique_ptr<QSignalSpy> ended;

    Bench()
    {
        host = std::make_unique<OtaTestHost>(hand.portName());
        ended = std::make_unique<QSignalSpy>(host->page, &UsbOtaUpdate::upgradeEnded);
    }
    UsbOtaUpdate *page() const { return host->page; }

    QString writeImage(const QByteArray &bytes, const QString &name = QStringLiteral("image.bin"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    // Picks the file and presses "开始升级".
    void start(const QString &path)
    {
        prompts.fileNames.enqueue(path);
        startButton(page())->click();
    }
    // Waits for the end of the upgrade (bounded only against a hang).
    bool waitForEnd(int count = 1)
    {
        QDeadlineTimer deadline(kEndTimeoutMs);
        while (ended->count() < count && !deadline.hasExpired())
            ended->wait(int(std::max<qint64>(1, deadline.remainingTime())));
        return ended->count() == count;
    }
    // Waits (serving the event loop) until the hand has received `count`
    // requests of a command.
    bool waitForRequests(quint8 command, int count)
    {
        return QTest::qWaitFor([&] { return hand.requestCount(command) >= count; }, kEndTimeoutMs);
    }
    bool lastEndSucceeded() const { return !ended->isEmpty() && ended->last().at(0).toBool(); }
};

} // namespace

class TestUsbOtaUpdate : public QObject
{
    Q_OBJECT

private slots:
    void formAndVersionLine();
    void logKeepsTheLastLines();
    void saveLog_data();
    void saveLog();
    void startRefused_data();
    void startRefused();
    void imagePathFlippingToAPipeNeverBlocksTheStart();
    void firmwareDialogStartsInAnExistingFolder_data();
    void firmwareDialogStartsInAnExistingFolder();
    void firmwareDialogLeavesAVanishedFolder();
    void wholeUpgrade_data();
    void wholeUpgrade();
    void failedSteps_data();
    void failedSteps();
    void staleAnswerIgnored_data();
    void staleAnswerIgnored();
    void stopEndsTheRunAtOnce();
    void closingDuringUpgrade_data();
    void closingDuringUpgrade();
};

void TestUsbOtaUpdate::formAndVersionLine()
{
    Bench b;
    UsbOtaUpdate *page = b.page();
    QCOMPARE(page->objectName(), QStringLiteral("UsbOtaUpdate"));
    QCOMPARE(page->windowTitle(), QStringLiteral("UsbOta"));
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("pb_query_version"))->text(), QStringLiteral("查询版本号"));
    QCOMPARE(startButton(page)->text(), QStringLiteral("开始升级"));
    QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("pb_update_log"))->text(), QStringLiteral("保存日志"));
    QVERIFY(startButton(page)->isEnabled());

    // Before any connect: the captions with nothing after them.
    page->findChild<QPushButton *>(QStringLiteral("pb_query_version"))->click();
    const QString text = page->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}软件版本：, 硬件版本：, 序列号：$"))
                 .match(text).hasMatch(),
             qPrintable(text));

    // After the host's connect, the texts it shows; the hand's text is shown
    // as it is, never as markup.
    QVERIFY(b.host->connectLink());
    page->serialNumber = QStringLiteral("<b>SN</b>");
    page->findChild<QPushButton *>(QStringLiteral("pb_query_version"))->click();
    const QString last = page->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText().split('\n').last();
    QVERIFY2(last.endsWith(QStringLiteral("软件版本：1.2.3, 硬件版本：1.0.0, 序列号：<b>SN</b>")), qPrintable(last));
    QCOMPARE(b.hand.requestCount(241) + b.hand.requestCount(240), 0); // nothing sent for it
}

// An image of 65535 packets logs as many lines: the view keeps the last
// 10,000, also after the start of an upgrade has cleared it.
void TestUsbOtaUpdate::logKeepsTheLastLines()
{
    Bench b;
    UsbOtaUpdate *page = b.page();
    auto *view = page->findChild<QTextEdit *>(QStringLiteral("textEdit"));
    view->clear();
    for (int i = 0; i < UsbOtaUpdate::kMaxLogLines + 5; ++i)
        page->showOtaUpdateLogClicket(QStringLiteral("line %1").arg(i));
    const QStringList texts = logTexts(page);
    QCOMPARE(texts.size(), UsbOtaUpdate::kMaxLogLines);
    QCOMPARE(texts.first(), QStringLiteral("line 5"));
    QCOMPARE(texts.last(), QStringLiteral("line %1").arg(UsbOtaUpdate::kMaxLogLines + 4));
}

void TestUsbOtaUpdate::saveLog_data()
{
    QTest::addColumn<QString>("fileName"); // "" cancels; a missing folder can't be written
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("full"); // an old log there, and no room for the new one

    QTest::newRow("saved") << "log.txt" << "成功" << "文件保存成功！" << false;
    QTest::newRow("folder missing: warned, not reported saved") << "missing/log.txt" << "错误" << "无法保存文件！"
                                                                << false;
    QTest::newRow("cancelled: nothing") << "" << "" << "" << false;
    QTest::newRow("full: warned, the old log kept") << "log.txt" << "错误" << "无法保存文件！" << true;
}

void TestUsbOtaUpdate::saveLog()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, full);

    Bench b;
    UsbOtaUpdate *page = b.page();
    page->showOtaUpdateLogClicket(QStringLiteral("第一行"));
    page->showOtaUpdateLogClicket(QStringLiteral("second <line>"));
    const QString path = fileName.isEmpty() ? QString() : b.dir.filePath(fileName);
    if (full) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old log\n");
    }
    b.prompts.fileNames.enqueue(path);
    {
        std::optional<FileSizeLimit> limit;
        if (full)
            limit.emplace(16);
        QVERIFY(!limit || limit->ok());
        page->findChild<QPushButton *>(QStringLiteral("pb_update_log"))->click();
    }
    if (full) {
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the old log\n"));
        QCOMPARE(QDir(b.dir.path()).entryList({QStringLiteral("log.txt*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("log.txt")});
    }

    const QList<FakePrompts::Call> asked = b.prompts.callsOf(QStringLiteral("getSaveFileName"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("保存文件"));
    QCOMPARE(asked.first().text, QStringLiteral("文本文件 (*.txt)"));
    const QStringList boxes = b.prompts.messages();
    if (message.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes, QStringList{message});
    QCOMPARE(b.prompts.calls.last().title, title);
    if (title == QStringLiteral("成功")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 page->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText());
    }
}

void TestUsbOtaUpdate::startRefused_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("file"); // "none": cancelled, "missing", "fifo", "device", or a size in bytes
    QTest::addColumn<QString>("text");

    QTest::newRow("host not connected: no dialog") << false << "1" << "设备未连接";
    QTest::newRow("dialog cancelled") << true << "none" << "未选择升级文件";
    QTest::newRow("file does not open") << true << "missing" << "打开文件失败";
    // Refused before an open that would block or a read without end.
    QTest::newRow("a FIFO") << true << "fifo" << "打开文件失败: 不是普通文件";
    QTest::newRow("a link to a device") << true << "device" << "打开文件失败: 不是普通文件（链接到 /dev/zero）";
    QTest::newRow("empty file") << true << "0" << "文件为空";
    // One byte more than 65535 packets: the packet index could not count it.
    QTest::newRow("more packets than the index counts") << true << "134215681" << "文件过大";
}

void TestUsbOtaUpdate::startRefused()
{
    QFETCH(bool, online);
    QFETCH(QString, file);
    QFETCH(QString, text);

    Bench b;
    if (online)
        QVERIFY(b.host->connectLink());
    UsbOtaUpdate *page = b.page();
    page->showOtaUpdateLogClicket(QStringLiteral("earlier line"));

    QString path;
    std::unique_ptr<PrimedFifo> fifo;
    if (file == QStringLiteral("missing")) {
        path = b.dir.filePath(QStringLiteral("missing.bin"));
    } else if (file == QStringLiteral("fifo")) {
        path = b.dir.filePath(QStringLiteral("pipe.bin"));
        fifo = std::make_unique<PrimedFifo>(path, QByteArray("image"));
        QVERIFY(fifo->isValid());
    } else if (file == QStringLiteral("device")) {
        path = b.dir.filePath(QStringLiteral("zero.bin"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (file != QStringLiteral("none")) {
        path = b.dir.filePath(QStringLiteral("image.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(file.toLongLong())); // sparse: nothing is written
    }
    b.start(path);

    // One line added, the log kept, nothing sent, the page ready again.
    QCOMPARE(logTexts(page), (QStringList{QStringLiteral("earlier line"), text}));
    QCOMPARE(b.prompts.count(QStringLiteral("getOpenFileName")), online ? 1 : 0);
    if (online) {
        const FakePrompts::Call call = b.prompts.callsOf(QStringLiteral("getOpenFileName")).first();
        QCOMPARE(call.title, QStringLiteral("获取升级文件"));
        QCOMPARE(call.text, QStringLiteral("bin File(*.bin)"));
    }
    QVERIFY(startButton(page)->isEnabled());
    QVERIFY(!page->isUpgrading());
    QCOMPARE(b.ended->count(), 0);
    QCOMPARE(b.hand.requestCount(241), 0);
    if (fifo)
        QCOMPARE(fifo->remaining(), QByteArray("image")); // nothing read
}

// A path that flips between a file and a pipe, as fast as a loop can swap
// them, is pressed "开始升级" on again and again: every press ends, refused
// (an empty file, or no regular file), and the page stays ready. An open of
// the pipe that blocked the page would be released by the guard and fail
// the case.
void TestUsbOtaUpdate::imagePathFlippingToAPipeNeverBlocksTheStart()
{
    Bench b;
    QVERIFY(b.host->connectLink());
    UsbOtaUpdate *page = b.page();
    const QString path = b.dir.filePath(QStringLiteral("flip.bin"));
    const int presses = 20000;
    bool hung = false;
    {
        FlippingPath flip(path, QByteArray());
        QVERIFY(flip.isValid());
        for (int i = 0; i < presses && !flip.hung(); ++i) {
            b.start(path);
            flip.step();
        }
        hung = flip.hung();
    }
    QVERIFY2(!hung, "the start blocked in an open of the pipe");
    QCOMPARE(b.prompts.count(QStringLiteral("getOpenFileName")), presses);
    const QStringList refusals{QStringLiteral("文件为空"), QStringLiteral("打开文件失败: 不是普通文件")};
    for (const QString &line : logTexts(page))
        QVERIFY2(refusals.contains(line), qPrintable(line));
    QVERIFY(startButton(page)->isEnabled());
    QVERIFY(!page->isUpgrading());
    QCOMPARE(b.hand.requestCount(241), 0);
}

void TestUsbOtaUpdate::firmwareDialogStartsInAnExistingFolder_data()
{
    // Folder names under a temporary folder; "" is no folder at all.
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("expected"); // "home" for the home folder
    QTest::newRow("the folder of the last pick is kept") << "last" << "Desktop" << "last";
    QTest::newRow("a vanished folder gives the desktop") << "gone" << "Desktop" << "Desktop";
    QTest::newRow("no desktop folder: home, not a typed name") << "" << "NoDesktop" << "home";
    QTest::newRow("a file is no folder") << "image.bin" << "Desktop" << "Desktop";
}

void TestUsbOtaUpdate::firmwareDialogStartsInAnExistingFolder()
{
    QFETCH(QString, wanted);
    QFETCH(QString, desktop);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("last")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Desktop")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
    QFile file(dir.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString home = dir.filePath(QStringLiteral("home"));
    QCOMPARE(otapage::firmwareFolder(wanted.isEmpty() ? QString() : dir.filePath(wanted), dir.filePath(desktop), home),
             dir.filePath(expected));
}

void TestUsbOtaUpdate::firmwareDialogLeavesAVanishedFolder()
{
    // The page's dialog starts in an existing folder; after the folder of the
    // last pick is removed, in another existing one.
    Bench b;
    QVERIFY(b.host->connectLink());
    QVERIFY(QDir(b.dir.path()).mkpath(QStringLiteral("images")));
    const QString image = b.writeImage(QByteArray(), QStringLiteral("images/empty.bin"));
    QVERIFY(!image.isEmpty());
    b.start(image); // refused as empty; the dialog's folder follows the pick
    b.start(QString());
    QVERIFY(QDir(b.dir.filePath(QStringLiteral("images"))).removeRecursively());
    b.start(QString());
    const QList<FakePrompts::Call> dialogs = b.prompts.callsOf(QStringLiteral("getOpenFileName"));
    QCOMPARE(dialogs.size(), 3);
    QVERIFY2(QFileInfo(dialogs.at(0).folder).isDir(), qPrintable(dialogs.at(0).folder));
    QCOMPARE(dialogs.at(1).folder, QFileInfo(image).absolutePath());
    QVERIFY2(QFileInfo(dialogs.at(2).folder).isDir(), qPrintable(dialogs.at(2).folder));
}

void TestUsbOtaUpdate::wholeUpgrade_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("4097 bytes: three packets, the last filled with 0xFF") << 4097;
    QTest::newRow("2048 bytes: one packet, nothing filled") << 2048;
}

// An image upgraded end to end: the exact frames the hand receives, the log,
// the reboot and the host's reconnection to the restarted hand.
void TestUsbOtaUpdate::wholeUpgrade()
{
    QFETCH(int, size);
    tavro::ScopedTimeScale scale(kAnsweredScale);
    Bench b;
    b.hand.setOtaSoftwareVersion(2, 0, 1);
    QVERIFY(b.host->connectLink());
    QVERIFY(b.host->pollTimer->isActive());
    UsbOtaUpdate *page = b.page();
    page->showOtaUpdateLogClicket(QStringLiteral("cleared by the start"));

    const QByteArray image = imageOf(size);
    const int packets = (size + 2047) / 2048;
    b.start(b.writeImage(image));
    QVERIFY(!startButton(page)->isEnabled());
    QVERIFY(b.waitForEnd());
    QVERIFY(b.lastEndSucceeded());

    // Request, one header per packet, finish, reboot: nothing retried.
    QVERIFY(b.waitForRequests(241, packets + 3));
    const quint16 id = b.hand.deviceId();
    const QList<SimHand::Request> commands = b.hand.requests(241);
    QCOMPARE(commands.size(), packets + 3);
    QCOMPARE(commands.first().raw, simhand::buildFrame(id, 241, QByteArray(1, 1) + le32(quint32(size)) + le16(quint16(packets))));
    for (int i = 0; i < packets; ++i) {
        const QByteArray packet = paddedPacket(image, i);
        const quint16 crc = crc16Block(reinterpret_cast<const uint8_t *>(packet.constData()));
        QCOMPARE(commands[1 + i].raw, simhand::buildFrame(id, 241, QByteArray(1, 2) + le16(quint16(i)) + le16(crc)));
    }
    QCOMPARE(commands[packets + 1].raw, simhand::buildFrame(id, 241, QByteArray::fromHex("0300000000")));
    QCOMPARE(commands[packets + 2].raw, simhand::buildFrame(id, 241, QByteArray::fromHex("0400000000")));

    // 32 sub-frames per packet, each 0 and 64 bytes; the last packet filled.
    const QList<SimHand::Request> frames = b.hand.requests(240);
    QCOMPARE(frames.size(), 32 * packets);
    for (int i = 0; i < packets; ++i) {
        const QByteArray packet = paddedPacket(image, i);
        for (int k = 0; k < 32; ++k)
            QCOMPARE(frames[32 * i + k].raw, simhand::buildFrame(id, 240, QByteArray(1, 0) + packet.mid(64 * k, 64)));
    }
    if (size % 2048 != 0)
        QVERIFY(frames.last().data.endsWith(QByteArray(64, char(0xFF))));

    QStringList expected{QStringLiteral("正在尝试发送升级请求...:"), QStringLiteral("开始升级")};
    for (int i = 0; i < packets; ++i)
        expected << QStringLiteral("第%1/%2包发送成功").arg(i).arg(packets);
    expected << QStringLiteral("数据包传输完成") << QStringLiteral("OTA 完成正常") << QStringLiteral("重启正常");
    QCOMPARE(logTexts(page), expected);

    // The hand runs the image; the host went offline and connected again to
    // the restarted hand, which answered its handshake with the new version.
    QCOMPARE(b.hand.installedImage(), image);
    QCOMPARE(b.hand.otaReboots(), 1);
    QCOMPARE(resetsText(b.host->resets), QStringLiteral("1,1 0,2"));
    QVERIFY(b.host->connected);
    QCOMPARE(page->softwareVersion, QStringLiteral("2.0.1"));
    int rebootAt = -1;
    int lastHandshakeAt = -1;
    const QList<SimHand::Request> all = b.hand.requests();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].command == 241 && all[i].data.startsWith(char(4)))
            rebootAt = i;
        if (all[i].command == 205)
            lastHandshakeAt = i;
    }
    QVERIFY(lastHandshakeAt > rebootAt);

    // The page is ready for the next upgrade, the host polls again.
    QVERIFY(startButton(page)->isEnabled());
    QVERIFY(!page->isUpgrading());
    QVERIFY(b.host->pollTimer->isActive());
    QCOMPARE(page->otaResult.load(), 0);
}

void TestUsbOtaUpdate::failedSteps_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("requestResult"); // -1: the hand's own verdict
    QTest::addColumn<int>("packetResult");
    QTest::addColumn<int>("finishResult");
    QTest::addColumn<int>("rebootResult");
    QTest::addColumn<bool>("hostAnswers");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<QByteArray>("subCommands"); // of the commands the hand received
    QTest::addColumn<int>("dataFrames");
    QTest::addColumn<QString>("resets");
    QTest::addColumn<int>("retryLines");
    QTest::addColumn<bool>("succeeded");

    const int silent = SimHand::kOtaNoAnswer;
    const QByteArray request = QByteArray::fromHex("01");
    const QByteArray upToPacket = QByteArray::fromHex("0102");
    const QByteArray upToFinish = QByteArray::fromHex("01020203");
    const QByteArray upToReboot = QByteArray::fromHex("0102020304");
    QStringList retryResets;
    for (int cycle = 0; cycle < 16; ++cycle)
        retryResets << QStringLiteral("1,1") << QStringLiteral("0,1");

    QTest::newRow("request refused for its length")
        << kAnsweredScale << 3 << -1 << -1 << -1 << true << "固件长度不合格" << request << 0 << "" << 0 << false;
    QTest::newRow("request refused with an unlisted code")
        << kAnsweredScale << 7 << -1 << -1 << -1 << true << "拒绝OTA升级错误码定义" << request << 0 << "" << 0 << false;
    QTest::newRow("request answered 0xFFFFFFFF: an unlisted code, not silence")
        << kAnsweredScale << int(SimHand::kOtaAllOnes) << -1 << -1 << -1 << true << "拒绝OTA升级错误码定义" << request
        << 0 << "" << 0 << false;
    QTest::newRow("packet rejected: the rest not sent")
        << kAnsweredScale << -1 << 1 << -1 << -1 << true << "校验失败，停止升级" << upToPacket << 32 << "" << 0 << false;
    QTest::newRow("packet refused with an unlisted code")
        << kAnsweredScale << -1 << 5 << -1 << -1 << true << "拒绝OTA数据包错误码定义" << upToPacket << 32 << "" << 0
        << false;
    QTest::newRow("finish refused: image incomplete")
        << kAnsweredScale << -1 << -1 << 2 << -1 << true << "固件不完整" << upToFinish << 64 << "" << 0 << false;
    QTest::newRow("reboot refused: reconnected all the same")
        << kAnsweredScale << -1 << -1 << -1 << 6 << true << "拒绝OTA重启错误码定义" << upToReboot << 64 << "1,1 0,2" << 0
        << true;
    // Four sends per cycle: one after the reopen, one after each of the
    // three checks; the retry line from the fourth cycle on.
    QTest::newRow("silent hand at the request: sixteen cycles")
        << kFastScale << silent << -1 << -1 << -1 << true << "开始升级 没有回应" << QByteArray(65, 1) << 0
        << retryResets.join(QLatin1Char(' ')) << 13 << false;
    QTest::newRow("silent hand at a packet")
        << kAnsweredScale << -1 << silent << -1 << -1 << true << "第0包校验没有回应" << upToPacket << 32 << "" << 0 << false;
    QTest::newRow("silent hand at the finish")
        << kAnsweredScale << -1 << -1 << silent << -1 << true << "升级完成 没有回应" << upToFinish << 64 << "" << 0 << false;
    QTest::newRow("silent hand at the reboot: reconnected all the same")
        << kAnsweredScale << -1 << -1 << -1 << silent << true << "重启 没有回应" << upToReboot << 64 << "1,1 0,2" << 0
        << true;
    QTest::newRow("host never answers the first ask")
        << kFastScale << -1 << -1 << -1 << -1 << false << "获取升级结果超时，停止升级" << request << 0 << "" << 0 << false;
}

// Every failed step ends with its log line, tells the host, and leaves a
// page that can start again.
void TestUsbOtaUpdate::failedSteps()
{
    QFETCH(double, scale);
    QFETCH(int, requestResult);
    QFETCH(int, packetResult);
    QFETCH(int, finishResult);
    QFETCH(int, rebootResult);
    QFETCH(bool, hostAnswers);
    QFETCH(QString, lastText);
    QFETCH(QByteArray, subCommands);
    QFETCH(int, dataFrames);
    QFETCH(QString, resets);
    QFETCH(int, retryLines);
    QFETCH(bool, succeeded);

    tavro::ScopedTimeScale timeScale(scale);
    Bench b;
    b.hand.setOtaResult(SimHand::OtaStep::Request, requestResult);
    b.hand.setOtaPacketResult(packetResult);
    b.hand.setOtaResult(SimHand::OtaStep::Finish, finishResult);
    b.hand.setOtaResult(SimHand::OtaStep::Reboot, rebootResult);
    b.host->answerAsks = hostAnswers;
    QVERIFY(b.host->connectLink());
    UsbOtaUpdate *page = b.page();

    b.start(b.writeImage(imageOf(2049))); // two packets
    QVERIFY(b.waitForEnd());
    QCOMPARE(b.lastEndSucceeded(), succeeded);

    const QStringList texts = logTexts(page);
    QCOMPARE(texts.last(), lastText);
    QCOMPARE(texts.count(QStringLiteral("请求升级没有回复，正在重试...:")), retryLines);
    QVERIFY(b.waitForRequests(241, int(subCommands.size())));
    QVERIFY(b.waitForRequests(240, dataFrames));
    QCOMPARE(::subCommands(b.hand).toHex(), subCommands.toHex());
    QCOMPARE(b.hand.requestCount(240), dataFrames);
    QCOMPARE(resetsText(b.host->resets), resets);

    QVERIFY(startButton(page)->isEnabled());
    QVERIFY(!page->isUpgrading());
    QVERIFY(b.host->pollTimer->isActive());
    QCOMPARE(b.ended->count(), 1);
}

void TestUsbOtaUpdate::staleAnswerIgnored_data()
{
    QTest::addColumn<bool>("fromEarlierRun");
    QTest::newRow("answer to the request, repeated during the packet") << false;
    QTest::newRow("answer to an ask of an earlier run") << true;
}

// An answer that is not the answer to the ask the procedure waits for is
// never taken for it, even when it comes first and says "success".
void TestUsbOtaUpdate::staleAnswerIgnored()
{
    QFETCH(bool, fromEarlierRun);
    Bench b;
    QVERIFY(b.host->connectLink());
    UsbOtaUpdate *page = b.page();
    const QString path = b.writeImage(imageOf(4096));

    quint32 staleAsk = 0;
    if (fromEarlierRun) {
        // The first run's host keeps its answer: the run gives up.
        tavro::ScopedTimeScale fast(kFastScale);
        b.host->answerAsks = false;
        b.start(path);
        QVERIFY(b.waitForEnd(1));
        QCOMPARE(logTexts(page).last(), QStringLiteral("获取升级结果超时，停止升级"));
        staleAsk = b.host->asks.last();
        b.host->answerAsks = true;
        b.hand.setOtaResult(SimHand::OtaStep::Request, 3);
    } else {
        b.hand.setOtaPacketResult(1);
    }

    // The ask to spoil: the request's (earlier run) or the first packet's.
    const int spoiledAsk = fromEarlierRun ? b.host->asks.size() + 1 : 2;
    bool staleTaken = true;
    b.host->askHook = [&](quint32 ask) {
        if (b.host->asks.size() != spoiledAsk) {
            b.host->answer(ask);
            return;
        }
        // The stale "success" comes first; the real answer a moment later.
        staleTaken = page->setOtaResult(fromEarlierRun ? staleAsk : b.host->asks.first(), 0);
        QMetaObject::invokeMethod(b.host.get(), [&b, ask] { b.host->answer(ask); }, Qt::QueuedConnection);
    };

    tavro::ScopedTimeScale scale(kAnsweredScale);
    b.start(path);
    QVERIFY(b.waitForEnd(fromEarlierRun ? 2 : 1));
    QVERIFY(!staleTaken);
    QVERIFY(!b.lastEndSucceeded());
    const QStringList texts = logTexts(page);
    if (fromEarlierRun) {
        QCOMPARE(texts.last(), QStringLiteral("固件长度不合格"));
        QVERIFY(!texts.contains(QStringLiteral("开始升级")));
    } else {
        QCOMPARE(texts.last(), QStringLiteral("校验失败，停止升级"));
        QVERIFY(!texts.contains(QStringLiteral("第0/2包发送成功")));
        QCOMPARE(page->otaResult.load(), 1);
    }
    // A second answer to an ask already answered is not taken either.
    QVERIFY(!page->setOtaResult(b.host->asks.last(), 0));
}

// A stop ends the run at once, however long its wait; the page tells the
// host and is ready again; a stop after a run has ended changes nothing and
// never ends the next run.
void TestUsbOtaUpdate::stopEndsTheRunAtOnce()
{
    Bench b;
    QVERIFY(b.host->connectLink());
    UsbOtaUpdate *page = b.page();
    const QString path = b.writeImage(imageOf(100));
    {
        tavro::ScopedTimeScale frozen(kFrozenScale); // the request's wait: hours
        b.start(path);
        QVERIFY(b.waitForRequests(241, 1));
        QVERIFY(page->isUpgrading());
        page->stopUpgrade(); // returns only once the worker has been joined
    }
    QCOMPARE(b.ended->count(), 1);
    QVERIFY(!b.lastEndSucceeded());
    QCOMPARE(logTexts(page).last(), QStringLiteral("升级已停止"));
    QVERIFY(startButton(page)->isEnabled());
    QVERIFY(!page->isUpgrading());
    QVERIFY(b.host->pollTimer->isActive());
    QCoreApplication::processEvents();
    QVERIFY(b.host->asks.isEmpty()); // nothing of the stopped run comes after the stop

    page->stopUpgrade();
    QCOMPARE(b.ended->count(), 1);

    tavro::ScopedTimeScale scale(kAnsweredScale);
    b.hand.setOtaResult(SimHand::OtaStep::Request, 3);
    b.start(path);
    QVERIFY(b.waitForEnd(2));
    QCOMPARE(logTexts(page).last(), QStringLiteral("固件长度不合格"));
    const QStringList before = logTexts(page);
    page->stopUpgrade();
    QCOMPARE(b.ended->count(), 2);
    QCOMPARE(logTexts(page), before);
}

void TestUsbOtaUpdate::closingDuringUpgrade_data()
{
    QTest::addColumn<bool>("wholeWindow");
    QTest::newRow("page closed") << false;
    QTest::newRow("host window closed") << true;
}

// Closing in the middle of an upgrade stops and joins the worker at once and
// lets nothing reach the host afterwards.
void TestUsbOtaUpdate::closingDuringUpgrade()
{
    QFETCH(bool, wholeWindow);
    Bench b;
    QVERIFY(b.host->connectLink());
    tavro::ScopedTimeScale frozen(kFrozenScale);
    b.start(b.writeImage(imageOf(5000)));
    QVERIFY(b.waitForRequests(241, 1));

    if (wholeWindow) {
        b.ended.reset();
        b.host.reset();
        return;
    }
    b.ended.reset();
    delete b.host->page;
    b.host->page = nullptr;
    QCoreApplication::processEvents();
    QVERIFY(b.host->asks.isEmpty());
    QVERIFY(b.host->resets.isEmpty());
    QCOMPARE(b.hand.requestCount(241), 1);
}

QTEST_MAIN(TestUsbOtaUpdate)
#include "tst_usbotaupdate.moc"
