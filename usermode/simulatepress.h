#pragma once
// A source of synthetic tactile frames for driving the tactile page without
// a hand. Every tick makes one complete frame in which a single pad (one of
// the five fingertips, the palm or the back of the hand) carries a Gaussian
// pressure blob that swells and shrinks with the phase; every other pad
// reads zeros. Every 100 ticks the blob moves to a new pad and centre, drawn
// from the application's global random generator.
//
// The timer is the owner's to run: it is created as a child and wired to
// tick(), but given no interval and never started here. Frames leave by
// value, so a consumer in another thread takes them through a queued
// connection without sharing memory with the simulator.

#include "usermode/pressuredisplaywidget.h"

#include <QList>
#include <QObject>

class QTimer;

class SimulatePress : public QObject
{
    Q_OBJECT
public:
    // Ticks a target holds before the next one is drawn.
    static constexpr int kFramesPerTarget = 100;
    // Phase step per tick, in radians: the blob breathes every 2 pi / 0.1 ticks.
    static constexpr double kPhaseStep = 0.1;

    Q_INVOKABLE explicit SimulatePress(QObject *parent = nullptr);
    ~SimulatePress() override;

    // The timer wired to tick(); not started.
    QTimer *timer() const { return m_timer; }

    double phase() const { return m_phase; }
    // 0 to 4 (thumb to little finger) or -1 when the blob is on palm or back.
    int activeFinger() const { return m_activeFinger; }
    // 0 (palm), 1 (back of the hand) or -1 when the blob is on a finger.
    int activePad() const { return m_activePad; }
    // The blob's centre in cells: column (x) and row (y).
    double centreX() const { return m_centreX; }
    double centreY() const { return m_centreY; }
    // Ticks until the next target is drawn (0 or less: at the next tick).
    int framesLeft() const { return m_framesLeft; }

    // The blob's strength (10 to 100) and width (1.5 to 3.5 cells) at a
    // phase, in single precision.
    static float strengthAt(double phase);
    static float widthAt(double phase);

    // One pad of rows x columns values, row by row: exp(-d^2 / (2 sigma^2))
    // x strength, truncated, with d the distance of a cell (column j, row i)
    // from the centre. The centre may lie outside the cells; only the tail
    // of the blob then shows on the pad.
    static QList<int> gaussianPad(int rows, int columns, double centreX, double centreY, float strength,
                                  float sigma);

public slots:
    // Advances the phase, draws a new target when the current one has run
    // out, and emits the frame.
    void tick();

signals:
    void newDataGenerated(PressureDisplayWidget::RobotHandData data);

private:
    // The current blob on a pad when active, else rows x columns zeros.
    QList<int> gaussianFrame(int rows, int columns, bool active) const;
    void chooseTarget();

    QTimer *m_timer = nullptr;
    double m_phase = 0;
    int m_activeFinger = 0;
    int m_activePad = 0;
    double m_centreX = 0;
    double m_centreY = 0;
    int m_framesLeft = 0;
    // Of the current tick.
    float m_strength = 0;
    float m_sigma = 0;
};
