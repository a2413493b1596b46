#include "shell/seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QUrl>
#include <atomic>

#ifdef Q_OS_WIN
#include <QtCore/qt_windows.h>
#endif

namespace seams {
namespace {

#ifdef Q_OS_WIN
// The editor by its full path in the system folder. A bare "notepad.exe" is
// looked up in the application's folder and the current folder first, and
// the current folder is where the reports are written. Empty when the
// system folder is unknown.
QString systemEditorProgram()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QString::fromWCharArray(folder, int(length)) + QStringLiteral("\\notepad.exe");
}
#endif

QMutex g_folderMutex;
QString g_actionFolder;

class SystemEditor : public EditorLauncher
{
public:
    bool open(const QString &path) override
    {
#ifdef Q_OS_WIN
        // The program and its single argument, never a command line.
        const QString program = systemEditorProgram();
        if (program.isEmpty())
            return false;
        return QProcess::startDetached(program, {path});
#else
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
    }
};

SystemEditor g_systemEditor;
std::atomic<EditorLauncher *> g_editor{&g_systemEditor};

} // namespace

QString actionFolder()
{
    QMutexLocker lock(&g_folderMutex);
    if (!g_actionFolder.isEmpty())
        return g_actionFolder;
    return QCoreApplication::applicationDirPath();
}

void setActionFolder(const QString &folder)
{
    QMutexLocker lock(&g_folderMutex);
    g_actionFolder = folder;
}

ScopedActionFolder::ScopedActionFolder(const QString &folder)
{
    QMutexLocker lock(&g_folderMutex);
    m_previous = g_actionFolder;
    g_actionFolder = folder;
}

ScopedActionFolder::~ScopedActionFolder()
{
    QMutexLocker lock(&g_folderMutex);
    g_actionFolder = m_previous;
}

EditorLauncher &EditorLauncher::instance()
{
    return *g_editor.load();
}

void EditorLauncher::setInstance(EditorLauncher *launcher)
{
    g_editor.store(launcher ? launcher : &g_systemEditor);
}

} // namespace seams
