/*
 * Builds four series, charts and views in matching order, so index i names the same curve in every
 * array and in Values. append, dropExpired and clear change all four series together. m_stamps
 * holds one entry per point, which keeps the series at the same length. Each series change runs
 * under a LiveChartUpdate for its chart.
 */
#include "shell/jointcurvecolumn.h"

#include "shell/chart.h"
#include "shell/chartview.h"
#include "links/clock.h"

#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

struct CurveLook
{
    const char *title;
    Qt::GlobalColor colour;
};

// Indexed like Values: entry i gives the title and colour of chart i from the top.
const CurveLook kCurves[JointCurveColumn::kCurveCount] = {
    {"关节位置（位置/时间）", Qt::blue},
    {"电机位置（位置/时间）", Qt::red},
    {"电机速度（速度/时间）", Qt::green},
    {"电机电流（电流/时间）", Qt::black},
};

// Returns nullptr when the chart has no axis of that orientation or the first one is not a value
// axis.
QValueAxis *firstValueAxis(const Chart *chart, Qt::Orientation orientation)
{
    const QList<QAbstractAxis *> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

} // namespace

JointCurveColumn::JointCurveColumn(QWidget *owner, const Values &tops)
{
    m_layout = new QVBoxLayout;
    m_layout->setContentsMargins(0, kTopMargin, 0, 0);

    for (int i = 0; i < kCurveCount; ++i) {
        m_series[std::size_t(i)] = new QLineSeries(owner);
        m_series[std::size_t(i)]->setColor(kCurves[i].colour);
    }
    for (int i = 0; i < kCurveCount; ++i) {
        auto *chart = new Chart();
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->addSeries(m_series[std::size_t(i)]);
        // The chart's theme colours a series it takes in unless its pen was set; black is the
        // colour of an unset pen, so the colour is given again once the theme has been applied.
        m_series[std::size_t(i)]->setColor(kCurves[i].colour);
        chart->setTitle(QString::fromUtf8(kCurves[i].title));
        chart->legend()->hide();
        chart->createDefaultAxes();
        // The vertical axis runs from 0 to tops[i]; with kRawTops every chart shows 0 to 4096.
        if (QValueAxis *axis = firstValueAxis(chart, Qt::Vertical))
            axis->setRange(0, tops[std::size_t(i)]);
        m_charts[std::size_t(i)] = chart;

        auto *view = new ChartView(chart, owner); // the view owns its chart
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        view->setRenderHint(QPainter::Antialiasing);
        m_layout->addWidget(view);
        m_views[std::size_t(i)] = view;
    }
}

JointCurveColumn::~JointCurveColumn() = default;

QValueAxis *JointCurveColumn::horizontalAxis(int index) const
{
    return firstValueAxis(chart(index), Qt::Horizontal);
}

QValueAxis *JointCurveColumn::verticalAxis(int index) const
{
    return firstValueAxis(chart(index), Qt::Vertical);
}

void JointCurveColumn::append(double x, const Values &values)
{
    dropExpired();
    for (int i = 0; i < kCurveCount; ++i) {
        const LiveChartUpdate live(m_charts[std::size_t(i)]);
        m_series[std::size_t(i)]->append(x, values[std::size_t(i)]);
    }
    // One stamp per call, taken after the four appends, so pointCount is the count on each chart.
    m_stamps.push_back(tavro::Clock::instance()->nowMs());
}

void JointCurveColumn::dropExpired()
{
    const qint64 nowMs = tavro::Clock::instance()->nowMs();
    std::size_t stale = 0;
    // Stamps are oldest first, so counting stops at the first young one. At now 700000 ms, stamps
    // 50000, 90000 and 200000 are 650000, 610000 and 500000 ms old, and only the first two exceed
    // kMaxAgeMs.
    while (stale < m_stamps.size() && nowMs - m_stamps[stale] > kMaxAgeMs)
        ++stale;
    if (stale == 0)
        return;
    m_stamps.erase(m_stamps.begin(), m_stamps.begin() + qsizetype(stale));
    for (int i = 0; i < kCurveCount; ++i) {
        // Several points dropped at once would otherwise be animated as a new line.
        const LiveChartUpdate live(m_charts[std::size_t(i)]);
        QLineSeries *series = m_series[std::size_t(i)];
        // The count is capped at the series' size so removePoints never asks for more points than
        // the series holds.
        series->removePoints(0, int(std::min<qsizetype>(qsizetype(stale), series->count())));
    }
}

void JointCurveColumn::setHorizontalRange(double lo, double hi)
{
    for (int i = 0; i < kCurveCount; ++i)
        if (QValueAxis *axis = horizontalAxis(i)) {
            const LiveChartUpdate live(m_charts[std::size_t(i)]);
            axis->setRange(lo, hi);
        }
}

void JointCurveColumn::clear()
{
    for (int i = 0; i < kCurveCount; ++i) {
        const LiveChartUpdate live(m_charts[std::size_t(i)]);
        m_series[std::size_t(i)]->clear();
    }
    m_stamps.clear();
}
