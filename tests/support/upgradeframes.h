#pragma once
// What reached a hand while a firmware upgrade ran on its link: the frames
// from the upgrade's first frame to its last, in the order the hand took
// them, must all be the upgrade's own.

#include <QList>
#include <QString>
#include <QStringList>

namespace upgradeframes {

// The frames between the upgrade's first and last frame (both included)
// that `isUpgrade` does not accept, each named by `name`; "no upgrade frame"
// alone when there is none of the upgrade's at all.
template<typename Frame, typename IsUpgrade, typename Name>
QStringList foreignDuringUpgrade(const QList<Frame> &frames, IsUpgrade isUpgrade, Name name)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (isUpgrade(frames[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return {QStringLiteral("no upgrade frame")};
    QStringList foreign;
    for (qsizetype i = first; i <= last; ++i) {
        if (!isUpgrade(frames[i]))
            foreign << name(frames[i]);
    }
    return foreign;
}

} // namespace upgradeframes
