// Opening, creating, saving, locking and closing, and the state object's own small rules.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "Support/AppStateFakes.h"
#include "Support/WipedBlocks.h"

using namespace fakes;

namespace {

std::string fileText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

KdbxDatabase sampleDatabase() {
    return database(group("Kök", {entry("Posta", "ayse")}, {group("İş", {entry("Sunucu", "root")})}));
}

}  // namespace

TEST(AppStateObject, StartsLockedWithTheStoredSortOrder) {
    Harness h;
    h.preferences.setSortColumn("modified");
    h.preferences.setSortAscending(false);
    const auto state = h.makeState();
    EXPECT_TRUE(state->isLocked());
    EXPECT_FALSE(state->database());
    EXPECT_FALSE(state->databaseURL());
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->sort(), (EntrySort{EntrySort::Column::modified, false}));
    EXPECT_EQ(state->searchFocusToken(), 0);
    EXPECT_EQ(state->databaseName(), "Ombrix");

    h.preferences.setSortColumn("size");
    EXPECT_EQ(h.makeState()->sort(), (EntrySort{EntrySort::Column::title, false}));
    EXPECT_EQ(h.preferences.sortColumn(), "size");  // kept until the order next changes
}

TEST(AppStateObject, WritesTheSortOrderBackOnlyWhenItChanges) {
    Harness h;
    const auto state = h.makeState();
    SignalCounter changes(state.get(), &AppState::sortChanged);
    state->setSort(EntrySort{EntrySort::Column::title, true});
    EXPECT_TRUE(h.store->values().isEmpty());
    EXPECT_EQ(changes.count(), 0);

    state->setSort(EntrySort{EntrySort::Column::title, false});
    EXPECT_EQ(h.store->values().value("sortColumn"), "title");
    EXPECT_EQ(h.store->values().value("sortAscending"), false);
    EXPECT_EQ(changes.count(), 1);
}

TEST(AppStateObject, RoutesAreKnownByCaseAndIdentifier) {
    const UUID id = *UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QString text = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ(Route::newEntry(id).id(), "newEntry-" + text);
    EXPECT_EQ(Route::editEntry(id).id(), "editEntry-" + text);
    EXPECT_EQ(Route::newGroup(id).id(), "newGroup-" + text);
    EXPECT_EQ(Route::editGroup(id).id(), "editGroup-" + text);
    EXPECT_EQ(Route::generator(id).id(), "generator-" + text);
    EXPECT_EQ(Route::generator().id(), "generator--");
    EXPECT_NE(Route::editEntry(id), Route::editGroup(id));
    EXPECT_EQ(Route::generator(), Route(Route::Generator{}));
    EXPECT_NE(Route::generator(), Route::generator(id));
    EXPECT_EQ(Route::editEntry(id), Route(Route::EditEntry{id}));
}

TEST(AppStateObject, StatusMessagesClearTwoSecondsAfterTheyAreShown) {
    Harness h;
    const auto state = h.makeState();
    state->showStatus("bir");
    h.scheduler->advance(1500ms);
    state->showStatus("iki");
    EXPECT_EQ(state->statusMessage(), "iki");
    h.scheduler->advance(500ms);  // the first message's clear takes whatever shows
    EXPECT_FALSE(state->statusMessage());
    state->setStatusMessage("doğrudan");  // assigned without a clear of its own
    h.scheduler->advance(1500ms);
    EXPECT_FALSE(state->statusMessage());

    state->focusSearch();
    state->focusSearch();
    EXPECT_EQ(state->searchFocusToken(), 2);
}

TEST(AppStateDocument, CreatesANewDatabaseNamedAfterItsFile) {
    Harness h;
    const auto state = h.makeState();
    state->prepare(h.path("Radir.kdbx"));
    state->createDatabase(h.path("Radir.kdbx"), "parola", std::nullopt);

    ASSERT_TRUE(state->database());
    const KdbxDatabase& db = *state->database();
    EXPECT_EQ(db.meta.databaseName, "Radir");
    EXPECT_EQ(db.meta.historyMaxItems, 10);
    EXPECT_EQ(db.meta.historyMaxSize, 6291456);
    EXPECT_EQ(db.meta.generator, "Ombrix");
    EXPECT_TRUE(db.meta.recycleBinEnabled);
    EXPECT_EQ(db.root.name, "Radir");
    EXPECT_EQ(db.root.iconID, 48);
    ASSERT_EQ(db.root.groups.size(), 3u);
    const char* names[] = {"İnternet", "E-posta", "Bankacılık"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(db.root.groups[i].name, names[i]);
        EXPECT_EQ(db.root.groups[i].iconID, 48);
        EXPECT_TRUE(db.root.groups[i].isExpanded);
        EXPECT_EQ(db.root.groups[i].created, startTime);
    }
    EXPECT_EQ(db.root.entries.size(), 0u);
    EXPECT_EQ(db.cipher, KdbxCipher::aes256);
    EXPECT_EQ(db.kdf, KdfSettings::argon2id(64, 1, 1));  // injected; the default is the recommended one
    EXPECT_TRUE(db.compressed);
    EXPECT_EQ(db.formatVersion, (KdbxFormatVersion{4, 1}));

    EXPECT_FALSE(state->isLocked());
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->selectedGroupID(), db.root.id);
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("Radir.kdbx").toUtf8());
    EXPECT_EQ(h.files->writes, 1);
    EXPECT_EQ(AppStateDependencies{}.newDatabaseKdf, KdfSettings::recommended());

    // The file opens again in a fresh state with the same content and identifiers.
    Harness& same = h;
    const auto reopened = same.makeState();
    reopened->restoreRecentDatabase();
    ASSERT_EQ(reopened->databaseURL(), h.path("Radir.kdbx"));
    reopened->unlock("parola", std::nullopt);
    ASSERT_TRUE(reopened->database());
    EXPECT_EQ(reopened->database()->root, db.root);
    EXPECT_EQ(reopened->database()->root.groups[2].id, db.root.groups[2].id);
}

