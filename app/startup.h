#pragma once
// The look that start-up gives the application.

class QApplication;

namespace startup {

// Sets the widget style "windows" and, when the resource ":/style.qss" opens,
// its text (UTF-8) as the application style sheet. A missing sheet leaves the
// default look and says nothing. True when the sheet was applied.
bool applyLook(QApplication &app);

} // namespace startup
