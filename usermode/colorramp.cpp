/*
 * Turns a number into a colour by linear interpolation between ordered stops. colorFor turns a
 * value and a maximum into a fraction. colorAt clamps that fraction into the stops' span, finds
 * the segment around it and blends each channel. pressure holds the shared five-stop ramp, which
 * is built on its first call.
 */
#include "usermode/colorramp.h"

#include <limits>
#include <utility>

ColorRamp::ColorRamp(std::vector<Stop> stops)
    : m_stops(std::move(stops))
{
}

QColor ColorRamp::colorAt(float x) const
{
    if (m_stops.empty())
        return QColor(0, 0, 0);
    if (m_stops.size() == 1)
        return QColor(m_stops.front().red, m_stops.front().green, m_stops.front().blue);

    const Stop &first = m_stops.front();
    const Stop &last = m_stops.back();
    if (x > last.position)
        x = last.position;
    if (!(x > first.position)) // NaN lands here too
        x = first.position;

    // The segment whose upper stop lies above x; x on the last stop ends the last segment.
    size_t upper = 1;
    // On the pressure ramp, x = 0.6 passes the stops at 0.25 and 0.5 and stops at upper = 3
    // (0.75). That gives t = 0.4, and red = 38 + 217 × 0.4 = 124.8, truncated to 124.
    while (upper + 1 < m_stops.size() && !(x < m_stops[upper].position))
        ++upper;
    const Stop &lo = m_stops[upper - 1];
    const Stop &hi = m_stops[upper];

    const float span = hi.position - lo.position;
    // Two stops at the same position give a zero span; t is then 0 and the lower stop's colour is
    // used.
    const float t = span > 0.0f ? (x - lo.position) / span : 0.0f;
    const auto channel = [t](int from, int to) {
        return static_cast<int>(static_cast<float>(from) + static_cast<float>(to - from) * t);
    };
    return QColor(channel(lo.red, hi.red), channel(lo.green, hi.green), channel(lo.blue, hi.blue));
}

QColor ColorRamp::colorFor(int value, int maximum) const
{
    if (maximum == 0) {
        const float inf = std::numeric_limits<float>::infinity();
        // An infinity falls past one end of the ramp and colorAt clamps it to the last stop or the
        // first.
        return colorAt(value > 0 ? inf : -inf);
    }
    return colorAt(static_cast<float>(value) / static_cast<float>(maximum));
}

const ColorRamp &ColorRamp::pressure()
{
    // A function-local static: C++ initialises it exactly once, even when the first calls come at
    // the same time.
    static const ColorRamp ramp({
        {0.00f, 13, 71, 161},
        {0.25f, 66, 165, 245},
        {0.50f, 38, 166, 154},
        {0.75f, 255, 202, 40},
        {1.00f, 211, 47, 47},
    });
    return ramp;
}
