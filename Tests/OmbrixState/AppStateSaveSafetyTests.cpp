#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include "Support/AppStateFakes.h"
#include "Support/MessageLog.h"

using namespace fakes;

namespace {

// The memory codec's files, padded to a chosen size so that a database can be small or large.
class PaddedCodec final : public DatabaseCodec {
  public:
    KdbxDatabase load(const Bytes& file, const KdbxKey& key) const override {
        Bytes token = file;
        while (!token.empty() && token.back() == '#') token.pop_back();
        return inner.load(token, key);
    }
    Bytes save(const KdbxDatabase& database, const KdbxKey& key) const override {
        Bytes bytes = inner.save(database, key);
        if (bytes.size() < size) bytes.resize(size, '#');
        return bytes;
    }

    MemoryCodec inner;
    std::size_t size = 0;
};

// What goes wrong during the next write.
enum class Fault { none, fileSizeLimit, diskFull, writeIOError, syncIOError, folderSyncIOError, renameFails };

struct Injection {
    Fault fault = Fault::none;
    std::size_t writtenBeforeFault = 4096;
    std::size_t written = 0;
};

FileSystemCalls injected(const std::shared_ptr<Injection>& injection) {
    FileSystemCalls calls = FileSystemCalls::system();
    const FileSystemCalls real = FileSystemCalls::system();
    calls.write = [injection, real](int fd, const void* data, std::size_t size) -> ssize_t {
        const bool failing = injection->fault == Fault::diskFull || injection->fault == Fault::writeIOError;
        if (failing && injection->written >= injection->writtenBeforeFault) {
            errno = injection->fault == Fault::diskFull ? ENOSPC : EIO;
            return -1;
        }
        // Short writes, as a nearly full disk gives them.
        const std::size_t chunk =
            failing ? std::min(size, injection->writtenBeforeFault - injection->written) : size;
        const ssize_t n = real.write(fd, data, chunk);
        if (n > 0) injection->written += static_cast<std::size_t>(n);
        return n;
    };
    calls.fdatasync = [injection, real](int fd) {
        if (injection->fault == Fault::syncIOError) {
            errno = EIO;
            return -1;
        }
        return real.fdatasync(fd);
    };
    calls.fsyncFolder = [injection, real](int fd) {
        if (injection->fault == Fault::folderSyncIOError) {
            errno = EIO;
            return -1;
        }
        return real.fsyncFolder(fd);
    };
    calls.rename = [injection, real](const char* from, const char* to) {
        if (injection->fault == Fault::renameFails) {
            errno = EXDEV;
            return -1;
        }
        return real.rename(from, to);
    };
    // What puts a new file in place, where nothing may be replaced.
    calls.renameNoReplace = [injection, real](const char* from, const char* to) {
        if (injection->fault == Fault::renameFails) {
            errno = EXDEV;
            return -1;
        }
        return real.renameNoReplace(from, to);
    };
    return calls;
}

// Lowers the process's file-size limit for its lifetime; writes beyond it fail with EFBIG
// instead of killing the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<yok>");
    return file.readAll();
}

struct SaveSetup {
    explicit SaveSetup(std::size_t size) : injection(std::make_shared<Injection>()) {
        codec->size = size;
        AppStateDependencies deps = h.dependencies();
        deps.codec = codec;
        deps.files = std::make_shared<LocalFileStore>(injected(injection));
        state = std::make_unique<AppState>(deps);
    }

    Harness h;
    std::shared_ptr<PaddedCodec> codec = std::make_shared<PaddedCodec>();
    std::shared_ptr<Injection> injection;
    std::unique_ptr<AppState> state;
};

struct FaultCase {
    const char* note;
    Fault fault;
    const char* cause;
};

const FaultCase faultCases[] = {
    {"dosya boyutu sınırı", Fault::fileSizeLimit, "izin verilen en büyük dosya boyutunu aşıyor"},
    {"disk dolu", Fault::diskFull, "diskte yer kalmadı"},
    {"yazarken G/Ç hatası", Fault::writeIOError, "giriş/çıkış hatası"},
    {"eşitlemede G/Ç hatası", Fault::syncIOError, "giriş/çıkış hatası"},
    {"klasör eşitlemesinde G/Ç hatası", Fault::folderSyncIOError, "giriş/çıkış hatası"},
    {"yeniden adlandırma", Fault::renameFails, "başka bir dosya sistemine"},
};

struct SizeCase {
    const char* note;
    std::size_t oldSize;
    std::size_t newSize;
};

// A database under Qt's 16 KiB write buffer, and one well above it.
const SizeCase sizeCases[] = {{"küçük", 6 * 1024, 9 * 1024}, {"büyük", 200 * 1024, 300 * 1024}};

}  // namespace

