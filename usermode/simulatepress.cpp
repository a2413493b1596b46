/*
 * Generates the synthetic frames. tick() advances a phase that drives the blob's strength and
 * width through sine curves and counts down the current target's frames. When that count runs out,
 * chooseTarget draws a new pad and centre. gaussianFrame then fills the active pad through
 * gaussianPad and every other pad with zeros, and the frame is emitted.
 */
#include "usermode/simulatepress.h"

#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

SimulatePress::SimulatePress(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &SimulatePress::tick);
}

SimulatePress::~SimulatePress() = default;

float SimulatePress::strengthAt(double phase)
{
    // Maps sin from -1..1 to 0..1. Phase 0, for example, gives 0.5, a strength of 55 and a width
    // of 2.5.
    const float s = float((std::sin(phase) + 1.0) * 0.5);
    return s * 90.0f + 10.0f;
}

float SimulatePress::widthAt(double phase)
{
    const float s = float((std::sin(phase) + 1.0) * 0.5);
    return 2.0f * s + 1.5f;
}

QList<int> SimulatePress::gaussianPad(int rows, int columns, double centreX, double centreY, float strength,
                                      float sigma)
{
    if (rows <= 0 || columns <= 0)
        return {};
    QList<int> values(qsizetype(rows) * columns, 0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const double dx = j - centreX;
            const double dy = i - centreY;
            const float d = float(std::sqrt(dx * dx + dy * dy));
            // (sigma + sigma) * sigma is 2 sigma squared. With sigma 2.5 and strength 55, a cell
            // 2.5 cells away reads exp(-0.5) x 55, about 33.4, stored as 33.
            const float value = std::exp(-(d * d) / ((sigma + sigma) * sigma)) * strength;
            values[qsizetype(i) * columns + j] = int(value);
        }
    }
    return values;
}

QList<int> SimulatePress::gaussianFrame(int rows, int columns, bool active) const
{
    if (!active)
        return QList<int>(qsizetype(rows) * columns, 0);
    return gaussianPad(rows, columns, m_centreX, m_centreY, m_strength, m_sigma);
}

void SimulatePress::chooseTarget()
{
    QRandomGenerator *random = QRandomGenerator::global();
    m_framesLeft = kFramesPerTarget;
    // bounded(10) < 4 puts the blob on the palm or the back of the hand 4 times in 10 on average,
    // and on a fingertip otherwise. The centre is drawn over the chosen pad's side length.
    if (random->bounded(10) < 4) {
        m_activeFinger = -1;
        m_activePad = random->bounded(2);
        m_centreX = random->generateDouble() * PressureDisplayWidget::kPadSide;
        m_centreY = random->generateDouble() * PressureDisplayWidget::kPadSide;
    } else {
        m_activeFinger = random->bounded(5);
        m_activePad = -1;
        m_centreX = random->generateDouble() * PressureDisplayWidget::kFingerSide;
        m_centreY = random->generateDouble() * PressureDisplayWidget::kFingerSide;
    }
}

void SimulatePress::tick()
{
    m_phase += kPhaseStep;
    // m_framesLeft starts at 0, so the first tick draws a target before building its frame.
    if (--m_framesLeft <= 0)
        chooseTarget();
    m_strength = strengthAt(m_phase);
    m_sigma = widthAt(m_phase);

    constexpr int finger = PressureDisplayWidget::kFingerSide;
    constexpr int pad = PressureDisplayWidget::kPadSide;
    PressureDisplayWidget::RobotHandData frame;
    frame.thumb = gaussianFrame(finger, finger, m_activeFinger == 0);
    frame.indexFinger = gaussianFrame(finger, finger, m_activeFinger == 1);
    frame.middleFinger = gaussianFrame(finger, finger, m_activeFinger == 2);
    frame.ringFinger = gaussianFrame(finger, finger, m_activeFinger == 3);
    frame.littleFinger = gaussianFrame(finger, finger, m_activeFinger == 4);
    frame.palm = gaussianFrame(pad, pad, m_activePad == 0);
    frame.backOfHand = gaussianFrame(pad, pad, m_activePad == 1);
    emit newDataGenerated(frame);
}
