#pragma once
// The four-chart curve window of the CAN-FD window family, "关节曲线": joint
// position, motor position, motor speed and motor current of one joint, one
// above the other, each from 0 to 4096. It is the serial family's window
// without its header row: its form is an empty vertical layout that takes
// the chart column, with a free band of 40 pixels above the charts.
//
// No window of the family opens it and nothing feeds it; a host that wants
// curves feeds curves() like the serial window's.

#include "usermode/userrealtimecurve.h"

class K12_UserRealTimeCurve : public UserRealTimeCurve
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit K12_UserRealTimeCurve(QWidget *parent = nullptr);
    ~K12_UserRealTimeCurve() override;
};
