/*
 * Passes only the charts-only form and an object name; UserRealTimeCurve builds everything else.
 */
#include "canfd_user/k12_userrealtimecurve.h"

K12_UserRealTimeCurve::K12_UserRealTimeCurve(QWidget *parent)
    : UserRealTimeCurve(Form::ChartsOnly, QStringLiteral("K12_UserRealTimeCurve"), parent)
{
}

K12_UserRealTimeCurve::~K12_UserRealTimeCurve() = default;
