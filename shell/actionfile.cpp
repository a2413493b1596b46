#include "shell/actionfile.h"

#include "shell/filesave.h"
#include "shell/prompts.h"
#include "shell/regularfile.h"
#include "shell/seams.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLockFile>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace actionfile {
namespace {

// Serialises the read-modify-write of every save in the process.
std::mutex g_saveMutex;

// Threads of saves started with startActionSave(); each is joined, either
// when a later save starts and finds it finished, or at exit.
struct SaveThread
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_threadsMutex;
std::vector<SaveThread> g_threads;

QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::NoError:
        return QStringLiteral("no error");
    case QLockFile::LockFailedError:
        return QStringLiteral("held by another save for longer than %1 ms").arg(kLockWaitMs);
    case QLockFile::PermissionError:
        return QStringLiteral("the folder does not allow creating it");
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("it could not be written");
}

// Why the lock path can't hold this process's lock file; empty when it
// holds nothing or a regular file of at most kMaxLockFileBytes.
QString lockPathProblem()
{
    const QString lockPath = actionLockFilePath();
    if (!regularfile::notRegularReason(lockPath).isEmpty())
        return QStringLiteral("not a regular file");
    const QFileInfo info(lockPath);
    if (info.exists() && info.size() > kMaxLockFileBytes)
        return QStringLiteral("larger than %1 bytes").arg(kMaxLockFileBytes);
    return QString();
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
        Prompts::instance().warning(parent, QStringLiteral("错误"), QStringLiteral("配置文件不存在: ") + path);
        result.status = ReadStatus::Missing;
        return result;
    }
    QByteArray bytes;
    QString why;
    if (!regularfile::read(path, kMaxFileBytes, QIODevice::Text, &bytes, &why)) {
        qWarning().noquote() << "Cannot read" << path + ':' << why;
        Prompts::instance().warning(parent, QStringLiteral("错误"), QStringLiteral("无法打开配置文件"));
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

SaveResult saveActionToFile(QJsonObject action)
{
    std::lock_guard<std::mutex> lock(g_saveMutex);
    const QString path = actionFilePath();

    // The lock of this process serialises its own saves; the lock file those
    // of other instances of the tool. Both are held from the read to the
    // replacement, so no save works on a library that another is replacing.
    // Taking the lock reads what is at its path: a pipe there would block
    // the open for good (and this process's saves, and its exit, with it), a
    // device would be read without end, and a folder would never count as
    // left behind. Only a regular file of a lock's size, or nothing, is
    // taken as a lock.
    const QString lockProblem = lockPathProblem();
    if (!lockProblem.isEmpty()) {
        qWarning().noquote() << "Cannot lock file" << actionLockFilePath() + ':' << lockProblem;
        return SaveResult::LockUnusable;
    }
    QLockFile fileLock(actionLockFilePath());
    fileLock.setStaleLockTime(kStaleLockMs);
    if (!fileLock.tryLock(kLockWaitMs)) {
        qWarning().noquote() << "Cannot lock file" << actionLockFilePath() + ':' << lockErrorText(fileLock.error());
        return SaveResult::CannotLock;
    }

    QByteArray bytes;
    QString readWhy;
    if (!regularfile::read(path, kMaxFileBytes, QIODevice::OpenMode(), &bytes, &readWhy)) {
        qWarning().noquote() << "Cannot open file for reading:" << readWhy;
        return SaveResult::CannotRead;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "JSON parse error:" << error.errorString();
        return SaveResult::ParseError;
    }
    if (!doc.isArray()) {
        qWarning().noquote() << "JSON is not an array";
        return SaveResult::NotArray;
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

    // The new content goes to a temporary file beside the library, which
    // replaces it only once it is complete: a failed or interrupted write
    // leaves the previous library as it was.
    QString why;
    switch (filesave::save(path, QJsonDocument(array).toJson(QJsonDocument::Indented), {}, &why)) {
    case filesave::Result::CannotOpen:
        qWarning().noquote() << "Cannot open file for writing:" << why;
        return SaveResult::CannotWrite;
    case filesave::Result::CannotWrite:
        qWarning().noquote() << "Cannot write file:" << why;
        return SaveResult::CannotWrite;
    case filesave::Result::Saved:
        break;
    }
    return SaveResult::Saved;
}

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
    case SaveResult::CannotWrite:
        return QStringLiteral("动作未保存: 无法写入配置文件: ") + path;
    case SaveResult::CannotLock:
        return QStringLiteral("动作未保存: 配置文件正被另一次保存占用: ") + path;
    case SaveResult::LockUnusable: {
        const QString lockPath = actionLockFilePath();
        QString reason = regularfile::notRegularReason(lockPath);
        if (reason.isEmpty())
            reason = QFileInfo(lockPath).size() > kMaxLockFileBytes ? QStringLiteral("过大") : QStringLiteral("不可用");
        return QStringLiteral("动作未保存: 锁文件%1: ").arg(reason) + lockPath;
    }
    }
    return QStringLiteral("动作未保存");
}

void startActionSave(const QJsonObject &action, std::function<void(SaveResult)> done)
{
    auto finishedFlag = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = g_threads.erase(it);
            } else {
                ++it;
            }
        }
        g_threads.push_back(SaveThread{std::thread([action, finished = finishedFlag, report = std::move(done)] {
                                           const SaveResult result = saveActionToFile(action);
                                           if (report)
                                               report(result);
                                           finished->store(true);
                                       }),
                                       finishedFlag});
    }
    for (std::thread &t : finished)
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

QString askActionName(QWidget *parent)
{
    bool ok = false;
    const QString name = Prompts::instance().getText(parent, QStringLiteral("输入弹窗"),
                                                     QStringLiteral("请输入动作名称:"), QLineEdit::Normal,
                                                     QString(), &ok);
    return ok ? name : QString();
}

namespace {

// Starts saving `action` and tells the user, from the GUI thread's event
// loop, when the save stored nothing: the save runs on a thread of its own
// and may wait for another instance's lock. Nothing is told once `parent`
// has been destroyed.
void startToldSave(QWidget *parent, const QJsonObject &action)
{
    const bool hadParent = parent != nullptr;
    QPointer<QWidget> guard(parent);
    startActionSave(action, [hadParent, guard](SaveResult result) {
        if (result == SaveResult::Saved)
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        const QString text = saveFailureText(result);
        QMetaObject::invokeMethod(
            app,
            [hadParent, guard, text] {
                if (hadParent && !guard)
                    return;
                Prompts::instance().warning(guard.data(), QStringLiteral("错误"), text);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

bool askNameAndSaveAction(QWidget *parent, const std::vector<uint16_t> &positions)
{
    const QString name = askActionName(parent);
    if (name.isEmpty()) {
        qDebug().noquote() << "input nullptr";
        return false;
    }
    startToldSave(parent, makeAction(name, positions));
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
    startToldSave(parent,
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
