/*
 * Shows a matrix of values from 0 to 1 as a grid of round cells, coloured from blue at 0 to red at
 * 1. The diagram clamps each value and keeps the last one applied per cell. A cell gets a new
 * colour only when its value has moved by more than kChangeThreshold, and a matrix of the wrong
 * shape is refused whole. Each cell animates to its colour and, given a recovery time, later
 * animates back to defaultColor(); while hidden it settles at once instead.
 */
#include "usermode/pressurematrixdiagram.h"

#include <QDateTime>
#include <QDebug>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------

MatrixCell::MatrixCell(QWidget *parent)
    : QWidget(parent)
    , m_color(defaultColor())
    , m_targetColor(defaultColor())
{
    // One animation per cell, reused for every change and for recovery, so starting one always
    // replaces the previous run.
    m_animation = new QPropertyAnimation(this, "color", this);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);

    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(3);
    m_shadow->setOffset(0, 3);
    m_shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(m_shadow);

    // Single-shot: one recovery per shown value, restarted by each new value.
    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setSingleShot(true);
    connect(m_recoveryTimer, &QTimer::timeout, this, &MatrixCell::onRecoveryTimeout);

    setMinimumSize(10, 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

MatrixCell::~MatrixCell() = default;

void MatrixCell::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void MatrixCell::animateTo(const QColor &end)
{
    // Starts from the colour shown now, so an interrupted animation carries on from its midway
    // colour without a jump.
    m_animation->setStartValue(m_color);
    m_animation->setEndValue(end);
    m_animation->start();
}

void MatrixCell::showValueColor(const QColor &target, int recoveryMs)
{
    m_targetColor = target;
    // Both are stopped first, so a pending recovery of an older value cannot undo this one.
    m_recoveryTimer->stop();
    m_animation->stop();
    if (!isVisible()) {
        // A hidden cell takes its final colour at once: the default when a recovery was asked for,
        // as if it had already run, and the target otherwise.
        setColor(recoveryMs > 0 ? defaultColor() : target);
        return;
    }
    animateTo(target);
    if (recoveryMs > 0)
        m_recoveryTimer->start(recoveryMs);
}

void MatrixCell::onRecoveryTimeout()
{
    startRecovery();
}

void MatrixCell::startRecovery()
{
    m_recoveryTimer->stop();
    m_animation->stop();
    if (!isVisible()) {
        setColor(defaultColor());
        return;
    }
    animateTo(defaultColor());
}

void MatrixCell::hideEvent(QHideEvent *event)
{
    // Both states are read before the stops below reset them. A pending recovery wins over a
    // running animation, since the default is where the cell would have ended.
    const bool recoveryDue = m_recoveryTimer->isActive();
    const bool animating = m_animation->state() == QAbstractAnimation::Running;
    const QColor end = recoveryDue ? defaultColor() : m_animation->endValue().value<QColor>();
    m_recoveryTimer->stop();
    m_animation->stop();
    if (recoveryDue || animating)
        setColor(end);
    QWidget::hideEvent(event);
}

void MatrixCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Radii of 50 pixels: the painter limits them to half the rectangle's
    // sides, so a cell smaller than 100 pixels both ways is an ellipse.
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const auto shape = [&painter](const QRect &area) { painter.drawRoundedRect(area, 50, 50, Qt::AbsoluteSize); };

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    shape(r);

    QLinearGradient gloss(0, 0, 0, height());
    gloss.setColorAt(0, QColor(255, 255, 255, 80));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(gloss);
    shape(r);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    shape(r);

    // s runs from 0.9 to 1.1, so the ring moves by up to a tenth of the cell's size: for an r 40
    // pixels wide, dx runs from about -2 (ring outside r) to 2 (inside). The sine repeats about
    // every 1257 ms.
    if (m_color != defaultColor()) {
        // A ring that breathes with the wall clock whenever the cell repaints.
        const double s = 1.0 + 0.1 * std::sin(double(QDateTime::currentMSecsSinceEpoch()) / 200.0);
        const double k = 1.0 - s;
        const int dx = int(r.width() * k * 0.5);
        const int dy = int(r.height() * k * 0.5);
        painter.setPen(QPen(QColor(255, 255, 255, 120), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        shape(r.adjusted(dx, dy, -dx, -dy));
    }
}

// ---------------------------------------------------------------------------

PressureMatrixDiagram::PressureMatrixDiagram(int rows, int columns, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
{
    // Zero spacing and margins let the cells tile the whole widget.
    setStyleSheet(QStringLiteral("background-color: #2c3e50; border-radius: 5px;"));
    m_layout = new QGridLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // One stored value per cell in row-major order, all 0 at first; negative sizes were clamped to
    // 0 and give no cells.
    m_values = QList<float>(qsizetype(m_rows) * m_columns, 0.0f);
    for (int r = 0; r < m_rows; ++r) {
        QList<MatrixCell *> row;
        for (int c = 0; c < m_columns; ++c) {
            auto *cell = new MatrixCell(this);
            m_layout->addWidget(cell, r, c);
            row << cell;
        }
        m_cells << row;
    }
}

PressureMatrixDiagram::~PressureMatrixDiagram() = default;

MatrixCell *PressureMatrixDiagram::cell(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return m_cells.at(row).at(column);
}

float PressureMatrixDiagram::storedValue(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return 0.0f;
    // Row-major index: with 3 columns, (1, 2) is 1 * 3 + 2 = 5.
    return m_values.at(qsizetype(row) * m_columns + column);
}

QColor PressureMatrixDiagram::valueColor(float value)
{
    if (value > 1.0f)
        value = 1.0f;
    // !(value > 0) also catches NaN, which becomes 0.
    if (!(value > 0.0f))
        value = 0.0f;
    // Example: 0.5 gives red int(127.5) = 127 and blue 127, so QColor(127, 0, 127); 0 is pure blue
    // and 1 pure red.
    const int red = std::min(255, int(value * 255.0f));
    const int blue = std::min(255, int((1.0f - value) * 255.0f));
    return QColor(red, 0, blue);
}

void PressureMatrixDiagram::updateMatrix(const Matrix &values, int recoveryMs)
{
    const qsizetype givenRows = values.size();
    qsizetype givenColumns = values.isEmpty() ? 0 : values.first().size();
    // Checks the row count and the first row's width; an empty matrix fits only a diagram with no
    // rows.
    bool fits = givenRows == m_rows && (givenRows == 0 || givenColumns == m_columns);
    // Every row is checked, so a short row further down is never read past its end.
    for (qsizetype r = 1; fits && r < givenRows; ++r) {
        if (values.at(r).size() != m_columns) {
            fits = false;
            // Keeps the width of the row that does not fit for the warning.
            givenColumns = values.at(r).size();
        }
    }
    if (!fits) {
        qWarning() << "Matrix size mismatch! Expected:" << m_rows << "x" << m_columns << "Got:" << givenRows << "x"
                   << givenColumns;
        return;
    }

    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            float v = values.at(r).at(c);
            if (v > 1.0f)
                v = 1.0f;
            if (!(v > 0.0f))
                v = 0.0f;
            float &stored = m_values[qsizetype(r) * m_columns + c];
            // Compares with the last value shown, not the last one given, so a slow drift shows
            // once it has moved more than the threshold in total.
            if (std::fabs(v - stored) <= kChangeThreshold)
                continue;
            // The cell receives the colour and the recovery time; a recoveryMs of 0 or less leaves
            // the colour in place.
            m_cells.at(r).at(c)->showValueColor(valueColor(v), recoveryMs);
            stored = v;
        }
    }
}
