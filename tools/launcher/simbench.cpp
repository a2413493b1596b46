#include "tools/launcher/simbench.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr quint8 kPositionCommand = 6;
constexpr quint8 kMotorPositionCommand = 22;
constexpr int kJoints = 10;
// The laser's scatter, in its unit, either way.
constexpr int kLaserScatter = 3;
// A gauge's ripple, in its unit, either way, while it feels a force.
constexpr double kGaugeRipple = 0.05;

bool validJoint(int joint) { return joint >= 1 && joint <= kJoints; }

// The joint and value of the hand's latest request of a joint command, if
// it named a joint of the hand.
std::optional<std::pair<int, quint16>> latestJointCommand(const SimHand &hand, quint8 command)
{
    const std::optional<SimHand::Request> r = hand.lastRequest(command);
    if (!r || r->data.size() != 3 || !validJoint(quint8(r->data[0])))
        return std::nullopt;
    const auto value = quint16(quint8(r->data[1]) | (quint8(r->data[2]) << 8));
    return std::make_pair(int(quint8(r->data[0])), std::min<quint16>(value, 4096));
}

// What the laser reads: the position of the joint last positioned (joint 1
// before any), with a sensor's scatter. Called on the laser's thread only.
class LaserReading
{
public:
    explicit LaserReading(const SimHand &hand) : m_hand(hand) {}

    int operator()()
    {
        const auto latest = latestJointCommand(m_hand, kPositionCommand);
        const int joint = latest ? latest->first : 1;
        return int(m_hand.position(joint)) + m_scatter(m_random);
    }

private:
    const SimHand &m_hand;
    std::minstd_rand m_random{20240506u};
    std::uniform_int_distribution<int> m_scatter{-kLaserScatter, kLaserScatter};
};

// What a force gauge reads: the joint last driven by a motor-position
// command presses onto the gauge as its motor covers the way to the
// commanded position; the next command of that joint releases it. Called on
// the gauge's thread only, at most once per line it streams.
class GaugeReading
{
public:
    explicit GaugeReading(const SimHand &hand) : m_hand(hand) { m_motors = m_hand.motorPositions(); }

    double operator()()
    {
        const QVector<quint16> motors = m_hand.motorPositions();
        const int commands = m_hand.requestCount(kMotorPositionCommand);
        if (commands != m_seenCommands) {
            m_seenCommands = commands;
            if (const auto latest = latestJointCommand(m_hand, kMotorPositionCommand))
                follow(latest->first, latest->second);
        }
        m_motors = motors;
        if (m_joint == 0)
            return 0;
        const double at = motors.value(m_joint - 1);
        double force = 0;
        if (m_pressing) {
            force = SimBench::kFullForce * covered(at);
        } else {
            // Released: what was felt fades as the motor covers the way back.
            force = m_forceAtRelease * (1.0 - covered(at));
        }
        if (force <= 0)
            return 0;
        return std::max(0.0, force + m_ripple(m_random));
    }

private:
    void follow(int joint, quint16 target)
    {
        const double from = m_motors.value(joint - 1);
        if (m_pressing && joint == m_joint) {
            m_forceAtRelease = SimBench::kFullForce * covered(from);
            m_pressing = false;
        } else {
            m_pressing = true;
            m_forceAtRelease = 0;
        }
        m_joint = joint;
        m_from = from;
        m_to = target;
    }

    // The share of the way from m_from to m_to the motor has covered at `at`.
    double covered(double at) const
    {
        const double way = m_to - m_from;
        if (way == 0)
            return 1;
        return std::clamp((at - m_from) / way, 0.0, 1.0);
    }

    const SimHand &m_hand;
    QVector<quint16> m_motors;
    int m_seenCommands = 0;
    int m_joint = 0;
    bool m_pressing = false;
    double m_from = 0;
    double m_to = 0;
    double m_forceAtRelease = 0;
    std::minstd_rand m_random{20240507u};
    std::uniform_real_distribution<double> m_ripple{-kGaugeRipple, kGaugeRipple};
};

} // namespace

SimBench::SimBench(int hands)
{
    for (int i = 0; i < std::max(1, hands); ++i) {
        m_hands.push_back(std::make_unique<SimHand>());
        simhand::makeLifelike(*m_hands.back(), i + 1);
    }
    const SimHand &measured = *m_hands.front();
    m_laser = std::make_unique<siminstruments::SimLaserSensor>();
    m_laser->setValueSource(LaserReading(measured));
    m_grip = std::make_unique<siminstruments::SimForceGauge>();
    m_finger = std::make_unique<siminstruments::SimForceGauge>();
    for (siminstruments::SimForceGauge *gauge : {m_grip.get(), m_finger.get()}) {
        gauge->setReadingSource(GaugeReading(measured));
        gauge->setStreaming(true);
    }
    m_listed = std::make_unique<tavro::ScopedExtraPortNames>(handPorts() + instrumentPorts());
}

SimBench::~SimBench()
{
    // The instruments read the first hand: they stop before it goes.
    m_listed.reset();
    m_finger.reset();
    m_grip.reset();
    m_laser.reset();
    m_hands.clear();
}

bool SimBench::isValid() const
{
    for (const auto &hand : m_hands)
        if (!hand->isValid())
            return false;
    return m_laser->isValid() && m_grip->isValid() && m_finger->isValid();
}

int SimBench::handCount() const
{
    return int(m_hands.size());
}

SimHand &SimBench::hand(int index)
{
    return *m_hands.at(std::size_t(index));
}

siminstruments::SimLaserSensor &SimBench::laser()
{
    return *m_laser;
}

siminstruments::SimForceGauge &SimBench::gripGauge()
{
    return *m_grip;
}

siminstruments::SimForceGauge &SimBench::fingerGauge()
{
    return *m_finger;
}

QStringList SimBench::handPorts() const
{
    QStringList names;
    for (const auto &hand : m_hands)
        names << hand->portName();
    return names;
}

QStringList SimBench::instrumentPorts() const
{
    return {m_laser->portName(), m_grip->portName(), m_finger->portName()};
}
