#pragma once
// The plot window of one joint: position, speed and current over the last
// five seconds, with controls to pause, resume and bound the points kept.
//
// The samples live in a ring of at most cacheSize entries, none older than
// ten minutes, whether the window is open or not. The three charts are built
// when the window first shows (a main page has ten of these windows, most
// never opened); from then on the curves show the ring: filled from it each
// time the window shows, and while it is visible at most every
// kRefreshIntervalMs after new samples came (redrawing a curve of thousands
// of points for every sample would hold up the GUI thread). The redraws are
// never animated, also after a click has switched the charts' series
// animations on.

#include <QList>
#include <QWidget>

#include <cstddef>
#include <vector>

class Chart;
class ChartView;
class QLineSeries;
class QTimer;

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
    // How long new samples wait to be drawn while the window is visible.
    static constexpr int kRefreshIntervalMs = 100;

    struct Sample
    {
        double t = 0;        // seconds since midnight, in single precision
        double position = 0;
        double speed = 0;
        double current = 0;
        qint64 stampMs = 0;  // tavro::Clock when taken
    };

    explicit AxisPlot(int index, QWidget *parent = nullptr);
    ~AxisPlot() override;

    // Adds one sample while running.
    void addSample(double position, double speed, double current);
    void setRunning(bool on);

    // The samples kept, oldest first.
    QList<Sample> samples() const;
    // Fills the three curves with the samples kept and shows their last five
    // seconds, now (once the charts are built).
    void refreshCurves();
    bool chartsBuilt() const { return positionChart != nullptr; }
    void setVisible(bool visible) override;

    bool running = false; // samples are taken only while set
    int cacheSize = 500;  // most samples kept
    // Null until the window first shows.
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
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A fixed-capacity ring, oldest first; a push into a full ring drops the oldest.
    class Ring
    {
    public:
        size_t size() const { return m_count; }
        size_t capacity() const { return m_slots.size(); }
        const Sample &at(size_t i) const { return m_slots[(m_head + i) % m_slots.size()]; }
        void push(const Sample &sample);
        void popOldest();
        // Keeps the newest min(size, capacity) samples.
        void setCapacity(size_t capacity);

    private:
        std::vector<Sample> m_slots;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    void buildCharts();
    Chart *makeChart(QLineSeries *series, const QString &title, double top);

    Ui::AxisPlot *ui;
    Ring ring;
    QTimer *refreshTimer = nullptr; // single shot: new samples wait for it
};