TEST(AppStateSaveSafety, AFailedSaveLeavesTheOldFileAndSaysWhy) {
    for (const SizeCase& size : sizeCases) {
        for (const FaultCase& c : faultCases) {
            const std::string note = std::string(size.note) + " / " + c.note;
            SaveSetup s(size.oldSize);
            const QString path = s.h.path("kasa.kdbx");
            s.state->createDatabase(path, "parola", std::nullopt);
            ASSERT_FALSE(s.state->lastError()) << note << ": " << s.state->lastError()->toStdString();
            const QByteArray before = contentOf(path);
            ASSERT_EQ(before.size(), static_cast<qsizetype>(size.oldSize)) << note;

            s.state->addEntry(entry("Posta"), s.state->database()->root.id);
            s.codec->size = size.newSize;
            s.injection->fault = c.fault;
            {
                std::optional<FileSizeLimit> limit;
                if (c.fault == Fault::fileSizeLimit) limit.emplace(size.oldSize + 1024);
                s.state->save();
            }

            ASSERT_TRUE(s.state->lastError()) << note;
            const std::string error = s.state->lastError()->toStdString();
            EXPECT_NE(error.find("Diskteki dosya değişmedi."), std::string::npos) << note << ": " << error;
            EXPECT_NE(error.find(c.cause), std::string::npos) << note << ": " << error;
            EXPECT_EQ(error.find("kod"), std::string::npos) << note << ": " << error;
            EXPECT_NE(s.state->statusMessage(), std::optional<QString>(QStringLiteral("Kaydedildi"))) << note;
            EXPECT_TRUE(s.state->isDirty()) << note;
            EXPECT_EQ(contentOf(path), before) << note;
            // The new content's file is gone; the old file is the only one in the folder.
            EXPECT_EQ(QDir(s.h.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kasa.kdbx"})
                << note;

            // Once the fault is gone the same changes save.
            s.injection->fault = Fault::none;
            s.state->save();
            EXPECT_FALSE(s.state->isDirty()) << note;
            EXPECT_EQ(contentOf(path).size(), static_cast<qsizetype>(size.newSize)) << note;
        }
    }
}

TEST(AppStateSaveSafety, CreatingOnAFullDiskLeavesNoFile) {
    for (const FaultCase& c : faultCases) {
        SaveSetup s(9 * 1024);
        const QString path = s.h.path("yeni.kdbx");
        s.injection->fault = c.fault;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fault == Fault::fileSizeLimit) limit.emplace(4096);
            s.state->createDatabase(path, "parola", std::nullopt);
        }
        ASSERT_TRUE(s.state->lastError()) << c.note;
        const std::string error = s.state->lastError()->toStdString();
        EXPECT_NE(error.find("O yolda yeni bir dosya bırakılmadı."), std::string::npos)
            << c.note << ": " << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.note << ": " << error;
        EXPECT_TRUE(s.state->isLocked()) << c.note;
        EXPECT_TRUE(QDir(s.h.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.note;
    }
}

TEST(AppStateSaveSafety, AFileChangedByAnotherProgramIsNotOverwritten) {
    struct Change {
        const char* note;
        std::function<void(Harness&, const QString&)> make;
    };
    const Change changes[] = {
        {"başka bir kopya yazıldı",
         [](Harness& h, const QString& path) {
             h.files->writeAtomically(
                 path, h.codec->save(database(group("Öteki")), KdbxKey("parola", std::nullopt)));
         }},
        // Same size and the old modification time: only the content tells.
        {"aynı boy ve zaman",
         [](Harness& h, const QString& path) {
             const std::optional<FileStamp> before = h.files->stamp(path);
             QByteArray content = contentOf(path);
             content[content.size() - 1] = content.back() == 'x' ? 'y' : 'x';
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(file.write(content), content.size());
             file.close();
             struct timespec times[2] = {
                 {0, UTIME_OMIT}, {before->modifiedNs / 1'000'000'000, before->modifiedNs % 1'000'000'000}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
    };
    for (const Change& change : changes) {
        Harness h;
        auto state = h.makeState();
        open(h, *state, database(group("Kök")));
        const QString path = h.path("kasa.kdbx");
        change.make(h, path);
        const QByteArray theirs = contentOf(path);

        state->addEntry(entry("Posta"), state->database()->root.id);
        state->save();
        ASSERT_TRUE(state->lastError()) << change.note;
        EXPECT_NE(state->lastError()->toStdString().find("başka bir program tarafından değiştirilmiş"),
                  std::string::npos)
            << change.note;
        EXPECT_NE(state->lastError()->toStdString().find("Farklı Kaydet"), std::string::npos) << change.note;
        EXPECT_TRUE(state->document().fileChangedOnDisk) << change.note;
        EXPECT_TRUE(state->isDirty()) << change.note;
        EXPECT_EQ(contentOf(path), theirs) << change.note;

        // Under another name the changes are kept, and that file is saved normally from then on.
        const QString mine = h.path("kasa-benim.kdbx");
        state->saveAs(mine);
        EXPECT_FALSE(state->isDirty()) << change.note;
        EXPECT_FALSE(state->document().fileChangedOnDisk) << change.note;
        EXPECT_EQ(contentOf(path), theirs) << change.note;
        state->addEntry(entry("Banka"), state->database()->root.id);
        state->save();
        EXPECT_FALSE(state->isDirty()) << change.note;
        EXPECT_EQ(h.codec->saved(h.files->read(mine)).root.entries.size(), 2u) << change.note;

        // Locking, with nobody to ask, still locks: the other program's version stays, and the
        // changes go to a file of their own beside it.
        state->addEntry(entry("Kilitlerken"), state->database()->root.id);
        change.make(h, mine);
        const QByteArray theirsAgain = contentOf(mine);
        state->lock();
        EXPECT_TRUE(state->isLocked()) << change.note;
        EXPECT_EQ(contentOf(mine), theirsAgain) << change.note;
        const QStringList beside =
            QDir(h.dir.path()).entryList({QStringLiteral("kasa-benim (kaydedilmemiş değişiklikler *).kdbx")});
        ASSERT_EQ(beside.size(), 1) << change.note;
        EXPECT_EQ(h.codec->saved(h.files->read(h.path(beside.front()))).root.entries.size(), 3u)
            << change.note;
    }
}

TEST(AppStateSaveSafety, OwnSavesAndAReopenedFileSaveWithoutComplaint) {
    Harness h;
    auto state = h.makeState();
    open(h, *state, database(group("Kök")));
    for (int i = 0; i < 2; ++i) {
        state->addEntry(entry("Posta"), state->database()->root.id);
        state->save();
        EXPECT_FALSE(state->lastError()) << i;
        EXPECT_FALSE(state->isDirty()) << i;
    }
    // Someone else's copy, then opened again here: that copy is the one compared with.
    h.files->writeAtomically(h.path("kasa.kdbx"),
                             h.codec->save(database(group("Öteki")), KdbxKey("parola", std::nullopt)));
    state->lock();
    state->unlock("parola", std::nullopt);
    state->addEntry(entry("Banka"), state->database()->root.id);
    state->save();
    EXPECT_FALSE(state->lastError());
    EXPECT_FALSE(state->isDirty());
}

TEST(AppStateSaveSafety, AFileFarLargerThanAnyDatabaseIsRefusedForItsSize) {
    Harness h;
    auto state = h.makeState();
    const QString path = h.path("çöp.kdbx");
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    ASSERT_TRUE(junk.resize(qint64{2} << 30));  // sparse: nothing on the disk
    junk.close();
    state->prepare(path);
    state->unlock("parola", std::nullopt);
    EXPECT_TRUE(state->isLocked());
    ASSERT_TRUE(state->lastError());
    EXPECT_NE(state->lastError()->toStdString().find("dosya çok büyük"), std::string::npos)
        << state->lastError()->toStdString();
    EXPECT_EQ(h.codec->loads, 0);
}

// What each answer to a conflict does to the disk and to what is open.
TEST(AppStateSaveSafety, EachAnswerToAConflictKeepsWhatItSays) {
    using Action = ConflictChoice::Action;
    struct Case {
        const char* note;
        Action action;
        // Titles in the open file afterwards, in the other file, and what is open.
        std::vector<std::string> onDisk;
        std::optional<std::vector<std::string>> elsewhere;
        std::vector<std::string> open;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"vazgeç", Action::keepEditing, {}, std::nullopt, {"Benim"}, true},
        {"üzerine yaz", Action::overwrite, {"Benim"}, std::nullopt, {"Benim"}, false},
        {"başka bir adla", Action::saveElsewhere, {}, std::vector<std::string>{"Benim"}, {"Benim"}, false},
        {"değişikliklerimi at", Action::discardMine, {}, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        Harness h;
        auto state = h.makeState();
        open(h, *state, database(group("Kök")));
        const QString path = h.path("kasa.kdbx");
        const QString other = h.path("kasa-benim.kdbx");
        state->addEntry(entry("Benim"), state->database()->root.id);
        h.files->writeAtomically(path,
                                 h.codec->save(database(group("Öteki")), KdbxKey("parola", std::nullopt)));
        int asked = 0;
        state->setConflictResolver([&](const QString& name) {
            ++asked;
            EXPECT_EQ(name, QStringLiteral("kasa.kdbx"));
            ConflictChoice choice;
            choice.action = c.action;
            choice.elsewhere = other;
            return choice;
        });
        state->save();
        EXPECT_EQ(asked, 1) << c.note;
        EXPECT_EQ(titles(h.codec->saved(h.files->read(path)).root), c.onDisk) << c.note;
        EXPECT_EQ(QFile::exists(other), c.elsewhere.has_value()) << c.note;
        if (c.elsewhere && QFile::exists(other)) {
            EXPECT_EQ(titles(h.codec->saved(h.files->read(other)).root), *c.elsewhere) << c.note;
            EXPECT_EQ(state->databaseURL(), other) << c.note;
        }
        ASSERT_TRUE(state->database()) << c.note;
        EXPECT_EQ(titles(state->database()->root), c.open) << c.note;
        EXPECT_EQ(state->isDirty(), c.dirty) << c.note;
        EXPECT_FALSE(state->isLocked()) << c.note;
        // Once settled, the next save asks nothing.
        if (c.action != Action::keepEditing) {
            state->addEntry(entry("Sonra"), state->database()->root.id);
            state->save();
            EXPECT_EQ(asked, 1) << c.note;
            EXPECT_FALSE(state->isDirty()) << c.note;
        }
    }
}

// What a save could not keep of the file's access is said once, in the error line.
TEST(AppStateSaveSafety, WhatASaveCouldNotKeepOfTheFilesAccessIsSaid) {
    Harness h;
    auto state = h.makeState();
    open(h, *state, database(group("Kök")));
    state->addEntry(entry("Posta"), state->database()->root.id);
    h.files->note = QStringLiteral("“kasa.kdbx” kaydedildi, ancak grubu korunamadı (yeni grubu “ali”).");
    state->save();
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->lastError(), h.files->note);
    EXPECT_EQ(state->statusMessage(), std::optional<QString>(QStringLiteral("Kaydedildi")));
}

namespace {

// The engine as it fails when the system gives it no thread.
class NoThreadCodec final : public DatabaseCodec {
  public:
    KdbxDatabase load(const Bytes&, const KdbxKey&) const override {
        throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    }
    Bytes save(const KdbxDatabase&, const KdbxKey&) const override {
        throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    }
};

}  // namespace

TEST(AppStateSaveSafety, AThreadTheSystemWouldNotGiveIsToldInTurkish) {
    Harness h;
    h.files->writeAtomically(h.path("kasa.kdbx"), Bytes{1, 2, 3, 4});
    AppStateDependencies deps = h.dependencies();
    deps.codec = std::make_shared<NoThreadCodec>();
    AppState state(deps);
    state.prepare(h.path("kasa.kdbx"));
    state.unlock("parola", std::nullopt);
    EXPECT_TRUE(state.isLocked());
    ASSERT_TRUE(state.lastError());
    const std::string error = state.lastError()->toStdString();
    EXPECT_EQ(error.find("Resource"), std::string::npos) << error;
    EXPECT_NE(error.find("iş parçacığı başlatamadı"), std::string::npos) << error;
}

namespace {

// Holds the next save's new file back at its creation (after the look at the old file, where
// the replacement begins) until the test lets it go. Waiting on the window's thread, it keeps the
// events flowing, as any wait of the window does.
struct CreationGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> reached{false};

    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    void pass(bool onTheWindowsThread) {
        reached = true;
        if (onTheWindowsThread) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 20000) {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (open) return;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
};

FileSystemCalls gatedCreation(const std::shared_ptr<CreationGate>& gate) {
    FileSystemCalls calls = FileSystemCalls::system();
    const FileSystemCalls real = FileSystemCalls::system();
    calls.create = [gate, real](const char* path, mode_t mode) {
        gate->pass(QCoreApplication::instance()->thread() == QThread::currentThread());
        return real.create(path, mode);
    };
    return calls;
}

void waitForWork(const AppState& state) {
    QElapsedTimer waited;
    waited.start();
    while (state.isWorking() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// Two windows on one file, each with its own change, save at the same moment: the look at the
// file and its replacement are one step, so exactly one of them writes; the other finds the file
// changed and asks, and nothing reported as saved is missing from the disk.
TEST(AppStateSaveSafety, TwoSavesOfOneFileAtTheSameMomentNeverBothWrite) {
    Harness h;
    const QString path = h.path("kasa.kdbx");
    const auto gate = std::make_shared<CreationGate>();
    const auto make = [&](std::shared_ptr<FileStore> files) {
        AppStateDependencies deps = h.dependencies();
        deps.files = std::move(files);
        deps.work = std::make_shared<ThreadWorkRunner>();
        return std::make_unique<AppState>(deps);
    };
    std::unique_ptr<AppState> first = make(std::make_shared<LocalFileStore>(gatedCreation(gate)));
    std::unique_ptr<AppState> second = make(std::make_shared<LocalFileStore>());
    h.files->writeAtomically(path, h.codec->save(database(group("Kök")), KdbxKey("parola", std::nullopt)));
    struct Seen {
        int asked = 0;
    };
    Seen seen[2];
    AppState* states[2] = {first.get(), second.get()};
    for (int i = 0; i < 2; ++i) {
        AppState& state = *states[i];
        state.prepare(path);
        state.unlock("parola", std::nullopt);
        waitForWork(state);
        ASSERT_FALSE(state.isLocked()) << i;
        state.addEntry(entry(i == 0 ? "Birinci" : "İkinci"), state.database()->root.id);
        state.setConflictResolver([&seen, i](const QString&) {
            ++seen[i].asked;
            return ConflictChoice{};
        });
    }

    // The second saves while the first is between its look at the file and its replacement; the
    // first goes on a while later, whether or not the second has ended by then.
    bool secondStarted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (secondStarted || !gate->reached) return;
        secondStarted = true;
        QTimer::singleShot(1000, [gate] { gate->release(); });
        second->save();
    });
    poll.start(5);
    first->save();
    poll.stop();
    gate->release();
    ASSERT_TRUE(secondStarted) << "the first save never reached its replacement";

    const auto saved = [](const AppState& state) {
        return !state.isDirty() &&
               state.statusMessage() == std::optional<QString>(QStringLiteral("Kaydedildi"));
    };
    EXPECT_NE(saved(*first), saved(*second)) << "exactly one of the two saves writes";
    EXPECT_EQ(seen[0].asked + seen[1].asked, 1) << "the other one asks";
    const std::vector<std::string> onDisk = titles(h.codec->saved(h.files->read(path)).root);
    for (int i = 0; i < 2; ++i) {
        if (!saved(*states[i])) continue;
        EXPECT_EQ(onDisk, titles(states[i]->database()->root)) << i << ": reported as saved, missing on disk";
    }
    for (int i = 0; i < 2; ++i) {
        if (saved(*states[i])) continue;
        EXPECT_TRUE(states[i]->isDirty()) << i;
        EXPECT_TRUE(states[i]->document().fileChangedOnDisk) << i;
    }
    EXPECT_EQ(QDir(h.dir.path()).entryList(QDir::Files | QDir::Hidden).join(" | ").toStdString(),
              "kasa.kdbx");
}

// What is asked for while a save runs goes through one gate: a change and taking another file are
// refused with a sentence, another save is dropped, and locking, closing, quitting and ending are
// kept; once the save has ended only the strongest kept request is carried out (ending, then
// quitting, then closing, then locking), once, whatever order they came in.
TEST(AppStateSaveSafety, WhatIsAskedDuringASaveIsRefusedDroppedOrKeptAndTheStrongestIsDoneOnce) {
    enum class Ask { change, otherFile, save, lock, close, quit, terminate };
    struct Case {
        const char* note;
        std::vector<Ask> asked;
        bool refused;
        bool locked;
        bool closed;
        int quits;
        int terminations;
    };
    const Case cases[] = {
        {"a change", {Ask::change}, true, false, false, 0, 0},
        {"another file", {Ask::otherFile}, true, false, false, 0, 0},
        {"another save", {Ask::save}, false, false, false, 0, 0},
        {"locking", {Ask::lock}, false, true, false, 0, 0},
        {"closing", {Ask::close}, false, true, true, 0, 0},
        {"locking, then closing", {Ask::lock, Ask::close}, false, true, true, 0, 0},
        {"closing, then locking", {Ask::close, Ask::lock}, false, true, true, 0, 0},
        // Locking hides the database at once, whatever else is asked; the rest waits for the save.
        {"quitting, then locking", {Ask::quit, Ask::lock}, false, true, false, 1, 0},
        {"locking, ending, quitting", {Ask::lock, Ask::terminate, Ask::quit}, false, true, false, 0, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        const auto gate = std::make_shared<CreationGate>();
        AppStateDependencies deps = h.dependencies();
        deps.files = std::make_shared<LocalFileStore>(gatedCreation(gate));
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        open(h, state, database(group("Kök")));
        waitForWork(state);
        ASSERT_FALSE(state.isLocked()) << c.note;
        state.addEntry(entry("Benim"), state.database()->root.id);
        const int savesBefore = h.codec->saves;
        int quits = 0;
        int terminations = 0;
        bool asked = false;
        std::string errorDuringSave;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (asked || !gate->reached) return;
            asked = true;
            for (const Ask ask : c.asked) {
                switch (ask) {
                    case Ask::change:
                        state.addEntry(entry("Sonra"), state.database()->root.id);
                        break;
                    case Ask::otherFile:
                        state.prepare(h.path("öteki.kdbx"));
                        break;
                    case Ask::save:
                        state.save();
                        break;
                    case Ask::lock:
                        state.lock();
                        break;
                    case Ask::close:
                        state.closeDatabase();
                        break;
                    case Ask::quit:
                        state.mayRunNow(AppState::DuringSave::quit, [&] { ++quits; });
                        break;
                    case Ask::terminate:
                        state.mayRunNow(AppState::DuringSave::terminate, [&] { ++terminations; });
                        break;
                }
            }
            errorDuringSave = state.lastError().value_or(QString()).toStdString();
            gate->release();
        });
        poll.start(5);
        state.save();
        poll.stop();
        ASSERT_TRUE(asked) << c.note;
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();

        EXPECT_EQ(errorDuringSave,
                  c.refused
                      ? "Veritabanı kaydedilirken değişiklik yapılamaz; kaydetme bitince yeniden deneyin."
                      : "")
            << c.note;
        // The refusal held while the save ran; once it has ended, the change can be made again.
        EXPECT_FALSE(state.lastError())
            << c.note << ": " << state.lastError().value_or(QString()).toStdString();
        EXPECT_EQ(h.codec->saves, savesBefore + 1) << c.note << ": one save, nothing saved twice";
        EXPECT_EQ(titles(h.codec->saved(h.files->read(h.path("kasa.kdbx"))).root),
                  std::vector<std::string>{"Benim"})
            << c.note;
        EXPECT_EQ(state.isLocked(), c.locked) << c.note;
        EXPECT_EQ(!state.databaseURL(), c.closed) << c.note;
        EXPECT_EQ(quits, c.quits) << c.note;
        EXPECT_EQ(terminations, c.terminations) << c.note;
        if (!c.locked) {
            EXPECT_EQ(titles(state.database()->root), std::vector<std::string>{"Benim"}) << c.note;
        }
    }
}

namespace {

// The memory codec, whose loads wait, once held, until the test lets them go: a reading of the
// file that takes as long as the key derivation of an unlock.
class HeldLoadCodec final : public DatabaseCodec {
  public:
    explicit HeldLoadCodec(std::shared_ptr<MemoryCodec> inner) : inner_(std::move(inner)) {}

    KdbxDatabase load(const Bytes& file, const KdbxKey& key) const override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_) {
            reached = true;
            released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
        }
        lock.unlock();
        return inner_->load(file, key);
    }
    Bytes save(const KdbxDatabase& database, const KdbxKey& key) const override {
        return inner_->save(database, key);
    }

    void hold() {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        released_.notify_all();
    }

    mutable std::atomic<bool> reached{false};

  private:
    std::shared_ptr<MemoryCodec> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
};

}  // namespace

// The user dropped their changes for the version on disk, which is read again, as long as an
// unlock takes. Meanwhile the status bar says so, and a change is refused with a sentence that
// says why (nothing is being saved); a sheet opened meanwhile stays open once the version on disk
// shows, with what was typed in it.
TEST(AppStateSaveSafety, WhileTheVersionOnDiskIsReadAgainTheWindowSaysSo) {
    // Meanwhile the user opens a sheet, or locks: a lock stays, with nothing shown and nothing
    // written (the next unlock opens the version on disk).
    for (const bool locksMeanwhile : {false, true}) {
        const char* note = locksMeanwhile ? "locked meanwhile" : "a sheet opened meanwhile";
        Harness h;
        const auto codec = std::make_shared<HeldLoadCodec>(h.codec);
        AppStateDependencies deps = h.dependencies();
        deps.codec = codec;
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        open(h, state, database(group("Kök")));
        waitForWork(state);
        ASSERT_FALSE(state.isLocked()) << note;
        const UUID rootID = state.database()->root.id;
        KdbxDatabase theirs = *state.database();
        theirs.root.entries = CowList<KdbxEntry>(std::vector<KdbxEntry>{entry("Onların")});
        state.addEntry(entry("Benim"), rootID);
        const QString path = h.path("kasa.kdbx");
        h.files->writeAtomically(path, h.codec->save(theirs, KdbxKey("parola", std::nullopt)));
        const QByteArray theirsOnDisk = contentOf(path);
        state.setConflictResolver([](const QString&) {
            return ConflictChoice{ConflictChoice::Action::discardMine, {}};
        });

        codec->hold();
        bool asked = false;
        std::optional<QString> statusMeanwhile;
        std::optional<QString> refusalMeanwhile;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (asked || !codec->reached) return;
            asked = true;
            statusMeanwhile = state.statusMessage();
            state.addEntry(entry("Sonra"), rootID);
            refusalMeanwhile = state.lastError();
            if (locksMeanwhile)
                state.lock();
            else
                state.setRoute(Route::newEntry(rootID));
            codec->release();
        });
        poll.start(5);
        state.save();
        poll.stop();
        codec->release();
        ASSERT_TRUE(asked) << note << ": the version on disk was read again";
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();

        EXPECT_EQ(statusMeanwhile.value_or(QString()).toStdString(), "Diskteki sürüm okunuyor…") << note;
        EXPECT_EQ(refusalMeanwhile.value_or(QString()).toStdString(),
                  "Diskteki sürüm okunurken değişiklik yapılamaz; okuma bitince yeniden deneyin.")
            << note;
        EXPECT_FALSE(state.lastError())
            << note << ": " << state.lastError().value_or(QString()).toStdString();
        EXPECT_EQ(contentOf(path), theirsOnDisk) << note;
        if (locksMeanwhile) {
            EXPECT_TRUE(state.isLocked()) << note;
            EXPECT_FALSE(state.document().isLocking()) << note;
            EXPECT_FALSE(state.database()) << note;
            continue;
        }
        ASSERT_TRUE(state.database()) << note;
        EXPECT_EQ(titles(state.database()->root), std::vector<std::string>{"Onların"}) << note;
        EXPECT_FALSE(state.isDirty()) << note;
        EXPECT_EQ(state.route(), std::optional<Route>(Route::newEntry(rootID)))
            << note << ": the sheet stays open";
        EXPECT_EQ(state.statusMessage().value_or(QString()).toStdString(), "Diskteki sürüm açıldı") << note;
    }
}

