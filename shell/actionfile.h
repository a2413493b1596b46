#pragma once
// The action library "actions.json": one JSON array of named hand poses,
// shared by every page that plays or records actions.
//
// Readers differ only in their joint count K (10 on the serial hand, 12 on
// the CAN-FD hand) and in the lists they refill; the reading rules and the
// messages are the same for all of them, so they all call readActionFile().
// Every page that records a pose stores it through saveActionToFile(), which
// holds a lock of the process and a lock file beside the library (so two
// instances of the tool never lose each other's saves) and replaces the file
// atomically. Reader and writer open only a regular file of at most
// kMaxFileBytes, and the writer never writes a larger one: what it writes,
// every reader takes.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace actionfile {

// The name of the file in the action folder.
inline constexpr const char *kFileName = "actions.json";

// The full path of the action file (in seams::actionFolder()).
QString actionFilePath();
// The lock file that every save of every process holds around its
// read-modify-write: the action file's path with ".lock" appended
// (shell/actionfilelock.h). A lock left by a process that died is taken over
// at once; one older than kStaleLockMs is taken over from any process that
// no longer holds it.
QString actionLockFilePath();

// The largest action file that is read; a larger one is refused unread.
inline constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// What a reader hands its page, at most: the first kMaxListedActions
// elements of the array are looked at, and an action whose name is longer
// than kMaxNameLength (UTF-16 code units) is skipped. Every page lays the
// names out in its lists; beyond these a page would freeze while it is
// built. Each of the first kMaxMissingFieldBoxes incomplete actions brings
// its own box; later ones are counted.
inline constexpr int kMaxListedActions = 2000;
inline constexpr int kMaxNameLength = 256;
inline constexpr int kMaxMissingFieldBoxes = 10;
// Age after which a lock file counts as left behind, and the longest a save
// waits for the lock (longer than that age, so a left lock expires meanwhile).
inline constexpr int kStaleLockMs = 30000;
inline constexpr int kLockWaitMs = 60000;
// The largest lock file that is taken as one (a lock holds five short lines).
inline constexpr qint64 kMaxLockFileBytes = 4096;
// The longest the quit waits for saves still running (finishActionSavesAtQuit).
inline constexpr int kQuitWaitMs = 10000;

// The key of joint i: "pos_axis_%1".
QString positionKey(int joint);

// One complete action as it appears in the file.
struct ActionEntry
{
    QString name;
    std::vector<uint16_t> positions; // K raw positions, joint 1 first
    // The same K numbers as the file writes them, taken as integers (0 when
    // not whole or beyond 64 bits) before they are cut to 16 bits.
    std::vector<qint64> numbers;
};

// Name to positions, ordered by the names' UTF-16 code units.
using ActionLibrary = std::map<QString, std::vector<uint16_t>>;

enum class ReadStatus {
    Loaded,     // the root was an array and at least one action was read
    NoActions,  // the root was an array, but no element was a complete action
    Missing,    // the file does not exist
    Unreadable, // the file exists but does not open, is not a regular file or is larger than kMaxFileBytes
    ParseError, // the content is not JSON
    NotArray,   // the root is not an array
};

struct ReadResult
{
    ReadStatus status = ReadStatus::Missing;
    // Every complete action in file order (duplicates kept).
    std::vector<ActionEntry> entries;
    // Convenience: the array was read, so the caller empties its library and
    // resets its lists (even when no element was usable).
    bool arrayRead() const { return status == ReadStatus::Loaded || status == ReadStatus::NoActions; }
    bool ok() const { return status == ReadStatus::Loaded; }
    // The actions by name; a later element with the same name wins.
    ActionLibrary library() const;
};

// Reads the action file with K joint keys per action. Shows the reader's
// warning boxes through Prompts (parented to `parent`) and writes its
// developer warnings to the debug output. A file that is there but is not
// read is told as "无法打开配置文件: <path>（<reason>）" (a folder, a pipe, a
// file beyond kMaxFileBytes, one without read permission, ...). What the
// bounds above leave out (long names by their positions, incomplete actions
// beyond the boxes, elements beyond the first kMaxListedActions) is told in
// one box titled "警告", after the reader's other boxes; the file is never
// changed.
ReadResult readActionFile(int jointCount, QWidget *parent);
// The part of readActionFile after the file was read: the content's rules,
// boxes and warnings (status ParseError, NotArray, NoActions or Loaded).
ReadResult parseActionFile(const QByteArray &content, int jointCount, QWidget *parent);

// An action object for the file: "name" and K joint keys.
QJsonObject makeAction(const QString &name, const std::vector<uint16_t> &positions);

