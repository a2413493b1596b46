/*
 * A chart view that zooms with a rubber band, resets on double click, zooms and scrolls by key,
 * and on mouse moves searches the first series for the point nearest the cursor's time to show in
 * a tooltip. A touch begin switches animations off and marks the view touching, which swallows
 * mouse presses until a mouse release clears it and switches series animations on.
 */
#include "shell/chartview.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QValueAxis>
#include <QXYSeries>

#include <cmath>

ChartView::ChartView(QChart *chart, QWidget *parent)
    : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    // Without tracking, mouseMoveEvent would come only while a button is held, and the tooltip
    // would not follow the cursor.
    setMouseTracking(true);
}

ChartView::~ChartView() = default;

ChartView::NearestPoint ChartView::nearestPoint(const QList<QPointF> &points, double x)
{
    NearestPoint best;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double distance = std::abs(points.at(i).x() - x);
        // Strictly less: for points at x = 0 and x = 2 searched at x = 1, both are 1 away and
        // index 0 wins; an empty list stays at index -1.
        if (distance < best.distance) {
            best.index = i;
            best.distance = distance;
        }
    }
    return best;
}

bool ChartView::withinTooltipReach(const NearestPoint &nearest)
{
    // A point exactly 1000 away is out of reach.
    return nearest.index >= 0 && nearest.distance < kTooltipReach;
}

QString ChartView::tooltipText(const QPointF &point)
{
    // The x value is taken as milliseconds since the epoch, truncated, and shown in local time.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x()));
    return QStringLiteral("时间: %1\n数值: %2").arg(time.toString(QStringLiteral("HH:mm:ss"))).arg(point.y());
}

bool ChartView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::TouchBegin) {
        touching = true;
        if (QChart *c = chart())
            c->setAnimationOptions(QChart::NoAnimation);
    }
    return QChartView::viewportEvent(event);
}

void ChartView::mousePressEvent(QMouseEvent *event)
{
    // A touch sequence owns the view: the synthesised press must not start a rubber band.
    if (touching)
        return;
    QChartView::mousePressEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent *event)
{
    touching = false;
    // Sets series animations as the only option, whatever the chart had before.
    if (QChart *c = chart())
        c->setAnimationOptions(QChart::SeriesAnimations);
    QChartView::mouseReleaseEvent(event);
}

void ChartView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (QChart *c = chart())
        c->zoomReset();
    QGraphicsView::mouseDoubleClickEvent(event);
}

void ChartView::keyPressEvent(QKeyEvent *event)
{
    QChart *c = chart();
    if (!c) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
        c->zoomIn();
        break;
    case Qt::Key_Minus:
        c->zoomOut();
        break;
    case Qt::Key_Left:
        c->scroll(-10, 0);
        break;
    case Qt::Key_Right:
        c->scroll(10, 0);
        break;
    case Qt::Key_Up:
        c->scroll(0, 10);
        break;
    case Qt::Key_Down:
        c->scroll(0, -10);
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        break;
    }
}

void ChartView::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);

    QChart *c = chart();
    if (!c)
        return;

    // Only charts over time with a value axis show the nearest point.
    const QList<QAbstractAxis *> horizontal = c->axes(Qt::Horizontal);
    const QList<QAbstractAxis *> vertical = c->axes(Qt::Vertical);
    if (horizontal.isEmpty() || vertical.isEmpty())
        return;
    // Charts built with createDefaultAxes over line series, like the joint plots, have value axes
    // on both sides and get no tooltip.
    if (!qobject_cast<QDateTimeAxis *>(horizontal.first()) || !qobject_cast<QValueAxis *>(vertical.first()))
        return;

    const QList<QAbstractSeries *> series = c->series();
    if (series.isEmpty())
        return;
    // The first series may be of any kind (bars, pies): search it only as XY data.
    const auto *xy = qobject_cast<const QXYSeries *>(series.first());
    if (!xy)
        return;

    const QPointF scenePos = mapToScene(event->position().toPoint());
    // Cursor from viewport to scene, scene to chart item, item to data values; only x is searched.
    const double cursorX = c->mapToValue(c->mapFromScene(scenePos)).x();

    const QList<QPointF> points = xy->points();
    const NearestPoint nearest = nearestPoint(points, cursorX);
    if (!withinTooltipReach(nearest)) {
        QToolTip::hideText();
        return;
    }
    // Shown for two seconds at most, and hidden early when the cursor leaves the view's rect.
    QToolTip::showText(event->globalPosition().toPoint(), tooltipText(points.at(nearest.index)), this, rect(), 2000);
}