// Locking hides the database at once, while a save runs or before the one it makes; a question the
// save must still ask (another program changed the file) comes over the locked window, and
// whatever the answer, nothing of the database shows again and nothing of the changes is lost
// unless the user drops them. Where they cannot go into the file, they go to a file of their own
// beside it.
TEST(AppStateSaveSafety, ALockDuringASaveThatMeetsAConflictAsksOverTheLockedWindow) {
    using Action = ConflictChoice::Action;
    struct Case {
        const char* note;
        Action action;
        // Titles in the file afterwards; in the other file; in a file beside it.
        std::vector<std::string> onDisk;
        std::optional<std::vector<std::string>> elsewhere;
        std::optional<std::vector<std::string>> beside;
    };
    const std::vector<Case> cases = {
        {"vazgeç", Action::keepEditing, {"Onların"}, std::nullopt, std::vector<std::string>{"Benim"}},
        {"üzerine yaz", Action::overwrite, {"Benim"}, std::nullopt, std::nullopt},
        {"başka bir adla",
         Action::saveElsewhere,
         {"Onların"},
         std::vector<std::string>{"Benim"},
         std::nullopt},
        {"değişikliklerimi at", Action::discardMine, {"Onların"}, std::nullopt, std::nullopt},
        {"ayrı bir dosyada sakla",
         Action::writeBeside,
         {"Onların"},
         std::nullopt,
         std::vector<std::string>{"Benim"}},
    };
    for (const bool duringSave : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(duringSave ? "locked during a save" : "locked with nothing saving");
            Harness h;
            AppStateDependencies deps = h.dependencies();
            deps.work = std::make_shared<ThreadWorkRunner>();
            AppState state(deps);
            open(h, state, database(group("Kök")));
            waitForWork(state);
            ASSERT_FALSE(state.isLocked()) << c.note;
            const QString path = h.path("kasa.kdbx");
            const QString other = h.path("kasa-benim.kdbx");
            KdbxDatabase theirs = *state.database();
            theirs.root.entries = CowList<KdbxEntry>(std::vector<KdbxEntry>{entry("Onların")});
            state.addEntry(entry("Benim"), state.database()->root.id);
            h.files->writeAtomically(path, h.codec->save(theirs, KdbxKey("parola", std::nullopt)));
            int asked = 0;
            bool hiddenWhenAsked = false;
            state.setConflictResolver([&](const QString&) {
                ++asked;
                hiddenWhenAsked = state.isLocked() && !state.database() && state.visibleEntries().empty();
                return ConflictChoice{c.action, other};
            });
            h.codec->saveLasts = 600ms;
            if (duringSave) {
                QTimer::singleShot(100, &state, [&] { state.lock(); });
                state.save();
            } else {
                state.lock();
            }
            for (int turn = 0; turn < 20 && state.isSaving(); ++turn) QCoreApplication::processEvents();
            for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();

            EXPECT_EQ(asked, 1) << c.note;
            EXPECT_TRUE(hiddenWhenAsked) << c.note << ": asked over the locked window";
            EXPECT_TRUE(state.isLocked()) << c.note;
            EXPECT_FALSE(state.database()) << c.note;
            EXPECT_EQ(titles(h.codec->saved(h.files->read(path)).root), c.onDisk) << c.note;
            EXPECT_EQ(QFile::exists(other), c.elsewhere.has_value()) << c.note;
            if (c.elsewhere && QFile::exists(other)) {
                EXPECT_EQ(titles(h.codec->saved(h.files->read(other)).root), *c.elsewhere) << c.note;
            }
            const QStringList beside =
                QDir(h.dir.path()).entryList({QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx")});
            ASSERT_EQ(beside.size(), c.beside ? 1 : 0) << c.note << ": " << beside.join(u',').toStdString();
            if (c.beside) {
                EXPECT_EQ(titles(h.codec->saved(h.files->read(h.path(beside.front()))).root), *c.beside)
                    << c.note;
                // Said on the lock screen: the changes are not where the user expects them. Put
                // there unasked, they are led back to.
                const bool chosen = c.action == Action::writeBeside;
                EXPECT_EQ(state.lastError().value_or(QString()).indexOf(beside.front()) != -1, chosen)
                    << c.note << ": " << state.lastError().value_or(QString()).toStdString();
                EXPECT_EQ(state.keptChangesNote().value_or(QString()).indexOf(beside.front()) != -1, !chosen)
                    << c.note << ": " << state.keptChangesNote().value_or(QString()).toStdString();
            }
        }
}

namespace {

// Two real Ombrix processes on one file, for the test below: this test program run again, once
// per role, with the folder and the role in the environment. Each writes what it sees to
// "<role>-result" in the folder, after "<role>-opened" once it has the file open and changed;
// the first also says "first-reached" when its save stands between its look at the file and its
// replacement, and waits there for "first-go".
constexpr const char* twoProcessesVariable = "OMBRIX_TWO_PROCESSES_SAVE";

bool appears(const QString& file, int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(file)) {
        if (waited.elapsed() > milliseconds) return false;
        QThread::msleep(5);
    }
    return true;
}

void touch(const QString& file, const QByteArray& text = {}) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.flush()) std::_Exit(3);
    f.close();
}

