// What a hostile or a big file costs the GUI thread, against a plain one
// measured in the same run (the ratios are printed at the end; the CPU column
// is the GUI thread's own time, which the machine's other load barely
// touches):
//
// - the engineering window built and shown in the tool's look, then its
//   aging page shown, and the aging page alone, with an action file of ten
//   short-named actions (the baseline), of 2000 actions named by 256
//   characters (Latin, and Chinese: the most a page lists), of 10,000
//   actions, and (the window) with one action named by 100 KB among the ten;
// - the user window's "刷新配置" with the baseline and the big library;
// - the calibration page's read of a calibration workbook (the baseline)
//   against a shared-strings bomb (60 MB from some 100 KB), a sheet of more
//   cells than a calibration workbook holds, 4 MiB of empty rows and a cell
//   of 40,000 attributes.

#include "aging/agingtestmatrix.h"
#include "app/startup.h"
#include "engineering/calibrationworkbook.h"
#include "fuzz/actions/silentprompts.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "tests/workbook/zipfixture.h"
#include "usermode/usermainwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The names of a library: short ones, 256 characters of Latin letters or of
// Chinese, or short ones with one of 100 KB.
enum Names { Short = 0, Latin256 = 1, Chinese256 = 2, OneOf100KB = 3 };

QString actionName(int i, int names)
{
    const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
    switch (names) {
    case Latin256:
        return (QStringLiteral("pose-") + number + QLatin1Char('-')).leftJustified(256, QLatin1Char('n'));
    case Chinese256:
        return (QStringLiteral("动作") + number).leftJustified(256, QChar(0x63E1)); // 握
    case OneOf100KB:
        return i == 1 ? QString(100 * 1024, QLatin1Char('n')) : QStringLiteral("a%1").arg(i);
    default:
        return QStringLiteral("a%1").arg(i);
    }
}

