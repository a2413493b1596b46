#pragma once
// What the firmware upgrade pages (the serial page UsbOtaUpdate and the
// CAN-FD page K12_CanFdOta) do alike around the upgrade procedure: the
// log with its time stamps, "查询版本号", "保存日志" and the choice and
// reading of the image when "开始升级" is pressed.

#include <QByteArray>
#include <QString>

class QTextEdit;
class QWidget;

namespace otapage {

// Lines a log view keeps. An upgrade logs about one line per block, so one
// of the largest image (65,535 blocks, some 65,540 lines) keeps only its
// last 10,000 lines in the view and in a saved log.
constexpr int kMaxLogLines = 10000;

// The local time as every log line begins: "yyyy-MM-dd_HH-mm-ss".
QString timeStamp();

// Bounds the view to kMaxLogLines lines.
void prepareLog(QTextEdit *log);
// Appends one line as plain text (the versions and the serial number come
// from the hand and are never markup) and scrolls to it.
void appendLine(QTextEdit *log, const QString &line);
// "查询版本号": the time directly followed by the three captions and values.
QString versionLine(const QString &softwareVersion, const QString &hardwareVersion, const QString &serialNumber);

// The image for "开始升级". `refusal` is the log line when there is none:
// "未选择升级文件" (dialog cancelled), "打开文件失败" (with ": " and the
// reason when the path is no regular file, which is never opened),
// "文件过大" (more than maxBytes by the file system's size, refused unread)
// or "文件为空".
struct ImageChoice
{
    QString path; // the file picked, empty when the dialog was cancelled
    QByteArray image;
    QString refusal;
};
// Asks with an open dialog ("获取升级文件", "bin File(*.bin)") in `folder`
// (in firmwareFolder(folder) when that one is gone), which then follows the
// folder of the picked file.
ImageChoice chooseImage(QWidget *parent, QString &folder, qint64 maxBytes);

// The folder a firmware dialog starts in: `wanted` when it is an existing
// folder, else the user's desktop when it exists, else the home folder. A
// missing folder would leave the dialog with its name typed as the file name.
QString firmwareFolder(const QString &wanted = QString());
// The same choice with the desktop and home folders given.
QString firmwareFolder(const QString &wanted, const QString &desktop, const QString &home);

} // namespace otapage
