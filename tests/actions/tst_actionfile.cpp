// The action library file: the reader's messages and results, the writer's
// exact output, concurrent saves and failed or interrupted writes.

#include "shell/actionfile.h"
#include "shell/actionfilelock.h"
#include "shell/seams.h"
#include "tests/support/debugoutput.h"
#include "tests/support/fakeprompts.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/flippingpath.h"
#include "tests/support/recordingeditor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace actionfile;

namespace {

// Collects the debug output while alive.
class MessageLog
{
public:
    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString &prefix) const
    {
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (s_current) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines << msg;
        }
    }
    static inline MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

QString actionJson(const QString &name, int joints, int base, const QString &extra = QString())
{
    QStringList parts{QStringLiteral("\"name\": \"%1\"").arg(name)};
    for (int j = 1; j <= joints; ++j)
        parts << QStringLiteral("\"pos_axis_%1\": %2").arg(j).arg(base + j);
    if (!extra.isEmpty())
        parts << extra;
    return "{" + parts.join(", ") + "}";
}

std::vector<uint16_t> positions(int joints, int base)
{
    std::vector<uint16_t> p;
    for (int j = 1; j <= joints; ++j)
        p.push_back(uint16_t(base + j));
    return p;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Another instance of the tool (tests/actions/actionsaver.cpp).
void startSaver(QProcess &process, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TAVRO_ACTIONSAVER_PATH), arguments);
}

// Waits until the process has printed `line` on its standard output.
bool waitForOutput(QProcess &process, const QByteArray &line)
{
    QByteArray out;
    while (!out.contains(line)) {
        if (!process.waitForReadyRead(60000))
            return false;
        out += process.readAllStandardOutput();
    }
    return true;
}

// A lock (or with "side", the side file of a take-over) left behind by a
// save of another instance that was killed while holding it.
bool leaveLockOfADeadSave(const QStringList &holdArguments)
{
    QProcess dying;
    startSaver(dying, holdArguments);
    if (!dying.waitForStarted(60000) || !waitForOutput(dying, "locked"))
        return false;
    dying.kill();
    return dying.waitForFinished(60000);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<uint16_t>)

class TestActionFile : public QObject
{
    Q_OBJECT

private slots:
    // Some cases read debug lines, whatever the environment says.
    void initTestCase() { testsupport::keepDebugOutput(); }
    void init();
    void cleanup();

    void reader_data();
    void reader();
    void readerOfUnopenableFile();
    void readerOrdersNamesByCodeUnits();
    void hostileFilesAreRefusedUnread_data();
    void hostileFilesAreRefusedUnread();
    void flippingPathsNeverBlock_data();
    void flippingPathsNeverBlock();
    void fileAtTheCapIsRead();
    void writerStaysWithinTheReadersBound_data();
    void writerStaysWithinTheReadersBound();

    void writerOutputIsExact();
    void writerReplacesInPlaceAndAppends_data();
    void writerReplacesInPlaceAndAppends();
    void writerLeavesBadFilesAlone_data();
    void writerLeavesBadFilesAlone();
    void writtenActionsReadBack();
    void overlappingSavesAllSurvive();
    void failedWriteKeepsOldFile();
    void interruptedWriteKeepsOldFile();
    void savesOfThreeInstancesAllSurvive();
    void lockFileOfAnotherInstance();
    void quitEndsAndTellsWhatWasNotSaved_data();
    void quitEndsAndTellsWhatWasNotSaved();
    void abandonedSaveWritesNothingAfter();
    void quitTellsEachFailureOnce_data();
    void quitTellsEachFailureOnce();

    void askNameSavesOrNot_data();
    void askNameSavesOrNot();
    void editedActionSave_data();
    void editedActionSave();
    void saveThatStoresNothingIsTold_data();
    void saveThatStoresNothingIsTold();
    void openInEditorUsesTheLauncher();
    void editorThatCannotStartIsTold();
    void buildPlacesAnEmptyLibraryOnce();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("actions.json")); }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<seams::ScopedActionFolder> m_actionFolder;
};

void TestActionFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_actionFolder.emplace(m_dir->path());
}

void TestActionFile::cleanup()
{
    waitForPendingActionSaves();
    m_actionFolder.reset();
    m_dir.reset();
}

