#include "shell/actionfile.h"

#include "links/regularfile.h"
#include "shell/actionfilelock.h"
#include "shell/filesave.h"
#include "shell/prompts.h"
#include "shell/seams.h"
#include "workbook/xlsxdocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace actionfile {
namespace {

// Serialises the read-modify-write of every save in the process.
std::mutex g_saveMutex;

// What one save started with startActionSave() shares with the quit.
//
// Whether the quit can still keep a save from writing is decided by one
// atomic step, which the save and the quit each try to move on from
// Pending: the save to Writing just before it replaces the library, the quit
// to Abandoned when it stops waiting. Whichever comes first wins, so the
// quit never says "动作未保存" of a save that went on to write (with a flag
// of its own on each side, the save could pass its look at the quit's flag
// just before the quit looks at the save's), and never waits for a save that
// is inside a call of the file system.
struct SaveState
{
    enum Step : int {
        Pending,   // reading the library or waiting for the lock
        Writing,   // replacing the library; the quit can't stop it any more
        Abandoned, // the quit stopped waiting first: it writes nothing
    };
    std::atomic<int> step{Pending};
    bool ended = false; // under g_threadsMutex

    // The save's move: false when the quit has abandoned it.
    bool beginWriting()
    {
        int expected = Pending;
        return step.compare_exchange_strong(expected, Writing);
    }
    // The quit's move: false when the save is writing (or has written).
    bool abandon()
    {
        int expected = Pending;
        return step.compare_exchange_strong(expected, Abandoned);
    }
    bool abandoned() const { return step.load() == Abandoned; }
};

// Threads of saves started with startActionSave(); each is joined, either
// when a later save starts and finds it ended, or at the quit. Their waits
// (for another instance's lock) wake on g_threadsChanged when the quit
// abandons them; the quit wakes on it when one ends.
struct SaveThread
{
    std::thread thread;
    std::shared_ptr<SaveState> state;
};
std::mutex g_threadsMutex;
std::condition_variable g_threadsChanged;
std::vector<SaveThread> g_threads;

// A failure of a told save that nobody has shown yet: the box posted to the
// GUI thread shows it, unless its window has gone; then the quit does.
struct Telling
{
    QString text;
    bool told = false; // under g_tellingMutex
};
std::mutex g_tellingMutex;
std::vector<std::shared_ptr<Telling>> g_untold;

// Takes `telling` off the untold list; false when it was told already.
bool claimTelling(const std::shared_ptr<Telling> &telling)
{
    std::lock_guard<std::mutex> lock(g_tellingMutex);
    if (telling->told)
        return false;
    telling->told = true;
    g_untold.erase(std::remove(g_untold.begin(), g_untold.end(), telling), g_untold.end());
    return true;
}

// The pause of a save's wait for the lock: false once the quit abandons it.
bool pauseUnlessAbandoned(const SaveState *state, std::chrono::milliseconds step)
{
    std::unique_lock<std::mutex> lock(g_threadsMutex);
    return !g_threadsChanged.wait_for(lock, step, [state] { return state && state->abandoned(); });
}

// What the user is told of an action file that was not read, by a page or
// by a save: "配置文件不存在: <path>" for nothing there, otherwise
// "无法打开配置文件: <path>（<reason>）", the reason in the words the reports
// use. `outcome`, `error` and `why` as regularfile::readFile() gave them.
QString openFailureText(regularfile::Outcome outcome, int error, const QString &why)
{
    const QString path = actionFilePath();
    if (outcome == regularfile::Outcome::Missing)
        return QStringLiteral("配置文件不存在: ") + path;
    return QStringLiteral("无法打开配置文件: ")
           + xlsx::failedPathText(path, regularfile::refusalReason(outcome, path, kMaxFileBytes, error, why));
}

QString lockFailureText(const LibraryLock &lock)
{
    return QStringLiteral("动作未保存: 锁文件%1: ").arg(lock.fault()) + lock.faultPath();
}

// What the user is told when a save stored nothing (not for the lock's own
// failures, which name their path, nor for a library the save could not read,
// which names its reason too).
QString saveFailureText(SaveResult result)
{
    const QString path = actionFilePath();
    switch (result) {
    case SaveResult::Saved:
        return QString();
    case SaveResult::CannotRead:
        if (!QFileInfo::exists(path))
            return QStringLiteral("动作未保存: 配置文件不存在: ") + path;
        return QStringLiteral("动作未保存: 无法打开配置文件: ") + path;
    case SaveResult::ParseError:
        return QStringLiteral("动作未保存: 配置文件不是有效的JSON: ") + path;
    case SaveResult::NotArray:
        return QStringLiteral("动作未保存: 配置文件的根元素不是数组: ") + path;
    case SaveResult::TooLarge:
        return QStringLiteral("动作未保存: 配置文件将超过%1 MB，超出读取上限: ").arg(kMaxFileBytes / (1024 * 1024))
               + path;
    case SaveResult::CannotWrite:
        return QStringLiteral("动作未保存: 无法写入配置文件: ") + path;
    case SaveResult::CannotLock:
        return QStringLiteral("动作未保存: 配置文件正被另一次保存占用: ") + path;
    case SaveResult::LockUnusable:
        return QStringLiteral("动作未保存: 锁文件不可用: ") + actionLockFilePath();
    case SaveResult::Abandoned:
        break;
    }
    return QStringLiteral("动作未保存: 退出前保存未能完成: ") + path;
}

} // namespace

