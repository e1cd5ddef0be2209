/*
 * Drives AutoTypeService through FakeBackend, which reads and changes a FakeDesktop: the desktop's
 * windows, the active window, keyboard focus, held keys, and an ordered log of every key event,
 * activation and wait. Each test calls perform, spins the Qt event loop until the completion
 * callback fires, then compares the error and the log with what it expects. Cases set
 * FakeDesktop::onEvent to change the desktop at an exact point in the log, such as right after a
 * key goes up. The last test instead builds the X11 backend from a factory that yields null.
 */
#include "OmbrixServices/Platform/X11AutoTypeBackend.h"
#include "OmbrixServices/Services/AutoTypeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ServicesApplication.h"

namespace {

using std::chrono::milliseconds;
using A = AutoTypeAction;
using WindowId = AutoTypeService::WindowId;
using KeyStroke = AutoTypeService::KeyStroke;

// Returns true as soon as the condition holds, or false after 10 s, so a run that never completes
// fails its assertion instead of hanging the suite.
bool spinUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Blocks for at most 5 ms waiting for an event, so the service's timers fire without a
        // busy loop.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Modifier codes carried by the fake strokes; the logs show them going down before the key and up
// after it.
constexpr std::uint32_t shiftKey = 50;
constexpr std::uint32_t controlKey = 37;

// The desktop as the test sets it up: windows, the active one, the keyboard, and a log of every
// key event and activation request in order.
struct FakeDesktop {
    // When false, the service fails with accessibilityPermissionMissing and the log stays empty.
    bool canSynthesize = true;
    // 0 means no window is active; activate sets it to the asked window 30 ms later.
    WindowId active = 0;
    // Where the keyboard focus is when it is not where the desktop says: none, with the active
    // window.
    std::optional<WindowId> focus;
    bool keyboardGrabbed = false;  // by another program
    // Makes beginTyping return keyboardGrabbed after logging "begin".
    bool grabbedWhenTypingStarts = false;
    // Decremented on each ask; in the branch that waits for the target, a negative count waits for
    // ever, while in the other branch only positive counts wait.
    int spareKeyWaits = 0;  // answers "wait" for a character on a spare key code this many times
    milliseconds spareKeyWait{30};
    bool spareKeyWaitsForTarget = false;  // the waits are for the target to read its keys
    // How many times the target has still to read the run's keys once they are all sent; -1: it
    // never reads them.
    int targetReadPolls = 0;
    // Windows that exist; removing the target models it closing.
    std::set<WindowId> windows;
    // Windows the service must never take as its target.
    std::set<WindowId> own;
    // Missing entries give an empty QString from applicationName.
    std::map<WindowId, QString> names;
    // Missing entries give std::nullopt from windowTitle.
    std::map<WindowId, QString> titles;
    // When false, activate logs the request but the active window never changes.
    bool activationWorks = true;
    // Counted down once per keysHeld poll; e.g. 3 answers "held" three times, then "free".
    int keyPollsHeld = 0;  // -1: held for ever
    // When false, beginTyping returns failed, which the service reports as eventCreationFailed.
    bool locksCanBePutAside = true;
    // Presses and releases share one count in sends.
    int failingSend = 0;  // the n-th key event (from 1) cannot be sent; 0: none
    int spareKeyAsks = 0;
    int sends = 0;
    // Key codes currently down; every case expects it empty at the end, so every press must be
    // released even on failure.
    std::set<std::uint32_t> down;
    std::vector<std::string> log;
    // Called after every recorded entry, so a case can change the desktop between two key events.
    std::function<void(const std::string&)> onEvent;
    // Stored by watchActiveWindow; tests call it by hand to model the active window changing.
    std::function<void()> onActiveChange;
    // Counts calls to watchActiveWindow, to check that tracking is only set up once.
    int watches = 0;

    void record(const std::string& entry) {
        log.push_back(entry);
        if (onEvent) onEvent(entry);
    }
    // Once for a row of the same: how often a wait is asked about depends on the clock.
    void recordOnce(const std::string& entry) {
        // Compares only with the last entry, so "x, y, x" keeps all three; onEvent still fires on
        // every call.
        if (log.empty() || log.back() != entry) log.push_back(entry);
        if (onEvent) onEvent(entry);
    }
};

// Backend that holds no state of its own: every answer is read from, or written to, the
// FakeDesktop it references.
class FakeBackend : public AutoTypeService::Backend {
  public:
    explicit FakeBackend(FakeDesktop& desktop) : d(desktop) {}

