#pragma once
// The plot window of one joint: position, speed and current over the last
// five seconds, with controls to pause, resume and bound the points kept.

#include <QWidget>

#include <deque>

class Chart;
class ChartView;
class QLineSeries;

namespace Ui {
class AxisPlot;
}

class AxisPlot : public QWidget
{
    Q_OBJECT
public:
    // The largest cache size a user can set.
    static constexpr int kMaxCacheSize = 100000;
    // Points older than this are dropped whatever the cache size.
    static constexpr qint64 kMaxAgeMs = 10 * 60 * 1000;

    explicit AxisPlot(int index, QWidget *parent = nullptr);
    ~AxisPlot() override;

    // Adds one sample to the three curves while running.
    void addSample(double position, double speed, double current);
    void setRunning(bool on);

    bool running = false; // samples are taken only while set
    int cacheSize = 500;  // most points kept in each series
    QLineSeries *positionSeries = nullptr;
    QLineSeries *speedSeries = nullptr;
    QLineSeries *currentSeries = nullptr;
    Chart *positionChart = nullptr;
    Chart *speedChart = nullptr;
    Chart *currentChart = nullptr;

signals:
    void aboutToClose();

public slots:
    void on_btn_start_clicked();
    void on_btn_stop_clicked();
    void on_btn_set_cache_size_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Chart *makeChart(QLineSeries *series, const QString &title, double top);
    void removeOldest();

    Ui::AxisPlot *ui;
    // Steady-clock time of every point, oldest first; one per point of each series.
    std::deque<qint64> stamps;
};
