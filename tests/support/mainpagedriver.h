#pragma once
// Drives the engineering main page in tests: connecting it to a hand on a
// given port, and running one poll tick until the hand has answered it.

#include <QString>

class Widget;

struct MainPageDriver
{
    // Stops the page's own poll timer, fills the port list with one tick,
    // picks `portName` and presses "连接"; true when the page is connected.
    static bool connectTo(Widget &page, const QString &portName);
    // One poll tick, then waits (up to 30 s) until the hand's replies to it
    // are in; false when the tick left the page disconnected or no reply came.
    static bool tickAndSettle(Widget &page);
};