    bool canSynthesize() override { return d.canSynthesize; }
    void watchActiveWindow(std::function<void()> onChange) override {
        ++d.watches;
        d.onActiveChange = std::move(onChange);
    }
    WindowId activeWindow() override { return d.active; }
    // The focus override wins; otherwise focus is with the active window.
    bool hasFocus(WindowId w) override { return d.focus.value_or(d.active) == w; }
    bool isOwnWindow(WindowId w) override { return d.own.count(w) != 0; }
    bool windowExists(WindowId w) override { return d.windows.count(w) != 0; }
    QString applicationName(WindowId w) override { return d.names.count(w) ? d.names[w] : QString(); }
    std::optional<QString> windowTitle(WindowId w) override {
        if (!d.titles.count(w)) return std::nullopt;
        return d.titles[w];
    }
    void activate(WindowId w) override {
        d.record("activate " + std::to_string(w));
        // The change lands on a 30 ms timer, so the service has to wait on the event loop for the
        // window to come forward, and with activationWorks false only its activation timeout ends
        // the wait.
        if (d.activationWorks) QTimer::singleShot(30, [this, w] { d.active = w; });
    }
    // 0 is free; a positive count is held and counts down; a negative count is held for ever.
    bool keysHeld() override {
        if (d.keyPollsHeld == 0) return false;
        if (d.keyPollsHeld > 0) --d.keyPollsHeld;
        return true;
    }
    // "begin" is logged before the outcome is chosen, so failing cases still show it.
    Outcome beginTyping(WindowId) override {
        d.record("begin");
        if (d.grabbedWhenTypingStarts) return Outcome::keyboardGrabbed;
        return d.locksCanBePutAside ? Outcome::done : Outcome::failed;
    }
    // Knows a few characters only; anything else, such as "?", gives std::nullopt. "e" followed by
    // a combining acute arrives as one character and gives two strokes.
    std::optional<CharacterStrokes> strokes(QStringView character) override {
        const auto of = [](std::vector<KeyStroke> strokes) { return CharacterStrokes{std::move(strokes)}; };
        if (character == u"a") return of({KeyStroke{38, {}}});
        if (character == u"b") return of({KeyStroke{56, {}}});
        if (character == u"B") return of({KeyStroke{56, {shiftKey}}});
        if (character == u"e\u0301") return of({KeyStroke{26, {}}, KeyStroke{200, {}}});
        if (character == u"Ω") {
            // Logs once per row of asks and returns no strokes with a wait and the flag set; the
            // service must not type the character until the waits end.
            if (d.spareKeyWaitsForTarget) {
                d.recordOnce("spare key awaits the target");
                if (d.spareKeyWaits < 0 || d.spareKeyWaits-- > 0)
                    return CharacterStrokes{{}, d.spareKeyWait, true};
                return of({KeyStroke{201, {}}});
            }
            d.record("spare key asked");
            // Logs every ask; e.g. 2 waits log three asks, the third giving key 201.
            if (d.spareKeyWaits-- > 0) return CharacterStrokes{{}, d.spareKeyWait};
            return of({KeyStroke{201, {}}});
        }
        return std::nullopt;
    }
    // Only Tab, Enter and Backspace have strokes here.
    std::optional<KeyStroke> stroke(AutoTypeKey key) override {
        switch (key) {
            case AutoTypeKey::tab:
                return KeyStroke{23, {}};
            case AutoTypeKey::enter:
                return KeyStroke{36, {}};
            case AutoTypeKey::backspace:
                return KeyStroke{22, {}};
            default:
                return std::nullopt;
        }
    }
    // Uses key 38 with Control held, so the log shows "down 37" around the "a" key code.
    std::optional<KeyStroke> selectAllStroke() override { return KeyStroke{38, {controlKey}}; }
    // Checks run in order: a failing send, then focus, then held keys (only when userKeys is set),
    // then a grab; only a press that passes all four changes down and the log.
    Outcome pressKey(WindowId window, std::uint32_t keycode, const std::vector<std::uint32_t>& ours,
                     bool userKeys) override {
        // Counts before any other check; with failingSend 2 and "B", Shift goes down on send 1,
        // key 56 fails on send 2, and the releases of 56 and 50 still follow on sends 3 and 4.
        if (++d.sends == d.failingSend) return Outcome::failed;
        if (!hasFocus(window)) return Outcome::focusMoved;
        if (userKeys && keysHeld()) return Outcome::keyHeld;
        if (d.keyboardGrabbed) return Outcome::keyboardGrabbed;
        // The run says which keys it holds: exactly those that went down.
        if (std::set<std::uint32_t>(ours.begin(), ours.end()) != d.down) d.record("keys held misreported");
        d.down.insert(keycode);
        d.record("down " + std::to_string(keycode));
        return Outcome::done;
    }
    // Shares the send counter with pressKey; a failing release leaves the key in down.
    bool releaseKey(std::uint32_t keycode) override {
        if (++d.sends == d.failingSend) return false;
        d.down.erase(keycode);
        d.record("up " + std::to_string(keycode));
        return true;
    }
    // 0 polls left means the target has read everything; otherwise logs once per row and asks for
    // a 30 ms wait, a negative count never catching up.
    milliseconds untilTargetHasRead(WindowId) override {
        if (d.targetReadPolls == 0) return milliseconds{0};
        d.recordOnce("target behind");
        if (d.targetReadPolls > 0) --d.targetReadPolls;
        return milliseconds{30};
    }
    // Every case that gets past the permission check expects "end" as the last entry, whatever the
    // error.
    void endRun() override { d.record("end"); }

