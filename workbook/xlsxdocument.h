#pragma once
// The project's workbook layer: writes .xlsx files (through libxlsxwriter)
// and reads them back (through minizip and QXmlStreamReader). Pages only
// ever see this API. Rows and columns count from 1. A document belongs to
// one thread at a time; different threads may save their own documents at
// the same moment (the layer keeps their turns in the library apart).

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>

namespace xlsx {

struct Format
{
    enum HAlign { HGeneral, HCenter };
    enum VAlign { VBottom, VTop, VCenter };

    double fontSize = 0;   // 0: the workbook's default size
    bool bold = false;
    QString fontName;      // empty: the default font
    QColor fontColor;      // invalid: the default colour
    QColor fillColor;      // valid: a solid fill of that colour
    HAlign hAlign = HGeneral;
    VAlign vAlign = VBottom;
    bool border = false;   // a thin border on all four sides

    bool operator==(const Format &o) const;
};

struct CellRange
{
    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    bool isValid() const { return firstRow >= 1 && firstColumn >= 1 && lastRow >= firstRow && lastColumn >= firstColumn; }
};

// Bounds on the work of reading one workbook, for a reader that knows how
// much its workbooks hold (a workbook is read on the thread that asks for
// it). A workbook beyond any bound is refused as soon as that shows, so the
// work stays in proportion to the bounds; -1 leaves a bound out.
struct ReadLimits
{
    qint64 maxFileBytes = -1;     // the archive as the file system gives its size
    qint64 maxPartBytes = -1;     // one part, inflated (never more than 64 MiB)
    qint64 maxPartMarkup = -1;    // tags and attributes of one part, whatever their elements; an
                                  // element of more than 256 attributes then counts as beyond
    qint64 maxCells = -1;         // cells of the first sheet, with or without a value
    qint64 maxSharedStrings = -1; // entries of the shared-string table
};

// What came of reading a workbook from a file.
enum class ReadStatus {
    Loaded,
    NotRegular,   // no regular file at the path (a folder, a pipe, a device): it was never read
    Unreadable,   // nothing at the path, no workbook, or a part that does not read or parse
    BeyondLimits, // beyond the read limits, or a part beyond the layer's own 64 MiB
};

class Document
{
public:
    // An empty document, to be written and saved.
    Document();
    // Opens and reads the first sheet of the workbook at path; see isLoaded().
    // Only a regular file is read, and the open never waits, whatever is at
    // the path or comes there meanwhile (a pipe, a device).
    explicit Document(const QString &path);
    // The same within the given bounds; see beyondLimits().
    Document(const QString &path, const ReadLimits &limits);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // --- writing (in memory until saveAs) ---
    // A QString is written as text, a number (int, double, ...) as a number,
    // a bool as a boolean; a number that no workbook can hold (NaN, infinity)
    // is written as its text. An empty text writes only the format (nothing
    // at all with the default format). A later write to a cell replaces the
    // earlier one. False (and nothing kept) for a cell outside the sheet
    // (rows 1..1048576, columns 1..16384) or a text over 32767 characters.
    bool write(int row, int column, const QVariant &value, const Format &format = Format());
    // The range shows its first cell's value; every cell of it without a
    // format of its own takes the range's format. False for a single cell, a
    // range outside the sheet or one overlapping an earlier merge.
    bool mergeCells(const CellRange &range, const Format &format = Format());
    // Widths in characters (0..255), heights in points (0..409); false outside.
    bool setColumnWidth(int column, double width);
    bool setRowHeight(int row, double height);
    // Writes the workbook with one sheet "Sheet1", replacing a file of that
    // name; false when it can't be written (missing or read-only folder, a
    // read-only file, a failed write). The file is written beside the target
    // and renamed over it, so a failed save leaves an earlier file untouched
    // and no partial file behind. On failure *why (when given) says why, in
    // the words a user is shown ("没有写入权限", "磁盘空间不足", ...).
    bool saveAs(const QString &path, QString *why = nullptr) const;
    // Saves as a new file: under path, or, when something (a file, a
    // folder, a link, even one leading nowhere) has that name, under the
    // first free name with "_2", "_3", ... before the extension, so no
    // report is ever replaced. The written file takes its name only where
    // nothing has it, in one step of the file system: a report saved at the
    // same moment under the same name, by this program or by another, ends
    // under a name of its own, and nothing is written through a link. (On
    // systems other than Linux, and on a Linux file system with neither a
    // rename that never replaces nor hard links, the name is checked just
    // before the save:
    // saves of this program are serialised, but a file that another program
    // creates under it in between could still be replaced.) Returns the
    // path written; empty when nothing could be saved (and nothing is left
    // behind), with the reason in *why as for saveAs.
    QString saveAsNew(const QString &path, QString *why = nullptr) const;

    // --- reading ---
    // Whether the file given to the constructor was opened and read.
    bool isLoaded() const;
    // Whether it was refused for going beyond the read limits (or a part
    // beyond the layer's own 64 MiB); isLoaded() is then false.
    bool beyondLimits() const;
    // What came of reading it (Unreadable for a document made to be written).
    ReadStatus readStatus() const;
    // A cell as text ("" when empty or absent), by "A2"-style reference or by row and column.
    // Numbers read as plain decimal text ("3", "2.5"), booleans as "TRUE" or
    // "FALSE", strings with their "_xHHHH_" escapes decoded.
    QString read(const QString &reference) const;
    QString read(int row, int column) const;
    // The used range: the sheet's dimension, or the cells present where it has
    // none (or one outside the sheet's limits); invalid when there is neither.
    CellRange dimension() const;

private:
    // Writes the workbook beside target under a temporary name and returns
    // that name; empty (nothing left behind) when it can't, with *why.
    QString writeBeside(const QString &target, QString *why) const;

    struct Data;
    std::unique_ptr<Data> d;
};

// The longest serial number part of a report file name. A file name may hold
// 255 bytes; the report's name adds 25 characters to the serial number and the
// temporary name that a save writes first adds 13 more, so a longer serial
// number would fail to save although the final name fitted.
inline constexpr int kMaxFileNamePart = 200;

// The report folder: "<current dir><folder>", folder given as the pages
// name it, with its leading slash ("/标定文件"). Nothing is created.
QString reportFolderPath(const QString &folder);
// The report file name: "<current dir><folder>/<serial>_<yyyy-MM-dd_HH-mm-ss>.xlsx".
// The folder is created with its parents when missing; an empty string is
// returned when that fails, with the reason in *why (when given) in the
// words a user is shown ("已有同名文件", "<path> 不是文件夹", "没有写入权限",
// ...). In the file name the serial number keeps only [A-Za-z0-9_-]; every
// other character becomes "_", and only its first kMaxFileNamePart
// characters are used (the cells keep the whole text).
QString reportFilePath(const QString &folder, const QString &serialNumber, const QDateTime &time,
                       QString *why = nullptr);
// The serial number made safe for a file name, as above.
QString safeFileNamePart(const QString &serialNumber);
// How a report that was not written names its folder or file and why, in
// the words the user is shown: "<path>（<reason>）", the path with the
// platform's separators (the reason as reportFilePath and saveAs give it).
QString failedPathText(const QString &path, const QString &reason);

} // namespace xlsx