pid_t startSaveProcess(const QString& folder, const char* role) {
    const QByteArray value = QFile::encodeName(folder) + ':' + role;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(twoProcessesVariable, value.constData(), 1);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=AppStateSaveSafety.SaveProcessChild",
                              nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        std::_Exit(5);
    }
    return child;
}

}  // namespace

TEST(AppStateSaveSafety, SaveProcessChild) {
    const char* given = std::getenv(twoProcessesVariable);
    if (!given) GTEST_SKIP() << "run by TwoOmbrixProcessesSavingOneFileNeverBothWrite";
    const QString value = QFile::decodeName(given);
    const QString folder = value.section(':', 0, -2);
    const QString role = value.section(':', -1);
    const QString path = folder + "/kasa.kdbx";
    const bool first = role == "first";

    Harness h;
    AppStateDependencies deps = h.dependencies();
    deps.codec = std::make_shared<KdbxFileCodec>();
    FileSystemCalls calls = FileSystemCalls::system();
    if (first) {
        const FileSystemCalls real = FileSystemCalls::system();
        calls.create = [real, folder](const char* name, mode_t mode) {
            touch(folder + "/first-reached");
            if (!appears(folder + "/first-go", 20000)) std::_Exit(6);
            return real.create(name, mode);
        };
    }
    deps.files = std::make_shared<LocalFileStore>(calls);
    deps.work = std::make_shared<ThreadWorkRunner>();
    AppState state(deps);
    state.prepare(path);
    state.unlock("parola", std::nullopt);
    waitForWork(state);
    ASSERT_FALSE(state.isLocked());
    state.addEntry(entry(first ? "Birinci" : "İkinci"), state.database()->root.id);
    touch(folder + "/" + role + "-opened");
    bool asked = false;
    state.setConflictResolver([&asked](const QString&) {
        asked = true;
        return ConflictChoice{};
    });
    state.save();
    waitForWork(state);
    const bool saved =
        !state.isDirty() && state.statusMessage() == std::optional<QString>(QStringLiteral("Kaydedildi"));
    touch(folder + "/" + role + "-result", saved ? "saved" : asked && state.isDirty() ? "asked" : "neither");
}

