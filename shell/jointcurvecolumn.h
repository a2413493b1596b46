#pragma once
// Four live charts of one joint stacked in one column, top to bottom: joint
// position "关节位置（位置/时间）" (blue), motor position "电机位置（位置/时间）"
// (red), motor speed "电机速度（速度/时间）" (green) and motor current
// "电机电流（电流/时间）" (black). Each is a Chart with zero margins, a hidden
// legend and one line series over the chart's default value axes, shown in a
// ChartView that expands both ways and renders antialiased. The windows that
// show such a column differ only in the tops of the vertical axes (each runs
// from 0 to its top) and in what they feed; the horizontal axes keep the
// range a new value axis has until the owner sets one.
//
// The column bounds what it holds: each point remembers the steady-clock
// time (tavro::Clock) it was added at, and points older than ten minutes are
// dropped whenever new ones arrive, so a column fed for hours never eats the
// memory. Every change of points and ranges is drawn at once, never animated
// (see LiveChartUpdate), also after a click has switched a chart's series
// animations on.
//
// Not a widget: the owner installs layout() where the column belongs, at
// once (on itself, on a child, or inside its own layout). Series and views
// are the owner's children until the charts and the layout take them over;
// the views own their charts.

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <deque>

class Chart;
class ChartView;
class QLineSeries;
class QValueAxis;
class QVBoxLayout;
class QWidget;

class JointCurveColumn
{
public:
    static constexpr int kCurveCount = 4;
    static constexpr qint64 kMaxAgeMs = 10 * 60 * 1000;
    // The space above the charts, left to the owner's controls.
    static constexpr int kTopMargin = 40;

    // One value per chart, top to bottom.
    using Values = std::array<double, kCurveCount>;

    // Vertical tops of raw values on every chart.
    static constexpr Values kRawTops = {4096, 4096, 4096, 4096};

    JointCurveColumn(QWidget *owner, const Values &tops);
    ~JointCurveColumn();

    JointCurveColumn(const JointCurveColumn &) = delete;
    JointCurveColumn &operator=(const JointCurveColumn &) = delete;

    // The column's box layout, contents margins 0, 40, 0, 0.
    QVBoxLayout *layout() const { return m_layout; }

    QLineSeries *series(int index) const { return m_series.at(std::size_t(index)); }
    Chart *chart(int index) const { return m_charts.at(std::size_t(index)); }
    ChartView *view(int index) const { return m_views.at(std::size_t(index)); }
    // The chart's first horizontal and vertical axes; nullptr if not value axes.
    QValueAxis *horizontalAxis(int index) const;
    QValueAxis *verticalAxis(int index) const;

    // Drops the points older than ten minutes, then appends (x, values[i])
    // to every chart i.
    void append(double x, const Values &values);
    // Drops the points older than ten minutes by the steady clock now.
    void dropExpired();
    // Shows lo to hi on every horizontal axis.
    void setHorizontalRange(double lo, double hi);
    // Removes every point; the axes keep their ranges.
    void clear();

    bool isEmpty() const { return m_stamps.empty(); }
    // Points on each chart.
    qsizetype pointCount() const { return qsizetype(m_stamps.size()); }

private:
    QVBoxLayout *m_layout = nullptr;
    std::array<QLineSeries *, kCurveCount> m_series{};
    std::array<Chart *, kCurveCount> m_charts{};
    std::array<ChartView *, kCurveCount> m_views{};
    std::deque<qint64> m_stamps; // steady-clock time of each point, oldest first
};
