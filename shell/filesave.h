#pragma once
// Saving a file whole or not at all: the content goes to a temporary file
// beside the target, which replaces the target only once every byte has
// been written and flushed. A save that fails (a full disk, a size limit, a
// folder that cannot be written) leaves the file it would have replaced as
// it was, and no temporary file behind. Every page that saves a log or a
// text export, and the action file, save through here.

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QWidget;

namespace filesave {

enum class Result {
    Saved,
    // The target is no regular file (a folder, a device, a pipe; links are
    // followed), or the temporary file could not be made (no such folder,
    // no right); nothing was written.
    CannotOpen,
    CannotWrite, // writing, flushing or the replacement failed; the old file is untouched
};

// Writes `bytes` to `path`; `mode` adds to WriteOnly (Text: the platform's
// line ends). The reason of a failure goes to *why when given.
Result save(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = {}, QString *why = nullptr);

// "保存日志" of the log pages: a save dialog ("保存文件", "文本文件 (*.txt)");
// the text is written in UTF-8 in text mode, and "文件保存成功！" (title
// "成功") is shown only when the file holds it whole, else "无法保存文件！"
// (title "错误"). A cancelled dialog does nothing.
void saveLogAs(QWidget *parent, const QString &text);

} // namespace filesave
