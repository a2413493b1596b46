#pragma once
// The action drop-downs of every page: the main page's player and tester, the
// aging stations, the test station, and the user and CAN-FD control pages.
//
// A page lists up to 2000 actions named by up to 256 characters. A combo box
// that sizes itself to its longest entry measures the text of every entry
// (for such a library, seconds of the GUI thread per page), and one long name
// then widens the box, its column and its window past the screen. So an
// action drop-down has one width whatever it lists, as narrow as the aging
// stations need (Qt's measure of kBoxCharacters characters with room for an
// icon: some six characters of text; a layout may give it more), and its list
// opens kListCharacters characters wide and lays its entries out as rows of
// one height. Its entries keep the whole names, as plain text: the list shows
// them as far as they fit, and a tooltip shows the name whole, on the box for
// its current entry and on every entry of its list.

#include "shell/actionfile.h"

#include <QString>
#include <QStringList>

class QComboBox;

namespace actioncombo {

inline constexpr int kBoxCharacters = 4;
inline constexpr int kListCharacters = 30;

// Gives `combo` its width and its tooltips. A page calls it once, when it
// builds the box, so that the box has the same width before and after a
// library is listed; the fills below call it too.
void prepare(QComboBox *combo);

// Appends `names` in order after the entries the box holds.
void addNames(QComboBox *combo, const QStringList &names);

// Replaces the entries: `leading` first when it is not empty (a tester's
// "None"), then `names` in order.
void setNames(QComboBox *combo, const QStringList &names, const QString &leading = QString());

// The names of a library, in its order.
QStringList names(const actionfile::ActionLibrary &library);

// The tooltip that shows `name` whole as plain text: markup in the name is
// shown, not obeyed; blanks are kept; a long run without a blank may wrap.
QString tooltip(const QString &name);

} // namespace actioncombo
