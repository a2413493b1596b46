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

// An explicit search for ports (a page's "搜索设备"): empties `box` and fills
// it with the ports known now, at once, and asks for a fresh scan
// (tavro::PortNames::rescan); when that scan is in, a list that changed
// meanwhile (an adapter just plugged) replaces the box's items, keeping the
// port chosen since if it is still there (else the first). The wait runs on the box's event loop and never blocks
// it; it ends with the box, with the next search of the box, or after
// kSearchFollowMs when no scan comes.
void search(QComboBox *box);
constexpr int kSearchFollowMs = 10000;

// Lets a narrow port box show whole names without changing its size in the
// form: its popup is as wide as its longest entry, and the chosen name is
// its tooltip (kept up to date).
void showWholeNames(QComboBox *box);

} // namespace portlist
