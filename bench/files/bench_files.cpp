// What a hostile file costs the GUI thread, against a plain one measured in
// the same run (compare the figures as ratios):
//
// - the engineering window, and its aging page alone, built and shown with
//   an action file of ten actions (the baseline), of 2000 actions (as many
//   as a page lists), of 10,000 actions, and (the window) with one action
//   named by 100 KB among the ten;
// - the calibration page's read of a calibration workbook (the baseline)
//   against a shared-strings bomb (60 MB from some 100 KB), a sheet of more
//   cells than a calibration workbook holds, 4 MiB of empty rows and a cell
//   of 40,000 attributes.

#include "engineering/calibrationworkbook.h"
#include "fuzz/actions/silentprompts.h"
#include "aging/agingtestmatrix.h"
#include "shell/mainwidget.h"
#include "shell/seams.h"
#include "tests/workbook/zipfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void writeLibrary(int actions, int longNameBytes)
{
    QJsonArray array;
    for (int i = 0; i < actions; ++i) {
        const QString name = i == 1 && longNameBytes > 0 ? QString(longNameBytes, QChar('n')) : QStringLiteral("a%1").arg(i);
        QJsonObject action{{QStringLiteral("name"), name}};
        for (int joint = 1; joint <= 10; ++joint)
            action.insert(QStringLiteral("pos_axis_%1").arg(joint), 100 * joint);
        array.append(action);
    }
    QFile file(QDir(folder().path()).filePath(QStringLiteral("actions.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(array).toJson());
}

// range(0): actions in the file; range(1): bytes of the second action's name (0: a short one).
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
// The aging page alone, whose 48 selectors list every action: range(0) actions.
void BM_AgingPageShown(benchmark::State &state)
{
    writeLibrary(int(state.range(0)), 0);
    seams::ScopedActionFolder actions(folder().path());
    for (auto _ : state) {
        AgingTestMatrix page;
        page.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_AgingPageShown)->Arg(10)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK(BM_EngineeringWindowShown)
    ->ArgNames({"actions", "nameBytes"})
    ->Args({10, 0})
    ->Args({2000, 0})
    ->Args({10000, 0})
    ->Args({10, 100 * 1024})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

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
        const QString saved = calibration::save({QStringLiteral("SN1"), {}, {}, {}}, limits, QDateTime::currentDateTime());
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentPrompts prompts;
    Prompts::setInstance(&prompts);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::setInstance(nullptr);
    return 0;
}