// The same as above with two real processes: the hold that makes the look at the file and its
// replacement one step is one between programs, not only within one.
TEST(AppStateSaveSafety, TwoOmbrixProcessesSavingOneFileNeverBothWrite) {
    Harness h;
    const QString folder = h.dir.path();
    const KdbxFileCodec codec;
    h.files->writeAtomically(h.path("kasa.kdbx"),
                             codec.save(database(group("Kök")), KdbxKey("parola", std::nullopt)));

    const pid_t first = startSaveProcess(folder, "first");
    ASSERT_GT(first, 0);
    const bool reached = appears(folder + "/first-reached", 20000);
    // The second opens the file and saves while the first stands between its look and its
    // replacement; the first goes on once the second has ended, or a while later if it is
    // waiting for the first.
    const pid_t second = reached ? startSaveProcess(folder, "second") : -1;
    if (second > 0 && appears(folder + "/second-opened", 20000)) appears(folder + "/second-result", 3000);
    touch(folder + "/first-go");
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "first: " << status;
    ASSERT_TRUE(reached) << "the first save never reached its replacement";
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second: " << status;

    const auto result = [&](const char* role) {
        QFile f(folder + "/" + role + "-result");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
    };
    const std::string results[2] = {result("first"), result("second")};
    EXPECT_EQ(std::count(std::begin(results), std::end(results), "saved"), 1)
        << results[0] << " / " << results[1] << ": exactly one of the two saves writes";
    EXPECT_EQ(std::count(std::begin(results), std::end(results), "asked"), 1)
        << results[0] << " / " << results[1] << ": the other one asks";
    const KdbxDatabase onDisk =
        codec.load(h.files->read(h.path("kasa.kdbx")), KdbxKey("parola", std::nullopt));
    EXPECT_EQ(titles(onDisk.root), std::vector<std::string>{results[0] == "saved" ? "Birinci" : "İkinci"})
        << "what was reported as saved is what is on disk";
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeIf(
        [](const QString& name) { return name.startsWith("first-") || name.startsWith("second-"); });
    EXPECT_EQ(left.join(" | ").toStdString(), "kasa.kdbx");
}

