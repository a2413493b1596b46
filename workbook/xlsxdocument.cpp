#include "workbook/xlsxdocument.h"

#include "workbook/xlsxreader_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVector>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#ifdef Q_OS_LINUX
#include <fcntl.h> // renameat2() itself comes with <cstdio>
#include <unistd.h>
#endif

namespace xlsx {

namespace {

using detail::kMaxColumns;
using detail::kMaxRows;
// Excel keeps at most this many characters in one cell.
constexpr int kMaxCellChars = 32767;

bool inSheet(int row, int column)
{
    return row >= 1 && row <= kMaxRows && column >= 1 && column <= kMaxColumns;
}

bool isDefault(const Format &f)
{
    return f == Format();
}

bool isNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Characters as libxlsxwriter counts them (code points of the UTF-8 text).
int codePoints(const QString &s)
{
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

lxw_color_t toLxwColor(const QColor &c)
{
    const lxw_color_t rgb = (lxw_color_t(c.red()) << 16) | (lxw_color_t(c.green()) << 8) | lxw_color_t(c.blue());
    // libxlsxwriter reads 0 as "no colour"; black has its own value.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;
}

struct Cell
{
    QVariant value;
    Format format;
};

struct Merge
{
    CellRange range;
    Format format;
};

bool overlaps(const CellRange &a, const CellRange &b)
{
    return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstColumn <= b.lastColumn
        && b.firstColumn <= a.lastColumn;
}

bool contains(const CellRange &r, int row, int column)
{
    return row >= r.firstRow && row <= r.lastRow && column >= r.firstColumn && column <= r.lastColumn;
}

// A free name beside the target, so that a failed save never leaves a broken
// file in place of a good one.
QString temporaryNameBeside(const QString &target)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = target + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(name))
            return name;
    }
    return QString();
}

// Why a call of the system failed (err is its errno), in the words a user is
// shown; `unknown` when the system said nothing.
QString systemReason(int err, const QString &unknown)
{
    switch (err) {
    case 0:
        return unknown;
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("磁盘配额已用完");
#endif
    case EFBIG:
        return QStringLiteral("文件超出大小限制");
    case EROFS:
        return QStringLiteral("磁盘只读");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    default:
        return qt_error_string(err);
    }
}

// Why the folder at dirPath is not there to write into: the first entry on
// its way that is no folder (the folder's own place taken by a file, or a
// file where a parent folder should be), or what the system said (err).
QString folderReason(const QString &dirPath, int err, const QString &unknown)
{
    const QString folder = QDir::cleanPath(QFileInfo(dirPath).absoluteFilePath());
    QString probe = folder;
    for (;;) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink()) {
            if (info.isDir())
                break;
            return probe == folder ? QStringLiteral("已有同名文件")
                                   : QStringLiteral("%1 不是文件夹").arg(QDir::toNativeSeparators(probe));
        }
        const QString parent = info.absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    return systemReason(err, unknown);
}

// Text that itself looks like an "_xHHHH_" escape would be read back as the
// escaped character; its underscore is escaped so that the text survives.
QString protectEscapeLookalikes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression lookalike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    QString out = text;
    out.replace(lookalike, QStringLiteral("_x005F_"));
    return out;
}

// Why a file cannot be saved into the folder of target, in the words a user
// is shown; empty when the folder is there to write into.
QString folderProblem(const QFileInfo &target)
{
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        return folder.exists() ? QStringLiteral("%1 不是文件夹").arg(QDir::toNativeSeparators(folder.filePath()))
                               : QStringLiteral("文件夹不存在");
    if (!folder.isWritable())
        return QStringLiteral("没有写入权限");
    return QString();
}

// Keeps apart every use of libxlsxwriter in this program: the library is
// not safe to call from two threads at once (its close formats the
// document's times with gmtime(), one buffer for the whole process), and
// the pages and the aging stations' writer threads save at the same moment.
// One save holds it from workbook_new() to workbook_close(), and nothing
// else in the layer calls the library. A std::mutex rather than a QMutex:
// it locks through pthreads, which the thread checker (ThreadSanitizer)
// always sees, so a run under it shows the saves kept apart.
std::mutex &libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Serialises the savers of this program (the pages and the aging stations'
// writer threads) where a free name is looked at before the rename.
QMutex &lookThenRenameMutex()
{
    static QMutex mutex;
    return mutex;
}

#ifdef Q_OS_LINUX
// Gives the file at `from` the name `to` unless something already has that
// name (a file, a folder, a link, even one that leads nowhere): 0 when it
// did, EEXIST when the name was taken, kNoExclusiveMove when the file
// system can do neither kind of move that never replaces, another errno
// when it failed. The test and the move are one step of the file system,
// so a file that another program puts there at any moment is never
// replaced, nor written through.
constexpr int kNoExclusiveMove = -1;
int moveToFreeName(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    // A file system (or kernel) without that kind of rename: a second name
    // made with link(), which never replaces either, then the first removed.
    if (::link(from.constData(), to.constData()) != 0) {
        const int linkErr = errno;
        // No hard links either (a FAT stick, some network shares): the
        // caller falls back to looking before it renames.
        return linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == ENOSYS ? kNoExclusiveMove : linkErr;
    }
    // The report has its name; a temporary name that stays is only clutter.
    ::unlink(from.constData());
    return 0;
}
#endif

} // namespace

