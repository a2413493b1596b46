// Feeds arbitrary bytes to the workbook reader.
//
// The first byte chooses how the rest is used:
//  - even: the bytes are the file itself (broken archives, truncated parts);
//  - odd:  the bytes are the XML parts of a workbook, separated by "|||"
//          (sheet, shared strings, workbook, workbook relationships), packed
//          into a sound archive so that the XML readers get the mutations.
// Each file is read without limits and within small ones.
// Run: fuzz_workbook_reader -max_len=16384 -max_total_time=600 <corpus dir>

#include "workbook/xlsxdocument.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <minizip/zip.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

QString scratchPath()
{
    static const QString path = QStringLiteral("%1/tavro-fuzz-workbook-%2.xlsx")
                                    .arg(QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                                     : QStringLiteral("/tmp"))
                                    .arg(::getpid());
    return path;
}

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool writeParts(const QString &path, const QByteArray &bytes)
{
    static const char *const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels"};
    QList<QByteArray> joined;
    for (qsizetype from = 0;;) {
        const qsizetype at = bytes.indexOf("|||", from);
        joined.append(bytes.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            break;
        from = at + 3;
    }

    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    for (int i = 0; i < joined.size() && i < 4; ++i) {
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip64(z, names[i], &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0) != ZIP_OK)
            break;
        zipWriteInFileInZip(z, joined.at(i).constData(), unsigned(joined.at(i).size()));
        zipCloseFileInZip(z);
    }
    return zipClose(z, nullptr) == ZIP_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString path = scratchPath();
    const bool written = (data[0] & 1) ? writeParts(path, bytes) : writeRaw(path, bytes);
    if (!written)
        return 0;

    xlsx::Document doc(path);
    const xlsx::CellRange r = doc.dimension();
    if (!doc.isLoaded() && (r.isValid() || !doc.read(1, 1).isEmpty()))
        __builtin_trap(); // a document that was not read holds nothing
    if (r.isValid() && (r.lastRow > 1048576 || r.lastColumn > 16384))
        __builtin_trap(); // the used range stays inside a sheet
    size_t sum = 0;
    sum += size_t(doc.read(QStringLiteral("A1")).size());
    sum += size_t(doc.read(QStringLiteral("A2")).size());
    sum += size_t(doc.read(2, 2).size());
    if (r.isValid()) {
        sum += size_t(doc.read(r.firstRow, r.firstColumn).size());
        sum += size_t(doc.read(r.lastRow, r.lastColumn).size());
        // the first rows of the used range, as the calibration load walks them
        for (int row = r.firstRow; row <= r.lastRow && row < r.firstRow + 20; ++row)
            sum += size_t(doc.read(row, 2).size() + doc.read(row, 3).size());
    }
    (void)sum;

    // Read again within small limits: refused, or read to exactly the same
    // cells (the limits decide whether, never what).
    const xlsx::Document bounded(path, xlsx::ReadLimits{-1, 8192, 512, 64, 64});
    if (bounded.isLoaded() && bounded.beyondLimits())
        __builtin_trap();
    if (bounded.isLoaded()) {
        if (!doc.isLoaded() || bounded.dimension().lastRow != r.lastRow || bounded.dimension().lastColumn != r.lastColumn
            || bounded.read(QStringLiteral("A1")) != doc.read(QStringLiteral("A1"))
            || bounded.read(QStringLiteral("A2")) != doc.read(QStringLiteral("A2")))
            __builtin_trap();
    }
    return 0;
}