void writeLibrary(int actions, int names)
{
    QJsonArray array;
    for (int i = 0; i < actions; ++i) {
        QJsonObject action{{QStringLiteral("name"), actionName(i, names)}};
        for (int joint = 1; joint <= 10; ++joint)
            action.insert(QStringLiteral("pos_axis_%1").arg(joint), 100 * joint);
        array.append(action);
    }
    QFile file(QDir(folder().path()).filePath(QStringLiteral("actions.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(array).toJson());
}

// range(0): actions in the file; range(1): their names (Names).
void BM_EngineeringWindowShown(benchmark::State &state)
{
    writeLibrary(int(state.range(0)), int(state.range(1)));
    seams::ScopedActionFolder actions(folder().path());
    for (auto _ : state) {
        MainWidget window;
        window.show();
        QCoreApplication::processEvents();
    }
}
// As above, then the aging page shown, as its button shows it.
void BM_EngineeringWindowAgingTab(benchmark::State &state)
{
    writeLibrary(int(state.range(0)), int(state.range(1)));
    seams::ScopedActionFolder actions(folder().path());
    for (auto _ : state) {
        MainWidget window;
        window.show();
        QCoreApplication::processEvents();
        window.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
        QCoreApplication::processEvents();
    }
}
// The aging page alone, whose 48 selectors list every action.
void BM_AgingPageShown(benchmark::State &state)
{
    writeLibrary(int(state.range(0)), int(state.range(1)));
    seams::ScopedActionFolder actions(folder().path());
    for (auto _ : state) {
        AgingTestMatrix page;
        page.show();
        QCoreApplication::processEvents();
    }
}
// The user window's "刷新配置": its control page's five selectors refilled.
void BM_UserWindowRefresh(benchmark::State &state)
{
    writeLibrary(int(state.range(0)), int(state.range(1)));
    seams::ScopedActionFolder actions(folder().path());
    UserMainWidget window;
    window.show();
    QCoreApplication::processEvents();
    auto *refresh = window.findChild<QPushButton *>(QStringLiteral("btn_update_actions"));
    for (auto _ : state) {
        refresh->click();
        QCoreApplication::processEvents();
    }
}

void libraryArgs(benchmark::internal::Benchmark *b, bool hugeName)
{
    b->ArgNames({"actions", "names"})
        ->Args({10, Short})
        ->Args({2000, Latin256})
        ->Args({2000, Chinese256})
        ->Args({10000, Short});
    if (hugeName)
        b->Args({10, OneOf100KB});
    b->Unit(benchmark::kMillisecond)->MinTime(2.0);
}
BENCHMARK(BM_EngineeringWindowShown)->Apply([](benchmark::internal::Benchmark *b) { libraryArgs(b, true); });
BENCHMARK(BM_EngineeringWindowAgingTab)->Apply([](benchmark::internal::Benchmark *b) { libraryArgs(b, false); });
BENCHMARK(BM_AgingPageShown)->Apply([](benchmark::internal::Benchmark *b) { libraryArgs(b, false); });
BENCHMARK(BM_UserWindowRefresh)->Apply([](benchmark::internal::Benchmark *b) { libraryArgs(b, false); });

// range(0): 0 a calibration workbook (the baseline), 1 a shared-strings bomb,
// 2 one cell more than a calibration workbook holds, 3 a sheet of 4 MiB of
// empty rows, 4 a cell of 40,000 attributes.
void BM_CalibrationRead(benchmark::State &state)
{
    const QString path = QDir(folder().path()).filePath(QStringLiteral("book%1.xlsx").arg(state.range(0)));
    if (state.range(0) == 0) {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder().path());
        calibration::JointLimits limits;
        for (int joint = 1; joint <= 10; ++joint)
            limits[joint] = {uint16_t(10 * joint), uint16_t(4000 - joint)};
        const QString saved = calibration::save({QStringLiteral("SN1"), {}, {}, {}}, limits, QDateTime::currentDateTime()).path;
        QDir::setCurrent(previous);
        QFile::remove(path);
        QFile::rename(saved, path);
    } else if (state.range(0) == 1) {
        zipfixture::writeZip(path, zipfixture::manySharedStrings(3500000));
    } else if (state.range(0) == 2) {
        zipfixture::writeZip(path, zipfixture::manyCells(calibration::kMaxWorkbookCells + 1));
    } else if (state.range(0) == 3) {
        // Rows of nothing: 4 MiB of markup that is neither cells nor strings.
        zipfixture::writeZip(path, zipfixture::workbook(zipfixture::sheet(QByteArray("<row/>").repeated(699000))));
    } else {
        // One cell of 40,000 attributes, each checked against the earlier ones.
        QByteArray cell = "<row><c";
        for (int i = 0; i < 40000; ++i)
            cell += " a" + QByteArray::number(i) + "=\"\"";
        zipfixture::writeZip(path, zipfixture::workbook(zipfixture::sheet(cell + "/></row>")));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(calibration::read(path).error);
}
BENCHMARK(BM_CalibrationRead)->ArgName("book")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The console's table, then each run's GUI-thread CPU time as a ratio to
// the first run of its benchmark (the baseline file) in this run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular) // no colour codes, which would clutter a saved run
    {
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string family = run.run_name.function_name;
            const double cpu = run.GetAdjustedCPUTime();
            if (!m_baseline.count(family))
                m_baseline[family] = cpu;
            m_lines.push_back(run.benchmark_name() + ": "
                              + (m_baseline[family] > 0 ? std::to_string(cpu / m_baseline[family]) : std::string("-"))
                              + " x the baseline's GUI-thread CPU");
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios to the first run of each benchmark (its baseline file):\n");
        for (const std::string &line : m_lines)
            std::printf("  %s\n", line.c_str());
    }

private:
    std::map<std::string, double> m_baseline;
    std::vector<std::string> m_lines;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    startup::applyLook(app); // the tool's look: its style sheet sizes the widgets
    SilentPrompts prompts;
    Prompts::setInstance(&prompts);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Prompts::setInstance(nullptr);
    return 0;
}
