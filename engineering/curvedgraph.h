#pragma once
// The curve page: four live curves of one joint (joint position, motor
// position, motor speed, motor current) against the time of day in seconds,
// each chart showing the last 20 seconds.
//
// The page owns no link. While `plotting` is set, its host feeds addPoint
// with the values of `selectedJoint` on every poll, in the GUI thread; the
// host clears `plotting` when its link goes down.
//
// Each curve keeps the points of the last ten minutes (steady clock) and
// drops older ones. The horizontal values never run backwards: a time of day
// earlier than the last point's (midnight has passed) counts on from the
// following midnight, 86400 s further, so no line is drawn back across the
// chart. Clearing the curves, or a pause long enough that every point has
// aged out, starts them again at the plain time of day.

#include "shell/jointcurvecolumn.h"

#include <QPointF>
#include <QWidget>

#include <cstdint>

class Chart;
class QLineSeries;

namespace Ui {
class CurvedGraph;
}

class CurvedGraph : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCurveCount = JointCurveColumn::kCurveCount;
    static constexpr double kWindowSeconds = 20;
    static constexpr qint64 kMaxAgeMs = JointCurveColumn::kMaxAgeMs;
    static constexpr double kSecondsPerDay = 86400;

    explicit CurvedGraph(QWidget *parent = nullptr);
    ~CurvedGraph() override;

    int selectedJoint = 1;   // joint (1 to 10) whose values the host feeds; follows the spin box
    bool plotting = false;   // the host feeds addPoint only while set

    // The curves top to bottom: joint position, motor position, motor speed, motor current.
    QLineSeries *series(int index) const { return m_curves.series(index); }
    Chart *chart(int index) const { return m_curves.chart(index); }

public slots:
    void onSeriesClicked(QPointF point);
    void on_pb_start_clicked();
    void on_pb_stop_clicked();
    void on_pb_clear_clicked();

    // One point on each curve at the current time of day. Ignored while not plotting.
    void addPoint(uint16_t jointPosition, uint16_t motorPosition, uint16_t motorSpeed, uint16_t motorCurrent);
    // As addPoint, at a given time of day (milliseconds since midnight, 0 to 86399999).
    void addPointAt(int msecsSinceMidnight, uint16_t jointPosition, uint16_t motorPosition, uint16_t motorSpeed,
                    uint16_t motorCurrent);

private:
    Ui::CurvedGraph *ui;
    // Vertical tops: raw positions, speed up to 3000, current up to 260.
    JointCurveColumn m_curves;
    double m_dayOffset = 0;        // seconds added to the time of day since the first point
    double m_lastTimeOfDay = -1;   // seconds since midnight of the last point; -1: none
};
