#pragma once
// The calibration workbook: the joint limits of one hand with its serial
// number, model and versions, in an .xlsx file under "<current dir>/标定文件".
//
// Layout, every cell a text with the default format, on one sheet:
//   row 1  "SN" "测试项目" "设备型号" "软件版本" "硬件版本" "标定时间"
//   row 2  serial number, "标定数据", model, software, hardware, time
//   row 3  "当前设备限位情况"
//   row 4  "当前关节" "低限位" "高限位"
//   row 4+k  "<joint>#", lower limit, upper limit   (one row per joint, in order)
// The time is "yyyy-MM-dd_HH-mm-ss", the same text as in the file's name.
//
// Reading takes the serial number from A2 and row r >= 5 as joint r - 4,
// columns B and C; column A is not looked at. A workbook is read whole
// before anything of it is used, so a bad one is refused as a whole.

#include "shell/reportsave.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace calibration {

// Joint -> (lower, upper) limit, as the calibration page keeps them.
using JointLimits = std::map<int, std::pair<uint16_t, uint16_t>>;

// The texts of row 2 besides the fixed ones.
struct WorkbookHeader
{
    QString serialNumber;
    QString deviceModel;
    QString softwareVersion;
    QString hardwareVersion;
};

// The folder the workbooks go to, as the report file name rule names it.
extern const QString kFolder;

// Saves a new workbook named "<serial>_<time>.xlsx" in the folder (created
// when missing); a second save in the same second gets a name of its own and
// never replaces the first. The time is taken once by the caller, so the
// sheet and the name agree. The outcome holds the path written, or the
// folder or file that could not be written and why.
reportsave::Outcome save(const WorkbookHeader &header, const JointLimits &limits, const QDateTime &time);

struct LimitRow
{
    int joint = 0;     // the row's joint: row - 4
    uint16_t lower = 0;
    uint16_t upper = 0;
};

struct ReadResult
{
    enum Error {
        None,
        Unreadable,   // no file, not a workbook, or a sheet that can't be read
        TooLarge,     // beyond kReadLimits: far more than a calibration workbook holds
        NoLimits,     // nothing after the header rows
        MissingCell,  // a joint row without its lower or upper limit
        NotANumber,   // a limit cell whose text is no number a limit can come from
    };

    Error error = None;
    int row = 0;      // the row of a MissingCell or NotANumber
    int column = 0;   // its column (2 lower, 3 upper)
    QString reason;                // why an Unreadable file was refused, when it was: what is
                                   // there is no regular file ("不是普通文件（文件夹）")
    QString serialNumber;          // cell A2 as text ("" when empty)
    std::vector<LimitRow> rows;    // the joint rows in order; empty on an error

    bool ok() const { return error == None; }
    // What the user is told about an error (plain text, no text of the file).
    QString message() const;
};

// Joint rows looked at, at most: rows 5 to 4 + kMaxJointRows. A used range
// that claims more rows (a sheet formatted down to its end) costs no more.
constexpr int kMaxJointRows = 256;

// What a calibration workbook can hold, with room for a spreadsheet
// program's additions: a few hundred rows of a few columns, some ten
// kilobytes. The page reads a workbook on its GUI thread, so one beyond
// these (a zip bomb, a shared-string table of millions of entries, markup
// of millions of elements) is refused after about this much work: cells
// and shared strings each up to kMaxWorkbookCells, with a few tags and
// attributes each.
constexpr qint64 kMaxWorkbookBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxWorkbookCells = 8192;
constexpr qint64 kMaxWorkbookMarkup = 8 * kMaxWorkbookCells;

// Reads a workbook; only a regular file is opened, and the open never waits
// (a pipe, a device). Rows after the last row with a cell in columns A to C are
// not joint rows (spreadsheet programs often report formatted empty rows as
// used). A limit cell holds a whole number; a number with a fraction counts
// as its nearest whole number; its low 16 bits are the limit (so "-1" is
// 65535, as the page's limit fields read it). An empty cell in a joint row,
// or text that is no number, or a number beyond the int range refuses the
// whole workbook.
ReadResult read(const QString &path);

// The value of one limit cell as read() takes it; false when it holds none.
bool limitFromCell(const QString &text, uint16_t *limit);

} // namespace calibration