TEST(AppStateDocument, CreatingStartsWithoutTheUndoHistoryOfTheDatabaseBefore) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    state->deleteEntries({state->database()->root.entries[0].id});
    state->save();
    ASSERT_TRUE(state->canUndo());
    state->prepare(h.path("yeni.kdbx"));
    state->createDatabase(h.path("yeni.kdbx"), "", std::nullopt);
    EXPECT_FALSE(state->canUndo());
    EXPECT_FALSE(state->undoLabel());
    const std::string rootName = state->database()->root.name;
    state->undo();
    EXPECT_EQ(state->database()->root.name, rootName);
}

TEST(AppStateDocument, AFailedCreationChangesNothingButTheError) {
    Harness h;
    const auto state = h.makeState();
    state->prepare(h.path("yok/Radir.kdbx"));
    state->createDatabase(h.path("yok/Radir.kdbx"), "parola", std::nullopt);
    EXPECT_TRUE(state->isLocked());
    EXPECT_FALSE(state->database());
    EXPECT_EQ(state->databaseURL(), h.path("yok/Radir.kdbx"));
    ASSERT_TRUE(state->lastError());
    EXPECT_TRUE(state->lastError()->startsWith("“Radir.kdbx” kaydedilemedi: "));
    EXPECT_FALSE(QFile::exists(h.path("yok/Radir.kdbx")));
}

TEST(AppStateDocument, UnlockingNeedsAFileAndTheRightCredentials) {
    Harness h;
    const auto state = h.makeState();
    state->unlock("parola", std::nullopt);
    EXPECT_EQ(state->lastError(), "Önce bir veritabanı dosyası seçin.");
    EXPECT_TRUE(state->isLocked());

    const KdbxDatabase db = sampleDatabase();
    h.files->writeAtomically(h.path("kasa.kdbx"), h.codec->save(db, KdbxKey("parola", std::nullopt)));
    state->prepare(h.path("kasa.kdbx"));
    EXPECT_FALSE(state->lastError());
    state->unlock("yanlış", std::nullopt);
    EXPECT_TRUE(state->isLocked());
    EXPECT_EQ(state->databaseURL(), h.path("kasa.kdbx"));
    EXPECT_EQ(state->lastError(), QString::fromStdString(KdbxError::invalidCredentials().description()));

    state->setSearchText("eski arama");
    state->setRoute(Route::generator());
    state->unlock("parola", std::nullopt);
    EXPECT_FALSE(state->isLocked());
    EXPECT_FALSE(state->lastError());
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->selectedGroupID(), db.root.id);
    EXPECT_TRUE(state->searchText().isEmpty());
    EXPECT_EQ(state->route(), Route::generator());  // an open sheet stays
    EXPECT_FALSE(state->statusMessage());
}

