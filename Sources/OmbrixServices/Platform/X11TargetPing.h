#pragma once

#include <QPointer>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>

class X11Connection;

// Asks a window, as a window manager pings it (EWMH _NET_WM_PING), whether it has read the events
// sent to it so far: a client answers once it has read every event before the question, by
// sending the message back to the root window. Window managers ping the same window and it
// answers them too; only the answer to our own question counts.
class X11TargetPing {
  public:
    // `read` is called with the number the events asked about were given (see ask()) once the
    // window has answered.
    explicit X11TargetPing(std::function<void(std::uint64_t upTo)> read);
    ~X11TargetPing();
    X11TargetPing(const X11TargetPing&) = delete;
    X11TargetPing& operator=(const X11TargetPing&) = delete;

    // The window takes part in the ping (_NET_WM_PING in its WM_PROTOCOLS).
    static bool offeredBy(X11Connection& c, xcb_window_t window);

    // Asks the window whether it has read the events sent so far, the latest of which the caller
    // numbers `upTo`. One question at a time: its answer comes before that of any later one, so
    // while it is open nothing more is sent. False when it cannot be asked.
    bool ask(X11Connection& c, xcb_window_t window, std::uint64_t upTo);
    // Forgets the open question and stops listening for answers (a run has ended).
    void stop();

  private:
    bool listenForAnswers(X11Connection& c);
    void answered(const xcb_generic_event_t& event);
    xcb_timestamp_t serverTime(X11Connection& c);

    std::function<void(std::uint64_t)> read_;
    // The question the window has still to answer: our mark on it, the last event sent before it.
    struct Question {
        std::uint32_t mark;
        std::uint64_t upTo;
        xcb_window_t window;
        xcb_timestamp_t time;
    };
    std::optional<Question> question_;
    std::uint32_t lastMark_ = 0;
    xcb_timestamp_t questionTime_ = XCB_CURRENT_TIME;  // taken at the first question after stop()
    QPointer<X11Connection> answerConnection_;
    int answerHandlerId_ = 0;
    // A window of our own, never shown, whose property changes tell the server's time.
    QPointer<X11Connection> clockConnection_;
    xcb_window_t clockWindow_ = XCB_NONE;
    xcb_timestamp_t clockTime_ = XCB_CURRENT_TIME;
};
