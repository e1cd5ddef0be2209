// What the program costs while nobody touches it: the processor time of the real program over a
// fixed wait, left on its lock screen with the caret blinking in "Ana parola", and unlocked with
// the caret blinking in the search field. A password manager sits on its lock screen for hours:
// locked and idle it should cost no more than unlocked and idle.
//
// The program runs on a virtual X server of our own (Xvfb) as a fresh user starts it: a temporary
// home whose settings name a copy of a fixture database (one with the empty password, so that
// Return unlocks it). Each round measures the lock screen, unlocks with Return, gives the search
// field the keyboard with Ctrl+F, measures the unlocked window and locks again with Ctrl+L, so that
// a machine growing busier or quieter meanwhile weighs on both alike. Figures are the medians of
// the rounds, in percent of one core. OMBRIX_BENCH_ROUNDS sets the number of rounds (5),
// OMBRIX_BENCH_IDLE_SECONDS the length of each wait (10), OMBRIX_BENCH_PROGRAM another build of
// the program to measure (an earlier one, for a figure before a change).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "BenchFigures.h"
#include "BenchXServer.h"
#include "OmbrixState/PreferencesStore.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int defaultRounds = 5;
constexpr int defaultIdleSeconds = 10;
// Start-up, a change of view and its transitions are over well within this.
constexpr auto settleTime = 3s;
constexpr auto stepDeadline = 60s;
constexpr xcb_keysym_t returnKey = 0xff0d, controlKey = 0xffe3;

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

bool waitUntil(const std::function<bool()>& condition, Clock::duration deadline = stepDeadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* p) {
    return Reply<T>(p, &std::free);
}

// The program's process: started with its own environment, killed at the end.
class Program {
  public:
    Program(const std::string& path, const std::vector<std::string>& environment) {
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const std::string& own : environment)
                replaced = replaced || entry.substr(0, entry.find('=')) == own.substr(0, own.find('='));
            if (!replaced) env.push_back(*e);
        }
        for (const std::string& own : environment) env.push_back(const_cast<char*>(own.c_str()));
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The time all its threads have run on a processor so far, to the nanosecond as the scheduler
    // counts it (the clock ticks of /proc/PID/stat are 10 ms: too coarse for a blinking caret).
    std::chrono::duration<double> cpuTime() const {
        double nanoseconds = 0;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream in(task.path() / "schedstat");
            double ran = 0;
            if (in >> ran) nanoseconds += ran;
        }
        return std::chrono::duration<double>(nanoseconds / 1e9);
    }

  private:
    pid_t pid_ = -1;
};

// What the benchmark sees of the display and does on it: the program's window and its size, the
// input focus, keys pressed through XTest.
class Display {
  public:
    explicit Display(const std::string& name) : connection_(xcb_connect(name.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        pidAtom_ = atom("_NET_WM_PID");
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool isConnected() const { return root_ != XCB_NONE; }

    // The mapped top-level window of the process, or none yet.
    std::optional<xcb_window_t> windowOf(pid_t pid) {
        auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            auto attributes = reply(xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            auto property = reply(xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, children[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                nullptr));
            if (property && xcb_get_property_value_length(property.get()) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) ==
                    std::uint32_t(pid))
                return children[i];
        }
        return std::nullopt;
    }

    int widthOf(xcb_window_t window) {
        auto geometry =
            reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        return geometry ? geometry->width : 0;
    }

    // The window's content as the server holds it.
    std::vector<std::uint8_t> picture(xcb_window_t window) {
        auto geometry =
            reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        if (!geometry) return {};
        auto image = reply(xcb_get_image_reply(connection_,
                                               xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                                             0, 0, geometry->width, geometry->height, ~0u),
                                               nullptr));
        if (!image) return {};
        const std::uint8_t* data = xcb_get_image_data(image.get());
        return std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(image.get()));
    }

    // Something blinks in the window (a text cursor): its picture changes within the time.
    bool blinks(xcb_window_t window, Clock::duration within = 2s) {
        const std::vector<std::uint8_t> first = picture(window);
        return waitUntil([&] { return picture(window) != first; }, within);
    }

    bool hasInputFocus(xcb_window_t window) {
        auto focus = reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return focus && focus->focus == window;
    }

    // Presses the keys in order and releases them in reverse.
    void chord(std::initializer_list<xcb_keysym_t> keysyms) {
        std::vector<xcb_keycode_t> keys;
        for (const xcb_keysym_t keysym : keysyms)
            if (const std::optional<xcb_keycode_t> key = keycodeFor(keysym)) keys.push_back(*key);
        for (const xcb_keycode_t key : keys)
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : XCB_NONE;
    }

    std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto mapping = reply(xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)),
            nullptr));
        if (!mapping) return std::nullopt;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perKeycode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count * perKeycode; ++i)
            if (keysyms[i] == keysym) return xcb_keycode_t(setup->min_keycode + i / perKeycode);
        return std::nullopt;
    }

    // Waits until the server has handled everything sent.
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

}  // namespace

