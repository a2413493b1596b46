/*
 * Decides which register addresses a page may write, what range each write command's field
 * carries, and whether a typed value is accepted. check() starts from the field's range, narrows
 * it by the row's minimum and maximum texts (read by boundFor for the joint's servo model), and
 * returns either the value to send or a refusal message.
 */
#include "engineering/registerwrite.h"

#include "links/tavrohandcontroller.h"

#include <QRegularExpression>

#include <algorithm>

namespace registerwrite {
namespace {

constexpr Range kByte{0, 255};
constexpr Range kWord{0, 65535};
// Device id 0 is left out, so the lowest id a write may carry is 1 even though the register row's
// minimum says 0.
constexpr Range kDeviceId{1, tavro::TavroHandController::kMaxDeviceId};

} // namespace

bool isWritable(int address)
{
    // isWritable only asks whether fieldRange has a case for the address, so adding an address
    // there makes it writable on every page.
    return fieldRange(address).has_value();
}

std::optional<Range> fieldRange(int address)
{
    switch (address) {
    case 5:
        return kDeviceId;
    case 24: case 33: case 40: case 55:
        return kByte;
    case 9: case 11: case 16: case 28: case 38: case 39:
        return kWord;
    default:
        return std::nullopt;
    }
}

QString servoModel(int joint)
{
    return tavro::TavroHandController::isModel2304Joint(joint) ? QStringLiteral("2304")
                                                                 : QStringLiteral("3606");
}

std::optional<qint64> boundFor(const QString &text, int joint)
{
    bool ok = false;
    // A plain decimal such as " 254 " is tried first. "--" and per-model texts fail this parse and
    // fall through.
    const qint64 plain = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        return plain;
    // Joint 0 and joints out of range have no servo model, so a per-model text gives no bound for
    // them.
    if (joint < 1 || joint > tavro::TavroHandController::kJointCount)
        return std::nullopt;

    // "1022（2304）4094（3606）": a number, then the model it holds for in full-width brackets.
    static const QRegularExpression perModel(QStringLiteral("(-?\\d+)\\s*（\\s*(\\d+)\\s*）"));
    const QString model = servoModel(joint);
    // For "1022（2304）4094（3606）", joint 4 (model 2304) gets 1022 and joint 1 (model 3606) gets
    // 4094. A text that never names the joint's model gives no bound.
    for (auto it = perModel.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2) == model) {
            const qint64 bound = m.captured(1).toLongLong(&ok, 10);
            if (ok)
                return bound;
        }
    }
    return std::nullopt;
}

Verdict check(int joint, const registerRecord &row, const QString &typed)
{
    Verdict verdict;
    const QString name = row.value(1);
    bool ok = false;
    const int address = row.value(0).toInt(&ok, 10);
    const std::optional<Range> field = ok ? fieldRange(address) : std::nullopt;
    if (!field) {
        verdict.message = QStringLiteral("“%1”不可在本页修改").arg(name);
        return verdict;
    }

    const qint64 value = typed.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        verdict.message = QStringLiteral("“%1”的取值必须是整数").arg(name);
        return verdict;
    }

    Range allowed = *field;
    // Bounds only narrow the field range. Address 11 on joint 1 has kWord 0..65535, minimum
    // "0（2304）1（3606）" → 1 and maximum → 4095, so values from 1 to 4095 pass.
    if (const std::optional<qint64> lowest = boundFor(row.value(4), joint))
        allowed.lowest = std::max(allowed.lowest, *lowest);
    if (const std::optional<qint64> highest = boundFor(row.value(5), joint))
        allowed.highest = std::min(allowed.highest, *highest);
    if (value < allowed.lowest || value > allowed.highest) {
        verdict.message = QStringLiteral("“%1”的取值范围是 %2 到 %3").arg(name).arg(allowed.lowest).arg(allowed.highest);
        return verdict;
    }

    verdict.accepted = true;
    // The narrowing keeps the value within at most 0..65535, so the cast to int loses nothing.
    verdict.value = int(value);
    return verdict;
}

} // namespace registerwrite
