#pragma once
// Texts of the hand's 16-bit fault codes, and the rows the main page's poll
// adds to the fault list.

#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <cstdint>

class ErrorData;

// One inclusive range of fault codes and its text.
struct FaultCodeRange
{
    uint32_t first;
    uint32_t last;
    const char *text; // UTF-8
};

// The ranges, in table order; a code in none of them is "其他异常".
extern const FaultCodeRange faultCodeTable[];
extern const int faultCodeTableSize;

// The text of a fault code.
QString faultCodeText(uint32_t code);

// The code as the list shows it: "0x" and lower-case hexadecimal without
// leading zeros ("0x0" for no fault).
QString faultCodeHex(uint32_t code);

// A row of the fault list for a code seen at `time`: "HH:mm:ss zzz", the
// code in hexadecimal, the code's text.
QStringList faultRow(uint32_t code, const QTime &time);

// The poll's step for the fault list: a non-zero code that differs from the
// last recorded one becomes the last recorded code and one row of `list`
// (when given), stamped with `time`, or with the current time when `time` is
// not valid (read only then, not on every poll). Returns true when the code
// was recorded. The last recorded code is never set back to 0, so a fault
// that returns after 0 adds no row.
bool recordPolledFault(std::atomic<uint16_t> &lastFaultCode, int currentCode, ErrorData *list,
                       const QTime &time = QTime());
