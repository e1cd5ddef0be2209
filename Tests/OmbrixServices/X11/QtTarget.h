#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

// Another application's text field, built with Qt as most of the user's applications are, in a
// process of its own: it reads its keys through Qt's own X11 code, which decodes a key press
// with the key map as it stands when Qt gets to the event. This object starts the process and
// follows what the field receives. Ends the process with the object.
class QtTarget {
  public:
    // What the field got from one key press: the key code, the modifier state of the event and
    // the text Qt made of it.
    struct Key {
        xcb_keycode_t keycode = 0;
        std::uint16_t state = 0;
        std::string text;
    };

    // Whether its window takes part in the window manager's ping (_NET_WM_PING in WM_PROTOCOLS),
    // as Qt's windows do; a program that does not is asked nothing about what it has read.
    enum class Pings { answered, notOffered };

    explicit QtTarget(const QString& title, Pings pings = Pings::answered);
    ~QtTarget();
    QtTarget(const QtTarget&) = delete;
    QtTarget& operator=(const QtTarget&) = delete;

    // The process runs and its window exists (not yet shown).
    bool isRunning() const;
    xcb_window_t window() const { return window_; }

    // Asks for the window to be shown; a window manager maps and focuses it.
    void show();
    // The program reads none of its events for a while, as a program busy with something else
    // does; what came meanwhile is read afterwards, in order. Returns once the stall has begun;
    // false when the program did not say it began.
    [[nodiscard]] bool stall(int milliseconds);
    // Once the program has answered the next ping it reads (anyone's), it stalls for a while
    // before it reads on. In force once a stall() asked for after it has begun.
    void stallAfterNextPing(int milliseconds);
    // From now on the program stalls for a while after every `presses` key presses it reads, before
    // it has made anything of the keys after them: a program that cannot keep up, ever further
    // behind as more keys come.
    void stallEvery(int presses, int milliseconds);
    // The program closes the window and goes on running: the window stays, unmapped.
    void close();
    // The program ends: its window is destroyed.
    void quit();

    const std::vector<Key>& keys() const { return keys_; }
    int presses() const { return static_cast<int>(keys_.size()); }
    // What the field shows.
    const std::string& typed() const { return text_; }

    // The body of the target process (the test program started with "--qt-target TITLE", and
    // "no-ping" after it for a window outside the ping protocol).
    static int runAsProcess(int argc, char** argv);

  private:
    void command(const QByteArray& line);
    void read();

    QProcess process_;
    QByteArray pending_;
    bool stalling_ = false;
    xcb_window_t window_ = XCB_NONE;
    std::vector<Key> keys_;
    std::string text_;
};
