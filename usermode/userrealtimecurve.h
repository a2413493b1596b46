#pragma once
// The four-chart curve window of one joint, "关节曲线": joint position,
// motor position, motor speed and motor current, one above the other, each
// with a vertical axis from 0 to 4096 (the shared JointCurveColumn).
//
// The window itself feeds nothing and its header buttons ("开始", "停止",
// "清空") are tied to nothing. A host that wants curves feeds curves(),
// which keeps the last ten minutes of points.
//
// The serial and the CAN-FD windows are this one window: the serial one has
// a header row and a line above the charts, the CAN-FD one only the charts
// (see the protected constructor).

#include "shell/jointcurvecolumn.h"

#include <QWidget>

#include <memory>

class Chart;
class QLineSeries;
class QVBoxLayout;

class UserRealTimeCurve : public QWidget
{
    Q_OBJECT
public:
    // The serial window, with its header row.
    Q_INVOKABLE explicit UserRealTimeCurve(QWidget *parent = nullptr);
    ~UserRealTimeCurve() override;

    JointCurveColumn &curves() { return m_curves; }
    const JointCurveColumn &curves() const { return m_curves; }
    // The charts top to bottom: joint position, motor position, motor speed, motor current.
    QLineSeries *series(int index) const { return m_curves.series(index); }
    Chart *chart(int index) const { return m_curves.chart(index); }

protected:
    enum class Form {
        WithHeader, // header row ("当前关节", "开始", "停止", "清空"), a line, the charts beneath
        ChartsOnly, // an empty vertical layout that takes the charts
    };
    // A window of the family: its form and the form's object name.
    UserRealTimeCurve(Form form, const QString &objectName, QWidget *parent);

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    JointCurveColumn m_curves;
};
