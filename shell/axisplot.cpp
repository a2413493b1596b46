/*
 * Keeps one joint's samples in a ring whose capacity follows the cache size and whose entries
 * addSample ages out after ten minutes, and draws them into three charts created on first show.
 * addSample feeds the ring only while running is set and, once the window is visible, arms a
 * single-shot timer whose timeout, like each show, rebuilds all three curves from the ring in
 * refreshCurves.
 */
#include "shell/axisplot.h"
#include "ui_axisplot.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QLineSeries>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------- ring

void AxisPlot::Ring::push(const Sample &sample)
{
    if (m_slots.empty())
        return;
    if (m_count == m_slots.size())
        popOldest();
    // The slot after the newest: with four slots, head 2 and three samples, it is slot (2 + 3) % 4
    // = 1.
    m_slots[(m_head + m_count) % m_slots.size()] = sample;
    ++m_count;
}

void AxisPlot::Ring::popOldest()
{
    if (m_count == 0)
        return;
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
}

void AxisPlot::Ring::setCapacity(size_t capacity)
{
    if (capacity == m_slots.size())
        return;
    // Keeps the newest samples, moved to the start: five samples into capacity 3 copy at(2), at(3)
    // and at(4) into slots 0 to 2.
    const size_t kept = std::min(m_count, capacity);
    std::vector<Sample> fresh(capacity);
    for (size_t i = 0; i < kept; ++i)
        fresh[i] = at(m_count - kept + i);
    m_slots.swap(fresh);
    m_head = 0;
    m_count = kept;
}

// ---------------------------------------------------------------- window

AxisPlot::AxisPlot(int index, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AxisPlot)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("关节曲线 #%1").arg(index));
    // A typed size is bounded, so a huge value cannot make the curves eat the memory.
    ui->line_cache_size->setValidator(new QIntValidator(0, kMaxCacheSize, ui->line_cache_size));
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 40, 0, 0);
    // Sized now, so samples collect from the first addSample even if the window never shows.
    ring.setCapacity(size_t(cacheSize));

    refreshTimer = new QTimer(this);
    // Single shot and started only when idle: any number of samples within 100 ms cost one redraw.
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(kRefreshIntervalMs);
    connect(refreshTimer, &QTimer::timeout, this, &AxisPlot::refreshCurves);
}

AxisPlot::~AxisPlot()
{
    delete ui;
}

void AxisPlot::buildCharts()
{
    positionSeries = new QLineSeries(this);
    positionSeries->setColor(Qt::blue);
    positionChart = makeChart(positionSeries, QStringLiteral("实时位置（位置/时间）"), 4096);

    speedSeries = new QLineSeries(this);
    speedSeries->setColor(Qt::red);
    speedChart = makeChart(speedSeries, QStringLiteral("实时速度（速度/时间）"), 4096);

    currentSeries = new QLineSeries(this);
    currentSeries->setColor(Qt::green);
    currentChart = makeChart(currentSeries, QStringLiteral("实时电流（电流/时间）"), 65535);
}

Chart *AxisPlot::makeChart(QLineSeries *series, const QString &title, double top)
{
    auto *chart = new Chart();
    chart->addSeries(series);
    chart->setTitle(title);
    chart->legend()->hide();
    chart->createDefaultAxes();
    // The vertical range stays fixed at 0 to top; only the horizontal range follows the data.
    chart->axes(Qt::Vertical).first()->setRange(0, top);

    auto *view = new ChartView(chart, this); // the view owns its chart
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // layout() is the vertical layout made in the constructor, so the three views stack in build
    // order.
    layout()->addWidget(view);
    return chart;
}

void AxisPlot::setVisible(bool visible)
{
    // Built before the window shows, so the views show and lay out with it.
    if (visible && !chartsBuilt())
        buildCharts();
    QWidget::setVisible(visible);
}

void AxisPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshCurves();
}

void AxisPlot::refreshCurves()
{
    refreshTimer->stop();
    if (!chartsBuilt())
        return;
    QList<QPointF> positions, speeds, currents;
    positions.reserve(qsizetype(ring.size()));
    speeds.reserve(qsizetype(ring.size()));
    currents.reserve(qsizetype(ring.size()));
    for (size_t i = 0; i < ring.size(); ++i) {
        const Sample &s = ring.at(i);
        positions.append(QPointF(s.t, s.position));
        speeds.append(QPointF(s.t, s.speed));
        currents.append(QPointF(s.t, s.current));
    }
    // Replaced whole, the curves must not be animated (see LiveChartUpdate).
    const LiveChartUpdate position(positionChart), speed(speedChart), current(currentChart);
    positionSeries->replace(positions);
    speedSeries->replace(speeds);
    currentSeries->replace(currents);
    // With no samples the curves are emptied but the time range keeps its last value.
    if (ring.size() == 0)
        return;
    const double t = ring.at(ring.size() - 1).t;
    // A five-second window ending at the newest sample: t = 12.3 gives 7.3 to 12.3, t = 3 gives 0
    // to 3.
    const double lo = t > 5 ? t - 5 : 0;
    for (Chart *chart : {positionChart, speedChart, currentChart})
        chart->axes(Qt::Horizontal).first()->setRange(lo, t);
}

void AxisPlot::setRunning(bool on)
{
    running = on;
}

QList<AxisPlot::Sample> AxisPlot::samples() const
{
    QList<Sample> out;
    out.reserve(qsizetype(ring.size()));
    for (size_t i = 0; i < ring.size(); ++i)
        out.append(ring.at(i));
    return out;
}

void AxisPlot::addSample(double position, double speed, double current)
{
    if (!running)
        return;

    Sample sample;
    // Seconds since midnight, taken in single precision.
    const QTime now = QTime::currentTime();
    // An invalid time counts as midnight, t = 0.
    const int ms = now.isValid() ? now.msecsSinceStartOfDay() : 0;
    sample.t = static_cast<float>(ms) / 1000.0f;
    sample.position = position;
    sample.speed = speed;
    sample.current = current;
    sample.stampMs = tavro::Clock::instance()->nowMs();

    ring.push(sample);
    // Whatever the cache size, a live curve keeps ten minutes at most.
    while (ring.size() > 0 && sample.stampMs - ring.at(0).stampMs > kMaxAgeMs)
        ring.popOldest();

    // A hidden window's curves wait for it to show again.
    if (chartsBuilt() && isVisible() && !refreshTimer->isActive())
        refreshTimer->start();
}

void AxisPlot::on_btn_set_cache_size_clicked()
{
    bool ok = false;
    // Text that is no integer means 0, which empties the ring and keeps it empty until a larger
    // size is set.
    int size = ui->line_cache_size->text().toInt(&ok);
    if (!ok)
        size = 0;
    cacheSize = qMin(size, kMaxCacheSize);
    // The max with 0 keeps a negative size from turning into a huge size_t.
    ring.setCapacity(size_t(std::max(cacheSize, 0)));
    // Redraws at once to drop trimmed points; a hidden window redraws when it shows.
    if (chartsBuilt() && isVisible())
        refreshCurves();
}

void AxisPlot::on_btn_start_clicked()
{
    running = true;
}

void AxisPlot::on_btn_stop_clicked()
{
    running = false;
}

void AxisPlot::closeEvent(QCloseEvent *event)
{
    // Only signals and accepts; the ring and running are untouched, so samples keep coming in
    // while the window is closed.
    emit aboutToClose();
    event->accept();
}