// One table of files: content (null = no file), joint count, status, the
// library read, the boxes ("title|text") and the developer warnings.
void TestActionFile::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("joints");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVariantList>("firstPositions"); // positions of names[0] (when given)
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("debug");

    const QString missing = QStringLiteral("<missing>");
    QTest::newRow("missing file") << QByteArray() << 10 << int(ReadStatus::Missing) << QStringList()
                                  << QVariantList() << QStringList{"错误|配置文件不存在: " + missing}
                                  << QStringList();
    QTest::newRow("not JSON") << QByteArray("[{\"name\": ") << 10 << int(ReadStatus::ParseError) << QStringList()
                              << QVariantList() << QStringList() << QStringList{"JSON parse error:"};
    QTest::newRow("root object") << QByteArray("{\"name\": \"a\"}") << 10 << int(ReadStatus::NotArray)
                                 << QStringList() << QVariantList() << QStringList{"格式错误|根元素必须是数组"}
                                 << QStringList();
    QTest::newRow("empty array") << QByteArray("[]") << 10 << int(ReadStatus::NoActions) << QStringList()
                                 << QVariantList() << QStringList() << QStringList();

    // A number, an object without a name, a name that is not a string, an
    // action without joint 7 between two good ones.
    QString noSeven = actionJson("b", 10, 0);
    noSeven.replace(QStringLiteral("\"pos_axis_7\": 7, "), QString());
    const QByteArray mixed = ("[5, {\"pos_axis_1\": 1}, {\"name\": 3}, " + actionJson("a", 10, 100) + ", " + noSeven
                              + ", " + actionJson("c", 10, 200) + "]")
                                 .toUtf8();
    QTest::newRow("invalid elements skipped")
        << mixed << 10 << int(ReadStatus::Loaded) << QStringList{"a", "c"}
        << QVariantList{101, 102, 103, 104, 105, 106, 107, 108, 109, 110}
        << QStringList{"字段缺失|动作'b'缺少字段: pos_axis_7"}
        << QStringList{"跳过非对象元素", "动作配置缺少name字段，已跳过", "动作配置缺少name字段，已跳过"};

    QTest::newRow("all elements invalid")
        << QByteArray("[1, \"x\", {\"name\": \"n\", \"pos_axis_1\": \"1\"}]") << 10 << int(ReadStatus::NoActions)
        << QStringList() << QVariantList() << QStringList{"字段缺失|动作'n'缺少字段: pos_axis_1"}
        << QStringList{"跳过非对象元素", "跳过非对象元素"};

    QTest::newRow("same name twice: the later wins")
        << ("[" + actionJson("x", 10, 0) + ", " + actionJson("x", 10, 1000) + "]").toUtf8() << 10
        << int(ReadStatus::Loaded) << QStringList{"x"}
        << QVariantList{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010} << QStringList()
        << QStringList();

    QTest::newRow("twelve keys read by a ten-joint reader")
        << ("[" + actionJson("t", 12, 0, "\"note\": \"kept\"") + "]").toUtf8() << 10 << int(ReadStatus::Loaded)
        << QStringList{"t"} << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << QStringList() << QStringList();
    QTest::newRow("ten keys skipped by a twelve-joint reader")
        << ("[" + actionJson("t", 10, 0) + "]").toUtf8() << 12 << int(ReadStatus::NoActions) << QStringList()
        << QVariantList() << QStringList{"字段缺失|动作't'缺少字段: pos_axis_11"} << QStringList();
    QTest::newRow("twelve keys read by a twelve-joint reader")
        << ("[" + actionJson("t", 12, 0) + "]").toUtf8() << 12 << int(ReadStatus::Loaded) << QStringList{"t"}
        << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << QStringList() << QStringList();

    QTest::newRow("fraction reads 0, large values keep 16 bits")
        << QByteArray("[{\"name\": \"f\", \"pos_axis_1\": 1000.5, \"pos_axis_2\": 70000, \"pos_axis_3\": -1, "
                      "\"pos_axis_4\": 4096, \"pos_axis_5\": 0, \"pos_axis_6\": 1e12, \"pos_axis_7\": 7, "
                      "\"pos_axis_8\": 8, \"pos_axis_9\": 9, \"pos_axis_10\": 65536}]")
        << 10 << int(ReadStatus::Loaded) << QStringList{"f"}
        << QVariantList{0, 4464, 65535, 4096, 0, 0, 7, 8, 9, 0} << QStringList() << QStringList();

    QTest::newRow("a position that is a string")
        << ("[" + QString(actionJson("s", 10, 0)).replace("\"pos_axis_4\": 4", "\"pos_axis_4\": \"4\"") + ", "
            + actionJson("ok", 10, 0) + "]")
               .toUtf8()
        << 10 << int(ReadStatus::Loaded) << QStringList{"ok"} << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QStringList{"字段缺失|动作's'缺少字段: pos_axis_4"} << QStringList();

    // What a page is given is bounded; the rest is told in one box.
    const QString longName(100 * 1024, QChar('n'));
    const QString atLimit(kMaxNameLength, QChar('m'));
    QTest::newRow("a name of 100 KB skipped, its position told")
        << ("[" + actionJson("a", 10, 0) + ", " + actionJson(longName, 10, 0) + ", " + actionJson(atLimit, 10, 0)
            + ", " + actionJson(atLimit + "x", 10, 0) + "]")
               .toUtf8()
        << 10 << int(ReadStatus::Loaded) << QStringList{"a", atLimit} << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QStringList{"警告|第2、4个动作的名称超过256个字符，已跳过"} << QStringList();
    QStringList manyLong;
    for (int i = 0; i < 12; ++i)
        manyLong << actionJson(longName.left(300), 10, 0);
    QTest::newRow("many long names: ten positions and the count")
        << ("[" + manyLong.join(", ") + ", " + actionJson("ok", 10, 0) + "]").toUtf8() << 10
        << int(ReadStatus::Loaded) << QStringList{"ok"} << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QStringList{"警告|第1、2、3、4、5、6、7、8、9、10等12个动作的名称超过256个字符，已跳过"} << QStringList();
    QStringList many;
    QStringList listed;
    for (int i = 0; i < 10000; ++i) {
        const QString name = QStringLiteral("a%1").arg(i, 5, 10, QChar('0'));
        many << actionJson(name, 10, 0);
        if (i < kMaxListedActions)
            listed << name;
    }
    QTest::newRow("10,000 actions: the first 2000 listed, told once")
        << ("[" + many.join(",") + "]").toUtf8() << 10 << int(ReadStatus::Loaded) << listed
        << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QStringList{"警告|配置文件中有10000个动作，只列出前2000个"} << QStringList();
    QStringList incomplete;
    QStringList fieldBoxes;
    for (int i = 0; i < 12; ++i) {
        incomplete << actionJson(QStringLiteral("i%1").arg(i), 10, 0);
        if (i < kMaxMissingFieldBoxes)
            fieldBoxes << QStringLiteral("字段缺失|动作'i%1'缺少字段: pos_axis_11").arg(i);
    }
    QTest::newRow("incomplete actions beyond ten boxes are counted")
        << ("[" + incomplete.join(", ") + "]").toUtf8() << 12 << int(ReadStatus::NoActions) << QStringList()
        << QVariantList() << fieldBoxes + QStringList{"警告|另有2个动作缺少字段，已跳过"} << QStringList();

    QTest::newRow("Chinese name") << ("[" + actionJson("握拳", 10, 0) + "]").toUtf8() << 10
                                  << int(ReadStatus::Loaded) << QStringList{"握拳"}
                                  << QVariantList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << QStringList() << QStringList();
}

void TestActionFile::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(int, joints);
    QFETCH(int, status);
    QFETCH(QStringList, names);
    QFETCH(QVariantList, firstPositions);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, debug);

    if (!content.isNull())
        QVERIFY(writeFile(path(), content));

    FakePrompts prompts;
    MessageLog log;
    const ReadResult result = readActionFile(joints, nullptr);

    QCOMPARE(int(result.status), status);
    QCOMPARE(result.ok(), status == int(ReadStatus::Loaded));
    const ActionLibrary lib = result.library();
    QStringList gotNames;
    for (const auto &entry : lib)
        gotNames << entry.first;
    QCOMPARE(gotNames, names);
    if (!firstPositions.isEmpty()) {
        const std::vector<uint16_t> &p = lib.at(names.first());
        QCOMPARE(int(p.size()), joints);
        QVariantList got;
        for (uint16_t v : p)
            got << int(v);
        QCOMPARE(got, firstPositions);
    }

    QStringList gotBoxes;
    for (const FakePrompts::Call &c : prompts.calls) {
        QCOMPARE(c.kind, QStringLiteral("warning"));
        gotBoxes << c.title + "|" + c.text;
    }
    for (QString &b : boxes)
        b.replace(QStringLiteral("<missing>"), path());
    QCOMPARE(gotBoxes, boxes);

    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), debug.size());
    for (int i = 0; i < debug.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(debug.at(i)), qPrintable(lines.at(i)));
}

