#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class X11Connection;

// How long a spare key code keeps its keysym after its last press, before it may be given another
// one or none, when the program that reads the keys cannot tell whether it has read them: a client
// reads a changed key map only when it comes to the notice of the change in its queue, and decodes
// the keys after it with the map as it is at that moment, not as it was when the key was pressed.
// Clients stalled for several seconds (a browser busy with a page, an application swapping) still
// get every character; a run that needs more distinct characters than there are free key codes
// waits for the oldest binding to come of age.
inline constexpr std::chrono::milliseconds spareKeyMeaningKept{10000};

// The spare key codes auto-type binds to keysyms that no key of the layout types: which are
// spare, which keysym each holds, which key events used it and whether the program reading them
// has read them, and giving them back their empty mapping. A code changes its keysym only once the
// reader has read every key event that used it: as the reader says (a window that answers the
// window manager's ping), or else after spareKeyMeaningKept.
class X11SpareKeys {
  public:
    struct SpareKey {
        std::optional<xcb_keycode_t> keycode;
        // None yet, because every code that could take the keysym still holds one the reader may
        // not have read: the soonest one comes free after this wait (zero: no wait tells) ...
        std::chrono::milliseconds wait{0};
        // ... or once the reader has read the key events up to this one (0: none to read).
        std::uint64_t readUpTo = 0;
    };

    SpareKey bind(X11Connection& c, xkb_keysym_t keysym, const std::set<xcb_keycode_t>& inUse);
    // The key code went down or up with the key event numbered `event` (numbers only grow). A
    // spare one keeps its keysym until its reader has read that event: until read() says so when
    // `readerTells`, else for spareKeyMeaningKept.
    void used(xcb_keycode_t keycode, std::uint64_t event, bool readerTells);
    // The reader has read every key event up to this one.
    void read(std::uint64_t event);
    // The latest key event on a spare code that the reader still has to say it has read; 0: none.
    std::uint64_t unread() const;
    std::set<xkb_keycode_t> boundKeycodes() const;
    bool empty() const { return bound_.empty(); }
    // A run has ended: its reader says nothing more, so what it did not say it has read is kept
    // for spareKeyMeaningKept after its last use. The next run reads the spare key codes anew.
    void endRun();
    // How long until every code may be given back; zero: now.
    std::chrono::milliseconds untilFree() const;
    // Gives the spare key codes back their empty mapping, those that still hold our keysym.
    void restore(X11Connection* c);

  private:
    using Clock = std::chrono::steady_clock;

    struct Binding {
        xkb_keysym_t keysym;
        xcb_keycode_t keycode;
        Clock::time_point lastUse;  // bound, pressed or released
        // The latest key event using it that its reader has still to say it has read; 0: none.
        std::uint64_t unread = 0;
        // The latest use whose reading only the clock can tell.
        std::optional<Clock::time_point> keptSince;
    };

    // Zero when the binding may change now; the time left when only the clock holds it; none while
    // the reader has still to say it has read a use.
    static std::optional<std::chrono::milliseconds> timeLeft(const Binding& b, Clock::time_point now);
    void readSparePool(X11Connection& c);
    static xcb_keysym_t mappedKeysym(X11Connection& c, xcb_keycode_t keycode);

    bool poolRead_ = false;
    std::uint8_t symsPerKeycode_ = 0;
    std::vector<xcb_keycode_t> pool_;
    std::vector<Binding> bound_;
};
