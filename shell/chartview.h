#pragma once
// The view of every live plot: rubber-band zoom with the mouse, a double
// click that resets the zoom, keyboard zoom and scroll, touch that suppresses
// the mouse until the next release, and on charts over a date-time axis a
// tooltip with the time and value of the point nearest to the cursor.

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>

#include <limits>

class ChartView : public QChartView
{
    Q_OBJECT
public:
    // The point of a series nearest to a horizontal position.
    struct NearestPoint
    {
        qsizetype index = -1; // -1: the series has no points
        double distance = std::numeric_limits<double>::max();
    };

    // Points farther than this from the cursor (one second on a date-time
    // axis, whose values are milliseconds since the epoch) show no tooltip.
    static constexpr double kTooltipReach = 1000.0;

    ChartView(QChart *chart, QWidget *parent = nullptr);
    ~ChartView() override;

    // Searches the points in order; a later point wins only when strictly
    // nearer, so of equally near points the first one is found.
    static NearestPoint nearestPoint(const QList<QPointF> &points, double x);
    // Whether a search result is near enough to be shown.
    static bool withinTooltipReach(const NearestPoint &nearest);
    // "时间: HH:mm:ss\n数值: <value>" for a point of a date-time chart.
    static QString tooltipText(const QPointF &point);

    bool isTouching() const { return touching; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    bool touching = false;
};