struct Document::Data
{
    // writing
    QMap<QPair<int, int>, Cell> cells;   // (row, column), in sheet order
    QVector<Merge> merges;
    QMap<int, double> columnWidths;
    QMap<int, double> rowHeights;

    // reading
    ReadStatus status = ReadStatus::Unreadable;
    detail::SheetContents sheet;
};

bool Format::operator==(const Format &o) const
{
    return fontSize == o.fontSize && bold == o.bold && fontName == o.fontName && fontColor == o.fontColor
        && fillColor == o.fillColor && hAlign == o.hAlign && vAlign == o.vAlign && border == o.border;
}

Document::Document() : d(new Data) {}

Document::Document(const QString &path) : Document(path, ReadLimits()) {}

Document::Document(const QString &path, const ReadLimits &limits) : d(new Data)
{
    d->status = detail::readFirstSheet(path, limits, &d->sheet);
}

Document::~Document() = default;

bool Document::write(int row, int column, const QVariant &value, const Format &format)
{
    if (!inSheet(row, column))
        return false;
    if (!isNumberType(value) && value.typeId() != QMetaType::Bool && value.isValid()
        && codePoints(value.toString()) > kMaxCellChars)
        return false;
    d->cells.insert(qMakePair(row, column), Cell{value, format});
    return true;
}

bool Document::mergeCells(const CellRange &range, const Format &format)
{
    if (!range.isValid() || !inSheet(range.lastRow, range.lastColumn))
        return false;
    if (range.firstRow == range.lastRow && range.firstColumn == range.lastColumn)
        return false; // a single cell is no merge
    for (const Merge &m : qAsConst(d->merges)) {
        if (overlaps(m.range, range))
            return false;
    }
    d->merges.append(Merge{range, format});
    return true;
}

bool Document::setColumnWidth(int column, double width)
{
    if (column < 1 || column > kMaxColumns || !(width >= 0) || width > 255)
        return false;
    d->columnWidths.insert(column, width);
    return true;
}

bool Document::setRowHeight(int row, double height)
{
    if (row < 1 || row > kMaxRows || !(height >= 0) || height > 409)
        return false;
    d->rowHeights.insert(row, height);
    return true;
}