namespace {

// A folder that takes no new file: the disk is full there.
FileSystemCalls fullFolder(const QString& folder) {
    FileSystemCalls calls = FileSystemCalls::system();
    const FileSystemCalls real = FileSystemCalls::system();
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    calls.create = [prefix, real](const char* path, mode_t mode) {
        if (QByteArray(path).startsWith(prefix)) {
            errno = ENOSPC;
            return -1;
        }
        return real.create(path, mode);
    };
    return calls;
}

}  // namespace

// Told to end when the changes can reach neither the file nor a new file beside it (the disk is
// full there, or the folder became read-only): they go to the user's own data folder, readable by
// the user alone, and standard error says where.
TEST(AppStateSaveSafety, ChangesThatFitNowhereBesideTheFileGoToTheUsersDataFolder) {
    struct Case {
        const char* note;
        bool changedElsewhere;
        // When the data folder cannot be made either (its parent is a file, its disk is mounted
        // read-only, the user may not write into its parent): why.
        const char* dataFolderRefuses = nullptr;
        // The refusal of the data folder's making, where the disk gives one.
        int mkdirError = 0;
    };
    const Case cases[] = {
        {"disk dolu", false},
        {"başka bir programda değişti, disk dolu", true},
        {"disk dolu, veri klasörü de yazılamıyor", false, "yolun bir parçası klasör değil"},
        {"disk dolu, veri klasörünün diski salt okunur", false, "dosya sistemi salt okunur", EROFS},
        {"disk dolu, veri klasörüne izin yok", false, "erişim izni yok", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Harness h;
        QTemporaryDir home;
        QFile blocker(home.filePath("engel"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const bool parentIsAFile = c.dataFolderRefuses && !c.mkdirError;
        const QString dataHome = home.filePath(parentIsAFile ? "engel/veri" : "veri");
        const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        AppStateDependencies deps = h.dependencies();
        deps.rescueFolder.clear();  // the user's own, from the environment
        // Nothing new can be made beside the database.
        FileSystemCalls calls = fullFolder(h.dir.path());
        if (c.mkdirError) {
            const QByteArray refused = QFile::encodeName(dataHome);
            const int error = c.mkdirError;
            calls.mkdir = [refused, error](const char* path, mode_t mode) {
                if (!QByteArray(path).startsWith(refused)) return ::mkdir(path, mode);
                errno = error;
                return -1;
            };
        }
        deps.files = std::make_shared<LocalFileStore>(calls);
        auto state = std::make_unique<AppState>(deps);
        open(h, *state, database(group("Kök")));
        const QString path = h.path("kasa.kdbx");
        if (c.changedElsewhere)
            h.files->writeAtomically(
                path, h.codec->save(database(group("Öteki")), KdbxKey("parola", std::nullopt)));
        const QByteArray before = contentOf(path);
        state->addEntry(entry("Benim"), state->database()->root.id);

        bool settled = false;
        QStringList said;
        {
            probe::MessageLog catcher;
            settled = state->settleForTermination();
            said = probe::MessageLog::lines();
        }
        if (previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);

        EXPECT_EQ(contentOf(path), before);
        EXPECT_EQ(QDir(h.dir.path()).entryList(QDir::Files | QDir::Hidden).join(" | ").toStdString(),
                  "kasa.kdbx");
        // Standard error names the place beside the database with its reason, not a file of changes
        // that was never written.
        EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](const QString& line) {
            return line.contains("kaydedilemedi") && line.contains("(kaydedilmemiş değişiklikler");
        })) << said.join(" / ").toStdString();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString& line) {
            return line.contains(QStringLiteral("(%1)").arg(h.dir.path())) &&
                   line.contains(QStringLiteral("diskte yer kalmadı"));
        })) << said.join(" / ").toStdString();
        const QDir rescue(dataHome + "/Ombrix");
        if (c.dataFolderRefuses) {
            // Nothing could be written: the program stays with the changes, and says where each
            // place refused, why, and what it left there; no file of changes is named, since none
            // was written.
            EXPECT_FALSE(settled);
            EXPECT_TRUE(state->isDirty());
            const QString error = state->lastError().value_or(QString());
            EXPECT_TRUE(
                error.startsWith(QStringLiteral("Ombrix kapanmadı: kaydedilmeyen değişiklikler hiçbir "
                                                "yere yazılamadı; kaybolmasınlar diye açık kalıyor. ")))
                << error.toStdString();
            EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                    [](const QString& line) { return line.contains("Ombrix kapanmadı"); }))
                << "whoever sent the signal reads it too: " << said.join(" / ").toStdString();
            for (const QString& told :
                 {QStringLiteral("(%1): diskte yer kalmadı, orada yeni bir dosya bırakılmadı;")
                      .arg(h.dir.path()),
                  QStringLiteral("(%1): %2, orada yeni bir dosya bırakılmadı.")
                      .arg(rescue.path(), QString::fromUtf8(c.dataFolderRefuses))})
                EXPECT_TRUE(error.contains(told)) << told.toStdString() << " in " << error.toStdString();
            EXPECT_FALSE(error.contains(QStringLiteral("kaydedilmemiş değişiklikler")))
                << error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(rescue.path())) << "nothing made where it was refused";
            continue;
        }
        EXPECT_TRUE(settled);
        const QStringList found =
            rescue.entryList({QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx")});
        ASSERT_EQ(found.size(), 1);
        const QString written = rescue.filePath(found.front());
        EXPECT_EQ(titles(h.codec->saved(h.files->read(written)).root), std::vector<std::string>{"Benim"});
        struct stat file {
        }, folder{};
        ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &file), 0);
        ASSERT_EQ(::stat(QFile::encodeName(rescue.path()).constData(), &folder), 0);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(folder.st_mode & 077, 0u) << "the folder is the user's own";
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                [&](const QString& line) { return line.contains(written); }))
            << "standard error names the file: " << said.join(" / ").toStdString();
    }
}

