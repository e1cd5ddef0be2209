// Typing into the search field of the main window over a database of 10,000 entries, while the
// database is saved and while it is not: how long after a key is pressed the field shows its
// letter. Each round types one word while a real save runs (the KDBX engine, the file written
// and synced) and one word with no save, alternately, and reports for each the median and the
// slowest letter over all rounds, and their difference.
//
// The keys come from a thread of their own, as the window system's do: each is posted the moment
// it is "pressed", whatever the window's thread is doing, and the letter counts as shown when the
// field has painted it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchDatabase.h"
#include "BenchWindowMain.h"
#include "OmbrixCore/Kdbx/KdbxFile.h"
#include "OmbrixServices/Services/ClipboardService.h"
#include "OmbrixState/AppState.h"
#include "OmbrixState/Preferences.h"
#include "OmbrixState/PreferencesStore.h"
#include "OmbrixUI/MainToolbar.h"
#include "OmbrixUI/MainView.h"
#include "OmbrixUI/SearchField.h"

namespace {

using Clock = std::chrono::steady_clock;

// What is typed: every entry's address holds it, so that each letter lists all 10,000 entries
// again (the costliest search there is). The pause between two letters is a quick typist's.
const QString word = QStringLiteral("example.com/giri");
constexpr int lettersPerWord = 16;
constexpr auto betweenLetters = std::chrono::milliseconds(60);

// The moments each letter's paint showed it, by the field's text length.
class PaintWatch final : public QObject {
  public:
    explicit PaintWatch(QLineEdit* edit) : edit_(edit) { edit->installEventFilter(this); }
    std::vector<Clock::time_point> shownAt;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::Paint) {
            const auto length = static_cast<std::size_t>(edit_->text().size());
            if (shownAt.size() < length) shownAt.resize(length, Clock::now());
        }
        return false;
    }

  private:
    QLineEdit* edit_;
};

struct Window {
    Window() : preferences(std::make_unique<MemoryPreferencesStore>()) {
        path = dir.filePath(QStringLiteral("kasa.kdbx"));
        writeBenchFile(path.toStdString(), benchDatabase({.groups = 4, .historyPerEntry = 3}), "parola");

        AppStateDependencies deps;
        deps.preferences = &preferences;
        state = std::make_unique<AppState>(deps);
        state->prepare(path);
        state->unlock(QStringLiteral("parola"), std::nullopt);
        while (state->isWorking()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (state->isLocked()) std::abort();
        view = std::make_unique<MainView>(*state, ClipboardService::shared());
        view->resize(1020, 680);
        view->show();
        edit = view->toolbar()->searchField()->lineEdit();
        edit->setFocus();
        QApplication::processEvents();
    }

    // Types one word, while a save runs or not. The delay of each letter, in milliseconds; while
    // saving, of those pressed before the save ended.
    std::vector<double> typeWord(bool whileSaving) {
        state->setSearchText(QString());
        QApplication::processEvents();
        PaintWatch watch(edit);
        std::vector<Clock::time_point> pressedAt(lettersPerWord);
        // Whether each letter was pressed while the save ran.
        std::vector<char> pressedSaving(lettersPerWord, 0);
        std::atomic<bool> saving{false};
        std::atomic<bool> typing{false};
        std::thread typist;
        const auto startTyping = [&] {
            typing = true;
            typist = std::thread([&] {
                for (int i = 0; i < lettersPerWord; ++i) {
                    const QString letter = word.mid(i, 1);
                    const int key = letter.front().toUpper().unicode();
                    pressedAt[static_cast<std::size_t>(i)] = Clock::now();
                    pressedSaving[static_cast<std::size_t>(i)] = saving;
                    QCoreApplication::postEvent(edit,
                                                new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, letter));
                    QCoreApplication::postEvent(
                        edit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, letter));
                    std::this_thread::sleep_for(betweenLetters);
                }
                typing = false;
            });
        };
        if (whileSaving) {
            // A change to save, then the save; the word is typed once it runs.
            state->edit(QStringLiteral("Sınama"), [](KdbxDatabase& d) { d.meta.databaseName += "*"; });
            QObject::connect(state.get(), &AppState::isSavingChanged, edit, [&] {
                saving = state->isSaving();
                if (saving && !typist.joinable()) startTyping();
            });
            QTimer::singleShot(0, state.get(), [&] { state->save(); });
        } else {
            startTyping();
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while ((!typist.joinable() || typing || state->isSaving() ||
                watch.shownAt.size() < static_cast<std::size_t>(lettersPerWord)) &&
               Clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(state.get(), &AppState::isSavingChanged, edit, nullptr);
        typist.join();
        std::vector<double> delays;
        for (std::size_t i = 0; i < pressedAt.size() && i < watch.shownAt.size(); ++i)
            if (bool(pressedSaving[i]) == whileSaving)
                delays.push_back(
                    std::chrono::duration<double, std::milli>(watch.shownAt[i] - pressedAt[i]).count());
        return delays;
    }

    QTemporaryDir dir;
    QString path;
    Preferences preferences;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainView> view;
    QLineEdit* edit = nullptr;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double slowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void BM_TypingWhileSaving(benchmark::State& bench) {
    Window window;
    std::vector<double> saving;
    std::vector<double> quiet;
    std::vector<double> slowestSaving;
    std::vector<double> slowestQuiet;
    for (auto _ : bench) {
        const std::vector<double> during = window.typeWord(true);
        const std::vector<double> without = window.typeWord(false);
        saving.insert(saving.end(), during.begin(), during.end());
        quiet.insert(quiet.end(), without.begin(), without.end());
        slowestSaving.push_back(slowest(during));
        slowestQuiet.push_back(slowest(without));
    }
    bench.counters["medianSavingMs"] = median(saving);
    bench.counters["medianQuietMs"] = median(quiet);
    bench.counters["slowestSavingMs"] = median(slowestSaving);
    bench.counters["slowestQuietMs"] = median(slowestQuiet);
    bench.counters["slowestMoreMs"] = median(slowestSaving) - median(slowestQuiet);
    bench.counters["letters"] = static_cast<double>(saving.size());
}

}  // namespace

BENCHMARK(BM_TypingWhileSaving)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