QString Document::writeBeside(const QString &target, QString *why) const
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    const QString tmp = temporaryNameBeside(target);
    if (tmp.isEmpty())
        return fail(QStringLiteral("无法创建临时文件"));

    const QByteArray tmpName = QFile::encodeName(tmp);
    // From here to the close the workbook is the library's; the rename that
    // gives the report its name comes after, outside the lock.
    std::unique_lock<std::mutex> library(libraryMutex());
    errno = 0;
    lxw_workbook *wb = workbook_new(tmpName.constData());
    if (!wb)
        return fail(systemReason(errno, QStringLiteral("写入失败")));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr); // "Sheet1"
    bool ok = ws != nullptr;

    // Identical formats share one libxlsxwriter format.
    QVector<QPair<Format, lxw_format *>> formats;
    auto lxwFormat = [&](const Format &f) -> lxw_format * {
        if (isDefault(f))
            return nullptr;
        for (const auto &p : qAsConst(formats)) {
            if (p.first == f)
                return p.second;
        }
        lxw_format *x = workbook_add_format(wb);
        if (!x)
            return nullptr;
        if (f.fontSize > 0 && f.fontSize <= 409)
            format_set_font_size(x, f.fontSize);
        if (f.bold)
            format_set_bold(x);
        if (!f.fontName.isEmpty())
            format_set_font_name(x, f.fontName.toUtf8().constData());
        if (f.fontColor.isValid())
            format_set_font_color(x, toLxwColor(f.fontColor));
        if (f.fillColor.isValid()) {
            format_set_pattern(x, LXW_PATTERN_SOLID);
            format_set_bg_color(x, toLxwColor(f.fillColor));
        }
        if (f.hAlign == Format::HCenter)
            format_set_align(x, LXW_ALIGN_CENTER);
        if (f.vAlign == Format::VTop)
            format_set_align(x, LXW_ALIGN_VERTICAL_TOP);
        else if (f.vAlign == Format::VCenter)
            format_set_align(x, LXW_ALIGN_VERTICAL_CENTER);
        if (f.border)
            format_set_border(x, LXW_BORDER_THIN);
        formats.append(qMakePair(f, x));
        return x;
    };

    if (ok) {
        for (auto it = d->columnWidths.cbegin(); ok && it != d->columnWidths.cend(); ++it)
            ok = worksheet_set_column(ws, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr) == LXW_NO_ERROR;
        for (auto it = d->rowHeights.cbegin(); ok && it != d->rowHeights.cend(); ++it)
            ok = worksheet_set_row(ws, lxw_row_t(it.key() - 1), it.value(), nullptr) == LXW_NO_ERROR;
        for (const Merge &m : qAsConst(d->merges)) {
            if (!ok)
                break;
            ok = worksheet_merge_range(ws, lxw_row_t(m.range.firstRow - 1), lxw_col_t(m.range.firstColumn - 1),
                                       lxw_row_t(m.range.lastRow - 1), lxw_col_t(m.range.lastColumn - 1), "",
                                       lxwFormat(m.format))
                == LXW_NO_ERROR;
        }
        for (auto it = d->cells.cbegin(); ok && it != d->cells.cend(); ++it) {
            const int row = it.key().first, column = it.key().second;
            const lxw_row_t r = lxw_row_t(row - 1);
            const lxw_col_t c = lxw_col_t(column - 1);
            Format f = it.value().format;
            // A cell of a merged range without a format of its own keeps the range's format.
            if (isDefault(f)) {
                for (const Merge &m : qAsConst(d->merges)) {
                    if (contains(m.range, row, column)) {
                        f = m.format;
                        break;
                    }
                }
            }
            lxw_format *x = lxwFormat(f);
            const QVariant &v = it.value().value;
            lxw_error e = LXW_NO_ERROR;
            if (!v.isValid()) {
                if (x)
                    e = worksheet_write_blank(ws, r, c, x);
            } else if (v.typeId() == QMetaType::Bool) {
                e = worksheet_write_boolean(ws, r, c, v.toBool() ? 1 : 0, x);
            } else if (isNumberType(v) && std::isfinite(v.toDouble())) {
                e = worksheet_write_number(ws, r, c, v.toDouble(), x);
            } else {
                // Text; a number the file format can't hold (NaN, infinity) is kept as its text.
                const QByteArray text = protectEscapeLookalikes(v.toString()).toUtf8();
                if (text.isEmpty()) {
                    if (x)
                        e = worksheet_write_blank(ws, r, c, x);
                } else {
                    e = worksheet_write_string(ws, r, c, text.constData(), x);
                }
            }
            ok = e == LXW_NO_ERROR;
        }
    }

    // The workbook is written out at close; its result is the save's result.
    // The write that failed (a full disk, a file size limit) left its reason
    // in errno.
    errno = 0;
    const lxw_error closed = workbook_close(wb);
    const int err = errno;
    library.unlock();
    ok = ok && closed == LXW_NO_ERROR;
    if (!ok) {
        QFile::remove(tmp);
        return fail(systemReason(err, QStringLiteral("写入失败")));
    }
    return tmp;
}

bool Document::saveAs(const QString &path, QString *why) const
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("没有文件名"));
    const QFileInfo target(path);
    const QString problem = folderProblem(target);
    if (!problem.isEmpty())
        return fail(problem);
    if (target.isDir())
        return fail(QStringLiteral("已有同名文件夹"));
    // An existing file that may not be written is not replaced behind its back.
    if (target.exists() && !target.isWritable())
        return fail(QStringLiteral("文件只读"));
    const QString tmp = writeBeside(target.absoluteFilePath(), why);
    if (tmp.isEmpty())
        return false;
    errno = 0;
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) == 0)
        return true;
    const int err = errno;
    QFile::remove(tmp);
    return fail(systemReason(err, QStringLiteral("写入失败")));
}

