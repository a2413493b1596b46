/*
 * Builds one fixed chart in ownership order. kPointCount bars of kInitialValue go into one set,
 * and the set goes into a series with value labels. The series goes into an animated chart with a
 * category axis below and a 0 to 50 value axis at the left. The chart goes into an antialiased
 * view that fills this widget's vertical layout. Every object ends up owned by the view or the
 * widget, so the destructor can stay defaulted.
 */
#include "usermode/barchartwidget.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>
#include <QValueAxis>

BarChartWidget::BarChartWidget(QWidget *parent)
    : QWidget(parent)
{
    m_set = new QBarSet(QStringLiteral("节点数据"));
    for (int i = 0; i < kPointCount; ++i)
        *m_set << kInitialValue;

    m_series = new QBarSeries;
    m_series->append(m_set); // the series owns the set
    m_series->setLabelsVisible(true);

    m_chart = new QChart;
    m_chart->addSeries(m_series); // the chart owns the series
    m_chart->setTitle(QStringLiteral("压力柱状图"));
    m_chart->setAnimationOptions(QChart::SeriesAnimations);

    QStringList categories;
    // The category labels count from 1, so the set's first value shows as "1#" and value 25 shows
    // as "25#".
    for (int i = 1; i <= kPointCount; ++i)
        categories << QStringLiteral("%1#").arg(i);
    m_categoryAxis = new QBarCategoryAxis;
    m_categoryAxis->append(categories);
    m_chart->addAxis(m_categoryAxis, Qt::AlignBottom); // the chart owns its axes
    // Each axis is added to the chart before the series is attached to it, because attachAxis
    // works only with an axis the chart already holds.
    m_series->attachAxis(m_categoryAxis);

    m_valueAxis = new QValueAxis;
    // The range is fixed and is not fitted to the data, so a bar at 43 stands at 86% of the axis
    // height.
    m_valueAxis->setRange(0, 50);
    m_valueAxis->setTitleText(QStringLiteral("数值"));
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_series->attachAxis(m_valueAxis);

    m_chartView = new QChartView(m_chart, this); // the view owns the chart
    m_chartView->setRenderHint(QPainter::Antialiasing);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_chartView);
}

BarChartWidget::~BarChartWidget() = default;
