// Cost of the nearest-point search per mouse move, of one plot sample at a
// full cache with the plot window closed, and of one redraw of an open one.

#include "shell/axisplot.h"
#include "shell/chartview.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

static void BM_NearestPoint(benchmark::State &state)
{
    QList<QPointF> points;
    const qsizetype n = state.range(0);
    for (qsizetype i = 0; i < n; ++i)
        points.append(QPointF(1.7e12 + 500.0 * double(i), double(i % 4096)));
    const double x = 1.7e12 + 500.0 * double(n) / 2 + 123;
    for (auto _ : state)
        benchmark::DoNotOptimize(ChartView::nearestPoint(points, x));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NearestPoint)->Arg(1200)->Arg(100000);

// A sample with the plot window closed: only the sample cache takes it.
static void BM_AddSampleFullCache(benchmark::State &state)
{
    AxisPlot plot(1);
    plot.findChild<QLineEdit *>(QStringLiteral("line_cache_size"))->setText(QString::number(state.range(0)));
    plot.findChild<QPushButton *>(QStringLiteral("btn_set_cache_size"))->click();
    plot.setRunning(true);
    for (int i = 0; i < state.range(0); ++i)
        plot.addSample(i % 4096, 0, 0);
    int i = 0;
    for (auto _ : state)
        plot.addSample(++i % 4096, 1, 2);
}
BENCHMARK(BM_AddSampleFullCache)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The window open at a full cache: one sample and the redraw of the three
// curves, which an open window makes at most every kRefreshIntervalMs.
static void BM_RefreshOpenPlot(benchmark::State &state)
{
    AxisPlot plot(1);
    plot.findChild<QLineEdit *>(QStringLiteral("line_cache_size"))->setText(QString::number(state.range(0)));
    plot.findChild<QPushButton *>(QStringLiteral("btn_set_cache_size"))->click();
    plot.setRunning(true);
    plot.show();
    for (int i = 0; i < state.range(0); ++i)
        plot.addSample(i % 4096, 0, 0);
    int i = 0;
    for (auto _ : state) {
        plot.addSample(++i % 4096, 1, 2);
        plot.refreshCurves();
    }
}
BENCHMARK(BM_RefreshOpenPlot)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
