#pragma once
// Debian's Python with openpyxl, as an independent reader and writer of
// workbooks for the tests. Always /usr/bin/python3, where python3-openpyxl
// installs, whatever python comes first on PATH.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace openpyxl {

// True when the system's Python can import openpyxl.
bool available();

// Runs a Python script (python3 -c script args...) and returns what it prints
// as a JSON object; an empty object, with a warning, when it fails.
QJsonObject run(const QString &script, const QStringList &args);

} // namespace openpyxl
