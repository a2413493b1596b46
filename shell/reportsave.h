#pragma once
// Saving a report (a test report, a calibration workbook) under the report
// file name rule, and what the user is told when it was not saved. On a
// production line a report that silently failed loses a hand's test record
// without a trace, so every page says so once, naming the folder or the file
// and the reason; success stays as each page has it.

#include "workbook/xlsxdocument.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace reportsave {

struct Outcome
{
    QString path;              // the file written; empty when none was
    bool folderFailed = false; // the report folder could not be made (no save was tried)
    QString failedPath;        // the folder, or the file, that could not be written
    QString reason;            // why, in the tester's words

    bool saved() const { return !path.isEmpty(); }
    // "无法创建文件夹 <folder>（<reason>）" or "无法保存 <file>（<reason>）";
    // empty when saved.
    QString failure() const;
};

// Makes the report folder (named as the pages name it, "/握力测试") under the
// current directory and saves doc in it, named by the serial number and
// time; a report of that name already there is never replaced (the new one
// takes the next free name). A failed save leaves no file behind.
Outcome save(const xlsx::Document &doc, const QString &folder, const QString &serialNumber, const QDateTime &time);

// A warning box (through the prompts seam) with the given title and the text
// `failed` ("导出失败", the page's own word for it), "：" and the outcome's
// failure. Nothing for a saved report.
void tell(QWidget *parent, const QString &title, const Outcome &outcome,
          const QString &failed = QStringLiteral("导出失败"));

} // namespace reportsave
