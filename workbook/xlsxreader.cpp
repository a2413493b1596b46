#include "workbook/xlsxreader_p.h"

#include "links/regularfile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QVector>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <cmath>
#include <limits>

namespace xlsx::detail {

namespace {

// minizip's file functions over a file that is open already: the archive is
// read from that descriptor alone and never opened again by its name, which
// may by now name something else (a pipe, whose open would wait for good).
// The "name" handed to minizip is the QFile itself; closing the archive
// leaves the file to its owner.
voidpf ZCALLBACK openOpened(voidpf, const void *file, int)
{
    return const_cast<void *>(file);
}

uLong ZCALLBACK readOpened(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 got = static_cast<QFile *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    return got < 0 ? 0 : uLong(got);
}

uLong ZCALLBACK writeNothing(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tellOpened(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile *>(stream)->pos());
}

long ZCALLBACK seekOpened(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile *file = static_cast<QFile *>(stream);
    qint64 from = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        from = file->pos();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        from = file->size();
        break;
    default:
        return -1;
    }
    if (offset > ZPOS64_T(std::numeric_limits<qint64>::max() - from))
        return -1;
    return file->seek(from + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK closeNothing(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK errorOpened(voidpf, voidpf stream)
{
    return static_cast<QFile *>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

class ZipArchive
{
public:
    // Reads the archive from `file`, which must stay open while this lives.
    explicit ZipArchive(QFile *file)
    {
        zlib_filefunc64_def functions{};
        functions.zopen64_file = openOpened;
        functions.zread_file = readOpened;
        functions.zwrite_file = writeNothing;
        functions.ztell64_file = tellOpened;
        functions.zseek64_file = seekOpened;
        functions.zclose_file = closeNothing;
        functions.zerror_file = errorOpened;
        m_zip = unzOpen2_64(file, &functions);
    }
    ~ZipArchive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    enum Result { Read, Missing, Broken, TooLarge };

    // Inflates one part, at most `cap` bytes of it (never more than
    // kMaxPartSize); a larger one is TooLarge, by its declared size before
    // anything is inflated.
    Result read(const QString &name, QByteArray *out, qint64 cap = kMaxPartSize)
    {
        cap = qBound(qint64(0), cap, kMaxPartSize);
        out->clear();
        const QByteArray n = name.toUtf8();
        if (unzLocateFile(m_zip, n.constData(), 1) != UNZ_OK && unzLocateFile(m_zip, n.constData(), 2) != UNZ_OK)
            return Missing;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Broken;
        if (info.uncompressed_size > quint64(cap))
            return TooLarge;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            return Broken;
        Result result = Read;
        char buffer[64 * 1024];
        for (;;) {
            const int got = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (got < 0) {
                result = Broken;
                break;
            }
            if (got == 0)
                break;
            if (out->size() + qint64(got) > cap) {
                result = TooLarge;
                break;
            }
            out->append(buffer, got);
        }
        // Closing checks the part's CRC once it was read to its end.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK && result == Read)
            result = Broken;
        if (result != Read)
            out->clear();
        return result;
    }

private:
    unzFile m_zip = nullptr;
};

// The limits of one read and what it has found beyond them.
struct Budget
{
    ReadLimits limits;
    bool exceeded = false;

    qint64 partCap() const { return limits.maxPartBytes < 0 ? kMaxPartSize : limits.maxPartBytes; }
    // Counts one more of something bounded by `max` (-1: unbounded); false
    // once `count` goes beyond it.
    bool take(qint64 *count, qint64 max)
    {
        if (max >= 0 && ++*count > max)
            exceeded = true;
        return !exceeded;
    }
};

// The most attributes one element may have when markup is bounded: the XML
// reader checks each attribute against every earlier one of its element.
constexpr int kMaxAttributesPerElement = 256;

// The first occurrence of `what` in [p, end), or end.
const char *find(const char *p, const char *end, QByteArrayView what)
{
    const qsizetype at = QByteArrayView(p, end - p).indexOf(what);
    return at < 0 ? end : p + at;
}

// Whether the markup of an XML part stays within `max` tags and attributes,
// no element having more than kMaxAttributesPerElement attributes. Counted
// from the bytes before the XML reader sees them, and never fewer than it
// would meet before the first error it stops at: comments, character data
// and instructions are skipped to their ends, and in a tag only what is
// outside quotes counts.
bool markupWithin(const QByteArray &xml, qint64 max)
{
    qint64 items = 0;
    const char *p = xml.constData();
    const char *const end = p + xml.size();
    while ((p = find(p, end, "<")) < end) {
        if (++items > max)
            return false;
        ++p;
        const QByteArrayView rest(p, end - p);
        if (rest.startsWith("!--")) {
            p = find(p, end, "-->");
        } else if (rest.startsWith("![CDATA[")) {
            p = find(p, end, "]]>");
        } else if (rest.startsWith("?")) {
            p = find(p, end, "?>");
        } else if (rest.startsWith("!")) {
            p = find(p, end, ">"); // a document type and each of its declarations
        } else {
            int attributes = 0;
            while (p < end && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    p = find(p + 1, end, QByteArrayView(p, 1));
                } else if (*p == '=' && (++attributes > kMaxAttributesPerElement || ++items > max)) {
                    return false;
                }
                if (p < end)
                    ++p;
            }
        }
    }
    return true;
}

// Inflates one part within the budget's cap; a part beyond it, or with
// more markup than the budget allows, marks the budget exceeded. Counting
// the markup first bounds what the XML reader goes through, elements that
// nobody asked for included.
ZipArchive::Result readPart(ZipArchive &zip, const QString &name, QByteArray *bytes, Budget &budget)
{
    ZipArchive::Result result = zip.read(name, bytes, budget.partCap());
    if (result == ZipArchive::Read && budget.limits.maxPartMarkup >= 0
        && !markupWithin(*bytes, budget.limits.maxPartMarkup)) {
        bytes->clear();
        result = ZipArchive::TooLarge;
    }
    if (result == ZipArchive::TooLarge)
        budget.exceeded = true;
    return result;
}

// Hands an optional part to parse: true when the part is missing (parse is
// not called), false when it is broken, too large or parse fails.
template <typename Parse>
bool readOptionalPart(ZipArchive &zip, const QString &name, Budget &budget, Parse parse)
{
    QByteArray bytes;
    switch (readPart(zip, name, &bytes, budget)) {
    case ZipArchive::Missing:
        return true;
    case ZipArchive::Read:
        return parse(bytes);
    case ZipArchive::Broken:
    case ZipArchive::TooLarge:
        break;
    }
    return false;
}

bool isElement(const QXmlStreamReader &x, const char16_t *name)
{
    return x.name() == QStringView(name);
}

// The text of an <si> or <is>: its own <t> and the <t> of its runs, without
// phonetic runs. The reader stands on the element's start.
QString readRichText(QXmlStreamReader &x)
{
    QString out;
    int depth = 1;
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (isElement(x, u"t")) {
                out += x.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (isElement(x, u"rPh") || isElement(x, u"phoneticPr") || isElement(x, u"rPr")) {
                x.skipCurrentElement();
            } else {
                ++depth;
            }
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    return decodeEscapes(out);
}

bool readSharedStrings(const QByteArray &xml, QVector<QString> *strings, Budget &budget)
{
    QXmlStreamReader x(xml);
    qint64 count = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && isElement(x, u"si")) {
            if (!budget.take(&count, budget.limits.maxSharedStrings))
                return false;
            strings->append(readRichText(x));
        }
    }
    return !x.hasError();
}

// The relationships of a part: id to target.
bool readRelationships(const QByteArray &xml, QHash<QString, QPair<QString, QString>> *rels)
{
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && isElement(x, u"Relationship")) {
            const auto a = x.attributes();
            rels->insert(a.value(QLatin1String("Id")).toString(),
                         qMakePair(a.value(QLatin1String("Target")).toString(), a.value(QLatin1String("Type")).toString()));
        }
    }
    return !x.hasError();
}

// The relationship id of the workbook's first sheet ("" when it names none).
bool readFirstSheetId(const QByteArray &xml, QString *id)
{
    QXmlStreamReader x(xml);
    bool found = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && isElement(x, u"sheet") && !found) {
            found = true;
            for (const QXmlStreamAttribute &a : x.attributes()) {
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) {
                    *id = a.value().toString();
                    break;
                }
            }
        }
    }
    return !x.hasError();
}