void TestActionFile::readerOfUnopenableFile()
{
    // A directory in place of the file exists but does not open as a file.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("actions.json")));
    FakePrompts prompts;
    const ReadResult result = readActionFile(10, nullptr);
    QCOMPARE(result.status, ReadStatus::Unreadable);
    QCOMPARE(prompts.count("warning"), 1);
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("错误"));
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("无法打开配置文件: ") + path() + QStringLiteral("（不是普通文件（文件夹））"));
}

void TestActionFile::readerOrdersNamesByCodeUnits()
{
    QVERIFY(writeFile(path(), ("[" + actionJson("b", 10, 0) + "," + actionJson("a", 10, 0) + ","
                               + actionJson("B", 10, 0) + "," + actionJson("挥手", 10, 0) + ","
                               + actionJson("A1", 10, 0) + "]")
                                  .toUtf8()));
    FakePrompts prompts;
    const ReadResult result = readActionFile(10, nullptr);
    QStringList fileOrder;
    for (const ActionEntry &e : result.entries)
        fileOrder << e.name;
    QCOMPARE(fileOrder, (QStringList{"b", "a", "B", "挥手", "A1"}));
    QStringList sorted;
    for (const auto &e : result.library())
        sorted << e.first;
    QCOMPARE(sorted, (QStringList{"A1", "B", "a", "b", "挥手"}));
}

// Files that would hang the reader and the writer, or exhaust their memory,
// are refused without being read, and left as they are; so is a lock path,
// or the side path of a lock taken over, that holds no lock file: the save
// fails at once and says why, and the tool still quits.
void TestActionFile::hostileFilesAreRefusedUnread_data()
{
    // "file": the action file; "lock": its lock file; "side": the side file
    // of a lock left behind by a save that died (taken over through it).
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");    // the developer warning's reason
    QTest::addColumn<QString>("told");   // what the user is told of a save, before the path
    QTest::addColumn<QString>("reason"); // what a page and a save tell after the library's path
    QTest::newRow("link to a device") << "file" << "device" << "not a regular file"
                                      << "动作未保存: 无法打开配置文件: " << "不是普通文件（链接到 /dev/zero）";
    QTest::newRow("FIFO") << "file" << "fifo" << "not a regular file" << "动作未保存: 无法打开配置文件: "
                          << "不是普通文件";
    QTest::newRow("larger than the cap") << "file" << "huge" << "larger than" << "动作未保存: 无法打开配置文件: "
                                         << "文件超过16 MB读取上限";
    QTest::newRow("lock path a FIFO: no blocking open")
        << "lock" << "fifo" << "not a regular file" << "动作未保存: 锁文件不是普通文件: " << QString();
    QTest::newRow("lock path a link to a device: no endless read")
        << "lock" << "device" << "a symbolic link" << "动作未保存: 锁文件不是普通文件（链接到 /dev/zero）: " << QString();
    QTest::newRow("lock path a folder: no wait for a lock that never expires")
        << "lock" << "folder" << "not a regular file" << "动作未保存: 锁文件不是普通文件（文件夹）: " << QString();
    QTest::newRow("lock file larger than a lock")
        << "lock" << "huge" << "larger than 4096 bytes" << "动作未保存: 锁文件过大: " << QString();
    QTest::newRow("side path of a left lock a FIFO: no blocking open")
        << "side" << "fifo" << "not a regular file" << "动作未保存: 锁文件不是普通文件: " << QString();
    QTest::newRow("side path of a left lock a link to a device: no endless read")
        << "side" << "device" << "a symbolic link" << "动作未保存: 锁文件不是普通文件（链接到 /dev/zero）: " << QString();
    QTest::newRow("side path of a left lock a folder")
        << "side" << "folder" << "not a regular file" << "动作未保存: 锁文件不是普通文件（文件夹）: " << QString();
    QTest::newRow("side file of a left lock larger than a lock")
        << "side" << "huge" << "larger than 4096 bytes" << "动作未保存: 锁文件过大: " << QString();
}

void TestActionFile::hostileFilesAreRefusedUnread()
{
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QFETCH(QString, told);
    QFETCH(QString, reason);
    const bool lock = where != QLatin1String("file");
    const QString because = reason.isEmpty() ? QString() : QStringLiteral("（") + reason + QStringLiteral("）");
    const QString target = where == QLatin1String("lock")   ? actionLockFilePath()
                           : where == QLatin1String("side") ? LibraryLock::sidePath(actionLockFilePath())
                                                            : path();
    if (lock)
        QVERIFY(writeFile(path(), "[]"));
    if (where == QLatin1String("side"))
        QVERIFY(leaveLockOfADeadSave({"hold", m_dir->path()}));
    if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else {
        // Sparse: the size is there, the bytes are never written.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("["), qint64(1));
        QVERIFY(f.resize((lock ? kMaxLockFileBytes : kMaxFileBytes) + 1));
    }
    const auto describe = [target] {
        const QFileInfo i(target);
        return QStringLiteral("%1|%2|%3").arg(i.symLinkTarget()).arg(i.isFile()).arg(i.isFile() ? i.size() : -1);
    };
    const QString before = describe();

    if (lock) {
        // Another instance of the tool saves and quits: it ends (a hang is
        // caught by the guard), having been told why nothing was saved. Its
        // save ends by itself, so the quit's bound is only the guard's.
        QProcess saver;
        startSaver(saver, {"quit", m_dir->path(), "120000"});
        QVERIFY(saver.waitForStarted(60000));
        QVERIFY2(saver.waitForFinished(120000), "the tool did not quit");
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(saver.readAllStandardOutput()).trimmed(), told + target);
    }

    FakePrompts prompts;
    MessageLog log;
    if (lock) {
        QCOMPARE(readActionFile(10, nullptr).status, ReadStatus::NoActions);
        QCOMPARE(prompts.calls.size(), 0);
    } else {
        QCOMPARE(readActionFile(10, nullptr).status, ReadStatus::Unreadable);
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("无法打开配置文件: ") + path() + because});
        QVERIFY(log.contains(QStringLiteral("Cannot read %1: %2").arg(path(), why)));
    }

    QString toldNow;
    const SaveResult result = saveActionToFile(makeAction("a", positions(10, 0)), &toldNow);
    QCOMPARE(result, lock ? SaveResult::LockUnusable : SaveResult::CannotRead);
    if (lock)
        QVERIFY(log.contains(QStringLiteral("Cannot lock file %1: %2").arg(target, why)));
    else
        QVERIFY(log.contains(QStringLiteral("Cannot open file for reading: ") + why));
    QCOMPARE(toldNow, told + (lock ? target : path() + because));

    QCOMPARE(describe(), before);
    QStringList entries{QStringLiteral("actions.json")};
    if (lock) {
        entries << QStringLiteral("actions.json.lock");
        QCOMPARE(readAll(path()), QByteArray("[]"));
    }
    if (where == QLatin1String("side"))
        entries << QStringLiteral("actions.json.lock.rmlock");
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             entries);
}