  private:
    FakeDesktop& d;
};

// Holds what the completion callback received; inside FakeBackend, Outcome names the backend's
// enum instead.
struct Outcome {
    bool done = false;
    std::optional<AutoTypeError> error;
};

// Window 7, named Gedit, is active and captured as the target; window 9 is another window. The 1
// ms delays keep runs short.
class AutoTypeServiceTest : public ::testing::Test {
  protected:
    AutoTypeServiceTest() {
        ensureApplication();
        desktop.windows = {7, 9};
        desktop.names = {{7, QStringLiteral("Gedit")}};
        desktop.active = 7;
        service.keystrokeDelay = milliseconds{1};
        service.postActivationDelay = milliseconds{1};
        service.modifierSettleDelay = milliseconds{1};
        service.activationTimeout = milliseconds{5000};
        service.captureTarget();
    }

    // The shared_ptr keeps the result alive inside the callback even if spinUntil gives up and the
    // callback fires later.
    Outcome run(std::vector<AutoTypeAction> actions) {
        auto outcome = std::make_shared<Outcome>();
        service.perform(std::move(actions), [outcome](std::optional<AutoTypeError> error) {
            outcome->done = true;
            outcome->error = std::move(error);
        });
        EXPECT_TRUE(spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // Declared before service so it is built first and outlives the backend that holds a reference
    // to it.
    FakeDesktop desktop;
    AutoTypeService service{std::make_unique<FakeBackend>(desktop)};
};

using Log = std::vector<std::string>;

// delay(0) and empty text add no key events; each modifier goes down before its key and up after
// it.
TEST_F(AutoTypeServiceTest, TypesEveryStepWithModifiersAroundTheKey) {
    const Outcome outcome = run({A::text("aB"), A::key(AutoTypeKey::tab), A::delay(0), A::text(""),
                                 A::clearField(), A::text("e\u0301"), A::key(AutoTypeKey::enter)});
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(desktop.log, (Log{"begin",                                     // locks put aside
                                "down 38", "up 38",                          // a
                                "down 50", "down 56", "up 56",    "up 50",   // Shift+B
                                "down 23", "up 23",                          // Tab
                                "down 37", "down 38", "up 38",    "up 37",   // Ctrl+A
                                "down 22", "up 22",                          // Backspace
                                "down 26", "up 26",   "down 200", "up 200",  // e, combining acute
                                "down 36", "up 36",   "end"}));
    // Every key pressed in the run has been released.
    EXPECT_TRUE(desktop.down.empty());
}

// Each case builds its own desktop and service, so a case's changes cannot leak into the next.
TEST_F(AutoTypeServiceTest, OutcomesOfARun) {
    struct Case {
        const char* note;
        std::function<void(FakeDesktop&, AutoTypeService&)> setUp;
        std::vector<AutoTypeAction> actions;
        std::optional<AutoTypeError> error;
        Log log;
    };
    const std::vector<Case> cases = {
        {"empty list: nothing is checked or touched",
         [](FakeDesktop& d, AutoTypeService& s) {
             // With an empty list, neither the missing permission nor the missing target is
             // reported, and nothing is logged.
             d.canSynthesize = false;
             s.clearTarget();
         },
         {},
         std::nullopt,
         {}},
        {"no X11 display with XTEST",
         [](FakeDesktop& d, AutoTypeService&) { d.canSynthesize = false; },
         {A::text("a")},
         AutoTypeError::accessibilityPermissionMissing(),
         {}},
        {"no target captured",
         [](FakeDesktop&, AutoTypeService& s) { s.clearTarget(); },
         {A::text("a")},
         AutoTypeError::noTargetApplication(),
         {"end"}},
        {"target window destroyed",
         [](FakeDesktop& d, AutoTypeService&) { d.windows.erase(7); },
         {A::text("a")},
         AutoTypeError::noTargetApplication(),
         {"end"}},
        {"only a pause still activates",
         [](FakeDesktop& d, AutoTypeService&) { d.active = 9; },
         {A::delay(0)},
         std::nullopt,
         {"activate 7", "begin", "end"}},
        {"target in front is not activated again",
         [](FakeDesktop&, AutoTypeService&) {},
         {A::text("b")},
         std::nullopt,
         {"begin", "down 56", "up 56", "end"}},
        {"target never comes to the front",
         [](FakeDesktop& d, AutoTypeService& s) {
             // Activation never takes effect, so the run fails after 100 ms with an error naming
             // the application.
             d.active = 9;
             d.activationWorks = false;
             s.activationTimeout = milliseconds{100};
         },
         {A::text("a")},
         AutoTypeError::targetActivationFailed("Gedit"),
         {"activate 7", "end"}},
        {"a target without a name is called Uygulama",
         [](FakeDesktop& d, AutoTypeService& s) {
             // Recapturing after the names are cleared gives a target with no name, which the
             // error reports as "Uygulama".
             d.names.clear();
             s.captureTarget();
             d.active = 9;
             d.activationWorks = false;
             s.activationTimeout = milliseconds{100};
         },
         {A::text("a")},
         AutoTypeError::targetActivationFailed("Uygulama"),
         {"activate 7", "end"}},
        {"keys let go after a few polls",
         [](FakeDesktop& d, AutoTypeService&) { d.keyPollsHeld = 3; },
         {A::text("a")},
         std::nullopt,
         {"begin", "down 38", "up 38", "end"}},
        {"a key still held after a second: nothing typed, the locks untouched",
         [](FakeDesktop& d, AutoTypeService&) { d.keyPollsHeld = -1; },
         {A::text("a")},
         AutoTypeError::keysHeld(),
         {"end"}},
        {"a key pressed mid-run: typing waits until it is up",
         [](FakeDesktop& d, AutoTypeService&) {
             // pressed makes the hold happen once: after the first "a" goes up, keys are held for
             // 3 polls. A press logged while still held would add "typed while held" and break the
             // expected log.
             d.onEvent = [&d, pressed = false](const std::string& e) mutable {
                 if (e == "up 38" && !pressed) {
                     pressed = true;
                     d.keyPollsHeld = 3;
                 }
                 // rfind at position 0 is a prefix check for "down".
                 if (e.rfind("down", 0) == 0 && d.keyPollsHeld != 0) d.log.push_back("typed while held");
             };
         },
         {A::text("aa"), A::key(AutoTypeKey::enter)},
         std::nullopt,
         {"begin", "down 38", "up 38", "down 38", "up 38", "down 36", "up 36", "end"}},
        {"a key held mid-run past the wait",
         [](FakeDesktop& d, AutoTypeService&) {
             // Held for ever after the first "a", so the run stops with keysHeld before the
             // second.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "up 38") d.keyPollsHeld = -1;
             };
         },
         {A::text("aa")},
         AutoTypeError::keysHeld(),
         {"begin", "down 38", "up 38", "end"}},
        {"key wait switched off",
         [](FakeDesktop& d, AutoTypeService& s) {
             // With waitForKeyRelease off, a key held for ever does not stop typing.
             d.keyPollsHeld = -1;
             s.waitForKeyRelease = false;
         },
         {A::text("a")},
         std::nullopt,
         {"begin", "down 38", "up 38", "end"}},
        {"the locks cannot be put aside",
         [](FakeDesktop& d, AutoTypeService&) { d.locksCanBePutAside = false; },
         {A::text("a")},
         AutoTypeError::eventCreationFailed(),
         {"begin", "end"}},
        {"a character that cannot be typed stops the run",
         [](FakeDesktop&, AutoTypeService&) {},
         {A::text("a?a")},
         AutoTypeError::eventCreationFailed(),
         {"begin", "down 38", "up 38", "end"}},
        {"a key event that cannot be sent releases the held Shift",
         [](FakeDesktop& d, AutoTypeService&) { d.failingSend = 2; },
         {A::text("B")},
         AutoTypeError::eventCreationFailed(),
         {"begin", "down 50", "up 56", "up 50", "end"}},
        {"focus moved to another window mid-run",
         [](FakeDesktop& d, AutoTypeService&) {
             // Focus follows the active window here, since focus is unset.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "up 38") d.active = 9;
             };
         },
         {A::text("aaa"), A::key(AutoTypeKey::enter)},
         AutoTypeError::focusMoved(),
         {"begin", "down 38", "up 38", "end"}},
        {"the keyboard focus moved before the desktop names another window active",
         [](FakeDesktop& d, AutoTypeService&) {
             // Only the focus moves; the desktop still names window 7 active.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "up 38") d.focus = 9;
             };
         },
         {A::text("aaa")},
         AutoTypeError::focusMoved(),
         {"begin", "down 38", "up 38", "end"}},
        {"the keyboard focus leaves in the pause after Shift",
         [](FakeDesktop& d, AutoTypeService&) {
             // Focus leaves after Shift is down and before key 56; the run releases Shift and
             // reports focusMoved.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "down 50") d.focus = 9;
             };
         },
         {A::text("B")},
         AutoTypeError::focusMoved(),
         {"begin", "down 50", "up 50", "end"}},
        {"the target window closes between two characters",
         [](FakeDesktop& d, AutoTypeService&) {
             // Focus is gone too, yet the expected error is targetClosed.
             d.onEvent = [&d](const std::string& e) {
                 if (e != "up 38") return;
                 d.windows.erase(7);
                 d.active = 0;
             };
         },
         {A::text("aaa")},
         AutoTypeError::targetClosed(),
         {"begin", "down 38", "up 38", "end"}},
        {"the target window closes in the pause after Shift",
         [](FakeDesktop& d, AutoTypeService&) {
             // The window closes while Shift is down; Shift is still released.
             d.onEvent = [&d](const std::string& e) {
                 if (e != "down 50") return;
                 d.windows.erase(7);
                 d.focus = 0;
             };
         },
         {A::text("B")},
         AutoTypeError::targetClosed(),
         {"begin", "down 50", "up 50", "end"}},
        {"another program grabs the keyboard mid-run",
         [](FakeDesktop& d, AutoTypeService&) {
             // The grab is reported on the next press, so only the first "a" is typed.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "up 38") d.keyboardGrabbed = true;
             };
         },
         {A::text("aaa")},
         AutoTypeError::keyboardGrabbed(),
         {"begin", "down 38", "up 38", "end"}},
        {"another program holds the keyboard when typing starts",
         [](FakeDesktop& d, AutoTypeService&) { d.grabbedWhenTypingStarts = true; },
         {A::text("a")},
         AutoTypeError::keyboardGrabbed(),
         {"begin", "end"}},
        {"a key pressed in the pause after Shift: the stroke comes again once it is up",
         [](FakeDesktop& d, AutoTypeService&) {
             // Held for 3 polls after Shift goes down: the log shows Shift released, then the
             // whole Shift+B stroke again.
             d.onEvent = [&d, pressed = false](const std::string& e) mutable {
                 if (e == "down 50" && !pressed) {
                     pressed = true;
                     d.keyPollsHeld = 3;
                 }
             };
         },
         {A::text("Ba")},
         std::nullopt,
         {"begin", "down 50", "up 50", "down 50", "down 56", "up 56", "up 50", "down 38", "up 38", "end"}},
        {"a key held from the pause after Shift past the wait",
         [](FakeDesktop& d, AutoTypeService&) {
             // Held for ever after Shift goes down, so Shift is released and nothing more is
             // typed.
             d.onEvent = [&d](const std::string& e) {
                 if (e == "down 50") d.keyPollsHeld = -1;
             };
         },
         {A::text("Ba")},
         AutoTypeError::keysHeld(),
         {"begin", "down 50", "up 50", "end"}},
        {"line breaks of every convention are typed with the Return key",
         [](FakeDesktop&, AutoTypeService&) {},
         {A::text("a\r\nb\na\rb")},
         std::nullopt,
         {"begin", "down 38", "up 38", "down 36", "up 36", "down 56", "up 56", "down 36", "up 36", "down 38",
          "up 38", "down 36", "up 36", "down 56", "up 56", "end"}},
        {"a spare key code must keep its keysym a while: the character waits for it",
         [](FakeDesktop& d, AutoTypeService&) { d.spareKeyWaits = 2; },
         {A::text("aΩa")},
         std::nullopt,
         {"begin", "down 38", "up 38", "spare key asked", "spare key asked", "spare key asked", "down 201",
          "up 201", "down 38", "up 38", "end"}},
        {"a spare key code waits for the target to read the keys that used it, which it does",
         [](FakeDesktop& d, AutoTypeService&) {
             // recordOnce keeps a single log entry for the 3 waits.
             d.spareKeyWaitsForTarget = true;
             d.spareKeyWaits = 3;
         },
         {A::text("aΩa")},
         std::nullopt,
         {"begin", "down 38", "up 38", "spare key awaits the target", "down 201", "up 201", "down 38",
          "up 38", "end"}},
        {"the target never reads the keys that used the spare key code",
         [](FakeDesktop& d, AutoTypeService& s) {
             // The wait never ends, so the 200 ms limit stops the run with targetFellBehind.
             d.spareKeyWaitsForTarget = true;
             d.spareKeyWaits = -1;
             s.targetCatchUpLimit = milliseconds{200};
         },
         {A::text("aΩa")},
         AutoTypeError::targetFellBehind(),
         {"begin", "down 38", "up 38", "spare key awaits the target", "end"}},
        {"the run ends once the target has read its last keys",
         [](FakeDesktop& d, AutoTypeService&) { d.targetReadPolls = 3; },
         {A::text("Ωa")},
         std::nullopt,
         {"begin", "spare key asked", "down 201", "up 201", "down 38", "up 38", "target behind", "end"}},
        {"the target does not read the run's last keys in time",
         [](FakeDesktop& d, AutoTypeService& s) {
             // The target never catches up after the last key, so the 200 ms limit ends an
             // otherwise complete run.
             d.targetReadPolls = -1;
             s.targetCatchUpLimit = milliseconds{200};
         },
         {A::text("Ωa")},
         AutoTypeError::targetFellBehind(),
         {"begin", "spare key asked", "down 201", "up 201", "down 38", "up 38", "target behind", "end"}},
        {"the target closes before it has read the run's last keys",
         [](FakeDesktop& d, AutoTypeService&) {
             // The window disappears at the first catch-up poll, which turns into targetClosed.
             d.targetReadPolls = -1;
             d.onEvent = [&d](const std::string& e) {
                 if (e == "target behind") d.windows.erase(7);
             };
         },
         {A::text("Ωa")},
         AutoTypeError::targetClosed(),
         {"begin", "spare key asked", "down 201", "up 201", "down 38", "up 38", "target behind", "end"}},
    };
    // Same setup as the fixture's constructor.
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.windows = {7, 9};
        desktop.names = {{7, QStringLiteral("Gedit")}};
        desktop.active = 7;
        AutoTypeService service(std::make_unique<FakeBackend>(desktop));
        service.keystrokeDelay = milliseconds{1};
        service.postActivationDelay = milliseconds{1};
        service.modifierSettleDelay = milliseconds{1};
        service.activationTimeout = milliseconds{5000};
        service.captureTarget();
        // Runs after captureTarget, so a case can clear or recapture the target.
        c.setUp(desktop, service);

        auto outcome = std::make_shared<Outcome>();
        service.perform(c.actions, [outcome](std::optional<AutoTypeError> error) {
            outcome->done = true;
            outcome->error = std::move(error);
        });
        // Completion is expected from the event loop, never from inside perform, even for an empty
        // list or a missing permission.
        EXPECT_FALSE(outcome->done) << c.note << ": completion runs from the event loop";
        ASSERT_TRUE(spinUntil([&] { return outcome->done; })) << c.note;
        EXPECT_EQ(outcome->error.has_value(), c.error.has_value()) << c.note;
        if (outcome->error && c.error) {
            EXPECT_EQ(outcome->error->description(), c.error->description()) << c.note;
        }
        EXPECT_EQ(desktop.log, c.log) << c.note;
        EXPECT_TRUE(desktop.down.empty()) << c.note;
        // A run that has completed no longer counts as running.
        EXPECT_FALSE(service.isRunning()) << c.note;
    }
}