QString actionFilePath()
{
    return QDir(seams::actionFolder()).filePath(QString::fromLatin1(kFileName));
}

QString actionLockFilePath()
{
    return actionFilePath() + QStringLiteral(".lock");
}

QString positionKey(int joint)
{
    return QStringLiteral("pos_axis_%1").arg(joint);
}

ActionLibrary ReadResult::library() const
{
    ActionLibrary lib;
    for (const ActionEntry &e : entries)
        lib[e.name] = e.positions;
    return lib;
}

ReadResult readActionFile(int jointCount, QWidget *parent)
{
    ReadResult result;
    const QString path = actionFilePath();
    if (!QFile::exists(path)) {
        Prompts::instance().warning(parent, QStringLiteral("错误"),
                                    openFailureText(regularfile::Outcome::Missing, 0, QString()));
        result.status = ReadStatus::Missing;
        return result;
    }
    QByteArray bytes;
    QString why;
    int error = 0;
    const regularfile::Outcome outcome =
        regularfile::readFile(path, kMaxFileBytes, QIODevice::Text, &bytes, &why, &error);
    if (outcome != regularfile::Outcome::Read) {
        qWarning().noquote() << "Cannot read" << path + ':' << why;
        Prompts::instance().warning(parent, QStringLiteral("错误"), openFailureText(outcome, error, why));
        result.status = ReadStatus::Unreadable;
        return result;
    }
    return parseActionFile(bytes, jointCount, parent);
}

