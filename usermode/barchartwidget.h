#pragma once
// A fixed bar chart of the 25 sensing points of one tactile pad: the bars
// "1#" to "25#" of the set "节点数据", each at 43, against a value axis from
// 0 to 50, with value labels and series animations. It takes no data; the
// chart is the view's, the rest goes with the chart.

#include <QWidget>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;

class BarChartWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPointCount = 25;
    static constexpr double kInitialValue = 43.0;

    Q_INVOKABLE explicit BarChartWidget(QWidget *parent = nullptr);
    ~BarChartWidget() override;

    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_chartView; }
    QBarSeries *series() const { return m_series; }
    QBarSet *barSet() const { return m_set; }
    QBarCategoryAxis *categoryAxis() const { return m_categoryAxis; }
    QValueAxis *valueAxis() const { return m_valueAxis; }

private:
    QChart *m_chart = nullptr;
    QChartView *m_chartView = nullptr;
    QBarSeries *m_series = nullptr;
    QBarSet *m_set = nullptr;
    QBarCategoryAxis *m_categoryAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
};