// A path that flips between a file and a pipe, as fast as a loop can swap
// them, never blocks a reader of the library or a save: each look ends, with
// what it found or refused. (A blocked open is released by the guard, and
// the case fails.)
void TestActionFile::flippingPathsNeverBlock_data()
{
    QTest::addColumn<QString>("flipping"); // "library" or "lock" (held by another instance)
    QTest::addColumn<QString>("by");       // "page" (a reader) or "save"
    QTest::addColumn<int>("looks");
    QTest::newRow("the library, read by a page") << "library" << "page" << 20000;
    QTest::newRow("the library, read by a save") << "library" << "save" << 20000;
    QTest::newRow("the lock file of another instance's save") << "lock" << "save" << 200;
}

void TestActionFile::flippingPathsNeverBlock()
{
    QFETCH(QString, flipping);
    QFETCH(QString, by);
    QFETCH(int, looks);
    const bool lock = flipping == QLatin1String("lock");
    QProcess holder;
    if (lock) {
        QVERIFY(writeFile(path(), "[]"));
        startSaver(holder, {"hold", m_dir->path()});
        QVERIFY(holder.waitForStarted(60000));
        QVERIFY(waitForOutput(holder, "locked"));
    }
    FakePrompts prompts;
    MessageLog log;
    bool hung = false;
    {
        // Not an array: a save that reads it writes nothing, so the path
        // keeps flipping.
        FlippingPath flip(lock ? actionLockFilePath() : path(), "{}");
        QVERIFY(flip.isValid());
        for (int i = 0; i < looks && !flip.hung(); ++i) {
            if (by == QLatin1String("page")) {
                const ReadStatus status = readActionFile(10, nullptr).status;
                QVERIFY2(status == ReadStatus::NotArray || status == ReadStatus::Unreadable,
                         qPrintable(QString::number(int(status))));
            } else {
                const SaveResult result = saveActionToFile(makeAction("a", positions(10, 0)));
                if (lock)
                    QCOMPARE(result, SaveResult::LockUnusable);
                else
                    QVERIFY2(result == SaveResult::NotArray || result == SaveResult::CannotRead,
                             qPrintable(QString::number(int(result))));
            }
            flip.step();
        }
        hung = flip.hung();
    }
    if (lock) {
        holder.write("\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(60000));
    }
    QVERIFY2(!hung, "an open of the pipe blocked");
}

void TestActionFile::fileAtTheCapIsRead()
{
    QByteArray content = ("[" + actionJson("edge", 10, 0) + "]").toUtf8();
    content += QByteArray(int(kMaxFileBytes) - content.size(), ' ');
    QVERIFY(writeFile(path(), content));
    FakePrompts prompts;
    QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(1));
    QCOMPARE(saveActionToFile(makeAction("more", positions(10, 0))), SaveResult::Saved);
    QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(2));
    QVERIFY(prompts.calls.isEmpty());
}

// The writer never writes what the readers refuse: a save that would make
// the file larger than kMaxFileBytes (it is written indented, so a compact
// library grows) is refused with the reason and the file kept; up to the
// bound it is saved.
void TestActionFile::writerStaysWithinTheReadersBound_data()
{
    QTest::addColumn<QString>("library"); // "padded": one long string element; "actions": compact actions
    QTest::addColumn<int>("beyond");      // padded: bytes the indented file would exceed the bound by
    QTest::newRow("indented, exactly at the bound: saved") << "padded" << 0;
    QTest::newRow("indented, one byte beyond the bound: refused") << "padded" << 1;
    QTest::newRow("a compact library of 16 MB: refused") << "actions" << 0;
}

void TestActionFile::writerStaysWithinTheReadersBound()
{
    QFETCH(QString, library);
    QFETCH(int, beyond);
    const QJsonObject action = makeAction("a", positions(10, 0));
    QByteArray before;
    if (library == QLatin1String("padded")) {
        // A string element, which the readers skip without a box.
        const auto padded = [](qsizetype length) { return QJsonArray{QString(length, QChar('x'))}; };
        QJsonArray probe = padded(0);
        probe.append(action);
        const qsizetype fixed = QJsonDocument(probe).toJson(QJsonDocument::Indented).size();
        before = QJsonDocument(padded(kMaxFileBytes - fixed + beyond)).toJson(QJsonDocument::Compact);
    } else {
        before = "[";
        while (before.size() < kMaxFileBytes - 4096) {
            if (before.size() > 1)
                before += ',';
            before += actionJson(QStringLiteral("a%1").arg(before.size()), 10, 1000).remove(' ').toUtf8();
        }
        before += ']';
    }
    QVERIFY(before.size() <= kMaxFileBytes);
    QVERIFY(writeFile(path(), before));
    const bool fits = library == QLatin1String("padded") && beyond <= 0;

    MessageLog log;
    QString told;
    const SaveResult result = saveActionToFile(action, &told);
    FakePrompts prompts;
    const ReadResult read = readActionFile(10, nullptr);
    // Whatever the save did, the file reads.
    QVERIFY(read.status != ReadStatus::Unreadable);
    QVERIFY(!prompts.messages().contains(QStringLiteral("无法打开配置文件")));
    if (fits) {
        QCOMPARE(result, SaveResult::Saved);
        QCOMPARE(QFileInfo(path()).size(), kMaxFileBytes);
        QCOMPARE(read.status, ReadStatus::Loaded);
        QVERIFY(read.library().count(QStringLiteral("a")));
        return;
    }
    QCOMPARE(result, SaveResult::TooLarge);
    QCOMPARE(told, QStringLiteral("动作未保存: 配置文件将超过16 MB，超出读取上限: ") + path());
    QVERIFY(log.contains(QStringLiteral("Cannot save ") + path()));
    QCOMPARE(readAll(path()), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"actions.json"});
}

