#pragma once
// The control box of one joint: target position by slider or by a typed value
// confirmed with Enter, the joint's current position, and its plot window.

#include <QWidget>

#include <cstdint>

class AxisPlot;

namespace Ui {
class Axis;
}

class Axis : public QWidget
{
    Q_OBJECT
public:
    explicit Axis(int index, QWidget *parent = nullptr);
    ~Axis() override;

    // Shows a target that was sent by other means, without sending it again.
    void setPosition(uint16_t pos);
    // Shows the joint's current position and adds it to the plot window.
    void setActualPosition(uint16_t pos);

    // The joint's plot window: a top-level window owned by this box.
    AxisPlot *plot = nullptr;

signals:
    void ShowSignal(int index);
    void SetPositionSignal(int index, uint16_t pos);

public slots:
    void on_btn_homing_clicked();
    void on_btn_zero_clicked();
    void on_btn_show_clicked();

private slots:
    void onEnterPressed();
    void onSliderValueChanged(int value);

private:
    void sendTarget(uint16_t pos);

    const int index;
    Ui::Axis *ui;
};
