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
    // The extra names, in the order they were added.
    static QStringList extra();
};

// Adds extra names for its lifetime; afterwards the extra names are those
// from before (tests).
class ScopedExtraPortNames
{
public:
    explicit ScopedExtraPortNames(const QStringList &names);
    ~ScopedExtraPortNames();
    ScopedExtraPortNames(const ScopedExtraPortNames &) = delete;
    ScopedExtraPortNames &operator=(const ScopedExtraPortNames &) = delete;

private:
    QStringList m_previous;
};

} // namespace tavro