void TestActionFile::writerOutputIsExact()
{
    // Keys come out sorted ("name", then the joint keys as text), four spaces
    // per level, extra keys of other elements kept.
    QVERIFY(writeFile(path(), "[{\"zeta\": true, \"name\": \"keep\", \"pos_axis_1\": 5}]"));
    const SaveResult r = saveActionToFile(makeAction(QStringLiteral("新"), positions(10, 0)));
    QCOMPARE(r, SaveResult::Saved);
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"name\": \"keep\",\n"
                                "        \"pos_axis_1\": 5,\n"
                                "        \"zeta\": true\n"
                                "    },\n"
                                "    {\n"
                                "        \"name\": \"新\",\n"
                                "        \"pos_axis_1\": 1,\n"
                                "        \"pos_axis_10\": 10,\n"
                                "        \"pos_axis_2\": 2,\n"
                                "        \"pos_axis_3\": 3,\n"
                                "        \"pos_axis_4\": 4,\n"
                                "        \"pos_axis_5\": 5,\n"
                                "        \"pos_axis_6\": 6,\n"
                                "        \"pos_axis_7\": 7,\n"
                                "        \"pos_axis_8\": 8,\n"
                                "        \"pos_axis_9\": 9\n"
                                "    }\n"
                                "]\n";
    QCOMPARE(QString::fromUtf8(readAll(path())), QString::fromUtf8(expected));
}

void TestActionFile::writerReplacesInPlaceAndAppends_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replace the first of two in place")
        << QByteArray(R"([{"name":"a","x":1},{"name":"b","y":2},{"name":"a","z":3}])")
        << QByteArray(R"({"name":"a","pos_axis_1":9})")
        << QByteArray(R"([{"name":"a","pos_axis_1":9},{"name":"b","y":2},{"name":"a","z":3}])");
    QTest::newRow("new name appended")
        << QByteArray(R"([{"name":"a","x":1}])") << QByteArray(R"({"name":"c","pos_axis_1":9})")
        << QByteArray(R"([{"name":"a","x":1},{"name":"c","pos_axis_1":9}])");
    QTest::newRow("no name appended")
        << QByteArray(R"([{"name":"a"}])") << QByteArray(R"({"pos_axis_1":9})")
        << QByteArray(R"([{"name":"a"},{"pos_axis_1":9}])");
    QTest::newRow("names compare as JSON values")
        << QByteArray(R"([{"name":5},{"name":"A"}])") << QByteArray(R"({"name":"5"})")
        << QByteArray(R"([{"name":5},{"name":"A"},{"name":"5"}])");
    QTest::newRow("names are case-sensitive")
        << QByteArray(R"([{"name":"A"}])") << QByteArray(R"({"name":"a"})")
        << QByteArray(R"([{"name":"A"},{"name":"a"}])");
    QTest::newRow("non-objects kept") << QByteArray(R"([1,"s",{"name":"a"}])") << QByteArray(R"({"name":"a","k":0})")
                                      << QByteArray(R"([1,"s",{"k":0,"name":"a"}])");
    QTest::newRow("empty array") << QByteArray("[]") << QByteArray(R"({"name":"a"})")
                                 << QByteArray(R"([{"name":"a"}])");
    // What the readers leave out of their lists stays in the file.
    const QByteArray longName(300, 'n');
    QTest::newRow("a name too long to list is kept")
        << QByteArray(R"([{"name":")" + longName + R"("}])") << QByteArray(R"({"name":"b"})")
        << QByteArray(R"([{"name":")" + longName + R"("},{"name":"b"}])");
}

void TestActionFile::writerReplacesInPlaceAndAppends()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, after);
    QVERIFY(writeFile(path(), before));
    QCOMPARE(saveActionToFile(QJsonDocument::fromJson(action).object()), SaveResult::Saved);
    const QByteArray written = readAll(path());
    QCOMPARE(written, QJsonDocument::fromJson(after).toJson(QJsonDocument::Indented));
}

void TestActionFile::writerLeavesBadFilesAlone_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << int(SaveResult::CannotRead) << "Cannot open file for reading";
    QTest::newRow("not JSON") << QByteArray("[{") << int(SaveResult::ParseError) << "JSON parse error:";
    QTest::newRow("root object") << QByteArray("{\"name\":\"a\"}") << int(SaveResult::NotArray)
                                 << "JSON is not an array";
}

void TestActionFile::writerLeavesBadFilesAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QString, message);
    if (!content.isNull())
        QVERIFY(writeFile(path(), content));
    MessageLog log;
    QCOMPARE(int(saveActionToFile(makeAction("a", positions(10, 0)))), result);
    QVERIFY(log.contains(message));
    if (content.isNull())
        QVERIFY(!QFile::exists(path())); // never created
    else
        QCOMPARE(readAll(path()), content);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             content.isNull() ? 0 : 1);
}

void TestActionFile::writtenActionsReadBack()
{
    QVERIFY(writeFile(path(), "[]"));
    QCOMPARE(saveActionToFile(makeAction("ten", positions(10, 4000 - 11))), SaveResult::Saved);
    QCOMPARE(saveActionToFile(makeAction("twelve", positions(12, 100))), SaveResult::Saved);
    FakePrompts prompts;
    const ActionLibrary ten = readActionFile(10, nullptr).library();
    QCOMPARE(ten.size(), size_t(2));
    QCOMPARE(ten.at("ten"), positions(10, 4000 - 11));
    QCOMPARE(ten.at("twelve"), positions(10, 100));
    const ActionLibrary twelve = readActionFile(12, nullptr).library();
    QCOMPARE(twelve.size(), size_t(1));
    QCOMPARE(twelve.at("twelve"), positions(12, 100));
}

