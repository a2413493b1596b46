#include "engineering/curvedgraph.h"
#include "ui_curvedgraph.h"

#include "links/clock.h"
#include "shell/chart.h"
#include "shell/chartview.h"

#include <QDebug>
#include <QLineSeries>
#include <QPen>
#include <QTime>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

struct CurveLook
{
    const char *title;
    Qt::GlobalColor colour;
    double top; // of the vertical axis, which starts at 0
};

const CurveLook kCurves[CurvedGraph::kCurveCount] = {
    {"关节位置（位置/时间）", Qt::blue, 4096},
    {"电机位置（位置/时间）", Qt::red, 4096},
    {"电机速度（速度/时间）", Qt::green, 3000},
    {"电机电流（电流/时间）", Qt::black, 260},
};

constexpr int kLastMsecOfDay = 24 * 60 * 60 * 1000 - 1;

} // namespace

CurvedGraph::CurvedGraph(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CurvedGraph)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("关节曲线"));
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    // The form's controls sit in the top 40 pixels, above the charts.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 40, 0, 0);

    for (int i = 0; i < kCurveCount; ++i) {
        m_series[std::size_t(i)] = new QLineSeries(this);
        m_series[std::size_t(i)]->setColor(kCurves[i].colour);
    }
    for (int i = 0; i < kCurveCount; ++i) {
        auto *chart = new Chart();
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->addSeries(m_series[std::size_t(i)]);
        // The chart's theme colours a series it takes in unless its pen was set; black is the
        // colour of an unset pen, so the colour is given again once the theme has been applied.
        m_series[std::size_t(i)]->setColor(kCurves[i].colour);
        chart->setTitle(QString::fromUtf8(kCurves[i].title));
        chart->legend()->hide();
        chart->createDefaultAxes();
        const QList<QAbstractAxis *> vertical = chart->axes(Qt::Vertical);
        if (!vertical.isEmpty())
            if (auto *axis = qobject_cast<QValueAxis *>(vertical.first()))
                axis->setRange(0, kCurves[i].top);
        m_charts[std::size_t(i)] = chart;

        auto *view = new ChartView(chart, this); // the view owns its chart
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        view->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(view);
    }

    for (QLineSeries *series : m_series)
        connect(series, &QXYSeries::clicked, this, &CurvedGraph::onSeriesClicked);
    connect(ui->spinBox, &QSpinBox::valueChanged, this, [this](int value) { selectedJoint = value; });
}

CurvedGraph::~CurvedGraph()
{
    delete ui;
}

void CurvedGraph::on_pb_start_clicked()
{
    selectedJoint = ui->spinBox->value();
    plotting = true;
}

void CurvedGraph::on_pb_stop_clicked()
{
    plotting = false;
}

void CurvedGraph::on_pb_clear_clicked()
{
    for (QLineSeries *series : m_series)
        series->clear();
    m_stamps.clear();
    m_dayOffset = 0;
    m_lastTimeOfDay = -1;
}

void CurvedGraph::onSeriesClicked(QPointF point)
{
    qDebug() << "point: " << point;
    if (auto *series = qobject_cast<QLineSeries *>(sender())) {
        QPen pen = series->pen();
        pen.setWidth(3);
        series->setPen(pen);
    }
}

void CurvedGraph::addPoint(uint16_t jointPosition, uint16_t motorPosition, uint16_t motorSpeed,
                           uint16_t motorCurrent)
{
    const QTime now = QTime::currentTime();
    addPointAt(now.isValid() ? now.msecsSinceStartOfDay() : 0, jointPosition, motorPosition, motorSpeed,
               motorCurrent);
}

void CurvedGraph::addPointAt(int msecsSinceMidnight, uint16_t jointPosition, uint16_t motorPosition,
                             uint16_t motorSpeed, uint16_t motorCurrent)
{
    if (!plotting)
        return;

    const qint64 nowMs = tavro::Clock::instance()->nowMs();
    dropPointsOlderThanMaxAge(nowMs);
    if (m_stamps.empty()) {
        m_dayOffset = 0;
        m_lastTimeOfDay = -1;
    }

    const double timeOfDay = qBound(0, msecsSinceMidnight, kLastMsecOfDay) / 1000.0;
    if (m_lastTimeOfDay >= 0 && timeOfDay < m_lastTimeOfDay)
        m_dayOffset += kSecondsPerDay;
    m_lastTimeOfDay = timeOfDay;
    const double x = timeOfDay + m_dayOffset;
    const double lo = x > kWindowSeconds ? x - kWindowSeconds : 0;

    const uint16_t values[kCurveCount] = {jointPosition, motorPosition, motorSpeed, motorCurrent};
    for (int i = 0; i < kCurveCount; ++i) {
        m_series[std::size_t(i)]->append(x, values[i]);
        const QList<QAbstractAxis *> horizontal = m_charts[std::size_t(i)]->axes(Qt::Horizontal);
        if (!horizontal.isEmpty())
            if (auto *axis = qobject_cast<QValueAxis *>(horizontal.first()))
                axis->setRange(lo, x);
    }
    m_stamps.push_back(nowMs);
}

void CurvedGraph::dropPointsOlderThanMaxAge(qint64 nowMs)
{
    qsizetype stale = 0;
    while (stale < qsizetype(m_stamps.size()) && nowMs - m_stamps[std::size_t(stale)] > kMaxAgeMs)
        ++stale;
    if (stale == 0)
        return;
    m_stamps.erase(m_stamps.begin(), m_stamps.begin() + stale);
    for (QLineSeries *series : m_series)
        series->removePoints(0, int(std::min<qsizetype>(stale, series->count())));
}