// A run that waits long enough for the user to wonder whether it still goes says so, with the
// window it types into, until it ends; a short wait passes unsaid.
TEST_F(AutoTypeServiceTest, ARunThatWaitsAWhileSaysSoUntilItEnds) {
    // said collects waitingFor at each waitingForChanged signal, in order.
    struct Case {
        const char* note;
        std::function<void(FakeDesktop&)> setUp;
        std::vector<std::optional<QString>> said;
    };
    const QString title = QStringLiteral("Giriş — Banka");
    const Case cases[] = {
        {"two short waits for a spare key code", [](FakeDesktop& d) { d.spareKeyWaits = 2; }, {}},
        {"a long wait for a spare key code",
         [](FakeDesktop& d) {
             d.spareKeyWaits = 1;
             d.spareKeyWait = milliseconds{600};
         },
         {title, std::nullopt}},
        {"a long wait for the target to read what it was sent",
         [](FakeDesktop& d) {
             d.spareKeyWaitsForTarget = true;
             d.spareKeyWaits = 25;
         },
         {title, std::nullopt}},
        {"a long wait for the target to read the run's last keys",
         [](FakeDesktop& d) { d.targetReadPolls = 25; },
         {title, std::nullopt}},
        {"a long wait into a window without a title",
         [](FakeDesktop& d) {
             // Without a title, the wait names the application instead.
             d.titles.clear();
             d.targetReadPolls = 25;
         },
         {QStringLiteral("Gedit"), std::nullopt}},
    };
    // The fixture's desktop and service are shared by all cases, so the fields a case may change
    // are reset first.
    for (const Case& c : cases) {
        desktop.titles = {{7, title}};
        desktop.spareKeyWaits = 0;
        desktop.spareKeyWait = milliseconds{30};
        desktop.spareKeyWaitsForTarget = false;
        desktop.targetReadPolls = 0;
        c.setUp(desktop);
        std::vector<std::optional<QString>> said;
        // The lambda captures said by reference; disconnecting after each run keeps later signals
        // from reaching a dead vector.
        const QMetaObject::Connection saying = QObject::connect(
            &service, &AutoTypeService::waitingForChanged, [&] { said.push_back(service.waitingFor()); });
        const Outcome outcome = run({A::text("aΩa")});
        QObject::disconnect(saying);
        EXPECT_FALSE(outcome.error) << c.note;
        EXPECT_EQ(said, c.said) << c.note;
        // Nothing is reported as waited for once the run has ended.
        EXPECT_FALSE(service.waitingFor()) << c.note;
    }
}

