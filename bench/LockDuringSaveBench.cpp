// Locking in the middle of a save of 100,000 entries, as a user who saves and walks away does:
// the save is asked for, and the lock 0.4 s later. How long from the lock to a window that shows
// nothing of the database (the lock screen painted), and to the file holding the change; beside
// them, alternately, the limits: the same lock on a database with nothing to save, and the same
// save made at full pace with nobody waiting (what the file cannot come sooner than). Optionally
// beside busy threads that keep every core occupied, as a parallel build does.
//
// The same on a disk that takes no file at all (full, or its stick pulled): Ctrl+L with a change
// and no save running, and Ctrl+L 0.4 s into a save, each to the lock screen and to the change
// held encrypted, beside the lock with nothing to save.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchDatabase.h"
#include "BenchFigures.h"
#include "BenchWindowMain.h"
#include "OmbrixCore/Kdbx/KdbxFile.h"
#include "OmbrixServices/Services/ClipboardService.h"
#include "OmbrixState/AppState.h"
#include "OmbrixState/FilePanels.h"
#include "OmbrixState/LockScreenMetrics.h"
#include "OmbrixState/Preferences.h"
#include "OmbrixState/PreferencesStore.h"
#include "OmbrixUI/RootView.h"
#include "OmbrixUI/UnlockView.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Threads that do nothing but count while they live.
class BusyThreads {
  public:
    explicit BusyThreads(int count) {
        for (int n = 0; n < count; ++n)
            threads_.emplace_back([this] {
                std::uint64_t counted = 0;
                while (!done_.load(std::memory_order_relaxed)) ++counted;
                sink_ += counted;
            });
    }
    ~BusyThreads() {
        done_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// The first moment the window shows the lock screen and nothing of the database, looked at every
// few milliseconds while the main loop turns.
class HiddenWatch final : public QObject {
  public:
    explicit HiddenWatch(const RootView& root) : root_(root) {
        timer_.callOnTimeout(this, [this] {
            if (!at && !root_.mainView() && root_.unlockView() && root_.unlockView()->isVisible())
                at = Clock::now();
        });
        timer_.start(2);
    }
    std::optional<Clock::time_point> at;

  private:
    const RootView& root_;
    QTimer timer_;
};

struct NoPanels final : FilePanels {
    std::optional<QString> chooseDatabase() override { return std::nullopt; }
    std::optional<QString> chooseKeyFile() override { return std::nullopt; }
    std::optional<QString> newDatabaseDestination() override { return std::nullopt; }
    std::optional<QString> saveAsDestination(const QString&) override { return std::nullopt; }
};

// Every new file fails as on a full disk: the database's replacement, a file beside it, one in the
// data folder.
FileSystemCalls fullDisk(const std::shared_ptr<std::atomic<bool>>& full) {
    FileSystemCalls calls = FileSystemCalls::system();
    const FileSystemCalls real = FileSystemCalls::system();
    calls.create = [full, real](const char* path, mode_t mode) {
        if (*full) {
            errno = ENOSPC;
            return -1;
        }
        return real.create(path, mode);
    };
    return calls;
}

struct Window {
    Window()
        : preferences(std::make_unique<MemoryPreferencesStore>()),
          full(std::make_shared<std::atomic<bool>>(false)) {
        path = dir.filePath(QStringLiteral("kasa.kdbx"));
        writeBenchFile(path.toStdString(),
                       benchDatabase({.entries = 100000, .groups = 4, .historyPerEntry = 0}), "parola");
        AppStateDependencies deps;
        deps.preferences = &preferences;
        deps.files = std::make_shared<LocalFileStore>(fullDisk(full));
        deps.rescueFolder = dir.filePath(QStringLiteral("veri"));
        state = std::make_unique<AppState>(deps);
        root = std::make_unique<RootView>(*state, preferences, ClipboardService::shared(), panels, metrics);
        root->resize(1020, 680);
        root->show();
    }

    void unlockAndChange() {
        state->prepare(path);
        state->unlock(QStringLiteral("parola"), std::nullopt);
        while (state->isWorking()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (state->isLocked()) std::abort();
        KdbxGroup group;
        group.id = UUID::random();
        group.name = "Yeni grup";
        state->addGroup(group, state->database()->root.id);
        QApplication::processEvents();
    }

    QByteArray fileBytes() const {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Locks at once, or (duringSave) 0.4 s into a save asked for now; returns once that call has
    // returned, with the moment of the lock.
    Clock::time_point lockNowOrDuringSave(bool duringSave) {
        Clock::time_point locked;
        if (duringSave) {
            QTimer::singleShot(400, state.get(), [&] {
                locked = Clock::now();
                state->lock();
            });
            state->save();
        } else {
            locked = Clock::now();
            state->lock();
        }
        return locked;
    }

    // Turns the main loop until the lock screen is painted and the lock has ended.
    void waitForTheLock(const HiddenWatch& hidden) {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while ((!hidden.at || state->document().isLocking()) && Clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // From the lock to the lock screen painted; to the file changed (none without a save).
    std::pair<double, double> lock(bool duringSave) {
        unlockAndChange();
        const QByteArray before = fileBytes();
        HiddenWatch hidden(*root);
        // Nothing to save: the lock screen as fast as it comes.
        if (!duringSave) state->settleBeforeQuitting();
        const Clock::time_point locked = lockNowOrDuringSave(duringSave);
        const Clock::time_point saved = Clock::now();
        waitForTheLock(hidden);
        if (!state->isLocked() || fileBytes() == before) std::abort();
        return {hidden.at ? secondsBetween(locked, *hidden.at) : -1, secondsBetween(locked, saved)};
    }

    // With no room on the disk: from the lock to the lock screen painted, and to the change held.
    std::pair<double, double> lockWithoutRoom(bool duringSave) {
        unlockAndChange();
        *full = true;
        HiddenWatch hidden(*root);
        const Clock::time_point locked = lockNowOrDuringSave(duringSave);
        waitForTheLock(hidden);
        const Clock::time_point held = Clock::now();
        if (!state->document().hasHeldChanges()) std::abort();
        state->dropHeldChanges();
        *full = false;
        return {hidden.at ? secondsBetween(locked, *hidden.at) : -1, secondsBetween(locked, held)};
    }

    // The same save at full pace, nobody waiting: the soonest the file can hold the change.
    double fullPaceSave() {
        unlockAndChange();
        const Clock::time_point start = Clock::now();
        if (!state->settleBeforeQuitting()) std::abort();
        return secondsBetween(start, Clock::now());
    }

    QTemporaryDir dir;
    QString path;
    Preferences preferences;
    NoPanels panels;
    LockScreenMetrics metrics;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootView> root;
    std::shared_ptr<std::atomic<bool>> full;
};

void BM_LockDuringSave(benchmark::State& bench) {
    const int busy = static_cast<int>(bench.range(0));
    Window window;
    std::vector<double> toLockScreen, toFile, idleLock, fullPace;
    const BusyThreads threads(busy);
    for (auto _ : bench) {
        const auto [hidden, written] = window.lock(true);
        toLockScreen.push_back(hidden);
        toFile.push_back(written);
        idleLock.push_back(window.lock(false).first);
        fullPace.push_back(window.fullPaceSave());
    }
    bench.counters["toLockScreenS"] = median(toLockScreen);
    bench.counters["idleLockS"] = median(idleLock);
    bench.counters["toFileS"] = median(toFile);
    bench.counters["fullPaceSaveS"] = median(fullPace);
    std::printf("load average %s\n", loadAverage().c_str());
}

}  // namespace

void BM_LockWithoutRoom(benchmark::State& bench) {
    const int busy = static_cast<int>(bench.range(0));
    Window window;
    std::vector<double> plainToLockScreen, plainToHeld, savingToLockScreen, savingToHeld, idleLock;
    const BusyThreads threads(busy);
    for (auto _ : bench) {
        const auto [plainHidden, plainHeld] = window.lockWithoutRoom(false);
        plainToLockScreen.push_back(plainHidden);
        plainToHeld.push_back(plainHeld);
        idleLock.push_back(window.lock(false).first);
        const auto [savingHidden, savingHeld] = window.lockWithoutRoom(true);
        savingToLockScreen.push_back(savingHidden);
        savingToHeld.push_back(savingHeld);
    }
    bench.counters["plainToLockScreenS"] = median(plainToLockScreen);
    bench.counters["plainToHeldS"] = median(plainToHeld);
    bench.counters["savingToLockScreenS"] = median(savingToLockScreen);
    bench.counters["savingToHeldS"] = median(savingToHeld);
    bench.counters["idleLockS"] = median(idleLock);
    std::printf("load average %s\n", loadAverage().c_str());
}

BENCHMARK(BM_LockDuringSave)->Arg(0)->Arg(16)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_LockWithoutRoom)->Arg(0)->Arg(16)->Iterations(3)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