// An unlock on its own thread hands its result over to the window's thread: the database is open
// (or the error shown) once the work has ended, and nothing is left running.
TEST(AppStateDocument, WaitingForWorkUnderWayHandsOverItsResult) {
    for (const bool rightPassword : {true, false}) {
        Harness h;
        AppStateDependencies deps = h.dependencies();
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        const KdbxDatabase db = sampleDatabase();
        h.files->writeAtomically(h.path("kasa.kdbx"), h.codec->save(db, KdbxKey("parola", std::nullopt)));
        state.prepare(h.path("kasa.kdbx"));
        state.unlock(rightPassword ? "parola" : "yanlış", std::nullopt);
        EXPECT_TRUE(state.isWorking()) << rightPassword;
        QElapsedTimer waited;
        waited.start();
        while (state.isWorking() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(state.isWorking()) << rightPassword;
        EXPECT_EQ(state.isLocked(), !rightPassword) << rightPassword;
        EXPECT_EQ(state.lastError().has_value(), !rightPassword) << rightPassword;
        if (rightPassword) {
            ASSERT_TRUE(state.database());
            EXPECT_EQ(state.database()->root.id, db.root.id);
        }
    }
}

namespace {

// Writes `db` as the harness's kasa.kdbx, unlocks it with the state (on its work runner's
// threads) and renames its root group: a change not saved yet.
void unlockAndChange(Harness& h, AppState& state, const KdbxDatabase& db,
                     const QString& password = QStringLiteral("parola")) {
    h.files->writeAtomically(h.path("kasa.kdbx"),
                             h.codec->save(db, KdbxKey(password.toStdString(), std::nullopt)));
    state.prepare(h.path("kasa.kdbx"));
    state.unlock(password, std::nullopt);
    QElapsedTimer waited;
    waited.start();
    while (state.isWorking() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(state.isLocked());
    KdbxGroup renamed = *GroupTree::groupWithID(state.database()->root, db.root.id);
    renamed.name = "Yeni ad";
    state.update(renamed);
    ASSERT_TRUE(state.isDirty());
}

}  // namespace

// Set in the same test run again at a lower priority, as a program started with `nice` runs.
constexpr const char* nicedRoundVariable = "OMBRIX_NICED_ROUND";

// Only a save the user goes on working beside gives the processor to the window first. Unlocking,
// and the saves made on the way out of a file or of the program, are waited for: at a lower
// priority they would crawl on a busy machine (an ending that a session kills after a few seconds).
// The step is taken from where the program runs, so the test runs again five steps lower.
TEST(AppStateDocument, OnlyASaveTheUserWorksBesideGivesWayToTheWindow) {
    struct Case {
        const char* note;
        std::function<void(AppState&)> act;
        bool behind;
    };
    const Case cases[] = {
        {"unlocking", [](AppState&) {}, false},
        {"saving", [](AppState& state) { state.save(); }, true},
        {"locking with changes", [](AppState& state) { state.lock(); }, false},
        {"ending the program", [](AppState& state) { EXPECT_TRUE(state.settleForTermination()); }, false},
    };
    const int base = fakes::MemoryCodec::ownNiceness();
    for (const Case& c : cases) {
        Harness h;
        AppStateDependencies deps = h.dependencies();
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        const KdbxDatabase db = sampleDatabase();
        ASSERT_NO_FATAL_FAILURE(unlockAndChange(h, state, db)) << c.note;
        const int saves = h.codec->saves;
        c.act(state);
        if (std::string_view(c.note) != "unlocking") {
            ASSERT_EQ(h.codec->saves, saves + 1) << c.note;
        }
        // A thread's niceness only goes up without privilege; 19 is the most there is.
        EXPECT_EQ(h.codec->lastNiceness, c.behind ? std::min(base + 10, 19) : base) << c.note;
    }
    // Lower still, a save set to a fixed niceness would no longer stand where it should.
    if (std::getenv(nicedRoundVariable) || base + 5 > 13) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(nicedRoundVariable, "1", 1);
        // The process has one thread now: the niceness is the program's, and exec keeps it.
        if (::setpriority(PRIO_PROCESS, 0, base + 5) != 0) std::_Exit(4);
        const char* argv[] = {
            "/proc/self/exe",
            "--gtest_filter=AppStateDocument.OnlyASaveTheUserWorksBesideGivesWayToTheWindow", nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        std::_Exit(5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the same cases in a program started at niceness " << base + 5 << " (status " << status << ")";
}

// A save that gives way to the window may take many times as long on a busy machine, and its
// thread cannot take its priority back: quitting, being told to end, locking or closing while it
// runs stops it and makes it again at full pace. What was asked is carried out once the changes
// are in the file, but locking and closing hide the database at once: whoever locks and walks away
// leaves nothing on screen. The key goes once the save no longer needs it.
TEST(AppStateDocument, QuittingEndingOrLockingDuringASaveThatGivesWayMakesItAtFullPace) {
    enum class Ask { quit, terminate, lock, close };
    const struct {
        const char* note;
        Ask ask;
    } cases[] = {
        {"quit", Ask::quit}, {"terminate", Ask::terminate}, {"lock", Ask::lock}, {"close", Ask::close}};
    // A length no other buffer of the test has: its wiped block is the key's.
    const QString password = QStringLiteral("kilitlenirken-kaydedilen-kasanın-parolası");
    const int base = fakes::MemoryCodec::ownNiceness();
    for (const auto& c : cases) {
        Harness h;
        AppStateDependencies deps = h.dependencies();
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        const KdbxDatabase db = sampleDatabase();
        ASSERT_NO_FATAL_FAILURE(unlockAndChange(h, state, db, password)) << c.note;
        const bool locking = c.ask == Ask::lock || c.ask == Ask::close;
        state.setRoute(Route::NewEntry{db.root.id});

        h.codec->saveLasts = 1500ms;
        int carriedOut = 0;
        bool hiddenAtOnce = false;
        const testsupport::WipedBlocks recorder;
        QTimer::singleShot(200, &state, [&] {
            switch (c.ask) {
                case Ask::quit:
                    EXPECT_FALSE(state.mayRunNow(AppState::DuringSave::quit, [&] { ++carriedOut; }));
                    break;
                case Ask::terminate:
                    EXPECT_FALSE(state.mayRunNow(AppState::DuringSave::terminate, [&] { ++carriedOut; }));
                    break;
                case Ask::lock:
                    state.lock();
                    break;
                case Ask::close:
                    state.closeDatabase();
                    break;
            }
            hiddenAtOnce = state.isSaving() && state.isLocked() && !state.database() && !state.route() &&
                           state.visibleEntries().empty() && !state.undoLabel();
        });
        state.save();
        EXPECT_EQ(h.codec->stoppedSaves, 1) << c.note << ": the save that gave way was stopped";
        EXPECT_EQ(h.codec->lastNiceness, base) << c.note << ": and made again at full pace";
        EXPECT_FALSE(state.isDirty()) << c.note;
        const KdbxDatabase saved = h.codec->saved(h.files->read(h.path("kasa.kdbx")));
        EXPECT_EQ(GroupTree::groupWithID(saved.root, db.root.id)->name, "Yeni ad") << c.note;
        QElapsedTimer waited;
        waited.start();
        const auto done = [&] {
            return locking ? recorder.wipedOfSize(password.toUtf8().size()) > 0 : carriedOut > 0;
        };
        while (!done() && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!locking) {
            EXPECT_EQ(carriedOut, 1) << c.note;
            continue;
        }
        EXPECT_TRUE(hiddenAtOnce) << c.note << ": nothing of the database is shown while the save ends";
        EXPECT_TRUE(state.isLocked()) << c.note;
        EXPECT_FALSE(state.database()) << c.note;
        EXPECT_GE(recorder.wipedOfSize(password.toUtf8().size()), 1u) << c.note << ": the key is let go";
        EXPECT_EQ(state.databaseURL().has_value(), c.ask == Ask::lock) << c.note;
        EXPECT_FALSE(state.lastError()) << c.note;
    }
}

TEST(AppStateDocument, PasswordsAndKeyFilesMakeTheCredentials) {
    struct Case {
        QString password;
        bool withKeyFile;
        KdbxKey key;
        const char* note;
    };
    const Bytes keyBytes{1, 2, 3, 4};
    const Case cases[] = {
        {"", true, KdbxKey(std::nullopt, keyBytes), "key file only"},
        {"", false, KdbxKey("", std::nullopt), "an empty field alone is the empty password"},
        {"", true, KdbxKey("", keyBytes), "key file with an empty password"},
        {"   ", false, KdbxKey("   ", std::nullopt), "blanks are a password"},
        {"şifre", true, KdbxKey("şifre", keyBytes), "both"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.files->writeAtomically(h.path("anahtar.key"), keyBytes);
        h.files->writeAtomically(h.path("kasa.kdbx"), h.codec->save(sampleDatabase(), c.key));
        const auto state = h.makeState();
        state->prepare(h.path("kasa.kdbx"));
        state->unlock(c.password,
                      c.withKeyFile ? std::optional<QString>(h.path("anahtar.key")) : std::nullopt);
        EXPECT_FALSE(state->isLocked()) << c.note;
    }
}

TEST(AppStateDocument, AKeyFileThatIsNoRegularFileIsRefusedBeforeTheDatabaseIsRead) {
    Harness h;
    h.files->writeAtomically(h.path("kasa.kdbx"),
                             h.codec->save(sampleDatabase(), KdbxKey("p", std::nullopt)));
    const QString fifo = h.path("anahtar");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& keyFile : {fifo, h.dir.path(), h.path("yok.key")}) {
        const auto state = h.makeState();
        state->prepare(h.path("kasa.kdbx"));
        h.files->reads.clear();
        state->unlock("p", keyFile);
        EXPECT_TRUE(state->isLocked());
        ASSERT_TRUE(state->lastError());
        EXPECT_EQ(h.files->reads, std::vector<QString>{keyFile});  // the database file was not read
    }
    const auto state = h.makeState();
    state->prepare(h.path("kasa.kdbx"));
    state->unlock("p", fifo);
    EXPECT_EQ(state->lastError(),
              "“anahtar” bir dosya değil (klasör, aygıt ya da adlandırılmış boru); lütfen bir "
              "dosya seçin.");
}

TEST(AppStateDocument, DuplicateIdentifiersAreRepairedOnUnlock) {
    Harness h;
    KdbxEntry first = entry("ilk");
    KdbxEntry second = first;
    second.title = "ikinci";
    const KdbxDatabase db = database(group("Kök", {first}, {group("Alt", {second})}));
    const auto state = h.makeState();
    open(h, *state, db);
    ASSERT_FALSE(state->isLocked());
    EXPECT_EQ(state->statusMessage(), "1 kaydın kimliği yinelenmişti, onarıldı.");
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->database()->root.entries[0].id, first.id);
    EXPECT_NE(state->database()->root.groups[0].entries[0].id, first.id);
    h.scheduler->advance(2s);
    EXPECT_FALSE(state->statusMessage());
}

TEST(AppStateDocument, SavingWritesTheFileAndConfirms) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    EXPECT_FALSE(state->statusMessage());
    state->update(KdbxGroup(*state->selectedGroup()));
    ASSERT_TRUE(state->isDirty());
    state->save();
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->statusMessage(), "Kaydedildi");
    EXPECT_EQ(h.codec->saved(h.files->read(h.path("kasa.kdbx"))).root.modified, startTime);
}

TEST(AppStateDocument, AFailedSaveKeepsTheChangesAndTheFile) {
    struct Case {
        std::function<void(Harness&)> breakIt;
        const char* note;
    };
    const Case cases[] = {
        {[](Harness& h) { h.files->failWrites = true; }, "failing writer"},
        {[](Harness& h) { h.codec->failSaves = true; }, "failing engine"},
    };
    for (const Case& c : cases) {
        Harness h;
        const auto state = h.makeState();
        open(h, *state, sampleDatabase());
        const std::string before = fileText(h.path("kasa.kdbx"));
        state->deleteEntries({state->database()->root.entries[0].id});
        c.breakIt(h);
        state->save();
        EXPECT_TRUE(state->isDirty()) << c.note;
        EXPECT_TRUE(state->lastError()) << c.note;
        EXPECT_FALSE(state->statusMessage()) << c.note;
        EXPECT_EQ(fileText(h.path("kasa.kdbx")), before) << c.note;

        // Mended, saved: the failure no longer stands beside "Kaydedildi".
        h.files->failWrites = false;
        h.codec->failSaves = false;
        state->save();
        EXPECT_FALSE(state->isDirty()) << c.note;
        EXPECT_EQ(state->statusMessage(), "Kaydedildi") << c.note;
        EXPECT_FALSE(state->lastError()) << c.note << ": " << state->lastError()->toStdString();
    }

    // The file's folder has gone away: nothing is written anywhere.
    Harness h;
    QDir(h.dir.path()).mkdir("klasör");
    const auto state = h.makeState();
    open(h, *state, sampleDatabase(), "klasör/kasa.kdbx");
    state->deleteEntries({state->database()->root.entries[0].id});
    ASSERT_TRUE(QDir(h.path("klasör")).removeRecursively());
    state->save();
    EXPECT_TRUE(state->isDirty());
    ASSERT_TRUE(state->lastError());
    EXPECT_TRUE(state->lastError()->startsWith("“kasa.kdbx” kaydedilemedi: "));
    EXPECT_FALSE(QFile::exists(h.path("klasör")));
}

TEST(AppStateDocument, SaveAsMovesToTheNewFileAndRemembersIt) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    const std::string original = fileText(h.path("kasa.kdbx"));
    state->deleteEntries({state->database()->root.entries[0].id});

    state->saveAs(h.path("yok/kopya.kdbx"));
    EXPECT_EQ(state->databaseURL(), h.path("kasa.kdbx"));
    EXPECT_TRUE(state->isDirty());
    ASSERT_TRUE(state->lastError());
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("kasa.kdbx").toUtf8());

    state->saveAs(h.path("kopya.kdbx"));
    EXPECT_EQ(state->databaseURL(), h.path("kopya.kdbx"));
    EXPECT_FALSE(state->isDirty());
    EXPECT_EQ(state->statusMessage(), "Kaydedildi");
    EXPECT_FALSE(state->lastError()) << "the failed one's words went with it";
    EXPECT_EQ(fileText(h.path("kasa.kdbx")), original);

    const auto later = h.makeState();
    later->restoreRecentDatabase();
    EXPECT_EQ(later->databaseURL(), h.path("kopya.kdbx"));
    later->unlock("parola", std::nullopt);
    EXPECT_EQ(later->database()->root.entries.size(), 0u);

    // A remembered file that is gone, or a file already chosen, changes nothing.
    ASSERT_TRUE(QFile::remove(h.path("kopya.kdbx")));
    const auto afterDeletion = h.makeState();
    afterDeletion->restoreRecentDatabase();
    EXPECT_FALSE(afterDeletion->databaseURL());
    afterDeletion->prepare(h.path("kasa.kdbx"));
    h.preferences.setRecentDatabaseBookmark(h.path("başka.kdbx").toUtf8());
    afterDeletion->restoreRecentDatabase();
    EXPECT_EQ(afterDeletion->databaseURL(), h.path("kasa.kdbx"));
}

