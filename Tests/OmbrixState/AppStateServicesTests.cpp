// The application state over the real desktop services, where a test can reach them headless.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <optional>
#include <vector>

#include "OmbrixServices/Services/AutoTypeService.h"
#include "Support/AppStateFakes.h"
#include "Support/QuietDesktop.h"

using namespace fakes;

// The test runs only where the shared service reports no accessibility permission, so the run is
// expected to fail and its message must end up in lastError.
TEST(AppStateServices, AutoTypeFailureFromTheServiceReachesLastError) {
    if (AutoTypeService::shared().hasAccessibilityPermission()) GTEST_SKIP() << "a display that can type";
    Harness h;
    AppStateDependencies deps = h.dependencies();
    // Unlike the second test, the runner is built without a service handed to it.
    deps.autoType = std::make_shared<ServiceAutoTypeRunner>();
    AppState state(deps);
    const KdbxEntry target = entry("Hedef", "ayse");
    open(h, state, database(group("Kök", {target})));
    state.performAutoType(target);
    QElapsedTimer waited;
    waited.start();
    while (state.isAutoTyping() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_FALSE(state.isAutoTyping());
    EXPECT_EQ(state.lastError(),
              QStringLiteral("Otomatik yazma için XTEST uzantılı bir X11 oturumu gerekli. Wayland "
                             "oturumlarında otomatik yazma kullanılamaz."));
}

namespace {

// A target whose first character has to wait a while (a spare key code that must keep its keysym,
// say); every key goes out.
class SlowToStart final : public QuietDesktop {
  public:
    static constexpr WindowId window = 5;

    WindowId activeWindow() override { return window; }
    bool windowExists(WindowId w) override { return w == window; }
    std::optional<QString> windowTitle(WindowId) override { return QStringLiteral("Giriş — Banka"); }
    std::optional<CharacterStrokes> strokes(QStringView) override {
        // With waits at 1, the first call returns no strokes and a 400 ms wait and drops waits to
        // 0; every later call yields key code 38.
        if (waits-- > 0) return CharacterStrokes{{}, std::chrono::milliseconds{400}};
        return CharacterStrokes{{KeyStroke{38, {}}}};
    }
    std::optional<KeyStroke> stroke(AutoTypeKey) override { return KeyStroke{23, {}}; }
    // Every press reports done and every release succeeds, so the run has no failure to report.
    Outcome pressKey(WindowId, std::uint32_t, const std::vector<std::uint32_t>&, bool) override {
        return Outcome::done;
    }
    bool releaseKey(std::uint32_t) override { return true; }

    int waits = 1;
};

}  // namespace

// What the service says of a run that waits reaches the state the status bar shows.
TEST(AppStateServices, AWaitingRunOfTheServiceIsSaidUntilItEnds) {
    AutoTypeService service(std::make_unique<SlowToStart>());
    // Shrinking both delays to 1 ms leaves the 400 ms wait as the only long pause, well inside the
    // 5000 ms bound.
    service.postActivationDelay = std::chrono::milliseconds{1};
    service.keystrokeDelay = std::chrono::milliseconds{1};
    // Capture must succeed before typing; it sees window 5, which this desktop both reports as
    // active and as existing.
    ASSERT_TRUE(service.captureTarget());
    Harness h;
    AppStateDependencies deps = h.dependencies();
    deps.autoType = std::make_shared<ServiceAutoTypeRunner>(&service);
    AppState state(deps);
    const KdbxEntry target = entry("Hedef", "ayse");
    open(h, state, database(group("Kök", {target})));

    std::vector<std::optional<QString>> said;
    // Each change signal records the current waiting value, so the order of changes is kept.
    QObject::connect(&state, &AppState::autoTypeWaitingForChanged,
                     [&] { said.push_back(state.autoTypeWaitingFor()); });
    state.performAutoType(target);
    QElapsedTimer waited;
    waited.start();
    while (state.isAutoTyping() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_FALSE(state.isAutoTyping());
    EXPECT_FALSE(state.lastError());
    // Exactly two changes are expected: the window title while the first character waits, then
    // nullopt once the run ends.
    EXPECT_EQ(said, (std::vector<std::optional<QString>>{QStringLiteral("Giriş — Banka"), std::nullopt}));
}
