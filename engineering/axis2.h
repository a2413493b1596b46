#pragma once
// The calibration box of one joint: moves the motor by slider or by a typed
// value confirmed with Enter, shows the motor's position, sets the joint's
// axis position, its lower and upper limit, and sends the joint to 0 or 4096.
//
// The box owns no link: every request leaves as a signal that the
// calibration page turns into a command. Limits are checked against each
// other in the box; a refused pair warns (parent: the box) and emits nothing.

#include <QWidget>

#include <cstdint>

namespace Ui {
class Axis2;
}

class Axis2 : public QWidget
{
    Q_OBJECT
public:
    explicit Axis2(int index, QWidget *parent = nullptr);
    ~Axis2() override;

    // Shows the motor's current position.
    void setActualPosition(uint16_t pos);

    int jointIndex() const { return index; }

signals:
    // Every change of the slider's value, by the user or by code, after the
    // spin box has taken it: the motor's target.
    void SetActualPosSignal(int index, uint16_t pos);
    // "设置轴位置": the typed axis position (0 when the text is no number).
    void ActualHomingSignal(int index, int value);
    // "详情": show this joint's limits on the page.
    void ActualShowSignal(int index);
    void SetMinPosSignal(int index, uint16_t pos);
    void SetMaxPosSignal(int index, uint16_t pos);
    // "0" and "4096": the joint's target.
    void SetPosition_BD(int index, uint16_t pos);

private slots:
    void on_btn_homing_clicked();
    void on_btn_show_clicked();
    void on_btn_minsave_clicked();
    void on_btn_maxsave_clicked();
    void on_btn_resetpos_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void onEnterPressed();
    void onSliderValueChanged(int value);

private:
    // Digits the position label holds without growing.
    static constexpr int kShownDigits = 4;

    // Gives the position label at least the width of kShownDigits digits.
    void holdPositionRoom();

    // The text of a limit field as the box reads it: a signed 16-bit decimal
    // (0 when empty, no number or out of range) taken as unsigned, so "-1"
    // reads 65535.
    static uint16_t limitOf(const QString &text);
    // Slider and spin box to 0, then the joint's target.
    void sendJointEnd(uint16_t pos);

    const int index;
    Ui::Axis2 *ui;
};
