#pragma once
// The settings of one aging run, handed by value from a station panel to its
// worker through a queued signal, and the status codes the worker reports
// back to its panel.

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct AgingTestParameters
{
    // One entry per chosen action, in the order of the four selectors; each
    // holds the ten raw targets of joints 1 to 10.
    QList<QVector<uint16_t>> actions;
    // The step interval in ms; the worker uses the first element.
    QList<int> intervals;
    // The current texts of the four action selectors, "None" included.
    QStringList actionNames;
    int repeatCount = 0;
    // Check states of "动作检查" and "2个小时" (0 unchecked, 2 checked);
    // non-zero turns the option on.
    int actionCheck = 0;
    int twoHourMode = 0;

    // Empties the lists and sets the numbers to 0.
    void clear()
    {
        actions.clear();
        intervals.clear();
        actionNames.clear();
        repeatCount = 0;
        actionCheck = 0;
        twoHourMode = 0;
    }
};

Q_DECLARE_METATYPE(AgingTestParameters)

// The int that Communication::send_device_status carries.
struct AgingDeviceStatus
{
    static constexpr int PortClosed = 1;        // the serial port is no longer open
    static constexpr int LinkLost = 2;          // no valid frame for 15 s
    static constexpr int OpenFailed = 3;        // the serial port did not open
    static constexpr int HandshakeFailed = 4;   // the handshake request was not written
    static constexpr int Connected = 5;
    static constexpr int RunEnded = 6;
    static constexpr int SerialNumberLength = 7; // a serial number without 19 characters
    // The serial number written at connect did not read back as written.
    static constexpr int SerialNumberNotConfirmed = 8;
};

// The action library the aging page hands to its stations: name to the ten
// raw targets of joints 1 to 10, in the order of the names.
using AgingActionMap = QMap<QString, QVector<uint16_t>>;