TEST(AppStateDocument, LockingSavesSilentlyAndDropsTheDatabase) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    state->setSelectedEntryIDs({state->database()->root.entries[0].id});
    state->deleteEntries(state->selectedEntryIDs());
    state->setSearchText("posta");
    state->setRoute(Route::generator());
    state->setLastError("önceki hata");
    h.scheduler->advance(5s);

    state->lock();
    EXPECT_TRUE(state->isLocked());
    EXPECT_FALSE(state->isDirty());
    EXPECT_FALSE(state->database());
    EXPECT_FALSE(state->statusMessage());  // no "Kaydedildi"
    EXPECT_EQ(state->lastError(), "önceki hata");
    EXPECT_EQ(state->databaseURL(), h.path("kasa.kdbx"));
    EXPECT_TRUE(state->searchText().isEmpty());
    EXPECT_FALSE(state->route());
    EXPECT_FALSE(state->selectedGroupID());
    EXPECT_TRUE(state->selectedEntryIDs().empty());
    EXPECT_FALSE(state->canUndo());
    EXPECT_FALSE(state->undoLabel());
    EXPECT_FALSE(state->canSave());
    EXPECT_EQ(h.clipboard->clears, 1);
    EXPECT_EQ(h.codec->saved(h.files->read(h.path("kasa.kdbx"))).root.entries.size(), 0u);

    state->lock();
    EXPECT_EQ(h.clipboard->clears, 1);  // already locked: nothing at all
}

