#pragma once
// An editor launcher for tests: installed while it lives, it starts nothing
// and records every path it was asked to open.

#include "seams.h"

#include <QStringList>

class RecordingEditor : public seams::EditorLauncher
{
public:
    RecordingEditor() { seams::EditorLauncher::setInstance(this); }
    ~RecordingEditor() override { seams::EditorLauncher::setInstance(nullptr); }

    QStringList paths;

    bool open(const QString &path) override
    {
        paths << path;
        return true;
    }
};
