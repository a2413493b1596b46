/*
 * The box of one joint: the slider and the spin box show the same target, and a slider move, an
 * Enter in the spin box (routed through the slider) or the homing and zero buttons emit
 * SetPositionSignal with the joint's index; setPosition mirrors a target without emitting, and
 * setActualPosition shows the read position and feeds the plot window.
 */
#include "shell/axis.h"
#include "ui_axis.h"

#include "shell/axisplot.h"
#include "shell/enterfilter.h"

Axis::Axis(int index, QWidget *parent)
    : QWidget(parent)
    , index(index)
    , ui(new Ui::Axis)
{
    ui->setupUi(this);
    ui->group_axis->setTitle(QStringLiteral("#%1").arg(index));
    // Made without a parent, the plot is a window of its own, so the destructor deletes it.
    plot = new AxisPlot(index);

    auto *filter = new EnterFilter(this);
    ui->spin_pos->installEventFilter(filter);
    connect(filter, &EnterFilter::EnterPressedSignal, this, &Axis::onEnterPressed);
    connect(ui->slider_pos, &QSlider::valueChanged, this, &Axis::onSliderValueChanged);
}

Axis::~Axis()
{
    delete ui;
    delete plot;
}

void Axis::onEnterPressed()
{
    // An unchanged value moves nothing, so nothing is sent.
    ui->slider_pos->setValue(ui->spin_pos->value());
}

void Axis::onSliderValueChanged(int value)
{
    ui->spin_pos->setValue(value);
    emit SetPositionSignal(index, static_cast<uint16_t>(value));
}

void Axis::sendTarget(uint16_t pos)
{
    ui->slider_pos->setValue(pos);
    ui->spin_pos->setValue(pos);
    // Emitted even when the slider already held pos and so emitted nothing, so a button press
    // always sends.
    emit SetPositionSignal(index, pos);
}

void Axis::on_btn_homing_clicked()
{
    // The button reads "4096" but the hand's top position sent here is 4095.
    sendTarget(4095);
}

void Axis::on_btn_zero_clicked()
{
    sendTarget(0);
}

void Axis::on_btn_show_clicked()
{
    emit ShowSignal(index);
}

void Axis::setPosition(uint16_t pos)
{
    const bool blocked = ui->slider_pos->blockSignals(true);
    ui->spin_pos->setValue(pos);
    ui->slider_pos->setValue(pos);
    ui->slider_pos->blockSignals(blocked);
}

void Axis::setActualPosition(uint16_t pos)
{
    ui->label_pos_state->setText(QString::number(pos));
    plot->addSample(pos, 0, 0);
}