// A relationship target of xl/workbook.xml as a name inside the archive.
QString partName(const QString &target)
{
    if (target.isEmpty())
        return QString();
    QString name = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    name = QDir::cleanPath(name);
    if (name.startsWith(QLatin1String("../")) || name == QLatin1String("..") || name.startsWith(QLatin1Char('/')))
        return QString();
    return name;
}

QString cellText(const QString &type, const QString &value, bool hasValue, const QString &inlineText,
                 const QVector<QString> &shared)
{
    if (type == QLatin1String("inlineStr"))
        return inlineText;
    if (!hasValue)
        return QString();
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qlonglong i = value.trimmed().toLongLong(&ok);
        return ok && i >= 0 && i < shared.size() ? shared.at(int(i)) : QString();
    }
    if (type == QLatin1String("b")) {
        const QString v = value.trimmed();
        if (v == QLatin1String("1") || v == QLatin1String("true"))
            return QStringLiteral("TRUE");
        if (v == QLatin1String("0") || v == QLatin1String("false"))
            return QStringLiteral("FALSE");
        return v;
    }
    if (type.isEmpty() || type == QLatin1String("n"))
        return numberText(value);
    // "str" (a formula's text), "e" (an error such as "#DIV/0!"), "d" (an ISO date)
    return decodeEscapes(value);
}

