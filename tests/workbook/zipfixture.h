#pragma once
// Small .xlsx archives built by hand, as other writers lay them out.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace zipfixture {

using Parts = QList<QPair<QString, QByteArray>>;

// Writes the parts into a zip at path (deflated); false on failure.
bool writeZip(const QString &path, const Parts &parts);
// One part of a zip ("" when missing or unreadable).
QByteArray readPart(const QString &path, const QString &name);

// The parts of a minimal workbook whose first sheet is sheetXml, with an
// optional shared-string table.
Parts workbook(const QByteArray &sheetXml, const QByteArray &sharedStringsXml = QByteArray());
// A worksheet part around the given <sheetData> content.
QByteArray sheet(const QByteArray &sheetData, const QByteArray &dimensionRef = QByteArray());

// Workbooks that cost far more to read than their archive's size: cell A2
// from a shared-string table of `entries` one-letter strings (3.5 million
// inflate to some 60 MB from about 100 KB), and a sheet of `cells` cells
// without a value, one row of 16 each.
Parts manySharedStrings(qsizetype entries);
Parts manyCells(qsizetype cells);

} // namespace zipfixture
