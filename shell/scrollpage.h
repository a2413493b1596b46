#pragma once
// Pages that need more room than their window gives scroll instead of being
// cut, and no longer force their window larger than its form.

class QScrollArea;
class QWidget;

namespace scrollpage {

// Gives every plain container under `root` (a QWidget, QFrame or QGroupBox of
// exactly that class, the root included) whose children stand at fixed places,
// without a layout, a least size that holds all of them, so that a layout or a
// scroll area never makes it smaller than what it shows.
void holdPlacedChildren(QWidget *root);

// Moves what `page` shows into a frameless scroll area that fills the page
// (after holdPlacedChildren). The page keeps its object name, its children
// their names and its form's pointers stay valid. Returns the scroll area.
QScrollArea *wrap(QWidget *page);

} // namespace scrollpage
