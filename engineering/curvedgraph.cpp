/*
 * Plots four values of one joint against a time axis that never runs backwards. The host calls
 * addPoint on each poll; addPoint stamps the values with the current time of day and hands them to
 * addPointAt. While plotting is set, addPointAt ages out old points and moves a time that went
 * backwards one day on. It then appends one point per curve and shows the last 20 seconds. The
 * start, stop and clear buttons set the flag and reset the day bookkeeping.
 */
#include "engineering/curvedgraph.h"
#include "ui_curvedgraph.h"

#include <QDebug>
#include <QLineSeries>
#include <QPen>
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

namespace {

// This is 86,399,999, the last millisecond of a day; incoming times are clamped to 0 to this value
// before they become seconds.
constexpr int kLastMsecOfDay = 24 * 60 * 60 * 1000 - 1;

} // namespace

CurvedGraph::CurvedGraph(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CurvedGraph)
    , m_curves(this, {4096, 4096, 3000, 260})
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("关节曲线"));
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    // The form's controls sit in the top 40 pixels, above the charts.
    setLayout(m_curves.layout());

    for (int i = 0; i < kCurveCount; ++i)
        connect(m_curves.series(i), &QXYSeries::clicked, this, &CurvedGraph::onSeriesClicked);
    // Keeps selectedJoint in step with the spin box even before start is pressed, so the host's
    // next feed already reads the newly chosen joint.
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
    m_curves.clear();
    // Without this reset, points after a clear would carry the day offset earned before it.
    m_dayOffset = 0;
    m_lastTimeOfDay = -1;
}

void CurvedGraph::onSeriesClicked(QPointF point)
{
    qDebug() << "point: " << point;
    // sender() is the clicked series; the wider pen is never set back here, so a clicked curve
    // stays bold.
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
    // Falls back to time 0 if the clock gives an invalid time.
    addPointAt(now.isValid() ? now.msecsSinceStartOfDay() : 0, jointPosition, motorPosition, motorSpeed,
               motorCurrent);
}

void CurvedGraph::addPointAt(int msecsSinceMidnight, uint16_t jointPosition, uint16_t motorPosition,
                             uint16_t motorSpeed, uint16_t motorCurrent)
{
    if (!plotting)
        return;

    // Expired points go first, so the emptiness check below sees a curve that aged out completely
    // and restarts the day counting.
    m_curves.dropExpired();
    if (m_curves.isEmpty()) {
        m_dayOffset = 0;
        m_lastTimeOfDay = -1;
    }

    // E.g. 90,061,500 ms clamps to 86,399,999, giving 86399.999 s; a negative value gives 0.
    const double timeOfDay = qBound(0, msecsSinceMidnight, kLastMsecOfDay) / 1000.0;
    // Example: last point at 86399.5 s, next at 0.2 s: the offset grows by 86400 and x becomes
    // 86400.2, to the right of the last point.
    if (m_lastTimeOfDay >= 0 && timeOfDay < m_lastTimeOfDay)
        m_dayOffset += kSecondsPerDay;
    m_lastTimeOfDay = timeOfDay;
    const double x = timeOfDay + m_dayOffset;
    // The left edge stays at 0 until 20 s have passed: x = 12 shows 0 to 12, x = 30 shows 10 to
    // 30.
    const double lo = x > kWindowSeconds ? x - kWindowSeconds : 0;

    m_curves.append(x, {double(jointPosition), double(motorPosition), double(motorSpeed), double(motorCurrent)});
    m_curves.setHorizontalRange(lo, x);
}
