#include "shell/seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QUrl>
#include <atomic>

namespace seams {
namespace {

QMutex g_folderMutex;
QString g_actionFolder;

class SystemEditor : public EditorLauncher
{
public:
    bool open(const QString &path) override
    {
#ifdef Q_OS_WIN
        // The program and its single argument, never a command line.
        return QProcess::startDetached(QStringLiteral("notepad.exe"), {path});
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
