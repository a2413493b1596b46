/*
 * Builds and parses the calibration workbook on top of the xlsx document class. save() writes four
 * header rows, then one row per joint from row 5, and passes the document to reportsave::save with
 * the folder, the serial number and the time. read() opens the file under size limits and turns
 * the document's read status into a ReadResult error. It then takes A2 as the serial number, cuts
 * trailing blank rows off the used range, and parses columns B and C of each remaining row through
 * limitFromCell, stopping at the first bad cell. message() turns the recorded error into the text
 * the user sees.
 */
#include "engineering/calibrationworkbook.h"

#include "links/regularfile.h"
#include "workbook/xlsxdocument.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace calibration {

const QString kFolder = QStringLiteral("/标定文件");

namespace {

// Rows 1 to 4 are the header, so a row's joint number is the row minus 4: joint 1 is on row 5.
constexpr int kFirstJointRow = 5;

void writeRow(xlsx::Document &doc, int row, const QStringList &texts)
{
    // Columns are 1-based, so column k gets texts[k - 1]. An empty list writes nothing.
    for (int column = 1; column <= texts.size(); ++column)
        doc.write(row, column, texts.at(column - 1));
}

} // namespace

reportsave::Outcome save(const WorkbookHeader &header, const JointLimits &limits, const QDateTime &time)
{
    const QString timeText = time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    xlsx::Document doc;
    writeRow(doc, 1, {QStringLiteral("SN"), QStringLiteral("测试项目"), QStringLiteral("设备型号"),
                      QStringLiteral("软件版本"), QStringLiteral("硬件版本"), QStringLiteral("标定时间")});
    writeRow(doc, 2, {header.serialNumber, QStringLiteral("标定数据"), header.deviceModel, header.softwareVersion,
                      header.hardwareVersion, timeText});
    writeRow(doc, 3, {QStringLiteral("当前设备限位情况")});
    writeRow(doc, 4, {QStringLiteral("当前关节"), QStringLiteral("低限位"), QStringLiteral("高限位")});
    int row = kFirstJointRow;
    // std::map visits its keys in ascending order, so the rows follow the joint numbers upward
    // without gaps between rows.
    for (const auto &entry : limits) {
        writeRow(doc, row++, {QString::number(entry.first) + QLatin1Char('#'), QString::number(entry.second.first),
                              QString::number(entry.second.second)});
    }
    return reportsave::save(doc, kFolder, header.serialNumber, time);
}

bool limitFromCell(const QString &text, uint16_t *limit)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // Whole numbers take this path and are cut to their low 16 bits: "-1" gives 65535 and "70000"
    // gives 4464.
    const int whole = t.toInt(&ok, 10);
    if (ok) {
        *limit = static_cast<uint16_t>(whole);
        return true;
    }
    // Spreadsheet programs store numbers as decimals ("4000", "4E3", "2.5").
    const double number = t.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    const double rounded = std::round(number);
    // Converting a double beyond the int range to int is undefined, so such a value is refused
    // before the cast. std::round takes halves away from zero, so "2.5" gives 3.
    if (rounded < double(std::numeric_limits<int>::min()) || rounded > double(std::numeric_limits<int>::max()))
        return false;
    *limit = static_cast<uint16_t>(static_cast<int>(rounded));
    return true;
}

ReadResult read(const QString &path)
{
    ReadResult result;
    xlsx::ReadLimits limits;
    limits.maxFileBytes = kMaxWorkbookBytes;
    limits.maxPartBytes = kMaxWorkbookBytes;
    limits.maxPartMarkup = kMaxWorkbookMarkup;
    limits.maxCells = kMaxWorkbookCells;
    limits.maxSharedStrings = kMaxWorkbookCells;
    const xlsx::Document doc(path, limits);
    switch (doc.readStatus()) {
    case xlsx::ReadStatus::Loaded:
        break;
    case xlsx::ReadStatus::BeyondLimits:
        result.error = ReadResult::TooLarge;
        return result;
    case xlsx::ReadStatus::NotRegular:
        result.error = ReadResult::Unreadable;
        // Only this case fills reason. Every other Unreadable leaves it empty, so message() shows
        // just its fixed prefix.
        result.reason = regularfile::refusalReason(regularfile::Outcome::NotRegular, path, kMaxWorkbookBytes, 0,
                                                   QString());
        return result;
    case xlsx::ReadStatus::Unreadable:
        result.error = ReadResult::Unreadable;
        return result;
    }
    result.serialNumber = doc.read(QStringLiteral("A2"));

    // Only the used range is looked at, and at most kMaxJointRows of it.
    const xlsx::CellRange used = doc.dimension();
    // A used range reaching row 1000 is cut to row 260 (4 + 256). An invalid range gives 0, so the
    // blank-row loop never runs and the result is NoLimits.
    const int lastLooked = used.isValid() ? std::min(used.lastRow, kFirstJointRow - 1 + kMaxJointRows) : 0;
    auto blank = [&](int row) {
        for (int column = 1; column <= 3; ++column) {
            if (!doc.read(row, column).trimmed().isEmpty())
                return false;
        }
        return true;
    };
    int lastJointRow = lastLooked;
    // Only trailing blank rows are dropped. A blank row between joint rows stays and is later
    // reported as MissingCell.
    while (lastJointRow >= kFirstJointRow && blank(lastJointRow))
        --lastJointRow;
    if (lastJointRow < kFirstJointRow) {
        result.error = ReadResult::NoLimits;
        return result;
    }

    std::vector<LimitRow> rows;
    rows.reserve(size_t(lastJointRow - kFirstJointRow + 1));
    for (int row = kFirstJointRow; row <= lastJointRow; ++row) {
        LimitRow limits;
        limits.joint = row - (kFirstJointRow - 1);
        for (int column : {2, 3}) {
            const QString text = doc.read(row, column);
            uint16_t value = 0;
            if (!limitFromCell(text, &value)) {
                // Row and column are recorded so that message() can name the cell.
                result.error = text.trimmed().isEmpty() ? ReadResult::MissingCell : ReadResult::NotANumber;
                result.row = row;
                result.column = column;
                return result;
            }
            (column == 2 ? limits.lower : limits.upper) = value;
        }
        rows.push_back(limits);
    }
    result.rows = std::move(rows);
    return result;
}

QString ReadResult::message() const
{
    // This is only meaningful for the two cell errors, whose column is 2 or 3.
    const QString which = column == 2 ? QStringLiteral("低限位") : QStringLiteral("高限位");
    switch (error) {
    case None:
        break;
    case Unreadable:
        return QStringLiteral("无法打开文件！") + reason;
    case TooLarge:
        return QStringLiteral("表格过大，不是标定文件");
    case NoLimits:
        return QStringLiteral("表格中没有关节限位");
    case MissingCell:
        return QStringLiteral("表格第%1行缺少%2").arg(row).arg(which);
    case NotANumber:
        return QStringLiteral("表格第%1行的%2不是有效数值").arg(row).arg(which);
    }
    // None, and any value the switch does not name, gives an empty text.
    return QString();
}

} // namespace calibration
