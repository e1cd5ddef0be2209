/*
 * Runs a Qt line edit in a child process and reports what it receives, as a target for the X11
 * tests. QtTarget starts the same test program with "--qt-target", sends space-separated commands
 * one per line on the child's standard input through command(), and parses the child's output
 * lines in read() into the window id, the key presses, the field's text and the stalling flag. In
 * the child, runAsProcess builds the field and wires three things. KeyLog prints the key events Qt
 * delivers, SlowReader sleeps inside the native xcb event filter to make the program lag, and a
 * socket notifier on standard input runs the commands. The constructor blocks until the child has
 * printed its window id.
 */
#include "QtTarget.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Logs every key press the field gets, as Qt delivers it, on standard output.
class KeyLog : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Text goes out as hex so that spaces or newlines in it cannot break the
            // space-separated lines that read() splits.
            std::printf("key %u %u %s\n", key->nativeScanCode(), key->nativeModifiers(),
                        key->text().toUtf8().toHex().constData());
            std::fflush(stdout);
        }
        // The base filter returns false, so the field still handles every key.
        return QObject::eventFilter(watched, event);
    }
};

xcb_atom_t internedAtom(xcb_connection_t* c, const char* name) {
    // This makes a blocking round trip to the server. A missing reply yields XCB_NONE; the reply
    // is malloc'd by xcb, hence free().
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return found;
}

// Sleeps after every so many key presses, or after a ping, where Qt's X11 code meets each event
// from the server before it makes anything of it: the events after the press wait, and so does
// the answer to a ping among them.
class SlowReader : public QAbstractNativeEventFilter {
  public:
    void stallEvery(int presses, int milliseconds) {
        every_ = presses;
        milliseconds_ = milliseconds;
        seen_ = 0;
    }

    void stallAfterNextPing(int milliseconds) { afterPingMilliseconds_ = milliseconds; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit only marks events sent with SendEvent. Masking it lets a ping sent by the
        // window manager still count as XCB_CLIENT_MESSAGE.
        const std::uint8_t kind = event->response_type & 0x7f;
        // The flag was set on the ping event. By the next event, Qt has handled the ping and
        // queued its answer, which is flushed before the sleep. The stall happens once; clearing
        // the milliseconds disarms it.
        if (pingAnswered_) {
            // Qt answered the ping before it came to this event: the answer goes out first.
            pingAnswered_ = false;
            if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
                xcb_flush(x11->connection());
            QThread::msleep(static_cast<unsigned long>(afterPingMilliseconds_));
            afterPingMilliseconds_ = 0;
        }
        if (afterPingMilliseconds_ > 0 && kind == XCB_CLIENT_MESSAGE && isPing(*event)) pingAnswered_ = true;
        // With every_ = 3, the sleep happens when the 3rd, 6th, 9th… press reaches the filter,
        // before Qt handles that press.
        if (every_ > 0 && kind == XCB_KEY_PRESS && ++seen_ % every_ == 0)
            QThread::msleep(static_cast<unsigned long>(milliseconds_));
        // The event is never consumed, so Qt processes all events after any sleep.
        return false;
    }

  private:
    static bool isPing(const xcb_generic_event_t& event) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return false;
        // The atoms are interned once per process, on the first client message checked.
        static const xcb_atom_t protocols = internedAtom(x11->connection(), "WM_PROTOCOLS");
        static const xcb_atom_t ping = internedAtom(x11->connection(), "_NET_WM_PING");
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        return message.format == 32 && message.type == protocols && message.data.data32[0] == ping;
    }

    // Zero leaves periodic stalls off; stallEvery restarts the count.
    int every_ = 0;
    int milliseconds_ = 0;
    int seen_ = 0;
    int afterPingMilliseconds_ = 0;
    bool pingAnswered_ = false;
};

// Leaves the window manager's ping out of the window's WM_PROTOCOLS, keeping the rest.
void offerNoPing(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* c = x11->connection();
    const auto atom = [c](const char* name) { return internedAtom(c, name); };
    // The property is replaced wholesale with these two atoms (format 32, count 2), so
    // _NET_WM_PING is no longer listed.
    const xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    xcb_flush(c);
}

}  // namespace

QtTarget::QtTarget(const QString& title, Pings pings) {
    // Output is parsed whenever an event loop runs, and also directly inside the blocking waits
    // below.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
    QStringList arguments{QStringLiteral("--qt-target"), title};
    if (pings == Pings::notOffered) arguments.append(QStringLiteral("no-ping"));
    // main() sends "--qt-target TITLE [no-ping]" to runAsProcess.
    process_.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process_.waitForStarted(10000)) return;
    while (window_ == XCB_NONE && process_.waitForReadyRead(20000)) read();
}

