#include "xlsxdocument.h"

// Placeholder bodies; the writer and reader land with the workbook layer.

namespace xlsx {

struct Document::Data
{
};

bool Format::operator==(const Format &o) const
{
    return fontSize == o.fontSize && bold == o.bold && fontName == o.fontName && fontColor == o.fontColor
        && fillColor == o.fillColor && hAlign == o.hAlign && vAlign == o.vAlign && border == o.border;
}

Document::Document() : d(new Data) {}
Document::Document(const QString &) : d(new Data) {}
Document::~Document() = default;
bool Document::write(int, int, const QVariant &, const Format &) { return false; }
bool Document::mergeCells(const CellRange &, const Format &) { return false; }
bool Document::setColumnWidth(int, double) { return false; }
bool Document::setRowHeight(int, double) { return false; }
bool Document::saveAs(const QString &) const { return false; }
bool Document::isLoaded() const { return false; }
QString Document::read(const QString &) const { return QString(); }
QString Document::read(int, int) const { return QString(); }
CellRange Document::dimension() const { return CellRange(); }
QString reportFilePath(const QString &, const QString &, const QDateTime &) { return QString(); }
QString safeFileNamePart(const QString &s) { return s; }

} // namespace xlsx
