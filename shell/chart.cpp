/*
 * A chart that turns touch pan gestures into scrolling and pinch gestures into zooming, and a
 * scope guard that holds off a chart's series animations while live data is changed.
 */
#include "shell/chart.h"

#include <QGesture>
#include <QGestureEvent>

Chart::Chart(QGraphicsItem *parent, Qt::WindowFlags flags)
    : QChart(QChart::ChartTypeCartesian, parent, flags)
{
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);
}

Chart::~Chart() = default;

bool Chart::sceneEvent(QEvent *event)
{
    if (event->type() != QEvent::Gesture)
        return QChart::event(event);

    auto *gestures = static_cast<QGestureEvent *>(event);
    if (QGesture *gesture = gestures->gesture(Qt::PanGesture)) {
        const QPointF delta = static_cast<QPanGesture *>(gesture)->delta();
        scroll(-delta.x(), delta.y());
    }
    if (QGesture *gesture = gestures->gesture(Qt::PinchGesture)) {
        auto *pinch = static_cast<QPinchGesture *>(gesture);
        // Zooms only in updates where the scale factor changed, by that update's factor.
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
            zoom(pinch->scaleFactor());
    }
    // Every gesture event is reported handled, whether or not it held a pan or a pinch.
    return true;
}

LiveChartUpdate::LiveChartUpdate(QChart *chart)
    : m_chart(chart)
    , m_options(chart->animationOptions())
{
    // Unchanged options cost nothing: the common case, a chart never clicked.
    if (m_options.testFlag(QChart::SeriesAnimations))
        m_chart->setAnimationOptions(m_options & ~QChart::AnimationOptions(QChart::SeriesAnimations));
}

LiveChartUpdate::~LiveChartUpdate()
{
    // Restores the options saved at construction, animations included, whatever changed them in
    // between.
    m_chart->setAnimationOptions(m_options);
}
