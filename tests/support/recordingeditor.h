#pragma once
// An editor launcher that records the paths it is asked to open instead of
// starting a program. Installed while it lives.

#include "shell/seams.h"

#include <QStringList>

class RecordingEditorLauncher : public seams::EditorLauncher
{
public:
    RecordingEditorLauncher() { seams::EditorLauncher::setInstance(this); }
    ~RecordingEditorLauncher() override { seams::EditorLauncher::setInstance(nullptr); }
    RecordingEditorLauncher(const RecordingEditorLauncher &) = delete;
    RecordingEditorLauncher &operator=(const RecordingEditorLauncher &) = delete;

    bool open(const QString &path) override
    {
        paths << path;
        return starts;
    }

    QStringList paths;
    bool starts = true; // false: as if no editor could be started
};