QString Document::saveAsNew(const QString &path, QString *why) const
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (path.isEmpty())
        return fail(QStringLiteral("没有文件名"));
    const QFileInfo target(path);
    const QString stem = target.absolutePath() + QLatin1Char('/') + target.completeBaseName();
    const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    const auto name = [&](int n) {
        return n == 1 ? target.absoluteFilePath() : stem + QLatin1Char('_') + QString::number(n) + suffix;
    };
    // Enough for any number of saves a person makes within one second.
    constexpr int kMaxNames = 1000;
#ifdef Q_OS_LINUX
    // The workbook is written once under a temporary name and then takes the
    // first name that nothing has, each name tried by the one step that
    // takes it only when free: reports that this or another program saves
    // at the same moment under the same name end under names of their own.
    const QString problem = folderProblem(target);
    if (!problem.isEmpty())
        return fail(problem);
    const QString tmp = writeBeside(target.absoluteFilePath(), why);
    if (tmp.isEmpty())
        return QString();
    const QByteArray from = QFile::encodeName(tmp);
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString candidate = name(n);
        int err = moveToFreeName(from, QFile::encodeName(candidate));
        if (err == kNoExclusiveMove) {
            // Where the file system offers no move that never replaces, the
            // name is looked at just before the rename, as elsewhere than
            // Linux: saves of this program never meet, another program's
            // report made in between could still be replaced.
            QMutexLocker lock(&lookThenRenameMutex());
            const QFileInfo info(candidate);
            if (info.exists() || info.isSymLink()) {
                err = EEXIST;
            } else {
                errno = 0;
                err = std::rename(from.constData(), QFile::encodeName(candidate).constData()) == 0 ? 0 : errno;
            }
        }
        if (err == 0)
            return candidate;
        if (err != EEXIST) {
            QFile::remove(tmp);
            return fail(systemReason(err, QStringLiteral("写入失败")));
        }
    }
    QFile::remove(tmp);
    return fail(QStringLiteral("同名文件过多"));
#else
    // Choosing a free name and saving under it is one step for every saver
    // of this program (the pages and the aging stations' writer threads): a
    // name is free when no file has it, and the file exists once the save
    // under the lock has finished.
    QMutexLocker lock(&lookThenRenameMutex());
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString candidate = name(n);
        const QFileInfo info(candidate);
        // A link counts as taken even when it leads nowhere: nothing is
        // written through it.
        if (info.exists() || info.isSymLink())
            continue;
        return saveAs(candidate, why) ? candidate : QString();
    }
    return fail(QStringLiteral("同名文件过多"));
#endif
}

bool Document::isLoaded() const
{
    return d->status == ReadStatus::Loaded;
}

bool Document::beyondLimits() const
{
    return d->status == ReadStatus::BeyondLimits;
}

ReadStatus Document::readStatus() const
{
    return d->status;
}

QString Document::read(const QString &reference) const
{
    int row = 0, column = 0;
    if (!detail::parseCellReference(QStringView(reference).trimmed(), &row, &column))
        return QString();
    return read(row, column);
}

QString Document::read(int row, int column) const
{
    if (!inSheet(row, column))
        return QString();
    return d->sheet.cells.value(detail::cellKey(row, column));
}

CellRange Document::dimension() const
{
    return d->sheet.usedRange();
}

QString reportFolderPath(const QString &folder)
{
    QString dirPath = QDir::currentPath();
    if (!folder.isEmpty()) {
        if (!folder.startsWith(QLatin1Char('/')))
            dirPath += QLatin1Char('/');
        dirPath += folder;
    }
    return dirPath;
}

QString reportFilePath(const QString &folder, const QString &serialNumber, const QDateTime &time, QString *why)
{
    const QString dirPath = reportFolderPath(folder);
    errno = 0;
    const bool made = QDir().mkpath(dirPath);
    const int err = errno;
    if (!made || !QFileInfo(dirPath).isDir()) {
        if (why)
            *why = folderReason(dirPath, made ? 0 : err, QStringLiteral("无法创建文件夹"));
        return QString();
    }
    QString path = dirPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + safeFileNamePart(serialNumber) + QLatin1Char('_')
        + time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".xlsx");
}

QString failedPathText(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QStringLiteral("（") + reason + QStringLiteral("）");
}

QString safeFileNamePart(const QString &serialNumber)
{
    QString out;
    out.reserve(qMin(serialNumber.size(), qsizetype(kMaxFileNamePart)));
    const QList<uint> points = serialNumber.toUcs4();
    for (uint cp : points) {
        if (out.size() == kMaxFileNamePart)
            break;
        const bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')
            || cp == '_' || cp == '-';
        out += keep ? QChar(char16_t(cp)) : QLatin1Char('_');
    }
    return out;
}

} // namespace xlsx
