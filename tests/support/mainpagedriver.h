#pragma once
// Drives the engineering main page in tests as its user and its hand would:
// connecting it to a hand on a given port, running one poll tick until the
// hand's replies to it are in, and finding what the page shows.
//
// Every wait here ends on what it waits for; its bound only guards against a
// hang and is sized for a slow machine under load, never for a quiet one.

#include <QString>

class Axis;
class Widget;

struct MainPageDriver
{
    // The bound of every wait of the page tests.
    static constexpr int kPatienceMs = 60000;

    // Delivers the events posted so far (queued calls, layout requests), so
    // that a wait that follows does not pay for work the page left queued.
    static void settleEvents();

    // Stops the page's own poll timer (the tests tick it by hand), fills the
    // port list with one tick (the port name is added to the extra port
    // names), picks `portName` and presses "连接". True when the page shows
    // itself connected. The link is heard once a frame of the hand came in
    // (the connect's waits take in its replies): a tick that follows finds a
    // port where nothing answered offline.
    static bool connectTo(Widget &page, const QString &portName);

    // One poll tick, then waits until the page has taken in the hand's
    // replies to it (the tick's last request, command 12, is answered last).
    // False when the tick left the page disconnected or no reply came.
    static bool tickAndSettle(Widget &page);

    // What the page shows of its link: "设备在线", "断开" enabled, "连接"
    // and both port boxes disabled.
    static bool showsConnected(Widget &page);

    // The axis of a joint (1 to 10), as the page lays it out: three to a row.
    static Axis *axis(Widget &page, int joint);
};