static void IdleProgram(benchmark::State& state) {
    const int rounds = fromEnvironment("OMBRIX_BENCH_ROUNDS", defaultRounds);
    const auto idle = std::chrono::seconds(fromEnvironment("OMBRIX_BENCH_IDLE_SECONDS", defaultIdleSeconds));
    const std::string loadBefore = loadAverage();

    XServer server(false, "1600x1000x24");
    if (!server.isReady()) {
        state.SkipWithError("no Xvfb to run the program on");
        return;
    }
    Display display(server.local());
    if (!display.isConnected()) {
        state.SkipWithError("no connection to the X server");
        return;
    }

    // A fresh user's home, whose settings name the database copy.
    char folderTemplate[] = "/tmp/ombrix-idle-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path home(folderTemplate);
    const std::filesystem::path database = home / "kasa.kdbx";
    std::filesystem::copy_file(std::filesystem::path(OMBRIX_SOURCE_DIR) /
                                   "Tests/fixtures/kdbx/v41-argon2id-aes256-gzip-empty-password.kdbx",
                               database);
    const std::filesystem::path config = home / ".config";
    {
        SettingsPreferencesStore store(QString::fromStdString((config / "Ombrix/Ombrix.conf").string()));
        store.setValue(QStringLiteral("recentDatabaseBookmark"),
                       QString::fromStdString(database.string()).toUtf8());
    }

    std::vector<double> locked, unlocked;
    for (auto _ : state) {
        const char* other = std::getenv("OMBRIX_BENCH_PROGRAM");
        Program program(other ? other : OMBRIX_PROGRAM,
                        {"DISPLAY=" + server.local(), "HOME=" + home.string(),
                         "XDG_CONFIG_HOME=" + config.string(), "QT_QPA_PLATFORM=xcb"});
        std::optional<xcb_window_t> window;
        if (!waitUntil([&] { return (window = display.windowOf(program.pid())).has_value(); }) ||
            !waitUntil([&] { return display.widthOf(*window) == 480 && display.hasInputFocus(*window); })) {
            state.SkipWithError("the program's lock screen did not come up with the keyboard");
            break;
        }
        // Percent of one core over the wait, once the view has settled; none unless a caret
        // blinks, since then the window is not what the user sees.
        const auto measure = [&](std::vector<double>& into) {
            std::this_thread::sleep_for(settleTime);
            if (!display.blinks(*window)) return false;
            const auto before = program.cpuTime();
            std::this_thread::sleep_for(idle);
            into.push_back(100 * (program.cpuTime() - before).count() /
                           std::chrono::duration<double>(idle).count());
            return true;
        };
        for (int round = 0; round < rounds && program.isRunning(); ++round) {
            if (!measure(locked)) {
                state.SkipWithError("no caret blinks on the lock screen");
                break;
            }
            display.chord({returnKey});
            if (!waitUntil([&] { return display.widthOf(*window) == 1020; })) {
                state.SkipWithError("the program did not unlock");
                break;
            }
            display.chord({controlKey, 'f'});
            if (!measure(unlocked)) {
                state.SkipWithError("no caret blinks in the search field");
                break;
            }
            display.chord({controlKey, 'l'});
            if (!waitUntil([&] { return display.widthOf(*window) == 480; })) {
                state.SkipWithError("the program did not lock");
                break;
            }
        }
    }
    std::filesystem::remove_all(home);

    state.counters["locked_percent_of_a_core"] = median(locked);
    state.counters["unlocked_percent_of_a_core"] = median(unlocked);
    state.counters["locked_vs_unlocked"] = median(unlocked) > 0 ? median(locked) / median(unlocked) : 0;
    state.counters["rounds"] = double(locked.size());
    state.SetLabel("load " + loadBefore + " -> " + loadAverage());
}
BENCHMARK(IdleProgram)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
