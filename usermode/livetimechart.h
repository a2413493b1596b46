#pragma once
// One live curve over the time of day: a chart with a date-time axis at the
// bottom ("HH:mm:ss") that shows the last 100 seconds up to the newest point,
// and a value axis at the left fixed at 0 to a top value that never grows to
// show a point beyond it. The view adds zoom, scrolling, gestures and the
// value tooltip of the shell's chart classes.
//
// A point's x is the wall time it was added, in milliseconds since the epoch;
// only the text of the axis depends on it. How long points stay is a matter
// of the steady clock: a series keeps the last ten minutes of points and
// drops older ones as new ones arrive, so a curve fed for hours (also by a
// window left collecting while closed) never eats the memory. Points and
// range are drawn at once, never animated (see LiveChartUpdate), also after a
// click has switched the chart's series animations on.
//
// Not a widget: the owner lays the view out. The series' parent is the owner
// given at construction until the chart takes it over; the view owns its
// chart, the chart its axes and series.

#include <QColor>
#include <QString>
#include <QtGlobal>

#include <deque>

class Chart;
class ChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class QWidget;

class LiveTimeChart
{
public:
    // The span of the time axis and the age at which points are dropped.
    static constexpr qint64 kWindowMs = 100 * 1000;
    static constexpr qint64 kMaxAgeMs = 10 * 60 * 1000;

    // A chart with zero margins, a hidden legend, the title, one line series
    // in the colour and a value axis from 0 to top; the view (child of owner)
    // expands both ways and renders antialiased.
    LiveTimeChart(QWidget *owner, const QString &title, const QColor &color, double top);
    ~LiveTimeChart();

    LiveTimeChart(const LiveTimeChart &) = delete;
    LiveTimeChart &operator=(const LiveTimeChart &) = delete;

    // Appends (epochMs, value), moves the time axis to end at epochMs and
    // drops the points older than ten minutes by the steady clock.
    void append(qint64 epochMs, double value);
    // Removes every point; the axes keep their ranges until the next point.
    void clear();

    Chart *chart() const { return m_chart; }
    ChartView *view() const { return m_view; }
    // For reading; points go in and out only through append and clear.
    QLineSeries *series() const { return m_series; }
    QDateTimeAxis *timeAxis() const { return m_timeAxis; }
    QValueAxis *valueAxis() const { return m_valueAxis; }

private:
    QLineSeries *m_series = nullptr;
    Chart *m_chart = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    ChartView *m_view = nullptr;
    // Steady-clock time of every point, oldest first, one per point.
    std::deque<qint64> m_stamps;
};
