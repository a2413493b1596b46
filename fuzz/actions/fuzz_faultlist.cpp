// Feeds arbitrary bytes to the fault list's CSV loader as a file's content
// and checks the rows it takes.
//
// Run: fuzz_faultlist -max_total_time=600 <corpus dir> fuzz/actions/seeds/faultlist

#include "shell/errordata.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input, so ASan sees any read past it.
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<QStringList> rows;
    QString why;
    const bool ok = ErrorData::parseRows(content, &rows, &why);
    if (!ok && !rows.empty())
        abort(); // a refused file adds no row
    if (rows.size() > size_t(ErrorData::MaxLoadRows))
        abort();
    for (const QStringList &row : rows) {
        // A row comes from a line that is not blank: it has a field, and
        // the fields hold no line break and no blank at either end.
        if (row.isEmpty() || (row.size() == 1 && row.first().isEmpty()))
            abort();
        for (const QString &field : row) {
            if (field.contains(QLatin1Char('\n')) || field != field.trimmed())
                abort();
        }
    }
    return 0;
}