enum class SaveResult {
    Saved,
    CannotRead,  // the file does not open for reading, is not a regular file or is
                 // larger than kMaxFileBytes (a missing file is never created)
    ParseError,  // the content is not JSON
    NotArray,    // the root is not an array
    TooLarge,    // with the action the file would be larger than kMaxFileBytes, so no
                 // reader would take it: refused, the file is left as it was
    CannotWrite, // the replacement could not be written; the old file is untouched
    CannotLock,  // another save held the lock file for the whole of kLockWaitMs;
                 // nothing was read or written
    LockUnusable, // the lock path or its side path holds no lock (a folder, a pipe,
                  // a link, a file larger than kMaxLockFileBytes) or none can be made
                  // there: refused at once, nothing was read or written
    Abandoned,   // the quit stopped waiting for the save before it wrote: nothing was
                 // written
};

// Adds the action to the file, or replaces the first element with the same
// "name" in place. Serialised with every other save of this process and,
// through the lock file, of every other process; the file is replaced
// atomically. May wait up to kLockWaitMs for another instance's save, so it
// never runs on the GUI thread of a page. Reports to the debug output; when
// it stores nothing, *told (when given) receives what the user is told: why,
// and that nothing was saved (a missing file is named as such: the writer
// never creates one; a file it could not read is told as the readers tell
// it). Whatever is at the paths it touches, it ends.
SaveResult saveActionToFile(QJsonObject action, QString *told = nullptr);

// Runs saveActionToFile on a thread of its own and returns at once. `done`,
// when given, is called with the outcome and what the user is told of it on
// that thread.
void startActionSave(const QJsonObject &action, std::function<void(SaveResult, const QString &told)> done = {});

// Starts saving `action` as a page does: a save that stores nothing is told
// to the user in a warning box ("错误") raised from the GUI thread's event
// loop once the save has ended, parented to `parent`. When `parent` has been
// destroyed by then (its window has closed), the quit tells it instead.
void startToldActionSave(QWidget *parent, const QJsonObject &action);

// Blocks until every save started by startActionSave() has finished and its
// thread has been joined (every save ends, within kLockWaitMs of waiting for
// another instance). For tests and tools that must see every save's end.
void waitForPendingActionSaves();

// What the quit leaves the user to be told.
struct QuitReport
{
    // One line per save that stored nothing and was not told yet: its window
    // closed before the save ended, or the save was still running when the
    // wait ended before it began to replace the file (abandoned: it writes
    // nothing after). A save still running that had begun to replace the
    // file may have stored its pose (its final rename may be behind it): its
    // line says so ("动作可能已保存"), never that nothing was saved.
    QStringList untold;
    // Every save thread ended and was joined; otherwise the ones still
    // running were let go, and the process must end without waiting for
    // them (std::_Exit): they may still be in a call of the file system.
    bool allEnded = true;
};

// Waits for the saves started by startActionSave() to end, at most `waitMs`
// in all (a steady clock), and reports what nobody has told the user.
QuitReport finishPendingActionSaves(int waitMs);

// The last step of the tool after its event loop has ended: the saves still
// running are given at most `waitMs`, and QuitReport::untold (what was not
// saved, or may not have been) is told in one warning box ("错误", no
// parent). Returns QuitReport::allEnded.
bool finishActionSavesAtQuit(int waitMs = kQuitWaitMs);

// Asks for an action name: a text input "输入弹窗" / "请输入动作名称:" with
// an empty start text. The entered text when the dialog is accepted, else an
// empty string.
QString askActionName(QWidget *parent);

// Asks for a name and starts saving the given positions under it, one key
// per position (the hand's current pose); a cancelled dialog or an empty
// name saves nothing and writes "input nullptr" to the debug output.
// Returns true when a save was started. A save that stores nothing (no
// action file, an unreadable or broken one, no lock, a failed write) is told
// as startToldActionSave() tells it.
bool askNameAndSaveAction(QWidget *parent, const std::vector<uint16_t> &positions);

// Positions of an action edited on a user window's control page: twelve,
// whatever the hand's joint count.
inline constexpr int kEditedActionJoints = 12;

// The user windows' save of an edited action: asks for a name every time and
// takes proposedName when the answer is empty; with both empty nothing is
// saved and nothing shown. Starts saving the first kEditedActionJoints
// values under the name, told like askNameAndSaveAction's when it stores
// nothing; a shorter list is refused (a developer warning, nothing saved).
// Returns true when a save was started.
bool askNameAndSaveEditedAction(QWidget *parent, const QString &proposedName, const QList<uint16_t> &values);

// Opens the action file in the system's text editor (no shell). When no
// editor could be started it tells the user so (a warning box parented to
// `parent`) and returns false.
bool openActionFileInEditor(QWidget *parent = nullptr);

} // namespace actionfile
