#pragma once
// What tavro-sim-launch puts beside the tool: simulated hands on
// pseudo-terminals, set up as a person tries the tool with them (hand n
// reports serial number n, simhand::makeLifelike), and the test station's
// three instruments, each on a pseudo-terminal of its own, measuring the
// first hand:
//
//   laser displacement sensor  reads the position of the joint that was last
//                              given a position (command 6), in its unit of
//                              0.01 mm: one raw step is 0.01 mm, with the
//                              scatter of a real sensor (a few steps);
//   grip-force gauge,          read the force of the joint that was last
//   single-finger force gauge  driven by a motor-position command (22): it
//                              grows while the joint's motor travels toward
//                              the commanded position (the joint closing onto
//                              the gauge) up to kFullForce, and falls back to
//                              0 while the next command of that joint (its
//                              release) brings it away.
//
// The instruments read the hand through its public, thread-safe state (the
// hand never calls them), so both stay written from their protocols alone.
// While the bench exists, its ports are in every page's port list
// (tavro::PortNames). Destroy the ports that use them first.

#include "links/portnames.h"
#include "tools/simhand/simhand.h"
#include "tools/siminstruments/siminstruments.h"

#include <QStringList>

#include <memory>
#include <vector>

class SimBench
{
public:
    // The force a gauge reads once the joint has travelled all the way.
    static constexpr double kFullForce = 20.0;

    // `hands` simulated hands (1 or more) and the three instruments.
    explicit SimBench(int hands);
    ~SimBench();
    SimBench(const SimBench &) = delete;
    SimBench &operator=(const SimBench &) = delete;

    // Every pseudo-terminal and peer thread is up.
    bool isValid() const;

    int handCount() const;
    SimHand &hand(int index); // 0-based
    siminstruments::SimLaserSensor &laser();
    siminstruments::SimForceGauge &gripGauge();
    siminstruments::SimForceGauge &fingerGauge();

    QStringList handPorts() const;
    // Laser, grip gauge, finger gauge.
    QStringList instrumentPorts() const;

private:
    std::vector<std::unique_ptr<SimHand>> m_hands;
    std::unique_ptr<siminstruments::SimLaserSensor> m_laser;
    std::unique_ptr<siminstruments::SimForceGauge> m_grip;
    std::unique_ptr<siminstruments::SimForceGauge> m_finger;
    std::unique_ptr<tavro::ScopedExtraPortNames> m_listed;
};
