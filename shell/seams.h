#pragma once
// Small seams of the pages: where the action file lives, and how the text
// editor is started. Tests point the folder at a temporary directory and
// record editor launches instead of starting a program.

#include <QString>

namespace seams {

// The folder that holds "actions.json": the application's folder by default.
QString actionFolder();
// Overrides the folder; an empty string restores the default.
void setActionFolder(const QString &folder);

// Overrides the action folder for its lifetime and restores the previous
// choice after (tests).
class ScopedActionFolder
{
public:
    explicit ScopedActionFolder(const QString &folder);
    ~ScopedActionFolder();
    ScopedActionFolder(const ScopedActionFolder &) = delete;
    ScopedActionFolder &operator=(const ScopedActionFolder &) = delete;

private:
    QString m_previous;
};

// Starts the system's text editor on a file, without a shell: on Windows the
// notepad.exe of the system folder, elsewhere the desktop's default application.
class EditorLauncher
{
public:
    virtual ~EditorLauncher() = default;
    // True when the editor was started.
    virtual bool open(const QString &path) = 0;

    static EditorLauncher &instance();
    // Installs a launcher (not owned); nullptr restores the system's editor.
    static void setInstance(EditorLauncher *launcher);
};

} // namespace seams