// Locking or closing always takes the database out of view at once and lets go of it and of the
// key, whether a save runs or not and whether or not the changes can be written; the file keeps
// what it held. Changes the file does not take go to a file of their own beside it, else to the
// user's data folder, named on the lock screen. Where nothing can be written they are held
// encrypted, and the lock screen says so and why: a wrong password leaves them held, the right one
// brings them back unsaved, and a save writes them once the disk takes them again.
TEST(AppStateDocument, LockingAndClosingAlwaysLockAndLoseNoChange) {
    enum class Refused { theFile, itsFolder, everywhere };
    struct Case {
        std::string note;
        bool closing;
        bool duringSave;
        Refused refused;
    };
    std::vector<Case> cases;
    for (const bool closing : {false, true})
        for (const bool duringSave : {false, true})
            for (const auto& [refused, what] : {std::pair{Refused::theFile, "the file refused"},
                                                std::pair{Refused::itsFolder, "its folder refused"},
                                                std::pair{Refused::everywhere, "nothing writable"}})
                cases.push_back({std::string(closing ? "close" : "lock") +
                                     (duringSave ? " during a save, " : ", ") + what,
                                 closing, duringSave, refused});
    // A length no other buffer of the test has: its wiped block is the key's.
    const QString password = QStringLiteral("kilitlenirken-yazılamayan-kasanın-parolası");
    const auto waitWhile = [](const std::function<bool()>& busy) {
        QElapsedTimer waited;
        waited.start();
        while (busy() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Harness h;
        AppStateDependencies deps = h.dependencies();
        deps.work = std::make_shared<ThreadWorkRunner>();
        AppState state(deps);
        const KdbxDatabase db = sampleDatabase();
        ASSERT_NO_FATAL_FAILURE(unlockAndChange(h, state, db, password));
        state.setRoute(Route::NewEntry{db.root.id});
        const QString path = h.path("kasa.kdbx");
        const std::string before = fileText(path);
        h.files->refuses = [&c, path](const QString& written) {
            switch (c.refused) {
                case Refused::theFile:
                    return written == path;
                case Refused::itsFolder:
                    return QFileInfo(written).absolutePath() == QFileInfo(path).absolutePath();
                case Refused::everywhere:
                    break;
            }
            return true;
        };

        h.codec->saveLasts = 300ms;
        bool hiddenAtOnce = false;
        const testsupport::WipedBlocks recorder;
        const auto leave = [&] { c.closing ? state.closeDatabase() : state.lock(); };
        QTimer::singleShot(c.duringSave ? 250 : 100, &state, [&] {
            hiddenAtOnce = state.isSaving() && state.isLocked() && !state.database() && !state.route() &&
                           state.visibleEntries().empty() && !state.undoLabel();
        });
        if (c.duringSave) {
            QTimer::singleShot(100, &state, leave);
            state.save();
        } else {
            leave();
        }
        waitWhile([&] { return state.isSaving() || state.document().isLocking(); });

        EXPECT_TRUE(hiddenAtOnce) << "nothing of the database shows while the save ends";
        EXPECT_TRUE(state.isLocked());
        EXPECT_FALSE(state.document().isLocking());
        EXPECT_FALSE(state.database());
        EXPECT_GE(recorder.wipedOfSize(password.toUtf8().size()), 1u) << "the key is let go";
        EXPECT_EQ(fileText(path), before) << "the file keeps what it held";
        const QString pattern = QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx");
        const QStringList beside = QDir(h.dir.path()).entryList({pattern}, QDir::Files);
        const QStringList rescued = QDir(h.path("kurtarılan")).entryList({pattern}, QDir::Files);
        EXPECT_EQ(beside.size(), c.refused == Refused::theFile ? 1 : 0) << beside.join(u',').toStdString();
        EXPECT_EQ(rescued.size(), c.refused == Refused::itsFolder ? 1 : 0)
            << rescued.join(u',').toStdString();
        const KdbxKey key(password.toStdString(), std::nullopt);
        const std::string error = state.lastError().value_or(QString()).toStdString();

        if (c.refused != Refused::everywhere) {
            if (beside.size() + rescued.size() != 1) continue;
            const QString kept = beside.isEmpty() ? QDir(h.path("kurtarılan")).filePath(rescued.front())
                                                  : QDir(h.dir.path()).filePath(beside.front());
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(GroupTree::groupWithID(h.codec->load(h.files->read(kept), key).root, db.root.id)->name,
                      "Yeni ad")
                << "the changes open with the same key";
            // The lock screen says why the file refused the changes, and leads back to them: closed,
            // it names them itself, and so does the file once chosen again.
            EXPECT_NE(error.find("sınama"), std::string::npos) << error;
            EXPECT_EQ(error.find(kept.toStdString()) != std::string::npos, c.closing) << error;
            EXPECT_FALSE(state.document().hasHeldChanges());
            EXPECT_FALSE(state.isDirty());
            EXPECT_EQ(state.databaseURL().has_value(), !c.closing);
            if (c.closing) state.prepare(path);
            const std::string note = state.keptChangesNote().value_or(QString()).toStdString();
            EXPECT_NE(note.find(kept.toStdString()), std::string::npos)
                << "the lock screen names it: " << note;
            continue;
        }

        EXPECT_TRUE(state.document().hasHeldChanges());
        EXPECT_EQ(state.databaseURL(), std::optional<QString>(path)) << "the held changes keep their file";
        EXPECT_NE(error.find("yalnızca bellekte"), std::string::npos) << error;
        EXPECT_NE(error.find("sınama"), std::string::npos) << "and why: " << error;
        // Beside the file and in the data folder, each refusal with its reason.
        EXPECT_NE(error.find(h.path("kurtarılan").toStdString()), std::string::npos)
            << "and where the data folder refused too: " << error;
        EXPECT_NE(error.find(("(" + h.dir.path() + "): sınama").toStdString()), std::string::npos)
            << "and why its folder refused: " << error;
        EXPECT_NE(error.find("kilidi aynı anahtarla açınca geri gelirler"), std::string::npos) << error;
        // The disk takes files again.
        h.files->refuses = {};
        state.unlock(QStringLiteral("yanlış"), std::nullopt);
        waitWhile([&] { return state.isWorking(); });
        EXPECT_TRUE(state.isLocked());
        EXPECT_TRUE(state.document().hasHeldChanges());
        EXPECT_NE(state.lastError().value_or(QString()).indexOf(QStringLiteral("yalnızca bellekte")), -1)
            << "a wrong password leaves them held, and said";
        state.unlock(password, std::nullopt);
        waitWhile([&] { return state.isWorking(); });
        ASSERT_FALSE(state.isLocked());
        EXPECT_FALSE(state.document().hasHeldChanges());
        EXPECT_TRUE(state.isDirty()) << "brought back, not saved";
        EXPECT_EQ(GroupTree::groupWithID(state.database()->root, db.root.id)->name, "Yeni ad");
        EXPECT_EQ(fileText(path), before);
        state.save();
        waitWhile([&] { return state.isSaving(); });
        EXPECT_FALSE(state.isDirty());
        EXPECT_EQ(GroupTree::groupWithID(h.codec->load(h.files->read(path), key).root, db.root.id)->name,
                  "Yeni ad")
            << "a save writes them";
    }
}

TEST(AppStateDocument, LeavingADatabaseWithUnsavedChangesSavesThemFirst) {
    struct Case {
        std::function<void(Harness&, AppState&)> leave;
        const char* note;
    };
    const Case cases[] = {
        {[](Harness& h, AppState& s) { s.prepare(h.path("başka.kdbx")); }, "choosing another file"},
        {[](Harness& h, AppState& s) { s.createDatabase(h.path("yeni.kdbx"), "p", std::nullopt); },
         "creating"},
        {[](Harness&, AppState& s) { s.unlock("parola", std::nullopt); }, "unlocking again"},
    };
    for (const Case& c : cases) {
        Harness h;
        const auto state = h.makeState();
        open(h, *state, sampleDatabase());
        state->deleteEntries({state->database()->root.entries[0].id});
        const KdbxDatabase changed = *state->database();

        h.files->failWrites = true;
        // The failure already on screen: leaving says that it was refused, or it reads as nothing done.
        state->save();
        const QString saveFailure = state->lastError().value_or(QString());
        ASSERT_FALSE(saveFailure.isEmpty()) << c.note;
        c.leave(h, *state);
        EXPECT_FALSE(state->isLocked()) << c.note;
        EXPECT_EQ(state->databaseURL(), h.path("kasa.kdbx")) << c.note;
        EXPECT_EQ(state->database()->root, changed.root) << c.note;
        EXPECT_TRUE(state->isDirty()) << c.note;
        EXPECT_EQ(
            state->lastError(),
            QStringLiteral("Bu kasa açık kaldı: değişiklikleri kaydedilmeden başka bir dosyaya geçilmez. ") +
                saveFailure)
            << c.note;

        h.files->failWrites = false;
        c.leave(h, *state);
        EXPECT_FALSE(state->isDirty()) << c.note;
        EXPECT_EQ(h.codec->saved(h.files->read(h.path("kasa.kdbx"))).root.entries.size(), 0u) << c.note;
    }
}

// The credentials are the one secret the state keeps beside the database: whichever way they are
// let go, their buffers are wiped. Lengths that no other buffer of the test has tell the key's
// blocks apart.
TEST(AppStateDocument, TheKeyIsWipedWhenItIsLetGo) {
    const QString password = QStringLiteral("yalnızca-bu-sınamanın-parolası");
    const QString wrong = QStringLiteral("yanlış");
    const Bytes keyFile(37, 0x5A);
    struct Case {
        const char* note;
        std::function<void(Harness&, AppState&)> before;
        std::function<void(Harness&, AppState&)> letGo;
        // The password whose buffer is let go.
        QString typed;
    };
    const auto none = [](Harness&, AppState&) {};
    const Case cases[] = {
        {"locked", none, [](Harness&, AppState& s) { s.lock(); }, password},
        {"closed", none, [](Harness&, AppState& s) { s.closeDatabase(); }, password},
        {"another file chosen", none, [](Harness& h, AppState& s) { s.prepare(h.path("başka.kdbx")); },
         password},
        {"replaced by unlocking again", none,
         [&](Harness& h, AppState& s) { s.unlock(password, h.path("anahtar.key")); }, password},
        {"a failed unlock", [](Harness&, AppState& s) { s.lock(); },
         [&](Harness& h, AppState& s) { s.unlock(wrong, h.path("anahtar.key")); }, wrong},
    };
    for (const Case& c : cases) {
        Harness h;
        h.files->writeAtomically(h.path("anahtar.key"), keyFile);
        h.files->writeAtomically(h.path("kasa.kdbx"),
                                 h.codec->save(sampleDatabase(), KdbxKey(password.toStdString(), keyFile)));
        const auto state = h.makeState();
        state->prepare(h.path("kasa.kdbx"));
        state->unlock(password, h.path("anahtar.key"));
        ASSERT_FALSE(state->isLocked()) << c.note;
        c.before(h, *state);

        const testsupport::WipedBlocks recorder;
        c.letGo(h, *state);
        EXPECT_GE(recorder.wipedOfSize(std::size_t(c.typed.toUtf8().size())), 1u) << c.note << ": password";
        EXPECT_GE(recorder.wipedOfSize(keyFile.size()), 1u) << c.note << ": key file";
    }
}

TEST(AppStateDocument, ChoosingAFileDropsTheDatabaseWithoutSavingWhenNothingChanged) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    const int writes = h.files->writes;
    state->setSelectedEntryIDs({state->database()->root.entries[0].id});
    state->setLastError("eski");
    state->prepare(h.path("başka.kdbx"));
    EXPECT_EQ(h.files->writes, writes);
    EXPECT_TRUE(state->isLocked());
    EXPECT_FALSE(state->database());
    EXPECT_FALSE(state->lastError());
    EXPECT_TRUE(state->selectedEntryIDs().empty());
    EXPECT_EQ(state->databaseName(), "başka");
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("başka.kdbx").toUtf8());
}