// The 100 ms delay keeps the first run going while the second perform is called.
TEST_F(AutoTypeServiceTest, ASecondRunIsRefusedWhileOneIsGoing) {
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    service.perform({A::delay(100), A::text("a")}, [first](std::optional<AutoTypeError> e) {
        first->done = true;
        first->error = std::move(e);
    });
    // perform marks the run as started before it returns.
    EXPECT_TRUE(service.isRunning());
    service.perform({A::text("b")}, [second](std::optional<AutoTypeError> e) {
        second->done = true;
        second->error = std::move(e);
    });
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->error);
    ASSERT_TRUE(second->error);
    // The refused run types nothing: key 56 never appears in the log.
    EXPECT_EQ(*second->error, AutoTypeError::alreadyRunning());
    EXPECT_EQ(second->error->description(), "Otomatik yazma zaten sürüyor.");
    EXPECT_EQ(desktop.log, (Log{"begin", "down 38", "up 38", "end"}));

    // Once it has ended, the next run goes ahead.
    EXPECT_FALSE(run({A::text("b")}).error);
}

// The 200 ms settle pause after Shift gives the queued cancel time to fire mid-stroke; the run
// releases Shift and reports cancelled.
TEST_F(AutoTypeServiceTest, CancelReleasesTheKeysItHolds) {
    service.modifierSettleDelay = milliseconds{200};
    desktop.onEvent = [this](const std::string& e) {
        // Queued with a zero timeout so cancel runs from the event loop, not inside the backend
        // call.
        if (e == "down 50") QTimer::singleShot(0, &service, [this] { service.cancel(); });
    };
    const Outcome outcome = run({A::text("Bab")});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, AutoTypeError::cancelled());
    EXPECT_EQ(desktop.log, (Log{"begin", "down 50", "up 50", "end"}));
    EXPECT_TRUE(desktop.down.empty());
}