void include(CellRange *r, int row, int column)
{
    if (!r->isValid()) {
        *r = CellRange{row, column, row, column};
        return;
    }
    r->firstRow = qMin(r->firstRow, row);
    r->lastRow = qMax(r->lastRow, row);
    r->firstColumn = qMin(r->firstColumn, column);
    r->lastColumn = qMax(r->lastColumn, column);
}

bool readSheet(const QByteArray &xml, const QVector<QString> &shared, SheetContents *out, Budget &budget)
{
    QXmlStreamReader x(xml);
    qint64 cellCount = 0;
    int row = 0;
    bool inSheetData = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement() && isElement(x, u"sheetData")) {
            inSheetData = false;
            continue;
        }
        if (!x.isStartElement())
            continue;
        if (isElement(x, u"dimension") && !inSheetData) {
            CellRange r;
            if (parseRangeReference(x.attributes().value(QLatin1String("ref")), &r))
                out->declared = r;
        } else if (isElement(x, u"sheetData")) {
            inSheetData = true;
            row = 0;
        } else if (inSheetData && isElement(x, u"row")) {
            const QStringView r = x.attributes().value(QLatin1String("r"));
            bool ok = true;
            const int n = r.isEmpty() ? row + 1 : r.toInt(&ok);
            row = ok && n >= 1 && n <= kMaxRows ? n : -1; // -1: a row outside any sheet, its cells are dropped
            int column = 0;
            // the row's cells
            while (!x.atEnd()) {
                x.readNext();
                if (x.isEndElement() && isElement(x, u"row"))
                    break;
                if (!x.isStartElement())
                    continue;
                if (!isElement(x, u"c")) {
                    x.skipCurrentElement();
                    continue;
                }
                if (!budget.take(&cellCount, budget.limits.maxCells))
                    return false;
                const auto attrs = x.attributes();
                const QString type = attrs.value(QLatin1String("t")).toString();
                const QStringView ref = attrs.value(QLatin1String("r"));
                int cellRow = 0, cellColumn = 0;
                bool placed = false;
                if (!ref.isEmpty()) {
                    placed = parseCellReference(ref, &cellRow, &cellColumn);
                } else {
                    // no reference: the cell after the previous one of its row
                    cellRow = row;
                    cellColumn = column + 1;
                    placed = row >= 1 && column >= 0 && cellColumn <= kMaxColumns;
                }
                column = placed ? cellColumn : -1;
                QString value, inlineText;
                bool hasValue = false;
                while (!x.atEnd()) {
                    x.readNext();
                    if (x.isEndElement() && isElement(x, u"c"))
                        break;
                    if (!x.isStartElement())
                        continue;
                    if (isElement(x, u"v")) {
                        value = x.readElementText(QXmlStreamReader::SkipChildElements);
                        hasValue = true;
                    } else if (isElement(x, u"is")) {
                        inlineText = readRichText(x);
                    } else {
                        x.skipCurrentElement();
                    }
                }
                if (!placed)
                    continue;
                include(&out->present, cellRow, cellColumn);
                const QString text = cellText(type, value, hasValue, inlineText, shared);
                if (!text.isEmpty())
                    out->cells.insert(cellKey(cellRow, cellColumn), text);
                else
                    out->cells.remove(cellKey(cellRow, cellColumn));
            }
        }
    }
    return !x.hasError();
}

} // namespace