void TestActionFile::overlappingSavesAllSurvive()
{
    QVERIFY(writeFile(path(), "[]"));
    // Many savers at once, from several threads and through the detached
    // path: every save's read-modify-write sees the ones before it.
    const int perThread = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                saveActionToFile(makeAction(QStringLiteral("t%1_%2").arg(t).arg(i), positions(10, i)));
        });
    for (int i = 0; i < perThread; ++i)
        startActionSave(makeAction(QStringLiteral("d_%1").arg(i), positions(10, i)));
    for (std::thread &t : threads)
        t.join();
    waitForPendingActionSaves();

    FakePrompts prompts;
    const ActionLibrary lib = readActionFile(10, nullptr).library();
    QCOMPARE(int(lib.size()), 4 * perThread);
    for (int i = 0; i < perThread; ++i) {
        QVERIFY(lib.count(QStringLiteral("d_%1").arg(i)));
        for (int t = 0; t < 3; ++t)
            QCOMPARE(lib.at(QStringLiteral("t%1_%2").arg(t).arg(i)), positions(10, i));
    }
    QCOMPARE(prompts.calls.size(), 0);
}


void TestActionFile::failedWriteKeepsOldFile()
{
    const QByteArray old = ("[" + actionJson("keep", 10, 0) + "]").toUtf8();
    QVERIFY(writeFile(path(), old));
    MessageLog log;
    SaveResult r;
    {
        // Room for the lock file (about a hundred bytes); the new library is far larger.
        FileSizeLimit limit(256);
        QVERIFY(limit.ok());
        r = saveActionToFile(makeAction(QString(200, QChar('n')), positions(10, 0)));
    }
    QCOMPARE(r, SaveResult::CannotWrite);
    QCOMPARE(readAll(path()), old);
    QVERIFY(log.contains("Cannot write file"));
    // No temporary file left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"actions.json"});
}

void TestActionFile::interruptedWriteKeepsOldFile()
{
    // A process that dies in the middle of writing the library (here killed
    // by exceeding its file size limit) leaves the old library whole.
    QByteArray old = "[";
    for (int i = 0; i < 40; ++i)
        old += actionJson(QStringLiteral("a%1").arg(i), 10, i).toUtf8() + (i < 39 ? "," : "");
    old += "]";
    QVERIFY(writeFile(path(), old));

    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = rlim_t(old.size() / 2);
        setrlimit(RLIMIT_FSIZE, &l);
        std::signal(SIGXFSZ, SIG_DFL);
        saveActionToFile(makeAction("new", positions(10, 0)));
        _exit(0); // not reached: the write kills the process
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGXFSZ);
    QCOMPARE(readAll(path()), old);

    FakePrompts prompts;
    QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(40));
}

void TestActionFile::savesOfThreeInstancesAllSurvive()
{
    // Two more instances of the tool and this one save into one library at
    // the same time: every save said saved, and every action is there.
    QVERIFY(writeFile(path(), "[]"));
    const int perInstance = 50;
    QProcess first, second;
    startSaver(first, {"save", m_dir->path(), "first", QString::number(perInstance)});
    startSaver(second, {"save", m_dir->path(), "second", QString::number(perInstance)});
    QVERIFY(first.waitForStarted(60000));
    QVERIFY(second.waitForStarted(60000));
    for (int i = 0; i < perInstance; ++i)
        QCOMPARE(saveActionToFile(makeAction(QStringLiteral("self_%1").arg(i), positions(10, i))), SaveResult::Saved);
    for (QProcess *p : {&first, &second}) {
        QVERIFY(p->waitForFinished(240000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    FakePrompts prompts;
    const ActionLibrary lib = readActionFile(10, nullptr).library();
    QCOMPARE(int(lib.size()), 3 * perInstance);
    for (int i = 0; i < perInstance; ++i) {
        for (const char *instance : {"first", "second", "self"})
            QVERIFY2(lib.count(QStringLiteral("%1_%2").arg(QLatin1String(instance)).arg(i)),
                     qPrintable(QStringLiteral("%1_%2 lost").arg(QLatin1String(instance)).arg(i)));
    }
    QVERIFY(!QFile::exists(actionLockFilePath()));
}

void TestActionFile::lockFileOfAnotherInstance()
{
    QVERIFY(writeFile(path(), "[]"));

    // Another instance holds the lock: a save waits for it.
    QProcess holder;
    startSaver(holder, {"hold", m_dir->path()});
    QVERIFY(holder.waitForStarted(60000));
    QVERIFY(waitForOutput(holder, "locked"));
    startActionSave(makeAction("waited", positions(10, 1)));
    QCOMPARE(readAll(path()), QByteArray("[]"));
    holder.write("\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    QCOMPARE(holder.exitCode(), 0);
    waitForPendingActionSaves();
    FakePrompts prompts;
    QCOMPARE(readActionFile(10, nullptr).library().count(QStringLiteral("waited")), size_t(1));

    // An instance that died holding the lock leaves the lock file behind; the
    // next save takes it over at once.
    QVERIFY(leaveLockOfADeadSave({"hold", m_dir->path()}));
    QVERIFY(QFile::exists(actionLockFilePath()));
    QCOMPARE(saveActionToFile(makeAction("after", positions(10, 2))), SaveResult::Saved);
    QVERIFY(!QFile::exists(actionLockFilePath()));
    QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(2));

    // One that died while taking a left lock over leaves the side file as
    // well: both are taken over, and nothing is left behind.
    QVERIFY(leaveLockOfADeadSave({"hold", m_dir->path()}));
    QVERIFY(leaveLockOfADeadSave({"hold", m_dir->path(), "side"}));
    const QString side = LibraryLock::sidePath(actionLockFilePath());
    QVERIFY(QFile::exists(side));
    QCOMPARE(saveActionToFile(makeAction("later", positions(10, 3))), SaveResult::Saved);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"actions.json"});
    QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(3));
}