// A file of changes never takes the place of a file that has its name: one another program makes
// as ours is written (another Ombrix keeping a database of the same name, in the same second), or
// one there before, even empty. The changes go under the next name, and the other file stays.
TEST(AppStateSaveSafety, AFileOfChangesNeverTakesTheNameOfAnotherFile) {
    struct Case {
        const char* note;
        bool madeMeanwhile;
        QByteArray other;
    };
    const Case cases[] = {
        {"made as ours is written", true, "başka bir Ombrix'in değişiklikleri"},
        {"there before, empty", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Harness h;
        const QString path = h.path("kasa.kdbx");
        const QString first = h.path(KeptChanges::fileName(
            path, QDateTime::fromSecsSinceEpoch(startTime.time_since_epoch().count())
                      .toLocalTime()
                      .toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")),
            1));
        const QString second = QString(first).replace(QStringLiteral(").kdbx"), QStringLiteral(" 2).kdbx"));
        // The database's own file takes nothing (its disk is full for it); the other program's file
        // appears the moment ours is begun beside it.
        FileSystemCalls calls = FileSystemCalls::system();
        const FileSystemCalls real = FileSystemCalls::system();
        const QByteArray own = QFile::encodeName(h.path(".kasa.kdbx.ombrix-yeni"));
        const QByteArray ours = QFile::encodeName(h.path(".kasa (kaydedilmemiş"));
        const bool meanwhile = c.madeMeanwhile;
        const QByteArray other = c.other;
        calls.create = [=](const char* made, mode_t mode) {
            if (QByteArray(made).startsWith(own)) {
                errno = ENOSPC;
                return -1;
            }
            if (meanwhile && QByteArray(made).startsWith(ours) && !QFileInfo::exists(first)) {
                QFile theirs(first);
                if (theirs.open(QIODevice::WriteOnly)) theirs.write(other);
            }
            return real.create(made, mode);
        };
        if (!c.madeMeanwhile) {
            QFile theirs(first);
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            ASSERT_EQ(theirs.write(c.other), c.other.size());
        }
        AppStateDependencies deps = h.dependencies();
        deps.files = std::make_shared<LocalFileStore>(calls);
        auto state = std::make_unique<AppState>(deps);
        open(h, *state, database(group("Kök")));
        state->addEntry(entry("Benim"), state->database()->root.id);

        {
            probe::MessageLog quiet;
            EXPECT_TRUE(state->settleForTermination());
        }
        EXPECT_EQ(contentOf(first), c.other);
        ASSERT_TRUE(QFileInfo(second).isFile());
        EXPECT_EQ(titles(h.codec->saved(h.files->read(second)).root), std::vector<std::string>{"Benim"});
        const std::optional<DocumentStanding::Waiting> waiting = state->document().waitingFor(path);
        ASSERT_TRUE(waiting.has_value());
        EXPECT_EQ(waiting->record.files, QStringList{second});
    }
}

// Changes held after a lock that could write them nowhere, when the program is to end: quitting
// writes them to a file of their own where one can be written now, and otherwise stays (the
// window then asks the user); being told to end writes them wherever it can, and otherwise says on
// standard error that they are lost, and why.
TEST(AppStateSaveSafety, HeldChangesGoWhereverTheyCanWhenTheProgramEnds) {
    struct Case {
        const char* note;
        bool terminating;
        bool writableAgain;
        bool settled;
        bool keptBeside;
    };
    const Case cases[] = {
        {"quit, nothing writable", false, false, false, false},
        {"quit, writable again", false, true, true, true},
        {"terminate, nothing writable", true, false, true, false},
        {"terminate, writable again", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Harness h;
        const auto state = h.makeState();
        open(h, *state, database(group("Kök")));
        state->addEntry(entry("Benim"), state->database()->root.id);
        h.files->failWrites = true;
        state->lock();
        ASSERT_TRUE(state->document().hasHeldChanges());

        h.files->failWrites = !c.writableAgain;
        bool settled = false;
        QStringList said;
        const QSignalSpy standing(&state->document(), &DocumentStanding::standingChanged);
        {
            probe::MessageLog catcher;
            settled = c.terminating ? state->settleForTermination() : state->settleBeforeQuitting();
            said = probe::MessageLog::lines();
        }
        EXPECT_EQ(settled, c.settled);
        EXPECT_EQ(state->document().hasHeldChanges(), !c.settled) << "held only while the program stays";
        // From held to plainly locked is a step of its own, told once.
        EXPECT_EQ(state->document().standing(), c.settled
                                                    ? DocumentStanding::Standing::locked
                                                    : DocumentStanding::Standing::lockedWithChangesHeld);
        EXPECT_EQ(standing.count(), c.settled ? 1 : 0);
        const QStringList beside =
            QDir(h.dir.path()).entryList({QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx")});
        ASSERT_EQ(beside.size(), c.keptBeside ? 1 : 0);
        if (c.keptBeside) {
            EXPECT_EQ(titles(h.codec->saved(h.files->read(h.path(beside.front()))).root),
                      std::vector<std::string>{"Benim"});
            EXPECT_NE(state->keptChangesNote().value_or(QString()).indexOf(beside.front()), -1)
                << "led back to";
        } else if (c.terminating) {
            const QString lost = said.filter(QStringLiteral("kaybedildi")).join(u' ');
            EXPECT_TRUE(lost.contains(QStringLiteral("sınama")))
                << "standard error says why: " << said.join(" / ").toStdString();
            // The program has ended: nothing brings them back.
            for (const char* promise : {"geri gelir", "kilidi", "tutuluyor"})
                EXPECT_FALSE(lost.contains(QString::fromUtf8(promise))) << lost.toStdString();
        } else {
            EXPECT_NE(state->lastError().value_or(QString()).indexOf(QStringLiteral("yalnızca bellekte")),
                      -1);
        }
    }
}