// A new vault asked for where a vault already is opens that one (the file panel says so): it is
// remembered as a file chosen to open is. A new vault where none is yet is remembered once it is
// made; until then the database before it still is.
TEST(AppStateDocument, AVaultOpenedWhereANewOneWasAskedForIsRemembered) {
    Harness h;
    const auto state = h.makeState();
    open(h, *state, sampleDatabase());
    state->prepare(h.path("yeni.kdbx"), AppState::FileUse::newVault);
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("kasa.kdbx").toUtf8()) << "not made yet";

    const KdbxDatabase other = database(group("Başka", {entry("Banka", "ali")}));
    h.files->writeAtomically(h.path("başka.kdbx"), h.codec->save(other, KdbxKey("parola", std::nullopt)));
    state->prepare(h.path("başka.kdbx"), AppState::FileUse::newVault);
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("başka.kdbx").toUtf8());
    state->unlock("parola", std::nullopt);
    ASSERT_FALSE(state->isLocked());
    EXPECT_EQ(state->database()->root.name, "Başka");
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("başka.kdbx").toUtf8());

    // Another program put a vault where the new one was to go while its key was derived: the
    // creation is refused, the lock screen opens that vault, and once shown it is the one remembered.
    state->prepare(h.path("üçüncü.kdbx"), AppState::FileUse::newVault);
    h.files->writeAtomically(h.path("üçüncü.kdbx"), h.codec->save(other, KdbxKey("parola", std::nullopt)));
    state->createDatabase(h.path("üçüncü.kdbx"), "yeni parola", std::nullopt);
    ASSERT_TRUE(state->isLocked());
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("başka.kdbx").toUtf8()) << "nothing shown yet";
    state->unlock("parola", std::nullopt);
    ASSERT_FALSE(state->isLocked());
    EXPECT_EQ(h.preferences.recentDatabaseBookmark(), h.path("üçüncü.kdbx").toUtf8());
}

