#pragma once
// The navigation of the user windows (the serial and the CAN-FD one): four
// NavButton tabs over a stack of four pages, "主界面", "参数", "压力矩阵" and
// "OTA", switched with a fade.
//
// A switch fades the page shown now out (opacity 1 to 0, 300 ms, OutQuad);
// when that fade has ended, the page named by the clicked tab's text becomes
// current, exactly that tab is checked, and the new page fades in (0 to 1,
// 300 ms, InQuad). At the end of a fade-in the page shown then loses its
// opacity effect, so a page at rest is painted without one; a page faded out
// keeps its transparent effect while hidden, until its next fade-in replaces
// it.
//
// Each fade is a self-deleting animation owned by the page it fades: a window
// closed mid-fade takes its animations along and no step of a switch runs on
// it afterwards. A click during a running fade replaces that page's effect,
// which ends the running fade without its follow-up step (Qt stops an
// animation whose target is deleted), so the last click wins.
//
// Everything here runs in the GUI thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class NavButton;
class QObject;
class QStackedWidget;
class QWidget;

namespace pagenavigation {

// Length of each fade.
constexpr int kFadeMs = 300;

// The tab texts in stack order.
const QStringList &tabTexts();
// The stack index a tab text names (compared case-sensitively); -1 for any
// other text.
int pageIndex(const QString &text);

// Gives the tabs the user windows' look (bold 15 px text, centred, dark
// background, blue when hovered and checked, white text, no line; room for an
// icon but none set), checks the first, and connects each one's
// clicked(bool) to `slot` of `receiver`, a SLOT() signature of a slot without
// arguments that calls switchPage() for its sender.
void setupButtons(const QList<NavButton *> &buttons, QObject *receiver, const char *slot);

// Fades out the page `stack` shows now; when the fade has ended, calls
// `showPage` (the window's step that makes the new page current). Nothing
// when the stack has no page.
void fadeOut(QStackedWidget *stack, std::function<void()> showPage);

// The step after the fade-out: the page for `text` becomes current (any other
// text leaves the current page), each of `buttons` is checked exactly when it
// is `clicked`, and the page now current fades in.
void showPage(QStackedWidget *stack, const QList<NavButton *> &buttons, NavButton *clicked, const QString &text);

// Fades in the page `stack` shows now and removes the opacity effect of the
// page shown when the fade ends.
void fadeIn(QStackedWidget *stack);

} // namespace pagenavigation
