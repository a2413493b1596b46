#pragma once
// The port box of a page that owns a link: refilled by the page's poll while
// it is not connected, without losing the user's choice.

#include <QStringList>

class QComboBox;

namespace portlist {

// Refills `box` with `names` only when they differ from its items (in count
// or in any text at the same place): the box is cleared and filled, and its
// first entry becomes current. An unchanged list leaves the box and the
// user's choice alone. True when the box was refilled. A refilled box shows
// whole names (see showWholeNames).
bool refresh(QComboBox *box, const QStringList &names);
// The same with the serial ports available now (tavro::PortNames).
bool refresh(QComboBox *box);

// Lets a narrow port box show whole names without changing its size in the
// form: its popup is as wide as its longest entry, and the chosen name is
// its tooltip (kept up to date).
void showWholeNames(QComboBox *box);

} // namespace portlist
