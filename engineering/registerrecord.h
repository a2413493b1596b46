#pragma once
// One row of a joint register table: nine texts, in this order:
//   0 address ("0" to "55", decimal), 1 name, 2 initial value (always "0"),
//   3 access ("只读" or "读写"), 4 minimum, 5 maximum, 6 unit,
//   7 description (may be empty), 8 servo models ("3606", "2304" or "3606、2304").
// Minimum and maximum are descriptive only; nothing checks a value against them.

#include <QStringList>

using registerRecord = QStringList;
