#pragma once
// The chart of every live plot: a Cartesian chart that pans and pinches with
// touch gestures.

#include <QChart>

class Chart : public QChart
{
    Q_OBJECT
public:
    explicit Chart(QGraphicsItem *parent = nullptr, Qt::WindowFlags flags = {});
    ~Chart() override;

protected:
    bool sceneEvent(QEvent *event) override;
};

// A change of a live chart's data: points appended, dropped or replaced and
// the visible range moved, drawn at once. While it lives the chart's series
// animations are held off; when it ends the chart's animation options are
// what they were (a mouse release on a ChartView switches series animations
// on, and they stay on for the user's zooming).
//
// Why: Qt Charts animates a replaced point list, or the removal of more than
// one point, by drawing the line anew from its first point over the
// animation's duration (a second), and the next change starts that drawing
// over. A live curve changes several times a second and its chart shows only
// the newest points, which the drawing then never reaches: the curve stays
// blank while data arrives.
class LiveChartUpdate
{
public:
    explicit LiveChartUpdate(QChart *chart);
    ~LiveChartUpdate();

    LiveChartUpdate(const LiveChartUpdate &) = delete;
    LiveChartUpdate &operator=(const LiveChartUpdate &) = delete;

private:
    QChart *m_chart;
    QChart::AnimationOptions m_options;
};