QtTarget::~QtTarget() {
    // Disconnecting stops read() from running during destruction. Closing stdin gives the child
    // end of input, which makes it quit; it is killed only if it has not ended after 10 s.
    QObject::disconnect(&process_, nullptr, nullptr, nullptr);
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool QtTarget::isRunning() const {
    return window_ != XCB_NONE && process_.state() == QProcess::Running;
}

void QtTarget::show() {
    command("show");
}

bool QtTarget::stall(int milliseconds) {
    // Reset first so that a "stalling" line left over from before cannot count.
    stalling_ = false;
    command("stall " + QByteArray::number(milliseconds));
    while (!stalling_ && process_.waitForReadyRead(10000)) read();
    return stalling_;
}

void QtTarget::stallAfterNextPing(int milliseconds) {
    command("stallAfterNextPing " + QByteArray::number(milliseconds));
}

void QtTarget::stallEvery(int presses, int milliseconds) {
    command("stallEvery " + QByteArray::number(presses) + ' ' + QByteArray::number(milliseconds));
}

void QtTarget::close() {
    command("close");
}

void QtTarget::quit() {
    command("quit");
}

void QtTarget::command(const QByteArray& line) {
    process_.write(line + '\n');
    // The write is waited for because the caller may not be running an event loop.
    process_.waitForBytesWritten(5000);
}

void QtTarget::read() {
    // pending_ keeps a partial line between calls. For example, "key 38 4 61" becomes keycode 38,
    // state 4 and text "a". A press with empty text ends in a space, giving an empty fourth word
    // and empty text. Unknown lines are dropped.
    pending_ += process_.readAllStandardOutput();
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QList<QByteArray> words = pending_.left(end).split(' ');
        pending_.remove(0, end + 1);
        if (words.size() == 1 && words[0] == "stalling") {
            stalling_ = true;
        } else if (words.size() == 2 && words[0] == "window") {
            // An unparsable id gives 0, which is XCB_NONE.
            window_ = words[1].toUInt();
        } else if (words.size() == 2 && words[0] == "text") {
            text_ = QByteArray::fromHex(words[1]).toStdString();
        } else if (words.size() >= 3 && words[0] == "key") {
            keys_.push_back({static_cast<xcb_keycode_t>(words[1].toUInt()),
                             static_cast<std::uint16_t>(words[2].toUInt()),
                             words.size() > 3 ? QByteArray::fromHex(words[3]).toStdString() : std::string()});
        }
    }
}

int QtTarget::runAsProcess(int argc, char** argv) {
    // This is set before QApplication is built, so the xcb platform is the one that loads.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // Closing the window is not the end of the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QLineEdit field;
    field.setWindowTitle(QString::fromUtf8(argv[2]));
    field.resize(320, 40);
    KeyLog log;
    field.installEventFilter(&log);
    SlowReader slowReader;
    app.installNativeEventFilter(&slowReader);
    const bool noPing = argc > 3 && std::strcmp(argv[3], "no-ping") == 0;
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().toHex().constData());
        std::fflush(stdout);
    });

    // Commands, one a line, on standard input; its end ends the program.
    QByteArray input;
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // Reads up to 256 bytes; a partial command waits in input for the rest.
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        // End of input or a read error ends the program, which is what the destructor relies on.
        if (got <= 0) {
            notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, got);
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QList<QByteArray> words = input.left(end).split(' ');
            input.remove(0, end + 1);
            // split always yields at least one word, so words[0] exists. Unrecognized commands are
            // ignored.
            if (words[0] == "show") {
                field.show();
                // WM_PROTOCOLS is written again after each show, as well as at startup.
                if (noPing) offerNoPing(field);
            } else if (words[0] == "stallEvery" && words.size() == 3) {
                slowReader.stallEvery(words[1].toInt(), words[2].toInt());
            } else if (words[0] == "stallAfterNextPing" && words.size() == 2) {
                slowReader.stallAfterNextPing(words[1].toInt());
            } else if (words[0] == "stall" && words.size() == 2) {
                // Busy on the thread that handles the window's events; Qt's reader thread
                // still takes them from the connection meanwhile.
                std::printf("stalling\n");
                std::fflush(stdout);
                // The sleep runs inside the notifier handler on the GUI thread, so no event is
                // handled until it returns.
                QThread::msleep(words[1].toULong());
            } else if (words[0] == "close") {
                field.close();
            } else if (words[0] == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    if (noPing) offerNoPing(field);
    // winId() creates the native window without showing it. This is the line the constructor waits
    // for.
    std::printf("window %llu\n", static_cast<unsigned long long>(field.winId()));
    std::fflush(stdout);
    return QApplication::exec();
}
