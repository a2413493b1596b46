#pragma once
// Prototype pages for other ways of showing tactile data. None is fed with
// data yet:
// - PressureMatrix: a sensor chooser above a bar chart of 25 sensing points;
//   choosing a sensor only announces its number (send_matrix_id_signal).
// - PressureMatrixTest: seven finer tactile grids on a stacked widget, one
//   page per pad, switched by seven buttons; the grids keep their zeros.
// - PressureWidget: an empty page with an empty horizontal layout.

#include <QWidget>

#include <memory>

class BarChartWidget;
class SensorGridWidget;

class PressureMatrix : public QWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit PressureMatrix(QWidget *parent = nullptr);
    ~PressureMatrix() override;

    // The sensor chosen last (1 to 7); 1 until "刷新" is pressed.
    int currentSensorId() const { return m_sensorId; }
    BarChartWidget *barChart() const { return m_barChart; }

public slots:
    // "刷新": the spin box's sensor becomes the current one and is announced.
    void on_pb_setsensor_clicked();

signals:
    void send_matrix_id_signal(int id);

private:
    struct Form;
    std::unique_ptr<Form> ui;
    BarChartWidget *m_barChart = nullptr;
    int m_sensorId = 1;
};

class PressureMatrixTest : public QWidget
{
    Q_OBJECT
public:
    // The grids' pages, in stack order.
    enum Page { Thumb, IndexFinger, MiddleFinger, RingFinger, LittleFinger, Palm, BackOfHand, PageCount };

    Q_INVOKABLE explicit PressureMatrixTest(QWidget *parent = nullptr);
    ~PressureMatrixTest() override;

    // The grid of a page; nullptr outside 0 to 6.
    SensorGridWidget *grid(int page) const;

public slots:
    void on_pushButton_clicked();    // 大拇指
    void on_pushButton_2_clicked();  // 食指
    void on_pushButton_5_clicked();  // 中指
    void on_pushButton_6_clicked();  // 无名指
    void on_pushButton_9_clicked();  // 小指
    void on_pushButton_10_clicked(); // 手掌
    void on_pushButton_8_clicked();  // 手背

private:
    void showPage(int page);

    struct Form;
    std::unique_ptr<Form> ui;
    SensorGridWidget *m_grids[PageCount] = {};
};

class PressureWidget : public QWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit PressureWidget(QWidget *parent = nullptr);
    ~PressureWidget() override;

private:
    struct Form;
    std::unique_ptr<Form> ui;
};
