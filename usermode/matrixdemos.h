#pragma once
// Two demos of the animated pressure matrix, each fed with a synthetic wave
// every 50 ms:
// - TestMatrix: one 5 x 5 diagram;
// - test: a picture of two hands with five single-cell diagrams placed over
//   it at fixed fractions of the picture, all showing the wave's first cell.
//
// A demo's frame timer runs only while the demo is shown: it starts when the
// demo is shown and stops when it is hidden or destroyed. The frame counter
// keeps counting across pauses.

#include "usermode/pressurematrixdiagram.h"

#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <memory>

class QTimer;

// One frame of the demo wave, rows x columns values in 0..1, for frame n
// (counted from 1): a ring of radius 2 sin(n / 5) around a centre that
// circles the grid, plus a ripple of 0.1 sin(n / 3 + i + j).
PressureMatrixDiagram::Matrix demoWaveFrame(int n, int rows, int columns);

class TestMatrix : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFrameIntervalMs = 50;
    static constexpr int kRecoveryMs = 300;

    Q_INVOKABLE explicit TestMatrix(QWidget *parent = nullptr);
    ~TestMatrix() override;

    PressureMatrixDiagram *diagram() const { return m_diagram; }
    QTimer *frameTimer() const { return m_timer; }
    int frameCount() const { return m_frame; }

public slots:
    // Counts one frame and hands the 5 x 5 wave to the diagram.
    void nextFrame();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Form;
    std::unique_ptr<Form> ui;
    PressureMatrixDiagram *m_diagram = nullptr;
    QTimer *m_timer = nullptr;
    int m_frame = 0;
};

// The class keeps its established name; nothing else of ours (file, build
// target) is called "test".
class test : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kOverlayCount = 5;
    static constexpr int kFrameIntervalMs = 50;
    static constexpr int kRecoveryMs = 300;

    Q_INVOKABLE explicit test(QWidget *parent = nullptr);
    ~test() override;

    // Overlay 1 to 5; nullptr for any other number.
    PressureMatrixDiagram *overlay(int number) const;
    // Where overlay 1 to 5 sits, as fractions of the picture's width and height.
    QPointF anchor(int number) const { return m_anchors.value(number); }
    const QPixmap &background() const { return m_background; }
    QTimer *frameTimer() const { return m_timer; }
    int frameCount() const { return m_frame; }

    // The picture's size scaled to cover size with its aspect ratio kept,
    // and the offset that centres it there (negative where it spills over).
    static QSize coverSize(const QSize &picture, const QSize &size);
    static QPoint coverOffset(const QSize &picture, const QSize &size);

public slots:
    // Counts one frame and hands the wave's first cell to all five overlays.
    void nextFrame();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void layoutOverlays();

    QPixmap m_background;
    QPixmap m_scaled; // the background as painted at m_scaledFor
    QSize m_scaledFor;
    PressureMatrixDiagram *m_overlays[kOverlayCount] = {};
    QMap<int, QPointF> m_anchors;
    QTimer *m_timer = nullptr;
    int m_frame = 0;
};
