/*
 * Builds the joint plot window: three buttons placed by hand above a vertical layout of three
 * LiveTimeChart views, and passes samples on to those charts. Samples come only through addPoint
 * and addCurrentPoint, stamped with wall-clock milliseconds. The buttons set or clear the public
 * plotting flag or empty all three charts, and a click on any line widens that line's pen.
 */
#include "usermode/userplot.h"

#include "shell/chartview.h"
#include "usermode/livetimechart.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>

UserPlot::UserPlot(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UserPlot"));
    resize(721, 729);

    // The buttons sit at fixed places in the band the chart box leaves free at the top.
    QPushButton *start = addButton("pushButton", QStringLiteral("开始"), 170);
    QPushButton *stop = addButton("pushButton_2", QStringLiteral("停止"), 275);
    QPushButton *clear = addButton("pushButton_3", QStringLiteral("清空"), 385);
    connect(start, &QPushButton::clicked, this, &UserPlot::on_pushButton_clicked);
    connect(stop, &QPushButton::clicked, this, &UserPlot::on_pushButton_2_clicked);
    connect(clear, &QPushButton::clicked, this, &UserPlot::on_pushButton_3_clicked);

    setWindowTitle(QStringLiteral("关节曲线"));
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 40, 0, 0);

    m_position = std::make_unique<LiveTimeChart>(this, QStringLiteral("关节位置（位置/时间）"), QColor(Qt::blue), 4096);
    m_speed = std::make_unique<LiveTimeChart>(this, QStringLiteral("电机速度（速度/时间）"), QColor(Qt::green), 3000);
    m_current = std::make_unique<LiveTimeChart>(this, QStringLiteral("电机电流（电流/时间）"), QColor(Qt::black), 65535);
    // Every series' clicked signal goes to the one slot, which finds the clicked line through
    // sender().
    for (LiveTimeChart *chart : {m_position.get(), m_speed.get(), m_current.get()}) {
        box->addWidget(chart->view());
        connect(chart->series(), &QLineSeries::clicked, this, &UserPlot::onSeriesClicked);
    }
}

UserPlot::~UserPlot() = default;

QPushButton *UserPlot::addButton(const char *objectName, const QString &text, int x)
{
    // The button is never added to the layout, so the layout never moves it; setGeometry and the
    // equal height limits keep it at 91 by 30.
    auto *button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(x, 0, 91, 30);
    button->setMinimumHeight(30);
    button->setMaximumHeight(30);
    return button;
}

void UserPlot::addPoint(uint16_t position, uint16_t speed, uint16_t current)
{
    // One time serves all three appends so that a sample lines up across the charts; reading the
    // clock once per chart could split it over two milliseconds.
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    m_position->append(t, position);
    m_speed->append(t, speed);
    m_current->append(t, current);
}

void UserPlot::addCurrentPoint(uint16_t current)
{
    m_current->append(QDateTime::currentMSecsSinceEpoch(), current);
}

void UserPlot::onSeriesClicked(const QPointF &point)
{
    qDebug() << "point: " << point;
    if (auto *series = qobject_cast<QLineSeries *>(sender())) {
        QPen pen = series->pen();
        pen.setWidth(3);
        series->setPen(pen);
    }
}

void UserPlot::on_pushButton_clicked()
{
    plotting = true;
}

void UserPlot::on_pushButton_2_clicked()
{
    plotting = false;
}

void UserPlot::on_pushButton_3_clicked()
{
    m_position->clear();
    m_speed->clear();
    m_current->clear();
}

void UserPlot::closeEvent(QCloseEvent *event)
{
    // aboutToClose reaches its receivers before the close is accepted; accepting hides the window
    // without deleting it, so the charts and the flag stay.
    emit aboutToClose();
    event->accept();
}
