#pragma once
// An animated pressure matrix: a grid of rounded, shadowed cells whose colour
// glides over 300 ms towards a blue-to-red colour of the cell's value in
// 0..1 and, after a chosen recovery time, glides back to light grey.
//
// The colour is a straight line from pure blue (0) to pure red (1) with the
// blue channel computed from 1 - v, so it is not the tactile pages' five-stop
// pressure ramp and not its two-stop form either (the two round apart by one
// step of blue for many values).
//
// A cell animates only while it is visible. A cell that is hidden, or
// updated while hidden, jumps to where its animation would end (grey once a
// recovery is due, else its value's colour), so no animation or timer of a
// hidden cell keeps running.

#include <QColor>
#include <QList>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QGridLayout;
class QPropertyAnimation;
class QTimer;

class MatrixCell : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    static constexpr int kAnimationMs = 300;

    Q_INVOKABLE explicit MatrixCell(QWidget *parent = nullptr);
    ~MatrixCell() override;

    // The light grey a cell rests in: (240, 240, 240).
    static QColor defaultColor() { return QColor(240, 240, 240); }

    QColor color() const { return m_color; }
    // Stores the current colour and schedules a repaint (the animation calls
    // it on every step).
    void setColor(const QColor &color);

    QColor targetColor() const { return m_targetColor; }
    // Glides from the current colour to target; with a recovery time above 0
    // the cell glides back to the default colour that long after this call,
    // unless another call comes first.
    void showValueColor(const QColor &target, int recoveryMs);

    QPropertyAnimation *colorAnimation() const { return m_animation; }
    QTimer *recoveryTimer() const { return m_recoveryTimer; }

public slots:
    void onRecoveryTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Stops the timer and the animation and glides back to the default colour.
    void startRecovery();
    void animateTo(const QColor &end);

    QColor m_color;
    QColor m_targetColor;
    QPropertyAnimation *m_animation = nullptr;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
    QTimer *m_recoveryTimer = nullptr;
};

class PressureMatrixDiagram : public QWidget
{
    Q_OBJECT
public:
    using Matrix = QList<QList<float>>;

    // Values closer than this to the stored one leave a cell alone.
    static constexpr float kChangeThreshold = 0.01f;

    Q_INVOKABLE explicit PressureMatrixDiagram(int rows = 5, int columns = 5, QWidget *parent = nullptr);
    ~PressureMatrixDiagram() override;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // The cell of row and column; nullptr outside the grid.
    MatrixCell *cell(int row, int column) const;
    // The value a cell was last coloured for (0 until its first change).
    float storedValue(int row, int column) const;

    // The colour of a value, clamped to 0..1: red trunc(v x 255), no green,
    // blue trunc((1 - v) x 255), in single precision, opaque.
    static QColor valueColor(float value);

    // Takes a rows x columns matrix of values; each is clamped to 0..1
    // (NaN reads as 0) and colours its cell when it differs from the stored
    // value by more than 0.01. A matrix of another shape (also one whose
    // rows differ in length) is refused whole with a warning.
    void updateMatrix(const Matrix &values, int recoveryMs);

private:
    QGridLayout *m_layout = nullptr;
    QList<QList<MatrixCell *>> m_cells;
    QList<float> m_values; // row by row
    int m_rows;
    int m_columns;
};