// An empty file holds nothing, so its mode (most often what `touch` and the umask gave it) says
// nothing of who may read or replace a vault: the new vault is its owner's alone, as every new one.
TEST(AppStateDocument, CreatingNeverReplacesAFileWithContent) {
    struct Case {
        QByteArray content;
        mode_t mode;
        bool created;
        const char* note;
    };
    const Case cases[] = {
        {QByteArray(), 0644, true, "an empty file others may read is replaced"},
        {QByteArray(), 0666, true, "an empty file anyone may write is replaced"},
        {QByteArray(), 0600, true, "an empty file of the owner's is replaced"},
        {QByteArray("başka veri"), 0644, false, "a file with content stays"},
    };
    for (const Case& c : cases) {
        Harness h;
        const auto state = h.makeState();
        {
            QFile file(h.path("Radir.kdbx"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.content), c.content.size());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(h.path("Radir.kdbx")).constData(), c.mode), 0);
        state->prepare(h.path("Radir.kdbx"));
        state->createDatabase(h.path("Radir.kdbx"), "parola", std::nullopt);
        EXPECT_EQ(state->isLocked(), !c.created) << c.note;
        EXPECT_EQ(h.files->writes, c.created ? 1 : 0) << c.note;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(h.path("Radir.kdbx")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.created ? 0600u : c.mode) << c.note;
        if (c.created) {
            EXPECT_EQ(h.codec->saved(h.files->read(h.path("Radir.kdbx"))).root.name, "Radir") << c.note;
            continue;
        }
        EXPECT_EQ(
            state->lastError(),
            "“Radir.kdbx” kaydedilemedi: bu konumda boş olmayan bir dosya var. Diskteki dosya değişmedi.")
            << c.note;
        QFile file(h.path("Radir.kdbx"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content) << c.note;
    }
}