// Window 5 belongs to the service's own program.
TEST_F(AutoTypeServiceTest, TargetIsTheLastActiveWindowThatIsNotOurs) {
    desktop.own = {5};
    service.clearTarget();
    desktop.active = 5;
    // Returns nothing when only the service's own window is active.
    EXPECT_FALSE(service.captureTarget()) << "our own window is never the target";

    // Calling it twice still watches the active window once.
    service.startTrackingFrontmostApplication();
    service.startTrackingFrontmostApplication();
    EXPECT_EQ(desktop.watches, 1);

    desktop.active = 7;
    desktop.onActiveChange();
    EXPECT_EQ(service.targetApplication(), (AutoTypeService::Target{7, QStringLiteral("Gedit")}));
    // An own window becoming active leaves the last other window as the target.
    desktop.active = 5;
    desktop.onActiveChange();
    EXPECT_EQ(service.captureTarget(), (AutoTypeService::Target{7, QStringLiteral("Gedit")}));
}

// An empty or missing title both fall back to the target's application name.
TEST_F(AutoTypeServiceTest, FrontmostWindowTitleFallsBackToTheApplicationName) {
    struct Case {
        std::optional<QString> title;
        std::optional<QString> expected;
        const char* note;
    };
    const Case cases[] = {
        {QStringLiteral("Giriş — Banka"), QStringLiteral("Giriş — Banka"), "the window's title"},
        {QString(), QStringLiteral("Gedit"), "an empty title gives the application's name"},
        {std::nullopt, QStringLiteral("Gedit"), "no title gives the application's name"},
    };
    for (const Case& c : cases) {
        desktop.titles.clear();
        if (c.title) desktop.titles[7] = *c.title;
        EXPECT_EQ(service.frontmostWindowTitle(), c.expected) << c.note;
    }
    // With no target and no active window there is no title.
    service.clearTarget();
    desktop.active = 0;
    EXPECT_EQ(service.frontmostWindowTitle(), std::nullopt) << "neither a target nor an active window";
}

// The backend's factory yields null; the service then reports no permission, no target and no
// title, and perform fails with accessibilityPermissionMissing from the event loop.
TEST(AutoTypeServiceWithoutDisplay, StaysInactiveAndReportsThePermissionError) {
    ensureApplication();
    AutoTypeService service(createX11AutoTypeBackend([] { return nullptr; }));
    EXPECT_FALSE(service.hasAccessibilityPermission());
    service.startTrackingFrontmostApplication();
    EXPECT_FALSE(service.captureTarget());
    EXPECT_FALSE(service.frontmostWindowTitle());

    auto outcome = std::make_shared<Outcome>();
    service.perform({A::text("a")}, [outcome](std::optional<AutoTypeError> error) {
        outcome->done = true;
        outcome->error = std::move(error);
    });
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(*outcome->error, AutoTypeError::accessibilityPermissionMissing());
}

}  // namespace
