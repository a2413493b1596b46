#pragma once
// What a register write typed on a register page may carry: which registers
// can be written at all, and the values a register takes.
//
// A value goes to the hand only when it is an integer that lies within the
// row's minimum and maximum (for the joint's own servo model where a row
// names one bound per model) and fits the field of the command that carries
// it: one byte, two bytes, or the device ids the hand accepts. The host's
// operations keep their own clamps; this check is where the user types.

#include "engineering/registerrecord.h"

#include <QString>

#include <optional>

namespace registerwrite {

// The addresses a host writes, each through its own command: 5, 9, 11, 16,
// 24, 28, 33, 38, 39, 40 and 55. Others are read only from the pages.
bool isWritable(int address);

struct Range
{
    qint64 lowest = 0;
    qint64 highest = 0;
};

// The values the command of a writable address carries: 0 to 255 for the
// one-byte fields (24, 33, 40, 55), 1 to 2046 for the device id (5), 0 to
// 65535 for the rest. Nothing for an address that is not writable.
std::optional<Range> fieldRange(int address);

// One bound of a row (its minimum or maximum text) for a joint: a decimal
// number; or one number per servo model, such as "1022（2304）4094（3606）",
// of which the joint's own model counts; "--", a text without a number for
// the joint's model, or joint 0 (the whole hand) facing a per-model text:
// no bound.
std::optional<qint64> boundFor(const QString &text, int joint);

// The servo model of a joint ("2304" for 4, 7 and 9, "3606" for the others).
QString servoModel(int joint);

struct Verdict
{
    bool accepted = false;
    int value = 0;   // the value to send, when accepted
    QString message; // why not, when refused
};

// Checks a typed value for the register of `row` on `joint` (0 whole hand).
// Refuses a row whose address is not writable, text that is not a decimal
// integer, and values outside the row's bounds or the command's field.
Verdict check(int joint, const registerRecord &row, const QString &typed);

} // namespace registerwrite