// However the saves still running end, the quit ends, within its bound, and
// the user learns of every pose that was not saved.
void TestActionFile::quitEndsAndTellsWhatWasNotSaved_data()
{
    QTest::addColumn<QByteArray>("library"); // null: no file
    QTest::addColumn<bool>("lockHeld");      // another instance holds the lock throughout
    QTest::addColumn<bool>("heldReplaced");  // the save's thread is held once it has replaced the file
    QTest::addColumn<int>("waitMs");         // the quit's bound
    QTest::addColumn<QString>("told");       // before the path; empty: nothing told
    // Saves that end are waited for, however long they take on a loaded
    // machine; the one that can't end is given a quarter of a second.
    QTest::newRow("saved: nothing told") << QByteArray("[]") << false << false << 120000 << QString();
    QTest::newRow("stored nothing after its window closed: told at the quit")
        << QByteArray() << false << false << 120000 << QStringLiteral("动作未保存: 配置文件不存在: ");
    QTest::newRow("still waiting for another instance's lock: abandoned, told")
        << QByteArray("[]") << true << false << 250 << QStringLiteral("动作未保存: 退出前保存未能完成: ");
    // Its pose is on disk: never told as not saved.
    QTest::newRow("still running after its final rename: may have been saved")
        << QByteArray("[]") << false << true << 0 << QStringLiteral("动作可能已保存: 退出时仍在写入配置文件: ");
}

void TestActionFile::quitEndsAndTellsWhatWasNotSaved()
{
    QFETCH(QByteArray, library);
    QFETCH(bool, lockHeld);
    QFETCH(bool, heldReplaced);
    QFETCH(int, waitMs);
    QFETCH(QString, told);
    if (!library.isNull())
        QVERIFY(writeFile(path(), library));
    QProcess holder;
    if (lockHeld) {
        startSaver(holder, {"hold", m_dir->path()});
        QVERIFY(holder.waitForStarted(60000));
        QVERIFY(waitForOutput(holder, "locked"));
    }

    QProcess saver;
    QStringList arguments{"quit", m_dir->path(), QString::number(waitMs)};
    if (heldReplaced)
        arguments << "held";
    startSaver(saver, arguments);
    QVERIFY(saver.waitForStarted(60000));
    QVERIFY2(saver.waitForFinished(120000), "the tool did not quit");
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(saver.readAllStandardOutput()).trimmed();
    if (lockHeld) {
        // The abandoned save writes nothing, even once the lock is free.
        holder.write("\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(60000));
    }
    if (told.isEmpty()) {
        QCOMPARE(out, QString());
        QCOMPARE(saver.exitCode(), 0);
        FakePrompts prompts;
        QCOMPARE(readActionFile(10, nullptr).library().count(QStringLiteral("quit")), size_t(1));
        return;
    }
    QCOMPARE(out, told + path());
    QCOMPARE(saver.exitCode(), 1);
    if (heldReplaced) {
        FakePrompts prompts;
        QCOMPARE(readActionFile(10, nullptr).library().count(QStringLiteral("quit")), size_t(1));
        return;
    }
    QCOMPARE(readAll(path()), library);
}

// A save that the quit abandons while it reads and rewrites a large library
// writes nothing after, even while the tool still shows the box that says so:
// what the quit tells is what happened. (Should the save end before the quit
// looks, it saved and nothing is told.)
void TestActionFile::abandonedSaveWritesNothingAfter()
{
    QByteArray before = "[";
    while (before.size() < 4 * 1024 * 1024) {
        if (before.size() > 1)
            before += ',';
        before += actionJson(QStringLiteral("a%1").arg(before.size()), 10, 1000).remove(' ').toUtf8();
    }
    before += ']';
    QVERIFY(writeFile(path(), before));

    QProcess saver;
    startSaver(saver, {"quit", m_dir->path(), "0", "linger"});
    QVERIFY(saver.waitForStarted(60000));
    QByteArray out;
    while (!out.contains("ended ")) {
        QVERIFY2(saver.waitForReadyRead(120000), out.constData());
        out += saver.readAllStandardOutput();
    }
    while (!out.endsWith('\n') && saver.waitForReadyRead(120000))
        out += saver.readAllStandardOutput();
    saver.write("\n");
    saver.closeWriteChannel();
    QVERIFY(saver.waitForFinished(120000));
    out += saver.readAllStandardOutput();
    const QString told = QStringLiteral("动作未保存: 退出前保存未能完成: ") + path();
    if (QString::fromUtf8(out).contains(told)) {
        QVERIFY2(out.contains(QByteArray("ended ") + QByteArray::number(int(SaveResult::Abandoned))), out.constData());
        QCOMPARE(readAll(path()), before);
    } else {
        QVERIFY2(out.startsWith(QByteArray("ended ") + QByteArray::number(int(SaveResult::Saved))), out.constData());
        QVERIFY(readAll(path()).contains("\"quit\""));
    }
}

// A failure that its window could not show (it had closed) is told by the
// quit, and one that was told is not told again.
void TestActionFile::quitTellsEachFailureOnce_data()
{
    QTest::addColumn<bool>("withWindow");
    QTest::newRow("its window closed before the save ended") << true;
    QTest::newRow("a save of no window") << false;
}

void TestActionFile::quitTellsEachFailureOnce()
{
    QFETCH(bool, withWindow);
    FakePrompts prompts;
    auto window = std::make_unique<QWidget>();
    startToldActionSave(withWindow ? window.get() : nullptr, makeAction("a", positions(10, 0)));
    window.reset();
    // Bounded only against a hang: the save ends by itself.
    QVERIFY(finishActionSavesAtQuit(120000));
    QCOMPARE(prompts.count("warning"), 1);
    QCOMPARE(prompts.callsOf("warning").at(0).title, QStringLiteral("错误"));
    QCOMPARE(prompts.callsOf("warning").at(0).text, QStringLiteral("动作未保存: 配置文件不存在: ") + path());
    // The box the save posted before the quit finds it told.
    QCoreApplication::processEvents();
    QCOMPARE(prompts.count("warning"), 1);
    QVERIFY(finishActionSavesAtQuit(120000));
    QCOMPARE(prompts.count("warning"), 1);
}

void TestActionFile::askNameSavesOrNot_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("cancelled") << QVariant() << false;
    QTest::newRow("empty name") << QVariant(QString()) << false;
    QTest::newRow("named") << QVariant(QStringLiteral("握拳")) << true;
}