ReadResult parseActionFile(const QByteArray &bytes, int jointCount, QWidget *parent)
{
    ReadResult result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "JSON parse error:" << error.errorString();
        result.status = ReadStatus::ParseError;
        return result;
    }
    if (!doc.isArray()) {
        Prompts::instance().warning(parent, QStringLiteral("格式错误"), QStringLiteral("根元素必须是数组"));
        result.status = ReadStatus::NotArray;
        return result;
    }

    // Every page lays each name out in its lists (the aging page in 48 of
    // them), so what a page is given is bounded here, once for all of them:
    // the first kMaxListedActions elements, names of at most kMaxNameLength.
    // What is left out is told in one box; the file itself stays as it is.
    const QJsonArray array = doc.array();
    const qsizetype looked = qMin(array.size(), qsizetype(kMaxListedActions));
    QList<qsizetype> longNames; // positions, counted from 1
    int fieldBoxes = 0;
    int untoldIncomplete = 0;
    for (qsizetype index = 0; index < looked; ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject()) {
            qWarning().noquote() << "跳过非对象元素";
            continue;
        }
        const QJsonObject object = element.toObject();
        const QJsonValue nameValue = object.value(QStringLiteral("name"));
        if (!nameValue.isString()) {
            qWarning().noquote() << "动作配置缺少name字段，已跳过";
            continue;
        }
        ActionEntry entry;
        entry.name = nameValue.toString();
        if (entry.name.size() > kMaxNameLength) {
            longNames << index + 1;
            continue;
        }
        entry.positions.reserve(size_t(jointCount));
        entry.numbers.reserve(size_t(jointCount));
        bool complete = true;
        for (int joint = 1; joint <= jointCount; ++joint) {
            const QString key = positionKey(joint);
            const QJsonValue v = object.value(key);
            if (!v.isDouble()) {
                if (fieldBoxes < kMaxMissingFieldBoxes) {
                    ++fieldBoxes;
                    Prompts::instance().warning(parent, QStringLiteral("字段缺失"),
                                                QStringLiteral("动作'%1'缺少字段: %2").arg(entry.name, key));
                } else {
                    ++untoldIncomplete;
                }
                complete = false;
                break;
            }
            // A fractional number reads as 0; the position keeps its low 16 bits.
            entry.positions.push_back(uint16_t(v.toInt(0)));
            entry.numbers.push_back(v.toInteger(0));
        }
        if (complete)
            result.entries.push_back(std::move(entry));
    }

    QStringList told;
    if (!longNames.isEmpty()) {
        QStringList positions;
        for (qsizetype i = 0; i < longNames.size() && i < 10; ++i)
            positions << QString::number(longNames.at(i));
        QString which = positions.join(QStringLiteral("、"));
        if (longNames.size() > positions.size())
            which += QStringLiteral("等%1").arg(longNames.size());
        told << QStringLiteral("第%1个动作的名称超过%2个字符，已跳过").arg(which).arg(kMaxNameLength);
    }
    if (untoldIncomplete > 0)
        told << QStringLiteral("另有%1个动作缺少字段，已跳过").arg(untoldIncomplete);
    if (array.size() > looked)
        told << QStringLiteral("配置文件中有%1个动作，只列出前%2个").arg(array.size()).arg(looked);
    if (!told.isEmpty())
        Prompts::instance().warning(parent, QStringLiteral("警告"), told.join(QLatin1Char('\n')));
    result.status = result.entries.empty() ? ReadStatus::NoActions : ReadStatus::Loaded;
    return result;
}

QJsonObject makeAction(const QString &name, const std::vector<uint16_t> &positions)
{
    QJsonObject action;
    action.insert(QStringLiteral("name"), name);
    for (size_t i = 0; i < positions.size(); ++i)
        action.insert(positionKey(int(i) + 1), int(positions[i]));
    return action;
}

namespace {

SaveResult saveAction(const QJsonObject &action, SaveState *state, QString *told)
{
    // Every failure leaves in *told what the user is told: the lock's own
    // failures name the path at fault, the others say what their result is.
    const auto refuse = [told](SaveResult result, const QString &text = QString()) {
        if (told)
            *told = text.isEmpty() ? saveFailureText(result) : text;
        return result;
    };
    std::lock_guard<std::mutex> processLock(g_saveMutex);
    const QString path = actionFilePath();

    // The lock of this process serialises its own saves; the lock file those
    // of other instances of the tool. Both are held from the read to the
    // replacement, so no save works on a library that another is replacing.
    LibraryLock fileLock(actionLockFilePath(), kStaleLockMs, kMaxLockFileBytes);
    switch (fileLock.lock(std::chrono::milliseconds(kLockWaitMs),
                          [state](std::chrono::milliseconds step) { return pauseUnlessAbandoned(state, step); })) {
    case LibraryLock::State::Locked:
        break;
    case LibraryLock::State::Busy:
        qWarning().noquote() << "Cannot lock file" << fileLock.why();
        return refuse(SaveResult::CannotLock);
    case LibraryLock::State::Unusable:
        qWarning().noquote() << "Cannot lock file" << fileLock.why();
        return refuse(SaveResult::LockUnusable, lockFailureText(fileLock));
    case LibraryLock::State::Stopped:
        qWarning().noquote() << "Cannot lock file" << fileLock.why();
        return refuse(SaveResult::Abandoned);
    }

    QByteArray bytes;
    QString readWhy;
    int readError = 0;
    const regularfile::Outcome read =
        regularfile::readFile(path, kMaxFileBytes, QIODevice::OpenMode(), &bytes, &readWhy, &readError);
    if (read != regularfile::Outcome::Read) {
        qWarning().noquote() << "Cannot open file for reading:" << readWhy;
        return refuse(SaveResult::CannotRead,
                      QStringLiteral("动作未保存: ") + openFailureText(read, readError, readWhy));
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "JSON parse error:" << error.errorString();
        return refuse(SaveResult::ParseError);
    }
    if (!doc.isArray()) {
        qWarning().noquote() << "JSON is not an array";
        return refuse(SaveResult::NotArray);
    }

    QJsonArray array = doc.array();
    bool replaced = false;
    if (action.contains(QStringLiteral("name"))) {
        const QJsonValue name = action.value(QStringLiteral("name"));
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue element = array.at(i);
            if (element.isObject() && element.toObject().value(QStringLiteral("name")) == name) {
                array.replace(i, action);
                replaced = true;
                break;
            }
        }
    }
    if (!replaced)
        array.append(action);

