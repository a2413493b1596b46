#pragma once
// The plot panel of the CAN-FD control page: two live values of one joint of
// the twelve-joint hand against the time of day, in two charts side by side,
// each over a sliding 100-second axis. The panel is part of its page (it
// lives in the page's "关节详情" tab), has no buttons and no feeding switch:
// every value handed to it is plotted. Each series keeps the last ten
// minutes of points at most.
//
// Which joint's values go to which chart is the host's choice; the panel
// only plots.

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>

class LiveTimeChart;

class K12_UserPlot : public QWidget
{
    Q_OBJECT
public:
    explicit K12_UserPlot(QWidget *parent = nullptr);
    ~K12_UserPlot() override;

    // One point on the chart titled "电机温度（温度/时间）" (0 to 4096), at
    // the time of day, and its time axis moved to end there.
    void addTemperaturePoint(uint16_t value);
    // One point on the chart titled "电机电流（电流/时间）" (0 to 65535).
    void addCurrentPoint(uint16_t value);

    LiveTimeChart *temperatureChart() const { return m_temperature.get(); }
    LiveTimeChart *currentChart() const { return m_current.get(); }

signals:
    // The panel received a close event. Nothing in the system needs it.
    void aboutToClose();

public slots:
    // A clicked line turns 3 pixels wide and stays so.
    void onSeriesClicked(const QPointF &point);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<LiveTimeChart> m_temperature;
    std::unique_ptr<LiveTimeChart> m_current;
};