void TestActionFile::askNameSavesOrNot()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, saved);
    QVERIFY(writeFile(path(), "[]"));
    FakePrompts prompts;
    prompts.inputs.enqueue(answer);
    MessageLog log;
    QCOMPARE(askNameAndSaveAction(nullptr, positions(10, 10)), saved);
    waitForPendingActionSaves();
    QCOMPARE(prompts.count("getText"), 1);
    QCOMPARE(prompts.calls.at(0).title, QStringLiteral("输入弹窗"));
    QCOMPARE(prompts.calls.at(0).text, QStringLiteral("请输入动作名称:"));
    QCOMPARE(log.contains("input nullptr"), !saved);
    const ActionLibrary lib = readActionFile(10, nullptr).library();
    QCOMPARE(lib.size(), size_t(saved ? 1 : 0));
    if (saved)
        QCOMPARE(lib.at(answer.toString()), positions(10, 10));
}

void TestActionFile::editedActionSave_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("count");      // values handed over
    QTest::addColumn<QString>("savedAs"); // empty: nothing saved
    const QString page = QStringLiteral("页面");
    QTest::newRow("answer wins over the proposal") << QVariant(QStringLiteral("握拳")) << page << 12
                                                  << QStringLiteral("握拳");
    QTest::newRow("empty answer takes the proposal") << QVariant(QString()) << page << 12 << page;
    QTest::newRow("cancel takes the proposal") << QVariant() << page << 12 << page;
    QTest::newRow("both empty save nothing") << QVariant(QString()) << QString() << 12 << QString();
    QTest::newRow("surplus values ignored") << QVariant(QStringLiteral("x")) << page << 14 << QStringLiteral("x");
    QTest::newRow("short list not saved") << QVariant(QStringLiteral("x")) << page << 11 << QString();
    QTest::newRow("empty list not saved") << QVariant(QStringLiteral("x")) << page << 0 << QString();
}

void TestActionFile::editedActionSave()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, proposed);
    QFETCH(int, count);
    QFETCH(QString, savedAs);
    QVERIFY(writeFile(path(), "[]"));
    FakePrompts prompts;
    prompts.inputs.enqueue(answer);
    QList<uint16_t> values;
    for (int k = 0; k < count; ++k)
        values << uint16_t(100 + k);

    QCOMPARE(askNameAndSaveEditedAction(nullptr, proposed, values), !savedAs.isEmpty());
    waitForPendingActionSaves();
    // The name is asked every time; the save itself shows nothing.
    QCOMPARE(prompts.count("getText"), 1);
    QCOMPARE(prompts.calls.size(), 1);
    if (savedAs.isEmpty()) {
        QCOMPARE(readAll(path()), QByteArray("[]"));
        return;
    }
    // Twelve keys, whatever was handed over beyond them.
    const QJsonArray array = QJsonDocument::fromJson(readAll(path())).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject action = array.at(0).toObject();
    QCOMPARE(action.size(), 13);
    QCOMPARE(action.value("name").toString(), savedAs);
    for (int joint = 1; joint <= 12; ++joint)
        QCOMPARE(action.value(positionKey(joint)).toInt(), 99 + joint);
}

// The writer never creates the library, but the user who named the pose is
// told that nothing was saved, and why.
void TestActionFile::saveThatStoresNothingIsTold_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("told");       // empty: nothing to tell
    QTest::newRow("no file") << QByteArray() << QStringLiteral("动作未保存: 配置文件不存在: ");
    QTest::newRow("not an array") << QByteArray("{}") << QStringLiteral("动作未保存: 配置文件的根元素不是数组: ");
    QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral("动作未保存: 配置文件不是有效的JSON: ");
    QTest::newRow("saved") << QByteArray("[]") << QString();
}

void TestActionFile::saveThatStoresNothingIsTold()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    if (!content.isNull())
        QVERIFY(writeFile(path(), content));
    FakePrompts prompts;
    prompts.inputs.enqueue(QStringLiteral("握拳"));
    QWidget page;
    QVERIFY(askNameAndSaveAction(&page, positions(10, 10)));
    waitForPendingActionSaves();
    if (told.isEmpty()) {
        QCoreApplication::processEvents(); // a wrongly posted warning would show now
        QCOMPARE(prompts.count("warning"), 0);
        QCOMPARE(readActionFile(10, nullptr).library().size(), size_t(1));
        return;
    }
    QTRY_COMPARE(prompts.count("warning"), 1);
    QCOMPARE(prompts.callsOf("warning").at(0).title, QStringLiteral("错误"));
    QCOMPARE(prompts.callsOf("warning").at(0).text, told + path());
    QCOMPARE(QFile::exists(path()), !content.isNull());
    if (!content.isNull()) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestActionFile::openInEditorUsesTheLauncher()
{
    RecordingEditorLauncher recorder;
    FakePrompts prompts;
    QVERIFY(openActionFileInEditor());
    QCOMPARE(recorder.paths, QStringList{path()});
    QCOMPARE(prompts.count("warning"), 0);
}

void TestActionFile::editorThatCannotStartIsTold()
{
    RecordingEditorLauncher recorder;
    recorder.starts = false;
    FakePrompts prompts;
    QVERIFY(!openActionFileInEditor());
    QCOMPARE(prompts.messages(), QStringList{QStringLiteral("无法启动文本编辑器打开配置文件: ") + path()});
}

// A fresh build finds an empty library beside the tool instead of greeting
// its user with "配置文件不存在"; a library that exists is never replaced.
void TestActionFile::buildPlacesAnEmptyLibraryOnce()
{
    const QString tool = QStringLiteral(TAVRO_TOOL_DIR "/actions.json");
    QVERIFY2(QFile::exists(tool), qPrintable(tool));

    auto place = [] (const QString &file) {
        QProcess cmake;
        cmake.start(QStringLiteral(TAVRO_CMAKE_COMMAND),
                    {QStringLiteral("-DFILE=") + file, QStringLiteral("-P"),
                     QStringLiteral(TAVRO_PLACE_ACTION_FILE_SCRIPT)});
        return cmake.waitForFinished(-1) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    };
    QVERIFY(place(path()));
    FakePrompts prompts;
    const ReadResult fresh = readActionFile(10, nullptr);
    QCOMPARE(fresh.status, ReadStatus::NoActions);
    QVERIFY(prompts.calls.isEmpty());
    // A pose saved into it survives the next build.
    QCOMPARE(saveActionToFile(makeAction(QStringLiteral("握拳"), positions(10, 10))), SaveResult::Saved);
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    QVERIFY(place(path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    // Even a file the reader refuses is the user's to mend.
    QVERIFY(writeFile(path(), "not json"));
    QVERIFY(place(path()));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not json"));
}

QTEST_MAIN(TestActionFile)
#include "tst_actionfile.moc"