    // The file is written indented, which a compact library that the
    // readers take may not survive (16 MB compact are 28 MB indented). A
    // file no reader takes would cost the user every page's library and
    // every later save, so such a save is refused and the file kept.
    const QByteArray content = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (content.size() > kMaxFileBytes) {
        qWarning().noquote() << "Cannot save" << path + ':' << "it would grow to" << content.size()
                             << "bytes, more than the" << kMaxFileBytes << "that are read";
        return refuse(SaveResult::TooLarge);
    }
    if (state && !state->beginWriting()) {
        qWarning().noquote() << "Not saving" << path + ':' << "the quit stopped waiting";
        return refuse(SaveResult::Abandoned);
    }

    // The new content goes to a temporary file beside the library, which
    // replaces it only once it is complete: a failed or interrupted write
    // leaves the previous library as it was.
    QString why;
    switch (filesave::save(path, content, {}, &why)) {
    case filesave::Result::CannotOpen:
        qWarning().noquote() << "Cannot open file for writing:" << why;
        return refuse(SaveResult::CannotWrite);
    case filesave::Result::CannotWrite:
        qWarning().noquote() << "Cannot write file:" << why;
        return refuse(SaveResult::CannotWrite);
    case filesave::Result::Saved:
        break;
    }
    return SaveResult::Saved;
}

} // namespace

SaveResult saveActionToFile(QJsonObject action, QString *told)
{
    if (told)
        told->clear();
    return saveAction(action, nullptr, told);
}

void startActionSave(const QJsonObject &action, std::function<void(SaveResult, const QString &told)> done)
{
    auto state = std::make_shared<SaveState>();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            if (it->state->ended) {
                ended.push_back(std::move(it->thread));
                it = g_threads.erase(it);
            } else {
                ++it;
            }
        }
        g_threads.push_back(SaveThread{std::thread([action, state, report = std::move(done)] {
                                           QString told;
                                           const SaveResult result = saveAction(action, state.get(), &told);
                                           if (report)
                                               report(result, told);
                                           {
                                               std::lock_guard<std::mutex> lock(g_threadsMutex);
                                               state->ended = true;
                                           }
                                           g_threadsChanged.notify_all();
                                       }),
                                       state});
    }
    for (std::thread &t : ended)
        t.join();
}

void waitForPendingActionSaves()
{
    for (;;) {
        std::vector<SaveThread> pending;
        {
            std::lock_guard<std::mutex> lock(g_threadsMutex);
            pending.swap(g_threads);
        }
        if (pending.empty())
            return;
        for (SaveThread &s : pending)
            s.thread.join();
    }
}

