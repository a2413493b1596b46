#pragma once
// The joint plot window of the user control page: the position, the motor
// speed and the motor current of one joint against the time of day, in three
// charts stacked top to bottom, each over a sliding 100-second axis.
//
// The window has no link and decides nothing about what it shows: its page
// feeds it, and only while `plotting` is set ("开始" sets it, "停止" clears
// it; the window itself never reads it). Closing the window only hides it
// and keeps the flag, so a closed window goes on collecting points; each
// series keeps the last ten minutes of points at most.

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>

class LiveTimeChart;
class QPushButton;
class QVBoxLayout;

class UserPlot : public QWidget
{
    Q_OBJECT
public:
    // A top-level window when parent is null, as the control page creates it.
    explicit UserPlot(QWidget *parent = nullptr);
    ~UserPlot() override;

    // Appends one point to each chart, all three at the same time of day,
    // and moves each time axis to end there.
    void addPoint(uint16_t position, uint16_t speed, uint16_t current);
    // Appends one point to the current chart only.
    void addCurrentPoint(uint16_t current);

    LiveTimeChart *positionChart() const { return m_position.get(); }
    LiveTimeChart *speedChart() const { return m_speed.get(); }
    LiveTimeChart *currentChart() const { return m_current.get(); }

    // The feeding switch, read by the feeders before they call the window.
    bool plotting = false;

signals:
    // The window is being closed (it hides and keeps its points).
    void aboutToClose();

public slots:
    // A clicked line turns 3 pixels wide and stays so.
    void onSeriesClicked(const QPointF &point);
    void on_pushButton_clicked();   // "开始"
    void on_pushButton_2_clicked(); // "停止"
    void on_pushButton_3_clicked(); // "清空"

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPushButton *addButton(const char *objectName, const QString &text, int x);

    std::unique_ptr<LiveTimeChart> m_position;
    std::unique_ptr<LiveTimeChart> m_speed;
    std::unique_ptr<LiveTimeChart> m_current;
};
