#include "engineering/axis2.h"
#include "ui_axis2.h"

#include "shell/enterfilter.h"
#include "shell/prompts.h"

#include <QFontMetricsF>
#include <QIntValidator>
#include <QLabel>

#include <algorithm>
#include <cmath>

Axis2::Axis2(int index, QWidget *parent)
    : QWidget(parent)
    , index(index)
    , ui(new Ui::Axis2)
{
    ui->setupUi(this);
    ui->group_axis->setTitle(QStringLiteral("#%1").arg(index));

    auto *filter = new EnterFilter(this);
    ui->spin_pos->installEventFilter(filter);
    connect(filter, &EnterFilter::EnterPressedSignal, this, &Axis2::onEnterPressed);
    connect(ui->slider_pos, &QSlider::valueChanged, this, &Axis2::onSliderValueChanged);

    // Any int passes the validators; the four-character limit keeps the
    // text short and the box reads it as a 16-bit number.
    ui->le_min->setValidator(new QIntValidator(ui->le_min));
    ui->le_max->setValidator(new QIntValidator(ui->le_max));
    ui->btn_resetpos->setEnabled(false);
    holdPositionRoom();
}

void Axis2::holdPositionRoom()
{
    // The shown position grows from "0" to four digits once a hand reports.
    // Were the label only as wide as its text, the first poll would widen the
    // box, its column and the page, and the page would scroll sideways with
    // its buttons moved. So the label holds four digits (positions run 0 to
    // 4096) from the start, in the font the style sheet gives it. A reading
    // of five digits, which only a faulty reply brings, still shows whole:
    // the label grows and the page scrolls instead of cutting it.
    QLabel *label = ui->label_pos_state;
    label->ensurePolished();
    const QFontMetricsF metrics(label->font());
    qreal digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    const QMargins around = label->contentsMargins();
    label->setMinimumWidth(int(std::ceil(kShownDigits * digit)) + 2 * label->margin() + around.left() + around.right());
}

Axis2::~Axis2()
{
    delete ui;
}

void Axis2::setActualPosition(uint16_t pos)
{
    ui->label_pos_state->setText(QString::number(pos));
}

uint16_t Axis2::limitOf(const QString &text)
{
    bool ok = false;
    const short value = text.toShort(&ok, 10);
    return ok ? static_cast<uint16_t>(value) : 0;
}

void Axis2::onSliderValueChanged(int value)
{
    ui->spin_pos->setValue(value);
    emit SetActualPosSignal(index, static_cast<uint16_t>(value));
}

void Axis2::onEnterPressed()
{
    // An unchanged value moves nothing, so nothing is sent.
    ui->slider_pos->setValue(ui->spin_pos->value());
}

void Axis2::on_btn_homing_clicked()
{
    bool ok = false;
    const int value = ui->lineEdit->text().toInt(&ok, 10);
    emit ActualHomingSignal(index, ok ? value : 0);
}

void Axis2::on_btn_show_clicked()
{
    emit ActualShowSignal(index);
}

void Axis2::on_btn_minsave_clicked()
{
    const uint16_t min = limitOf(ui->le_min->text());
    const uint16_t max = limitOf(ui->le_max->text());
    if (min < max)
        emit SetMinPosSignal(index, min);
    else
        Prompts::instance().warning(this, QStringLiteral("设置失败"), QStringLiteral("设置值大于最大限位值"));
}

void Axis2::on_btn_maxsave_clicked()
{
    const uint16_t min = limitOf(ui->le_min->text());
    const uint16_t max = limitOf(ui->le_max->text());
    if (max > min)
        emit SetMaxPosSignal(index, max);
    else
        Prompts::instance().warning(this, QStringLiteral("设置失败"), QStringLiteral("设置值小于最小限位值"));
}

void Axis2::on_btn_resetpos_clicked()
{
    emit SetMinPosSignal(index, 0);
    emit SetMaxPosSignal(index, 0);
    ui->le_max->clear();
    ui->le_min->clear();
}

void Axis2::sendJointEnd(uint16_t pos)
{
    // Moving the slider home is itself a slider change: the motor is sent to
    // 0 first, then the joint to its end.
    ui->slider_pos->setValue(0);
    ui->spin_pos->setValue(0);
    emit SetPosition_BD(index, pos);
}

void Axis2::on_pushButton_clicked()
{
    sendJointEnd(0);
}

void Axis2::on_pushButton_2_clicked()
{
    sendJointEnd(4096);
}
