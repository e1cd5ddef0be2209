#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "Support/X11/X11TestClient.h"

// Openbox on the test's display, with its own empty settings, for as long as it lives: a real
// window manager, which frames the program's windows and answers their moves and resizes as a
// desktop does.
//
// A window manager runs once it owns the WM_S0 selection (ICCCM's manager selection). One that
// ran before on the display, and was killed rather than ended, still owns it until the X server
// has seen its connection close; a new one started meanwhile would find the screen taken and end
// at once, while the old one's check window still made it look alive, and the program would then
// map its window with no window manager at all. So the previous one is waited out first, and
// this one counts as running only once it owns the selection itself; when it goes, the next is
// waited for the same way.
class Openbox {
  public:
    explicit Openbox(X11TestClient& x);
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // It manages the screen now.
    bool isRunning();
    // Why it does not, for a failure message.
    QString whyNotRunning();
    // The window it has made active (_NET_ACTIVE_WINDOW), or none.
    xcb_window_t active();
    // It has made `window` active and the X server has the keyboard's focus in it: what is typed
    // now goes there. Openbox names the active window before the focus has moved (a busy moment
    // in between loses the first key typed), so both are asked.
    bool hasGivenKeyboardTo(xcb_window_t window);

  private:
    // The owner of the window manager's selection, or none.
    xcb_window_t selectionOwner();
    // The window _NET_SUPPORTING_WM_CHECK names on the root when that window names itself, as
    // EWMH has it, or none.
    xcb_window_t checkWindow();
    // The window a property of a window names, or none.
    xcb_window_t windowProperty(xcb_window_t window, const char* name);

    X11TestClient& x_;
    QTemporaryDir home_;
    QProcess process_;
    bool previousGone_ = false;
    bool started_ = false;
};
