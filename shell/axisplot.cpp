#include "shell/axisplot.h"
#include "ui_axisplot.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QLineSeries>
#include <QTime>
#include <QVBoxLayout>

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

AxisPlot::~AxisPlot()
{
    delete ui;
}

Chart *AxisPlot::makeChart(QLineSeries *series, const QString &title, double top)
{
    auto *chart = new Chart();
    chart->addSeries(series);
    chart->setTitle(title);
    chart->legend()->hide();
    chart->createDefaultAxes();
    chart->axes(Qt::Vertical).first()->setRange(0, top);

    auto *view = new ChartView(chart, this); // the view owns its chart
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout()->addWidget(view);
    return chart;
}

void AxisPlot::setRunning(bool on)
{
    running = on;
}

void AxisPlot::removeOldest()
{
    positionSeries->remove(0);
    speedSeries->remove(0);
    currentSeries->remove(0);
    if (!stamps.empty())
        stamps.pop_front();
}

void AxisPlot::addSample(double position, double speed, double current)
{
    if (!running)
        return;

    // Seconds since midnight, taken in single precision.
    const QTime now = QTime::currentTime();
    const int ms = now.isValid() ? now.msecsSinceStartOfDay() : 0;
    const double t = static_cast<float>(ms) / 1000.0f;
    const double lo = t > 5 ? t - 5 : 0;

    const qint64 stamp = tavro::Clock::instance()->nowMs();
    stamps.push_back(stamp);

    const struct
    {
        QLineSeries *series;
        Chart *chart;
        double value;
    } curves[] = {{positionSeries, positionChart, position},
                  {speedSeries, speedChart, speed},
                  {currentSeries, currentChart, current}};
    for (const auto &curve : curves) {
        curve.series->append(t, curve.value);
        if (curve.series->count() > cacheSize)
            curve.series->remove(0);
        curve.chart->axes(Qt::Horizontal).first()->setRange(lo, t);
    }
    // The cache trim above removed one point from each series: drop its time too.
    while (stamps.size() > static_cast<size_t>(positionSeries->count()))
        stamps.pop_front();

    // Whatever the cache size, a live curve keeps ten minutes at most.
    while (!stamps.empty() && stamp - stamps.front() > kMaxAgeMs)
        removeOldest();
}

void AxisPlot::on_btn_set_cache_size_clicked()
{
    bool ok = false;
    int size = ui->line_cache_size->text().toInt(&ok);
    if (!ok)
        size = 0;
    cacheSize = qMin(size, kMaxCacheSize);
    while (positionSeries->count() > cacheSize && positionSeries->count() > 0)
        removeOldest();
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
    emit aboutToClose();
    event->accept();
}
