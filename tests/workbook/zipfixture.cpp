/*
 * Builds small zip archives for workbook tests and reads entries back from them. sheet() wraps
 * cell XML in a worksheet part, and workbook() puts it together with the content types, the
 * workbook part, its relationships and an optional shared-string table, as name and byte pairs.
 * writeZip() deflates such a list into a new archive, and readPart() returns one entry's inflated
 * bytes. manySharedStrings() and manyCells() build workbooks whose XML grows with a count, so a
 * small archive expands into a large amount of work.
 */
#include "tests/workbook/zipfixture.h"

#include <QFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace zipfixture {

bool writeZip(const QString &path, const Parts &parts)
{
    // APPEND_STATUS_CREATE makes a new archive rather than adding to an existing one;
    // QFile::encodeName gives the path in the file system's encoding.
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    bool ok = true;
    for (const auto &p : parts) {
        zip_fileinfo info = {};
        const QByteArray name = p.first.toUtf8();
        // Once a step fails, ok short-circuits every later step for all remaining parts. Zip64 is
        // asked for only when a part exceeds 0x7fffffff bytes, so a 100-byte part passes 0.
        ok = ok && zipOpenNewFileInZip64(z, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, p.second.size() > 0x7fffffff ? 1 : 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(z, p.second.constData(), unsigned(p.second.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(z) == ZIP_OK;
    }
    // zipClose runs before ok is tested, so the archive is closed even after a failed part; the
    // result is true only if both succeed.
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

QByteArray readPart(const QString &path, const QString &name)
{
    unzFile z = unzOpen64(QFile::encodeName(path).constData());
    if (!z)
        return QByteArray();
    QByteArray out;
    // The third argument 1 makes the name lookup case-sensitive. A missing entry, or one that
    // cannot be opened, leaves out empty.
    if (unzLocateFile(z, name.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
        char buf[16384];
        int n = 0;
        // Reads in 16 KiB chunks until the call returns 0 at the end or a negative value on error,
        // keeping whatever was already read. A 40000-byte entry comes in as 16384, 16384 and 7232
        // bytes.
        while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0)
            out.append(buf, n);
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return out;
}

// The checks are isNull, so a default QByteArray() leaves out the table. An empty but non-null one
// still adds the relationship and an empty part.
Parts workbook(const QByteArray &sheetXml, const QByteArray &sharedStringsXml)
{
    Parts parts;
    parts.append({QStringLiteral("[Content_Types].xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
    parts.append({QStringLiteral("xl/workbook.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                      "Target=\"worksheets/sheet1.xml\"/>";
    if (!sharedStringsXml.isNull())
        rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                "Target=\"sharedStrings.xml\"/>";
    rels += "</Relationships>";
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml});
    if (!sharedStringsXml.isNull())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), sharedStringsXml});
    return parts;
}

QByteArray sheet(const QByteArray &sheetData, const QByteArray &dimensionRef)
{
    QByteArray s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!dimensionRef.isNull())
        s += "<dimension ref=\"" + dimensionRef + "\"/>";
    s += "<sheetData>" + sheetData + "</sheetData></worksheet>";
    return s;
}

Parts manySharedStrings(qsizetype entries)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Cell A2 has type s and points at index 0, so reading it has to parse the whole table. Each
    // entry is 17 bytes, so 1000 entries give 17000 bytes between head and "</sst>".
    return workbook(sheet("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>"),
                    head + QByteArray("<si><t>x</t></si>").repeated(entries) + "</sst>");
}

Parts manyCells(qsizetype cells)
{
    QByteArray rows;
    // Each row holds up to 16 empty cells and has no r attribute. For example, 40 cells give rows
    // of 16, 16 and 8, and 0 cells give an empty sheetData.
    for (qsizetype i = 0; i < cells; i += 16) {
        rows += "<row>";
        for (qsizetype j = i; j < cells && j < i + 16; ++j)
            rows += "<c/>";
        rows += "</row>";
    }
    return workbook(sheet(rows));
}

} // namespace zipfixture
