#pragma once
// A colour ramp over a number of stops: a position in [first stop, last stop]
// maps to the colour between the two stops around it, channel by channel.
//
// The arithmetic is single precision and each channel is truncated, so a
// ramp gives the same colours on every platform: with the pressure ramp a
// value of 10 of 100 is (34, 108, 194), 37 is (52, 165, 201), 60 is
// (124, 180, 108), 90 is (228, 109, 44) and 99 is (212, 53, 46).
//
// Standalone and free of widgets, so every tactile view (the sensor grids,
// simulators, prototypes) colours its values with the one ramp.

#include <QColor>

#include <vector>

class ColorRamp
{
public:
    struct Stop
    {
        float position;
        int red;
        int green;
        int blue;
    };

    // Stops in ascending position. Without stops every colour is opaque
    // black; with one stop every colour is that stop's.
    explicit ColorRamp(std::vector<Stop> stops);

    // The opaque colour at x. Past the last stop x counts as the last stop;
    // at or before the first stop (and for NaN) as the first. A position
    // exactly on an inner stop starts the segment above it, which gives that
    // stop's colour all the same.
    QColor colorAt(float x) const;

    // The colour of value on a scale from 0 to maximum: x = value / maximum
    // in single precision. A maximum of 0 reads a positive value as the top
    // of the scale and any other value as the bottom.
    QColor colorFor(int value, int maximum) const;

    const std::vector<Stop> &stops() const { return m_stops; }

    // The five-stop ramp of the tactile displays, from deep blue over light
    // blue, teal and amber to red at 0, 0.25, 0.5, 0.75 and 1.
    static const ColorRamp &pressure();

private:
    std::vector<Stop> m_stops;
};