bool parseCellReference(QStringView ref, int *row, int *column)
{
    int i = 0;
    const int n = int(ref.size());
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    int col = 0, letters = 0;
    while (i < n && letters <= 3) {
        const QChar c = ref[i];
        int v = 0;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            v = c.unicode() - 'A' + 1;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            v = c.unicode() - 'a' + 1;
        else
            break;
        col = col * 26 + v;
        ++letters;
        ++i;
    }
    if (letters < 1 || letters > 3 || col > kMaxColumns)
        return false;
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    qint64 r = 0;
    int digits = 0;
    while (i < n && ref[i] >= QLatin1Char('0') && ref[i] <= QLatin1Char('9')) {
        r = r * 10 + (ref[i].unicode() - '0');
        ++digits;
        ++i;
        if (r > kMaxRows)
            return false;
    }
    if (digits == 0 || i != n || r < 1)
        return false;
    *row = int(r);
    *column = col;
    return true;
}

bool parseRangeReference(QStringView ref, CellRange *range)
{
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (colon < 0) {
        if (!parseCellReference(ref, &r1, &c1))
            return false;
        r2 = r1;
        c2 = c1;
    } else if (!parseCellReference(ref.left(colon), &r1, &c1) || !parseCellReference(ref.mid(colon + 1), &r2, &c2)) {
        return false;
    }
    *range = CellRange{qMin(r1, r2), qMin(c1, c2), qMax(r1, r2), qMax(c1, c2)};
    return true;
}

QString decodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n;) {
        if (i + 6 < n && text[i] == QLatin1Char('_') && text[i + 1] == QLatin1Char('x') && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 7;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

QString numberText(const QString &raw)
{
    const QString t = raw.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return t;
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    const double a = std::fabs(d);
    if (a >= 1e-6 && a < 1e21)
        return QString::number(d, 'f', QLocale::FloatingPointShortest);
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

ReadStatus readFirstSheet(const QString &path, const ReadLimits &limits, SheetContents *out)
{
    *out = SheetContents();
    // Only a regular file, and the one that was checked: a pipe or a device
    // could block the reader forever.
    QFile file;
    QString why;
    const qint64 maxBytes = limits.maxFileBytes >= 0 ? limits.maxFileBytes : std::numeric_limits<qint64>::max();
    switch (regularfile::openFile(path, maxBytes, QIODevice::OpenMode(), regularfile::Links::Follow, &file, &why)) {
    case regularfile::Outcome::Read:
        break;
    case regularfile::Outcome::NotRegular:
        return ReadStatus::NotRegular;
    case regularfile::Outcome::TooLarge:
        return ReadStatus::BeyondLimits;
    case regularfile::Outcome::Missing:
    case regularfile::Outcome::Failed:
        return ReadStatus::Unreadable;
    }
    ZipArchive zip(&file);
    if (!zip.isOpen())
        return ReadStatus::Unreadable;

    Budget budget{limits};
    const auto refused = [&] {
        *out = SheetContents();
        return budget.exceeded ? ReadStatus::BeyondLimits : ReadStatus::Unreadable;
    };
    QString sheetName, sharedName = QStringLiteral("xl/sharedStrings.xml");
    const auto readWorkbook = [&](const QByteArray &workbook) {
        QString id;
        QHash<QString, QPair<QString, QString>> rels;
        if (!readFirstSheetId(workbook, &id)
            || !readOptionalPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), budget,
                                 [&](const QByteArray &xml) { return readRelationships(xml, &rels); }))
            return false;
        if (!id.isEmpty() && rels.contains(id))
            sheetName = partName(rels.value(id).first);
        for (const auto &rel : qAsConst(rels)) {
            if (rel.second.endsWith(QLatin1String("/sharedStrings"))) {
                const QString name = partName(rel.first);
                if (!name.isEmpty())
                    sharedName = name;
                break;
            }
        }
        return true;
    };
    if (!readOptionalPart(zip, QStringLiteral("xl/workbook.xml"), budget, readWorkbook))
        return refused();
    if (sheetName.isEmpty())
        sheetName = QStringLiteral("xl/worksheets/sheet1.xml");

    QVector<QString> shared;
    if (!readOptionalPart(zip, sharedName, budget,
                          [&](const QByteArray &xml) { return readSharedStrings(xml, &shared, budget); }))
        return refused();

    QByteArray bytes;
    if (readPart(zip, sheetName, &bytes, budget) != ZipArchive::Read)
        return refused();
    if (!readSheet(bytes, shared, out, budget))
        return refused();
    return ReadStatus::Loaded;
}

} // namespace xlsx::detail
