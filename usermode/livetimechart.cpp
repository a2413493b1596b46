#include "usermode/livetimechart.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>

LiveTimeChart::LiveTimeChart(QWidget *owner, const QString &title, const QColor &color, double top)
{
    m_series = new QLineSeries(owner);

    m_chart = new Chart();
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_chart->addSeries(m_series);
    // After adding: the chart's theme recolours a series whose pen still
    // equals the default one, and a black line has that pen.
    m_series->setColor(color);
    m_chart->setTitle(title);
    m_chart->legend()->hide();

    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_series->attachAxis(m_timeAxis);

    m_valueAxis = new QValueAxis;
    m_valueAxis->setRange(0, top);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_series->attachAxis(m_valueAxis);

    m_view = new ChartView(m_chart, owner); // the view owns its chart
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setRenderHint(QPainter::Antialiasing);
}

LiveTimeChart::~LiveTimeChart() = default;

void LiveTimeChart::append(qint64 epochMs, double value)
{
    const LiveChartUpdate live(m_chart);
    const qint64 now = tavro::Clock::instance()->nowMs();
    m_series->append(double(epochMs), value);
    m_stamps.push_back(now);

    qsizetype stale = 0;
    while (!m_stamps.empty() && now - m_stamps.front() > kMaxAgeMs) {
        m_stamps.pop_front();
        ++stale;
    }
    // The series is only read from outside, so stamps and points stay in step;
    // the bound keeps a removal inside the series all the same.
    stale = std::min<qsizetype>(stale, m_series->count());
    if (stale > 0)
        m_series->removePoints(0, int(stale));

    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(epochMs - kWindowMs),
                         QDateTime::fromMSecsSinceEpoch(epochMs));
}

void LiveTimeChart::clear()
{
    const LiveChartUpdate live(m_chart);
    m_series->clear();
    m_stamps.clear();
}
