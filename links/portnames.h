#pragma once
// The one place pages get serial port names from: the system's ports
// (QSerialPortInfo) followed by extra names that tests and the simulator
// launcher add (pseudo-terminals, which QSerialPortInfo never lists).

#include <QStringList>

namespace tavro {

class PortNames
{
public:
    // System port names, then the extra names not already among them.
    static QStringList available();
    static void addExtra(const QStringList &names);
    static void clearExtra();
};

} // namespace tavro
