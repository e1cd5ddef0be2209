/*
 * Runs an openbox process on the test display and answers questions about it through direct X
 * requests. The constructor waits until nobody owns WM_S0, starts openbox with a temporary home,
 * then waits until it manages the screen or has exited. The destructor stops the process and waits
 * for the selection to be free again. Replies are wrapped by owned, and every missing reply reads
 * as XCB_NONE.
 */
#include "Openbox.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include "ProgramWindow.h"

namespace {

constexpr int waitMs = 20000;

}  // namespace

Openbox::Openbox(X11TestClient& x) : x_(x) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    // Any missing prerequisite returns early with previousGone_ and started_ still false;
    // whyNotRunning reports the first of these that fails.
    if (program.isEmpty() || !home_.isValid() || !x_.isConnected()) return;
    previousGone_ = spinUntil([&] { return selectionOwner() == XCB_NONE; }, waitMs);
    if (!previousGone_) return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point into the empty temporary directory, so no settings outside it
    // are read.
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {QStringLiteral("--sm-disable")});
    started_ = process_.waitForStarted(waitMs);
    // The result is not kept: the wait only gives openbox time to take the screen, and isRunning
    // is asked afresh later.
    if (started_) spinUntil([&] { return isRunning() || process_.state() == QProcess::NotRunning; }, waitMs);
}

Openbox::~Openbox() {
    process_.terminate();
    // It is killed only when terminate has not ended it within 5 s, and the second wait reaps the
    // killed process.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
    // Gone for the X server too, so that the next one finds the screen free.
    if (started_ && x_.isConnected()) spinUntil([&] { return selectionOwner() == XCB_NONE; }, waitMs);
}

bool Openbox::isRunning() {
    if (process_.state() != QProcess::Running) return false;
    const xcb_window_t owner = selectionOwner();
    // The owner must not be XCB_NONE, because checkWindow also returns XCB_NONE when there is no
    // check window, and two XCB_NONE values would otherwise count as running.
    return owner != XCB_NONE && owner == checkWindow();
}

QString Openbox::whyNotRunning() {
    if (!x_.isConnected()) return QStringLiteral("no X server");
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return QStringLiteral("openbox is installed by scripts/install-deps");
    if (!previousGone_) return QStringLiteral("the window manager before it did not go");
    if (!started_) return QStringLiteral("openbox did not start");
    if (process_.state() != QProcess::Running)
        return QStringLiteral("openbox ended (exit code %1)").arg(process_.exitCode());
    return QStringLiteral("openbox does not manage the screen");
}

xcb_window_t Openbox::active() {
    return windowProperty(x_.root(), "_NET_ACTIVE_WINDOW");
}

bool Openbox::hasGivenKeyboardTo(xcb_window_t window) {
    if (window == XCB_NONE || active() != window) return false;
    auto focus = owned(xcb_get_input_focus_reply(x_.xcb(), xcb_get_input_focus(x_.xcb()), nullptr));
    if (!focus) return false;
    // The focus may rest on a window inside it.
    for (xcb_window_t at = focus->focus; at != XCB_NONE && at != x_.root();) {
        if (at == window) return true;
        auto tree = owned(xcb_query_tree_reply(x_.xcb(), xcb_query_tree(x_.xcb(), at), nullptr));
        at = tree ? tree->parent : XCB_NONE;
    }
    return false;
}

xcb_window_t Openbox::selectionOwner() {
    auto reply = owned(xcb_get_selection_owner_reply(
        x_.xcb(), xcb_get_selection_owner(x_.xcb(), x_.atom("WM_S0")), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

xcb_window_t Openbox::checkWindow() {
    const xcb_window_t check = windowProperty(x_.root(), "_NET_SUPPORTING_WM_CHECK");
    // The named window must carry the same property naming itself. A property left on the root for
    // a window that is gone yields no reply, so it gives XCB_NONE.
    return check != XCB_NONE && windowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check ? check : XCB_NONE;
}

xcb_window_t Openbox::windowProperty(xcb_window_t window, const char* name) {
    auto reply = owned(xcb_get_property_reply(
        x_.xcb(), xcb_get_property(x_.xcb(), 0, window, x_.atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Exactly one 32-bit WINDOW value is requested. A length other than 4 bytes, meaning the
    // property is absent or of another type, gives XCB_NONE.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}
