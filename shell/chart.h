#pragma once
// The chart of every live plot: a Cartesian chart that pans and pinches with
// touch gestures.

#include <QChart>

class Chart : public QChart
{
    Q_OBJECT
public:
    explicit Chart(QGraphicsItem *parent = nullptr, Qt::WindowFlags flags = {});
    ~Chart() override;

protected:
    bool sceneEvent(QEvent *event) override;
};
