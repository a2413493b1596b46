#pragma once
// Reading side of the workbook layer: the first sheet of an .xlsx file,
// every cell as its text; and the sheet limits both sides keep to. Internal
// to the library.

#include "workbook/xlsxdocument.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

namespace xlsx::detail {

// Excel's own sheet limits; nothing beyond them can be written or read.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// At most this much is inflated from one part of a workbook.
constexpr qint64 kMaxPartSize = 64 * 1024 * 1024;

inline quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

struct SheetContents
{
    QHash<quint64, QString> cells; // non-empty cell texts by cellKey
    CellRange declared;            // the sheet's <dimension>, when it has a sound one
    CellRange present;             // the cells found in the sheet (with or without a value)

    CellRange usedRange() const { return declared.isValid() ? declared : present; }
};

// "B12", "$B$12" or "b12" into row 12, column 2; false when it is no cell of a sheet.
bool parseCellReference(QStringView ref, int *row, int *column);
// "A1:F14" or "A1" into a range; false when it is none or exceeds a sheet.
bool parseRangeReference(QStringView ref, CellRange *range);
// Decodes the "_xHHHH_" escapes that writers use for control characters.
QString decodeEscapes(const QString &text);
// A numeric cell's value as plain text: "3", "2.5", "-0.125".
QString numberText(const QString &raw);

// Opens the workbook at path and reads its first sheet within the limits;
// *out is empty unless Loaded.
ReadStatus readFirstSheet(const QString &path, const ReadLimits &limits, SheetContents *out);

} // namespace xlsx::detail
