/*
 * Builds two LiveTimeChart instances side by side in one row with no margins, the temperature
 * chart with a range up to 4096 and the current chart up to 65535, and owns both through
 * unique_ptr. Each value handed in is stamped with the current time in milliseconds since the
 * epoch at the moment it arrives, not when the hand measured it. Both series share one click slot
 * that widens whichever line was clicked.
 */
#include "canfd_user/k12_userplot.h"

#include "shell/chartview.h"
#include "usermode/livetimechart.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPen>

K12_UserPlot::K12_UserPlot(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("K12_UserPlot"));
    resize(836, 630);
    setWindowTitle(QStringLiteral("关节曲线"));
    // The panel handles no gesture itself; the charts handle their own.
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_temperature = std::make_unique<LiveTimeChart>(this, QStringLiteral("电机温度（温度/时间）"), QColor(Qt::blue), 4096);
    m_current = std::make_unique<LiveTimeChart>(this, QStringLiteral("电机电流（电流/时间）"), QColor(Qt::green), 65535);
    // One loop wires both charts the same way, so onSeriesClicked cannot tell them apart except
    // through sender().
    for (LiveTimeChart *chart : {m_temperature.get(), m_current.get()}) {
        row->addWidget(chart->view());
        connect(chart->series(), &QLineSeries::clicked, this, &K12_UserPlot::onSeriesClicked);
    }
}

K12_UserPlot::~K12_UserPlot() = default;

void K12_UserPlot::addTemperaturePoint(uint16_t value)
{
    m_temperature->append(QDateTime::currentMSecsSinceEpoch(), value);
}

void K12_UserPlot::addCurrentPoint(uint16_t value)
{
    m_current->append(QDateTime::currentMSecsSinceEpoch(), value);
}

void K12_UserPlot::onSeriesClicked(const QPointF &)
{
    if (auto *series = qobject_cast<QLineSeries *>(sender())) {
        // The pen is copied, widened and set back whole, so the series keeps its colour and only
        // the width changes.
        QPen pen = series->pen();
        pen.setWidth(3);
        series->setPen(pen);
    }
}

void K12_UserPlot::closeEvent(QCloseEvent *event)
{
    // The signal is emitted before the event is accepted, while the panel is still shown.
    emit aboutToClose();
    event->accept();
}