QuitReport finishPendingActionSaves(int waitMs)
{
    QuitReport report;
    std::vector<SaveThread> pending;
    std::vector<bool> letGo; // per pending save: still running when the wait ended
    int abandoned = 0;
    int writing = 0;
    {
        std::unique_lock<std::mutex> lock(g_threadsMutex);
        const auto allEnded = [] {
            return std::all_of(g_threads.begin(), g_threads.end(), [](const SaveThread &s) { return s.state->ended; });
        };
        g_threadsChanged.wait_for(lock, std::chrono::milliseconds(qMax(0, waitMs)), allEnded);
        for (const SaveThread &s : g_threads) {
            letGo.push_back(!s.state->ended);
            if (s.state->ended)
                continue;
            if (s.state->abandon())
                ++abandoned;
            else
                ++writing;
        }
        pending.swap(g_threads);
    }
    // A save abandoned while it waits for another instance's lock gives up
    // at once; one inside a call of the file system can't be stopped, so no
    // save still running is waited for.
    g_threadsChanged.notify_all();
    for (size_t i = 0; i < pending.size(); ++i) {
        if (letGo[i])
            pending[i].thread.detach();
        else
            pending[i].thread.join();
    }
    report.allEnded = abandoned == 0 && writing == 0;
    {
        std::lock_guard<std::mutex> lock(g_tellingMutex);
        for (const std::shared_ptr<Telling> &telling : g_untold) {
            telling->told = true;
            report.untold << telling->text;
        }
        g_untold.clear();
    }
    for (int i = 0; i < abandoned; ++i)
        report.untold << saveFailureText(SaveResult::Abandoned);
    // A save that was replacing the library may have done so already (its
    // final rename may be behind it): it is not said to have failed.
    for (int i = 0; i < writing; ++i)
        report.untold << QStringLiteral("动作可能已保存: 退出时仍在写入配置文件: ") + actionFilePath();
    return report;
}

bool finishActionSavesAtQuit(int waitMs)
{
    const QuitReport report = finishPendingActionSaves(waitMs);
    if (!report.untold.isEmpty())
        Prompts::instance().warning(nullptr, QStringLiteral("错误"), report.untold.join(QLatin1Char('\n')));
    return report.allEnded;
}

void startToldActionSave(QWidget *parent, const QJsonObject &action)
{
    // The save runs on a thread of its own and may wait for another
    // instance's lock, so its failure is told from the GUI thread's event
    // loop. The window that asked may have closed by then (the tool is
    // quitting): the failure then waits on the untold list for the quit.
    const bool hadParent = parent != nullptr;
    QPointer<QWidget> guard(parent);
    startActionSave(action, [hadParent, guard](SaveResult result, const QString &told) {
        // An abandoned save was told by the quit that abandoned it.
        if (result == SaveResult::Saved || result == SaveResult::Abandoned)
            return;
        auto telling = std::make_shared<Telling>();
        telling->text = told;
        {
            std::lock_guard<std::mutex> lock(g_tellingMutex);
            g_untold.push_back(telling);
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [hadParent, guard, telling] {
                if (hadParent && !guard)
                    return;
                if (claimTelling(telling))
                    Prompts::instance().warning(guard.data(), QStringLiteral("错误"), telling->text);
            },
            Qt::QueuedConnection);
    });
}

QString askActionName(QWidget *parent)
{
    bool ok = false;
    const QString name = Prompts::instance().getText(parent, QStringLiteral("输入弹窗"),
                                                     QStringLiteral("请输入动作名称:"), QLineEdit::Normal,
                                                     QString(), &ok);
    return ok ? name : QString();
}

bool askNameAndSaveAction(QWidget *parent, const std::vector<uint16_t> &positions)
{
    const QString name = askActionName(parent);
    if (name.isEmpty()) {
        qDebug().noquote() << "input nullptr";
        return false;
    }
    startToldActionSave(parent, makeAction(name, positions));
    return true;
}

bool askNameAndSaveEditedAction(QWidget *parent, const QString &proposedName, const QList<uint16_t> &values)
{
    // The name is asked first, every time, even when the values are refused.
    const QString answer = askActionName(parent);
    const QString name = answer.isEmpty() ? proposedName : answer;
    if (name.isEmpty())
        return false;
    // Made-up positions would move the hand where nobody asked it to go when
    // the action is played: a short list is not saved at all.
    if (values.size() < kEditedActionJoints) {
        qWarning("edited action \"%s\" has %d positions, %d needed; not saved", qUtf8Printable(name),
                 int(values.size()), kEditedActionJoints);
        return false;
    }
    startToldActionSave(parent,
                  makeAction(name, std::vector<uint16_t>(values.begin(), values.begin() + kEditedActionJoints)));
    return true;
}

bool openActionFileInEditor(QWidget *parent)
{
    if (seams::EditorLauncher::instance().open(actionFilePath()))
        return true;
    Prompts::instance().warning(parent, QStringLiteral("错误"),
                                QStringLiteral("无法启动文本编辑器打开配置文件: ") + actionFilePath());
    return false;
}

} // namespace actionfile
