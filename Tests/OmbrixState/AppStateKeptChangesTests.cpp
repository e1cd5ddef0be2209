// Changes that Ombrix wrote to a file of their own, because their database's file would not take
// them, lead back to that database: the lock screen says where they wait, unlocking brings them
// back, and once saved into the database their file goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/Unlocking.h"
#include "Support/AppStateFakes.h"
#include "Support/MessageLog.h"

using namespace fakes;

namespace {

const QString filesOfChanges = QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx");

// A database open in a state, changed, and everything that a test of its kept changes looks at.
struct Kept {
    Kept() {
        open(h, *state, database(group("Kök")));
        opened = FileStamp::digestOf(h.files->read(path()));
        state->addEntry(entry("Benim"), state->database()->root.id);
    }

    QString path() const { return h.path(QStringLiteral("kasa.kdbx")); }
    // The files of changes beside the database and in the data folder.
    QStringList files() const {
        QStringList found;
        for (const QString& folder : {h.dir.path(), h.path(QStringLiteral("kurtarılan"))})
            for (const QString& name : QDir(folder).entryList({filesOfChanges}, QDir::Files))
                found << QDir(folder).filePath(name);
        return found;
    }
    // The database's file refuses every write; the rest of the disk takes them.
    void refuseTheFile(bool refused = true) {
        const QString file = path();
        h.files->refuses =
            refused ? std::function<bool(const QString&)>([file](const QString& to) { return to == file; })
                    : nullptr;
    }
    // Another program's version of the file.
    void writeTheirs(const QString& password = QStringLiteral("parola")) {
        h.files->writeAtomically(
            path(), h.codec->save(database(group("Onların")), KdbxKey(password.toStdString(), std::nullopt)));
    }
    std::vector<std::string> titlesIn(const QString& file) const {
        return titles(h.codec->saved(h.files->read(file)).root);
    }
    // A change kept in a file of its own, brought back, added to ("Sonra") and kept again `apart`
    // later: one record leads to the newer file, which carries the first on. Returns the first.
    QString keepTwice(std::chrono::seconds apart) {
        refuseTheFile();
        state->lock();
        const QString first = files().value(0);
        state->unlock(QStringLiteral("parola"), std::nullopt);
        EXPECT_FALSE(state->isLocked());
        if (state->isLocked()) return first;
        state->addEntry(entry("Sonra"), state->database()->root.id);
        h.tick(apart);
        state->lock();
        return first;
    }
    // Locks while the database's file takes nothing: the change goes to a file of its own.
    void lockKeepingTheChange() {
        refuseTheFile();
        state->lock();
        refuseTheFile(false);
    }
    // Unlocks, which brings the change back, and saves it: it is in the database's file, and the
    // files of changes and their record are gone.
    void bringBackAndSave() {
        state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(state->isLocked()) << state->lastError().value_or(QString()).toStdString();
        EXPECT_EQ(titles(state->database()->root), std::vector<std::string>{"Benim"});
        state->save();
        EXPECT_EQ(titlesIn(path()), std::vector<std::string>{"Benim"});
        EXPECT_TRUE(files().isEmpty());
        EXPECT_TRUE(h.preferences.keptChanges().empty());
    }
    // A new start of the program over the same settings and files.
    void startAgain() {
        state.reset();
        state = h.makeState();
        state->prepare(path());
    }

    Harness h;
    std::unique_ptr<AppState> state = h.makeState();
    QByteArray opened;
};

std::string text(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("<yok>")).toStdString();
}

}  // namespace

// Each way Ombrix puts changes into a file of their own records it, with the database it belongs to
// and the database's file as the changes found it; the lock screen then says where they wait. A
// file the user chose in the conflict question is only said, once.
TEST(AppStateKeptChanges, EachCauseRecordsTheFileOfChangesAndTheLockScreenLeadsBackToIt) {
    struct Case {
        const char* note;
        std::function<void(Kept&)> leave;
        bool recorded;
        // What the banner says of a file named there; nullptr where nothing is checked.
        const char* said = nullptr;
        const char* notSaid = nullptr;
    };
    const Case cases[] = {
        {"a lock the file refused",
         [](Kept& k) {
             k.refuseTheFile();
             k.state->lock();
         },
         true},
        {"a close the file refused",
         [](Kept& k) {
             k.refuseTheFile();
             k.state->closeDatabase();
         },
         true, "Değişiklikler, kapatılmadan önce şu dosyaya yazıldı: ",
         "dosyasına kaydedilmedi; " /* the refusal before it said so */},
        {"a lock whose conflict nobody answered",
         [](Kept& k) {
             k.writeTheirs();
             k.state->setConflictResolver([](const QString&) { return ConflictChoice{}; });
             k.state->lock();
         },
         true},
        {"the program ending, the file refused",
         [](Kept& k) {
             k.refuseTheFile();
             EXPECT_TRUE(k.state->settleForTermination());
         },
         true},
        {"the program ending on a conflict",
         [](Kept& k) {
             k.writeTheirs();
             EXPECT_TRUE(k.state->settleForTermination());
         },
         true},
        {"held changes written as the program quits",
         [](Kept& k) {
             k.h.files->failWrites = true;
             k.state->lock();
             ASSERT_TRUE(k.state->document().hasHeldChanges());
             k.h.files->failWrites = false;
             k.refuseTheFile();
             EXPECT_TRUE(k.state->settleBeforeQuitting());
         },
         true},
        {"the user chose a file of their own",
         [](Kept& k) {
             k.writeTheirs();
             k.state->setConflictResolver([](const QString&) {
                 return ConflictChoice{ConflictChoice::Action::writeBeside, {}};
             });
             k.state->lock();
         },
         false, "Değişiklikler “kasa.kdbx” dosyasına kaydedilmedi; kilitlenmeden önce şu dosyaya yazıldı: "},
        {"the user chose a file of their own as the database closed",
         [](Kept& k) {
             k.writeTheirs();
             k.state->setConflictResolver([](const QString&) {
                 return ConflictChoice{ConflictChoice::Action::writeBeside, {}};
             });
             k.state->closeDatabase();
         },
         false, "Değişiklikler “kasa.kdbx” dosyasına kaydedilmedi; kapatılmadan önce şu dosyaya yazıldı: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Kept k;
        c.leave(k);
        const QStringList files = k.files();
        ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
        EXPECT_EQ(k.titlesIn(files.front()), std::vector<std::string>{"Benim"});
        const std::vector<KeptChanges> records = k.h.preferences.keptChanges();
        if (c.said) {
            EXPECT_NE(text(k.state->lastError()).find(c.said), std::string::npos)
                << text(k.state->lastError());
        }
        if (c.notSaid) {
            EXPECT_EQ(text(k.state->lastError()).find(c.notSaid), std::string::npos)
                << text(k.state->lastError());
        }
        if (!c.recorded) {
            EXPECT_TRUE(records.empty());
            EXPECT_NE(k.state->lastError().value_or(QString()).indexOf(files.front()), -1)
                << "said once: " << text(k.state->lastError());
            EXPECT_FALSE(k.state->keptChangesNote());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().database, k.path());
        EXPECT_EQ(records.front().files, QStringList{files.front()});
        EXPECT_EQ(records.front().written, startTime);
        ASSERT_TRUE(records.front().stamp);
        EXPECT_EQ(records.front().stamp->digest, k.opened) << "the file as the changes found it";
        // Closed, the lock screen shows no file: the file is named there once, and leads back
        // once chosen again. Told to end, the program has ended: the next start leads back.
        if (!k.state->databaseURL()) k.state->prepare(k.path());
        if (!k.state->isLocked()) k.startAgain();
        const std::string note = text(k.state->keptChangesNote());
        EXPECT_NE(note.find(files.front().toStdString()), std::string::npos) << note;
        EXPECT_NE(note.find("Kilidi açınca geri gelirler"), std::string::npos) << note;
    }
}

// The user chose a file of their own as the lock asked, and no place takes one: the changes are
// held, and each place's refusal is said once, though the lock tried the places again.
TEST(AppStateKeptChanges, AFileOfTheirOwnThatNoPlaceTakesIsHeldWithEachRefusalSaidOnce) {
    Kept k;
    k.writeTheirs();
    k.h.files->refuses = [](const QString&) { return true; };
    k.state->setConflictResolver([](const QString&) {
        return ConflictChoice{ConflictChoice::Action::writeBeside, {}};
    });
    k.state->lock();
    ASSERT_TRUE(k.state->document().hasHeldChanges());
    const QString said = k.state->lastError().value_or(QString());
    EXPECT_EQ(said.count(QStringLiteral("veri klasörüne (")), 1) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("veritabanının klasörüne (")), 1) << said.toStdString();
    EXPECT_TRUE(k.files().isEmpty());
}

// Changes brought back while their database's file is not there (its disk out, the folder where it
// was mounted left behind): the file is not what they were made against, and a save does not make
// one anew there; it says why, and their own file stays until they are in the database's.
TEST(AppStateKeptChanges, ChangesBroughtBackAreNotSavedWhereTheirDatabaseIsGone) {
    Kept k;
    k.lockKeepingTheChange();
    const QStringList kept = k.files();
    ASSERT_EQ(kept.size(), 1);
    const QString out = k.h.path(QStringLiteral("çekildi.kdbx"));
    ASSERT_TRUE(QFile::rename(k.path(), out));
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    int asked = 0;
    k.state->setConflictResolver([&](const QString&) {
        ++asked;
        return ConflictChoice{ConflictChoice::Action::overwrite, {}};
    });
    k.state->save();
    EXPECT_EQ(asked, 0) << "no other program's version to ask about";
    EXPECT_EQ(text(k.state->lastError()),
              "“kasa.kdbx” kaydedilemedi: dosya yerinde yok; değişiklikler onun üzerine yapıldı, "
              "yerine kendiliğinden yeni bir dosya yapılmaz (diski takın ya da “Farklı Kaydet…” ile bu "
              "yolu seçin). O yolda yeni bir dosya bırakılmadı.");
    EXPECT_FALSE(QFile::exists(k.path()));
    EXPECT_TRUE(k.state->isDirty());
    EXPECT_EQ(k.files(), kept);
    EXPECT_EQ(k.h.preferences.keptChanges().size(), 1u);

    // Back where it was: saved unasked, and their file goes.
    ASSERT_TRUE(QFile::rename(out, k.path()));
    k.state->save();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
    EXPECT_TRUE(k.files().isEmpty());
    EXPECT_TRUE(k.h.preferences.keptChanges().empty());
}

// Changes made on a database whose file is gone as they are left (its disk pulled, the folder
// where it was mounted left behind): nothing the user did not ask for makes a file anew there,
// which the disk would hide once back. They go to the data folder, which leads back to them; a
// file Ombrix is to leave for another stays open. Only Ctrl+S, asked for that very file, writes it.
TEST(AppStateKeptChanges, ChangesLeftWhileTheirDatabaseIsGoneMakeNoFileWhereItWas) {
    enum class Leave { lock, close, quit, end, otherFile };
    const std::pair<Leave, const char*> ways[] = {
        {Leave::lock, "Ctrl+L"},     {Leave::close, "Ctrl+W"},     {Leave::quit, "Ctrl+Q"},
        {Leave::end, "told to end"}, {Leave::otherFile, "Ctrl+O"},
    };
    for (const auto& [way, note] : ways) {
        SCOPED_TRACE(note);
        Kept k;
        const QString out = k.h.path(QStringLiteral("çekildi.kdbx"));
        ASSERT_TRUE(QFile::rename(k.path(), out));
        switch (way) {
            case Leave::lock:
                k.state->lock();
                break;
            case Leave::close:
                k.state->closeDatabase();
                break;
            case Leave::quit:
                EXPECT_TRUE(k.state->settleBeforeQuitting());
                break;
            case Leave::end:
                EXPECT_TRUE(k.state->settleForTermination());
                break;
            case Leave::otherFile:
                k.state->prepare(k.h.path(QStringLiteral("başka.kdbx")));
                break;
        }
        EXPECT_FALSE(QFile::exists(k.path()))
            << "made anew where the disk was: " << text(k.state->lastError());
        if (way == Leave::otherFile) {
            EXPECT_FALSE(k.state->isLocked());
            EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(k.path()));
            EXPECT_TRUE(k.state->isDirty());
            EXPECT_NE(text(k.state->lastError()).find("Bu kasa açık kaldı"), std::string::npos)
                << text(k.state->lastError());
            EXPECT_TRUE(k.files().isEmpty());
            // Asked for that very file, it is written again, and that is said.
            k.state->save();
            EXPECT_FALSE(k.state->isDirty()) << text(k.state->lastError());
            EXPECT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
            EXPECT_EQ(text(k.state->lastError()), "“kasa.kdbx” yerinde yoktu; kaydetme onu " +
                                                      k.h.dir.path().toStdString() +
                                                      " klasöründe yeniden oluşturdu.");
            continue;
        }
        const QStringList kept = k.files();
        ASSERT_EQ(kept.size(), 1) << text(k.state->lastError());
        EXPECT_EQ(QFileInfo(kept.front()).absolutePath(), k.h.path(QStringLiteral("kurtarılan")))
            << "not beside a file that is gone, where the disk would hide it too";
        EXPECT_EQ(k.h.preferences.keptChanges().size(), 1u);

        // The disk back: the next start leads to them, and Ctrl+S puts them into its file.
        ASSERT_TRUE(QFile::rename(out, k.path()));
        k.startAgain();
        EXPECT_TRUE(k.state->keptChangesNote());
        k.bringBackAndSave();
    }
}

// A record that does not say what the database's file was when the changes were made (edited by
// hand, or written where the file could not be looked at): whatever file is there now may be
// another program's, and a save asks before it replaces it.
TEST(AppStateKeptChanges, ChangesBroughtBackWithoutTheFilesStampAskBeforeTheyReplaceIt) {
    Kept k;
    k.lockKeepingTheChange();
    std::vector<KeptChanges> records = k.h.preferences.keptChanges();
    ASSERT_EQ(records.size(), 1u);
    records.front().stamp.reset();
    k.h.preferences.setKeptChanges(records);
    k.writeTheirs();
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    ASSERT_TRUE(k.state->isDirty());
    int asked = 0;
    k.state->setConflictResolver([&](const QString&) {
        ++asked;
        return ConflictChoice{ConflictChoice::Action::keepEditing, {}};
    });
    k.state->save();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(k.h.codec->saved(k.h.files->read(k.path())).root.name, "Onların") << "not replaced unasked";
    EXPECT_TRUE(k.state->isDirty());
}

// Held because no place takes them, and tried again on the way out of the program (which stays):
// the lock screen still says why each place refused them, the database's file first.
TEST(AppStateKeptChanges, HeldChangesTriedAgainKeepEachPlacesReason) {
    Kept k;
    k.h.files->refuses = [](const QString&) { return true; };
    k.state->lock();
    ASSERT_TRUE(k.state->document().hasHeldChanges());
    const QString said = k.state->lastError().value_or(QString());
    ASSERT_TRUE(said.contains(QStringLiteral("kasa.kdbx” kaydedilemedi: sınama"))) << said.toStdString();
    EXPECT_FALSE(k.state->settleBeforeQuitting());
    EXPECT_EQ(text(k.state->lastError()), said.toStdString());
    EXPECT_TRUE(k.state->document().hasHeldChanges());
}

// Changes brought back from a file of their own, changed again, and then held because no place
// takes them: the lock screen says that their earlier state is still in that file, which a program
// that ends keeps; standard error says it too when the program is told to end and the later ones
// are lost.
TEST(AppStateKeptChanges, HeldChangesOnTopOfKeptOnesSayTheEarlierStateStaysInItsFile) {
    Kept k;
    k.lockKeepingTheChange();
    const QString kept = k.files().value(0);
    ASSERT_FALSE(kept.isEmpty());
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    k.state->addEntry(entry("Sonra"), k.state->database()->root.id);
    k.h.files->refuses = [](const QString&) { return true; };
    k.state->lock();
    ASSERT_TRUE(k.state->document().hasHeldChanges());
    const std::string said = text(k.state->lastError());
    EXPECT_NE(said.find("önceki hâlleri kalır: " + kept.toStdString()), std::string::npos) << said;

    probe::MessageLog log;
    EXPECT_TRUE(k.state->settleForTermination());
    const QString warned = log.lines().join(u'\n');
    EXPECT_TRUE(warned.contains(QStringLiteral("önceki hâlleri kalır: ") + kept)) << warned.toStdString();
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(k.h.preferences.keptChanges().size(), 1u) << "the next start leads back to it";
}

// What the lock screen says of kept changes stays through a wrong password, a closed banner and
// a new start; unlocking brings them back unsaved, and a save puts them into the database's file,
// asking first where another program changed it since, and removes the file of changes. Changes
// held in memory are asked about the same way.
TEST(AppStateKeptChanges, UnlockingBringsThemBackAndASaveSettlesThem) {
    struct Case {
        const char* note;
        bool startAgain;
        bool theirsSince;
        // No file at all took them: held in memory.
        bool held = false;
        // Their file cannot be removed once they are in the database.
        bool stuck = false;
    };
    const Case cases[] = {
        {"in the same run", false, false},
        {"on a later start", true, false},
        {"the database's file changed since", true, true},
        {"held in memory, the database's file changed since", false, true, true},
        {"their file cannot be removed", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Kept k;
        if (c.held)
            k.h.files->failWrites = true;
        else
            k.refuseTheFile();
        k.state->lock();
        k.h.files->failWrites = false;
        k.refuseTheFile(false);
        const QStringList files = k.files();
        ASSERT_EQ(files.size(), c.held ? 0 : 1);
        ASSERT_EQ(k.state->document().hasHeldChanges(), c.held);
        if (c.startAgain) k.startAgain();
        if (c.theirsSince) k.writeTheirs();
        const std::optional<QString> note = k.state->keptChangesNote();
        ASSERT_EQ(note.has_value(), !c.held);

        k.state->unlock(QStringLiteral("yanlış"), std::nullopt);
        EXPECT_TRUE(k.state->isLocked());
        EXPECT_NE(text(k.state->lastError()).find(KdbxError::invalidCredentials().what()), std::string::npos)
            << text(k.state->lastError());
        EXPECT_EQ(k.state->keptChangesNote(), note) << "a failure stands beside it";
        k.state->setLastError(std::nullopt);
        EXPECT_EQ(k.state->keptChangesNote(), note) << "a closed banner leaves it";

        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        EXPECT_TRUE(k.state->isDirty()) << "brought back, not saved";
        EXPECT_EQ(titles(k.state->database()->root), (std::vector<std::string>{"Benim"}));

        int asked = 0;
        k.state->setConflictResolver([&](const QString&) {
            ++asked;
            return ConflictChoice{ConflictChoice::Action::overwrite, {}};
        });
        k.h.files->failRemovals = c.stuck;
        k.state->save();
        k.h.files->failRemovals = false;
        EXPECT_EQ(asked, c.theirsSince ? 1 : 0) << "asked only about a file changed since";
        EXPECT_FALSE(k.state->isDirty());
        EXPECT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
        EXPECT_EQ(k.files(), c.stuck ? files : QStringList()) << "the file of changes goes";
        EXPECT_TRUE(k.h.preferences.keptChanges().empty());
        // The status bar says the file went only where it did; where it stayed, the banner names it.
        EXPECT_EQ(text(k.state->statusMessage()).find("silindi") != std::string::npos, !c.held && !c.stuck)
            << text(k.state->statusMessage());
        EXPECT_EQ(c.stuck, k.state->lastError().has_value() && k.state->lastError()->contains(files.value(0)))
            << text(k.state->lastError());
        k.state->lock();
        EXPECT_FALSE(k.state->keptChangesNote());
    }
}

// The lock screen's other ways past kept changes: the database without them, a file of changes
// the user removed, a key that opens only the database, two files for one database, and changes
// brought back that again reach no file.
TEST(AppStateKeptChanges, TheDatabaseOpensWithoutThemOnlyWhenAsked) {
    Kept k;
    k.lockKeepingTheChange();
    const QString kept = k.files().value(0);
    ASSERT_FALSE(kept.isEmpty());

    // A key that opens the database but not them: said, and the database stays closed.
    const Bytes ours = k.h.files->read(k.path());
    k.writeTheirs(QStringLiteral("yeni parola"));
    k.state->unlock(QStringLiteral("yeni parola"), std::nullopt);
    EXPECT_TRUE(k.state->isLocked());
    EXPECT_NE(text(k.state->lastError()).find("Değişiklikler olmadan aç"), std::string::npos)
        << text(k.state->lastError());
    EXPECT_TRUE(k.state->keptChangesNote());
    k.h.files->writeAtomically(k.path(), ours);

    // Opened without them: the database as it is in its file; they stay where they are, named once
    // more, and are offered no more.
    k.state->unlock(QStringLiteral("parola"), std::nullopt, AppState::KeptChangesUse::setAside);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    EXPECT_FALSE(k.state->isDirty());
    EXPECT_TRUE(titles(k.state->database()->root).empty());
    EXPECT_NE(text(k.state->lastError()).find(kept.toStdString()), std::string::npos)
        << text(k.state->lastError());
    EXPECT_TRUE(QFile::exists(kept));
    k.state->lock();
    EXPECT_FALSE(k.state->keptChangesNote());
    EXPECT_TRUE(k.h.preferences.keptChanges().empty());
}

TEST(AppStateKeptChanges, AFileOfChangesTheUserRemovedIsForgottenWithoutAWord) {
    Kept k;
    k.lockKeepingTheChange();
    ASSERT_TRUE(QFile::remove(k.files().value(0)));
    EXPECT_FALSE(k.state->keptChangesNote());
    EXPECT_TRUE(k.h.preferences.keptChanges().empty());
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked());
    EXPECT_FALSE(k.state->isDirty());
    EXPECT_FALSE(k.state->lastError()) << text(k.state->lastError());
}

// The newest file of changes removed by the user, an earlier state of the same changes still there:
// that one is led back to in its place, with the time it was written, rather than left unseen.
TEST(AppStateKeptChanges, WithTheNewestFileRemovedAnEarlierOneIsOffered) {
    Kept k;
    const QString first = k.keepTwice(std::chrono::hours(3));
    k.refuseTheFile(false);
    const std::vector<KeptChanges> records = k.h.preferences.keptChanges();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records.front().files.size(), 2);
    const QString newest = records.front().files.front();
    // When that file was written, not the newest.
    const QString firstWritten =
        QFileInfo(first).lastModified().toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    ASSERT_TRUE(QFile::remove(newest));

    const std::string note = text(k.state->keptChangesNote());
    EXPECT_NE(note.find(first.toStdString()), std::string::npos) << note;
    EXPECT_EQ(note.find(newest.toStdString()), std::string::npos) << note;
    EXPECT_NE(note.find(firstWritten.toStdString()), std::string::npos) << note;
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    EXPECT_EQ(titles(k.state->database()->root), std::vector<std::string>{"Benim"});
    k.state->save();
    EXPECT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
    EXPECT_TRUE(k.files().isEmpty());
    EXPECT_TRUE(k.h.preferences.keptChanges().empty());
}

// A file of changes on a disk that is out (a stick pulled with the database on it) is not gone,
// whether its folder went with it or stayed behind, empty (where the disk was mounted): its record
// waits through a failed unlock and a new start, and the changes come back once the disk does.
TEST(AppStateKeptChanges, AFileOfChangesOnADiskThatIsOutWaitsForIt) {
    enum class Folder { goneWithIt, leftBehind };
    for (const Folder folder : {Folder::goneWithIt, Folder::leftBehind}) {
        SCOPED_TRACE(folder == Folder::goneWithIt ? "its folder gone with it" : "its folder left behind");
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        ASSERT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(k.path()).absolutePath())
            << "beside the database";
        const QString stick = k.h.dir.path();
        const QString out = stick + QStringLiteral(".çekildi");
        const QStringList onTheStick = {k.path(), kept};
        if (folder == Folder::goneWithIt) {
            ASSERT_TRUE(QDir().rename(stick, out));
        } else {
            ASSERT_TRUE(QDir().mkdir(out));
            for (const QString& file : onTheStick) {
                ASSERT_TRUE(QFile::rename(file, QDir(out).filePath(QFileInfo(file).fileName())));
            }
        }

        EXPECT_TRUE(k.state->keptChangesNote());
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        EXPECT_TRUE(k.state->isLocked());
        EXPECT_TRUE(k.state->lastError());
        EXPECT_NE(text(k.state->keptChangesNote()).find(kept.toStdString()), std::string::npos)
            << "still said beside the failure";
        k.state.reset();
        k.state = k.h.makeState();
        k.state->restoreRecentDatabase();
        EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(k.path()));
        EXPECT_TRUE(k.state->keptChangesNote());

        if (folder == Folder::goneWithIt) {
            ASSERT_TRUE(QDir().rename(out, stick));
        } else {
            for (const QString& file : onTheStick) {
                ASSERT_TRUE(QFile::rename(QDir(out).filePath(QFileInfo(file).fileName()), file));
            }
            ASSERT_TRUE(QDir().rmdir(out));
        }
        k.bringBackAndSave();
    }
}

// Changes brought back, dropped for another program's version at the conflict question: their file
// stays where it is, and is named, as when the database is opened without them: as the version on
// disk opens (Ctrl+S), on the lock screen (Ctrl+L), or on standard error where the program ends
// (Ctrl+Q).
TEST(AppStateKeptChanges, ChangesBroughtBackAndDroppedForTheVersionOnDiskLeaveTheirFileNamed) {
    enum class Way { save, lock, quit };
    struct Case {
        const char* note;
        Way way;
        // The other version may have another key: the lock screen then asks for it, and still
        // names the file.
        const char* theirKey;
    };
    const Case cases[] = {
        {"Ctrl+S", Way::save, "parola"},
        {"Ctrl+S, their version with another key", Way::save, "başka parola"},
        {"Ctrl+L", Way::lock, "parola"},
        {"Ctrl+Q", Way::quit, "parola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        k.writeTheirs(QString::fromUtf8(c.theirKey));
        k.state->setConflictResolver([](const QString&) {
            return ConflictChoice{ConflictChoice::Action::discardMine, {}};
        });
        probe::MessageLog log;
        switch (c.way) {
            case Way::save: {
                k.state->save();
                const bool sameKey = std::string_view(c.theirKey) == "parola";
                ASSERT_EQ(k.state->isLocked(), !sameKey) << text(k.state->lastError());
                if (sameKey) {
                    EXPECT_EQ(k.state->database()->root.name, "Onların");
                } else {
                    // The key was right for what was open: the version on disk has another.
                    EXPECT_EQ(text(k.state->lastError()).rfind("Diskteki sürüm bu anahtarla açılmadı", 0), 0u)
                        << text(k.state->lastError());
                }
                break;
            }
            case Way::lock:
                k.state->lock();
                break;
            case Way::quit:
                EXPECT_TRUE(k.state->settleBeforeQuitting());
                EXPECT_NE(log.lines().join(u'\n').indexOf(kept), -1) << log.lines().join(u'\n').toStdString();
                break;
        }
        EXPECT_TRUE(QFile::exists(kept));
        EXPECT_EQ(k.h.codec->saved(k.h.files->read(k.path())).root.name, "Onların");
        EXPECT_TRUE(k.h.preferences.keptChanges().empty());
        EXPECT_NE(text(k.state->lastError()).find(kept.toStdString()), std::string::npos)
            << text(k.state->lastError());
        EXPECT_NE(text(k.state->lastError()).find("şu dosyada duruyorlar"), std::string::npos)
            << text(k.state->lastError());
    }
}

// Changes brought back, changed again, and put by the user's choice into a file of their own as
// the lock asked: the new file carries the earlier one on, and is what the lock screen offers;
// the earlier state of the changes is never brought back in its place.
TEST(AppStateKeptChanges, ChangesBroughtBackThatTheUserPutsInAFileOfTheirOwnLeadToThatFile) {
    Kept k;
    k.lockKeepingTheChange();
    const QString first = k.files().value(0);
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    k.state->addEntry(entry("Sonra"), k.state->database()->root.id);
    k.h.tick(std::chrono::seconds(60));
    k.writeTheirs();
    k.state->setConflictResolver([](const QString&) {
        return ConflictChoice{ConflictChoice::Action::writeBeside, {}};
    });
    k.state->lock();
    QStringList both = k.files();
    ASSERT_EQ(both.size(), 2);
    both.removeAll(first);
    ASSERT_EQ(both.size(), 1);
    const QString newest = both.front();
    EXPECT_NE(text(k.state->keptChangesNote()).find(newest.toStdString()), std::string::npos)
        << text(k.state->keptChangesNote());
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    EXPECT_EQ(titles(k.state->database()->root), (std::vector<std::string>{"Benim", "Sonra"}));
    k.state->setConflictResolver([](const QString&) {
        return ConflictChoice{ConflictChoice::Action::overwrite, {}};
    });
    k.state->save();
    EXPECT_TRUE(k.files().isEmpty()) << "both went: " << k.files().join(u',').toStdString();
    EXPECT_TRUE(k.h.preferences.keptChanges().empty());
}

// The same database reached through a linked folder is the same database: its kept changes are
// offered there, brought back and settled.
TEST(AppStateKeptChanges, TheDatabaseReachedThroughALinkedFolderLeadsToItsKeptChanges) {
    Kept k;
    k.lockKeepingTheChange();
    ASSERT_EQ(k.files().size(), 1);
    const QString linked = k.h.path(QStringLiteral("bağlantı"));
    ASSERT_TRUE(QFile::link(k.h.dir.path(), linked));
    k.state->prepare(linked + QStringLiteral("/kasa.kdbx"));
    EXPECT_TRUE(k.state->keptChangesNote());
    k.bringBackAndSave();
}

// Settings that take nothing (a read-only configuration folder): the record of a file of changes
// cannot be kept, and the user is told where the changes are, and that no later start leads back
// to them. Where the lock screen shows the database (a lock, a quit, held changes written at a
// quit), it says so beside the database through every failed unlock, and a quit stays for it once;
// where it shows none (a close), the banner says it.
TEST(AppStateKeptChanges, ARecordTheSettingsCannotKeepIsSaidWithTheFile) {
    enum class Leaving { lock, lockTheirFileStuck, close, quit, quitWithHeldChanges };
    const std::pair<Leaving, const char*> cases[] = {
        {Leaving::lock, "locked"},
        {Leaving::lockTheirFileStuck, "locked, their file not removable once saved"},
        {Leaving::close, "closed"},
        {Leaving::quit, "quit"},
        {Leaving::quitWithHeldChanges, "held at a lock, written at the quit"},
    };
    for (const auto& [leaving, note] : cases) {
        SCOPED_TRACE(note);
        Kept k;
        k.h.store->refusesWrites = true;
        k.refuseTheFile();
        switch (leaving) {
            case Leaving::lock:
            case Leaving::lockTheirFileStuck:
                k.state->lock();
                break;
            case Leaving::close:
                k.state->closeDatabase();
                break;
            case Leaving::quit:
                EXPECT_FALSE(k.state->settleBeforeQuitting()) << "the program stays to show where they are";
                break;
            case Leaving::quitWithHeldChanges:
                k.h.files->failWrites = true;
                k.state->lock();
                ASSERT_TRUE(k.state->document().hasHeldChanges());
                k.h.files->failWrites = false;
                EXPECT_FALSE(k.state->settleBeforeQuitting()) << "the program stays to show where they are";
                break;
        }
        k.refuseTheFile(false);
        const QStringList kept = k.files();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(k.h.preferences.keptChanges().empty());
        EXPECT_TRUE(k.state->isLocked());
        if (leaving == Leaving::close) {
            const std::string said = text(k.state->lastError());
            EXPECT_NE(said.find(kept.front().toStdString() + ". Ombrix ayarlarına yazamadı"),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(text(k.state->lastError()).find("yalnızca bellekte"), std::string::npos)
            << "no longer only in memory: " << text(k.state->lastError());
        if (leaving == Leaving::quit || leaving == Leaving::quitWithHeldChanges) {
            // Why the program stayed, then why the database's file refused them, where it did.
            const std::string said = text(k.state->lastError());
            EXPECT_EQ(said.rfind("Ombrix kapanmadı: ", 0), 0u) << said;
            EXPECT_EQ(said.find("kaydedilemedi") != std::string::npos, leaving == Leaving::quit) << said;
        }
        // Not a banner a wrong password replaces.
        for (const bool afterAFailure : {false, true}) {
            const std::string said = text(k.state->keptChangesNote());
            EXPECT_NE(said.find(kept.front().toStdString()), std::string::npos) << afterAFailure << said;
            EXPECT_NE(said.find("Ombrix ayarlarına yazamadı"), std::string::npos) << afterAFailure << said;
            k.state->unlock(QStringLiteral("yanlış"), std::nullopt);
            ASSERT_TRUE(k.state->isLocked());
        }
        if (leaving == Leaving::lock) {
            k.bringBackAndSave();
        } else if (leaving == Leaving::lockTheirFileStuck) {
            // Settled though their file stays: it is offered no more.
            k.state->unlock(QStringLiteral("parola"), std::nullopt);
            ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
            k.h.files->failRemovals = true;
            k.state->save();
            k.h.files->failRemovals = false;
            EXPECT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
            k.state->lock();
            EXPECT_FALSE(k.state->keptChangesNote()) << text(k.state->keptChangesNote());
        } else
            EXPECT_TRUE(k.state->settleBeforeQuitting()) << "a second quit ends the program";
    }
}

// A database saved under the name of a file of changes ("Farklı Kaydet…" over it, the user having
// agreed to replace it) is that database from then on: no record leads to it as changes, and
// changes settled by that save do not take it with them.
TEST(AppStateKeptChanges, AFileOfChangesSavedOverAsADatabaseStaysThatDatabase) {
    enum class Over { broughtBackFrom, earlierOfTwo, anotherDatabasesChanges };
    const std::pair<Over, const char*> cases[] = {
        {Over::broughtBackFrom, "the file the changes were brought back from"},
        {Over::earlierOfTwo, "the earlier of two files of the same changes"},
        {Over::anotherDatabasesChanges, "a file of another database's changes"},
    };
    for (const auto& [over, note] : cases) {
        SCOPED_TRACE(note);
        Kept k;
        QString target;
        if (over == Over::earlierOfTwo) {
            target = k.keepTwice(std::chrono::seconds(60));
            ASSERT_EQ(k.files().size(), 2);
        } else {
            k.refuseTheFile();
            k.state->lock();
            target = k.files().value(0);
        }
        ASSERT_FALSE(target.isEmpty());
        k.refuseTheFile(false);
        if (over == Over::anotherDatabasesChanges)
            open(k.h, *k.state, database(group("Öteki")), QStringLiteral("öteki.kdbx"));
        else
            k.state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        const std::vector<std::string> shown = titles(k.state->database()->root);

        k.state->saveAs(target);
        EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(target));
        EXPECT_FALSE(k.state->isDirty());
        ASSERT_TRUE(QFile::exists(target)) << "the database just saved stays";
        EXPECT_EQ(k.titlesIn(target), shown);
        EXPECT_EQ(k.files(), QStringList{target}) << "an earlier file of the changes saved goes";
        EXPECT_TRUE(k.h.preferences.keptChanges().empty());
        EXPECT_EQ(
            text(k.state->statusMessage()),
            over == Over::earlierOfTwo
                ? "Kaydedildi; ayrı dosyada bekleyen değişiklikler artık veritabanında, o dosya silindi."
                : "Kaydedildi");
        k.state->prepare(k.path());
        EXPECT_FALSE(k.state->keptChangesNote()) << text(k.state->keptChangesNote());
    }
}

// A file of changes that cannot be read as one (cut short), or cannot be read at all (too large to
// be a database), is named as what failed, not the database, with the way past it; the database
// still opens without it.
// Another vault that opens with the same key, copied over it, is not the changes either: the
// database is never replaced by it unasked.
TEST(AppStateKeptChanges, ADamagedFileOfChangesIsNamedAndTheDatabaseStillOpensWithoutIt) {
    // The last also where the record knows nothing of what was written (an earlier Ombrix's).
    enum class Damage { cutShort, tooLarge, anotherVaultOverIt, anotherVaultOverItUnrecorded };
    for (const Damage damage : {Damage::cutShort, Damage::tooLarge, Damage::anotherVaultOverIt,
                                Damage::anotherVaultOverItUnrecorded}) {
        SCOPED_TRACE(static_cast<int>(damage));
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        ASSERT_FALSE(kept.isEmpty());
        const QByteArray onDisk = FileStamp::digestOf(k.h.files->read(k.path()));
        if (damage == Damage::anotherVaultOverItUnrecorded) {
            std::vector<KeptChanges> records = k.h.preferences.keptChanges();
            ASSERT_EQ(records.size(), 1u);
            records.front().digests.clear();
            ASSERT_TRUE(k.h.preferences.setKeptChanges(records));
        }
        if (damage == Damage::anotherVaultOverIt || damage == Damage::anotherVaultOverItUnrecorded) {
            k.h.files->writeAtomically(kept, k.h.codec->save(database(group("Öteki", {entry("Yabancı")})),
                                                             KdbxKey("parola", std::nullopt)));
        } else {
            QFile file(kept);
            ASSERT_TRUE(
                file.resize(damage == Damage::tooLarge ? LocalFileStore::maxFileSize + 1 : file.size() / 2));
        }
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        EXPECT_TRUE(k.state->isLocked());
        const QString error = k.state->lastError().value_or(QString());
        EXPECT_TRUE(error.contains(QFileInfo(kept).fileName())) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Değişiklikler olmadan aç"))) << error.toStdString();
        EXPECT_TRUE(Unlocking::leadsToOpeningWithout(error)) << "the key typed stays for it";
        EXPECT_TRUE(k.state->keptChangesNote());
        k.state->unlock(QStringLiteral("parola"), std::nullopt, AppState::KeptChangesUse::setAside);
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        EXPECT_TRUE(QFile::exists(kept));
        EXPECT_FALSE(k.state->isDirty());
        EXPECT_EQ(FileStamp::digestOf(k.h.files->read(k.path())), onDisk) << "the database is as it was";
    }
}

// The settings may be edited by hand, or by another program: a record never has Ombrix remove a
// file it did not write for the changes of that database. One that names the database itself
// leads nowhere; a save removes only files that carry Ombrix's name for such changes, whatever
// the record lists with them.
TEST(AppStateKeptChanges, ARecordEditedByHandNeverRemovesAFileOmbrixDidNotWrite) {
    enum class Named {
        database,
        databaseByAnotherPath,
        databaseAfterTheFile,
        otherAfterTheFile,
        otherVaultAlone,
        databaseBehindANul,
        databaseBehindANulAfterTheFile,
        namedAsChangesAfterTheFile,
        asWritten
    };
    struct Case {
        const char* note;
        Named named;
        // The lock screen leads back to changes.
        bool leads;
        // Unlocking brings them back; otherwise it says why not, and the database opens without.
        bool bringsBack;
        // The record knows nothing of what Ombrix wrote (an earlier Ombrix's, or written by hand).
        bool unrecorded = false;
    };
    const Case cases[] = {
        {"the database as the file of changes", Named::database, false, false},
        {"the database by a path with . and ..", Named::databaseByAnotherPath, false, false},
        {"the database as an earlier file", Named::databaseAfterTheFile, true, true},
        {"another file as an earlier file", Named::otherAfterTheFile, true, true},
        // Not what Ombrix wrote for them: it never replaces the database unasked.
        {"another vault of the same key as the file", Named::otherVaultAlone, true, false},
        // No path holds one: the system would read the database's own path before it.
        {"the database's path, a NUL, a name of changes", Named::databaseBehindANul, false, false},
        {"the same as an earlier file", Named::databaseBehindANulAfterTheFile, true, true},
        {"a file named as changes elsewhere as an earlier file", Named::namedAsChangesAfterTheFile, true,
         true},
        // An earlier Ombrix's record of its own file, for this database: brought back and settled.
        {"the file of changes as written, content unrecorded", Named::asWritten, true, true, true},
        {"another vault of the same key, content unrecorded", Named::otherVaultAlone, true, false, true},
        {"a file named as changes elsewhere, content unrecorded", Named::namedAsChangesAfterTheFile, true,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        ASSERT_FALSE(kept.isEmpty());
        const QString other =
            c.named == Named::namedAsChangesAfterTheFile
                ? k.h.path(QStringLiteral("yedek/kasa (kaydedilmemiş değişiklikler yedeğim).kdbx"))
                : k.h.path(QStringLiteral("önemli.kdbx"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(other).absolutePath()));
        k.h.files->writeAtomically(other, k.h.codec->save(database(group("Kök", {entry("Benim")})),
                                                          KdbxKey("parola", std::nullopt)));
        std::vector<KeptChanges> records = k.h.preferences.keptChanges();
        ASSERT_EQ(records.size(), 1u);
        QStringList& files = records.front().files;
        switch (c.named) {
            case Named::database:
                files = {k.path()};
                break;
            case Named::databaseByAnotherPath:
                files = {k.h.dir.path() + QStringLiteral("/./kurtarılan/../kasa.kdbx")};
                break;
            case Named::databaseAfterTheFile:
                files << k.path();
                break;
            case Named::otherAfterTheFile:
            case Named::namedAsChangesAfterTheFile:
                files << other;
                break;
            case Named::otherVaultAlone:
                files = {other};
                break;
            case Named::asWritten:
                break;
            case Named::databaseBehindANul:
                files = {k.path() + QChar(0) + QStringLiteral("/kasa (kaydedilmemiş değişiklikler z).kdbx")};
                break;
            case Named::databaseBehindANulAfterTheFile:
                files << k.path() + QChar(0) + QStringLiteral("/kasa (kaydedilmemiş değişiklikler z).kdbx");
                break;
        }
        if (c.unrecorded) records.front().digests.clear();
        k.h.preferences.setKeptChanges(records);
        const QByteArray database = FileStamp::digestOf(k.h.files->read(k.path()));

        EXPECT_EQ(k.state->keptChangesNote().has_value(), c.leads) << text(k.state->keptChangesNote());
        // Nor is one promised to go with the changes.
        if (c.named == Named::otherAfterTheFile || c.named == Named::namedAsChangesAfterTheFile) {
            EXPECT_EQ(text(k.state->keptChangesNote()).find(other.toStdString()), std::string::npos)
                << text(k.state->keptChangesNote());
        }
        // Unrecorded, they could be an older copy of the database: the save asks first.
        int asked = 0;
        k.state->setConflictResolver([&asked](const QString&) {
            ++asked;
            return ConflictChoice{ConflictChoice::Action::overwrite, {}};
        });
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        if (c.leads && !c.bringsBack) {
            EXPECT_TRUE(k.state->isLocked());
            const QString error = k.state->lastError().value_or(QString());
            EXPECT_TRUE(error.contains(QFileInfo(files.front()).fileName())) << error.toStdString();
            EXPECT_TRUE(Unlocking::leadsToOpeningWithout(error)) << error.toStdString();
            k.state->unlock(QStringLiteral("parola"), std::nullopt, AppState::KeptChangesUse::setAside);
        }
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        EXPECT_EQ(k.state->isDirty(), c.bringsBack);
        if (c.bringsBack) k.state->save();
        EXPECT_EQ(asked, c.bringsBack && c.unrecorded ? 1 : 0);
        k.state->lock();

        EXPECT_TRUE(QFile::exists(k.path())) << "the database stays";
        EXPECT_TRUE(QFile::exists(other)) << "a file Ombrix did not write stays";
        if (!c.bringsBack) {
            EXPECT_EQ(FileStamp::digestOf(k.h.files->read(k.path())), database) << "and is as it was";
        }
        EXPECT_EQ(QFile::exists(kept), !c.bringsBack || c.named == Named::otherVaultAlone)
            << "Ombrix's own file of changes goes once they are saved";
    }
}

// A record that cannot tell what Ombrix wrote (an earlier Ombrix's, or one edited by hand) may name
// an older copy of the same database: brought back, it would replace what was saved since. Its save
// asks first, as for a file another program changed.
TEST(AppStateKeptChanges, ChangesOfARecordThatCannotTellWhatWasWrittenAskBeforeReplacingTheDatabase) {
    using Action = ConflictChoice::Action;
    for (const Action answer : {Action::keepEditing, Action::overwrite}) {
        SCOPED_TRACE(answer == Action::keepEditing ? "kept editing" : "overwritten");
        Kept k;
        const QString copy = k.h.path(QStringLiteral("yedek.kdbx"));
        k.h.files->writeAtomically(copy, k.h.files->read(k.path()));
        k.state->save();
        ASSERT_EQ(k.titlesIn(k.path()), std::vector<std::string>{"Benim"});
        k.state->addEntry(entry("Sonra"), k.state->database()->root.id);
        k.lockKeepingTheChange();
        std::vector<KeptChanges> records = k.h.preferences.keptChanges();
        ASSERT_EQ(records.size(), 1u);
        records.front().files = {copy};
        records.front().digests.clear();
        k.h.preferences.setKeptChanges(records);

        int asked = 0;
        k.state->setConflictResolver([&](const QString&) {
            ++asked;
            return ConflictChoice{answer, {}};
        });
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        ASSERT_TRUE(k.state->isDirty());
        k.state->save();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(k.titlesIn(k.path()), answer == Action::overwrite ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{"Benim"});
        EXPECT_TRUE(QFile::exists(copy)) << "a file Ombrix did not write stays";
    }
}

// A record edited by hand with a time no file was written at shows none, and the same record twice
// names its file once.
TEST(AppStateKeptChanges, ARecordWithAnOddTimeOrTwiceOverIsSaidPlainly) {
    struct Case {
        const char* note;
        std::int64_t written;
        int copies;
    };
    const Case cases[] = {
        {"before any file", -62'000'000'000, 1},
        {"the epoch", 0, 1},
        {"past year 9999", 99'999'999'999'999, 1},
        {"twice over", 1'765'620'000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        std::vector<KeptChanges> records = k.h.preferences.keptChanges();
        ASSERT_EQ(records.size(), 1u);
        records.front().written = Timestamp(std::chrono::seconds(c.written));
        records.resize(c.copies, records.front());
        k.h.preferences.setKeptChanges(records);
        const QString note = k.state->keptChangesNote().value_or(QString());
        EXPECT_EQ(note.count(kept), 1) << note.toStdString();
        const bool plausible = c.copies > 1;
        EXPECT_EQ(note.contains(QStringLiteral("değişiklikler (")), plausible) << note.toStdString();
    }
}

TEST(AppStateKeptChanges, OfTwoFilesForOneDatabaseTheNewestIsOfferedAndTheOtherNamed) {
    Kept k;
    k.refuseTheFile();
    k.state->lock();
    const QString older = k.files().value(0);
    // Another run of the program left a newer one.
    std::vector<KeptChanges> records = k.h.preferences.keptChanges();
    ASSERT_EQ(records.size(), 1u);
    const QString newer = k.h.path(QStringLiteral("kasa (kaydedilmemiş değişiklikler sonra).kdbx"));
    k.h.files->writeAtomically(newer, k.h.codec->save(database(group("Kök", {entry("Daha yeni")})),
                                                      KdbxKey("parola", std::nullopt)));
    KeptChanges later = records.front();
    later.files = QStringList{newer};
    later.digests = {{newer, FileStamp::digestOf(k.h.files->read(newer))}};
    later.written += std::chrono::hours(1);
    records.push_back(later);
    k.h.preferences.setKeptChanges(records);
    k.refuseTheFile(false);

    const std::string note = text(k.state->keptChangesNote());
    ASSERT_NE(note.find(older.toStdString()), std::string::npos) << note;
    EXPECT_LT(note.find(newer.toStdString()), note.find(older.toStdString())) << note;
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked());
    EXPECT_EQ(titles(k.state->database()->root), std::vector<std::string>{"Daha yeni"});
    k.state->save();
    EXPECT_FALSE(QFile::exists(newer));
    EXPECT_TRUE(QFile::exists(older)) << "its changes are not in the database";
    k.state->lock();
    EXPECT_NE(text(k.state->keptChangesNote()).find(older.toStdString()), std::string::npos);
}

// The earlier files of the same changes are named after the newest, in one sentence for one or for
// several.
TEST(AppStateKeptChanges, TheEarlierFilesOfTheSameChangesAreNamedWithTheNewest) {
    struct Case {
        int earlier;
        const char* said;
    };
    const Case cases[] = {
        {1, "Aynı değişikliklerin daha önceki hâli de duruyor: %1; kaydedince o da silinir."},
        {2, "Aynı değişikliklerin daha önceki hâlleri de duruyor: %1; kaydedince onlar da silinir."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier);
        Kept k;
        k.state->lock();
        QStringList files;
        QMap<QString, QByteArray> written;
        for (int n = 0; n <= c.earlier; ++n) {
            files << k.h.path(QStringLiteral("kasa (kaydedilmemiş değişiklikler %1).kdbx").arg(n));
            k.h.files->writeAtomically(files.back(), Bytes{1, 2, 3});
            written.insert(files.back(), FileStamp::digestOf(Bytes{1, 2, 3}));
        }
        k.h.preferences.setKeptChanges({KeptChanges{k.path(), files, *k.h.clock, std::nullopt, written}});
        const QString note = k.state->keptChangesNote().value_or(QString());
        EXPECT_TRUE(note.contains(QString::fromUtf8(c.said).arg(files.mid(1).join(QStringLiteral("; ")))))
            << note.toStdString();
    }
}

// Brought back, and once more refused by the file: one record leads to the newest file, which
// carries the earlier one on; both go once the changes are in the database. The status bar counts
// the files that went, not one the user removed meanwhile.
TEST(AppStateKeptChanges, ChangesBroughtBackThatAgainReachNoFileLeadToTheNewestFile) {
    for (const bool earlierRemoved : {false, true}) {
        SCOPED_TRACE(earlierRemoved ? "the earlier file removed by the user" : "both files there");
        Kept k;
        const QString first = k.keepTwice(std::chrono::seconds(60));
        ASSERT_EQ(k.files().size(), 2);
        const std::vector<KeptChanges> records = k.h.preferences.keptChanges();
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records.front().files.size(), 2);
        EXPECT_EQ(records.front().files.back(), first);
        EXPECT_EQ(records.front().stamp->digest, k.opened) << "still the file the changes were made against";
        k.refuseTheFile(false);
        // Both are on the disk: both are named, the newest as the one that opens.
        const std::string note = text(k.state->keptChangesNote());
        ASSERT_NE(note.find(first.toStdString()), std::string::npos) << note;
        EXPECT_LT(note.find(records.front().files.front().toStdString()), note.find(first.toStdString()))
            << note;

        k.startAgain();
        k.state->unlock(QStringLiteral("parola"), std::nullopt);
        ASSERT_FALSE(k.state->isLocked());
        EXPECT_EQ(titles(k.state->database()->root), (std::vector<std::string>{"Benim", "Sonra"}));
        if (earlierRemoved) {
            ASSERT_TRUE(QFile::remove(first));
        }
        k.state->save();
        EXPECT_TRUE(k.files().isEmpty());
        EXPECT_TRUE(k.h.preferences.keptChanges().empty());
        EXPECT_EQ(
            text(k.state->statusMessage()),
            earlierRemoved
                ? "Kaydedildi; ayrı dosyada bekleyen değişiklikler artık veritabanında, o dosya silindi."
                : "Kaydedildi; ayrı dosyalarda bekleyen değişiklikler artık veritabanında, o 2 dosya "
                  "silindi.");
    }
}

// A new vault asked for at another path and never made leaves the database remembered, so that
// the next start still leads back to the changes kept for it. One made at the database's own path
// (its file deleted) is a new vault: the changes kept for the old one are not offered over it, and
// their file, which stays, is named once.
TEST(AppStateKeptChanges, ANewVaultAskedForLeavesTheChangesOfTheOldDatabaseWhereTheyLead) {
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "made at the database's path" : "asked for elsewhere, never made");
        Kept k;
        k.lockKeepingTheChange();
        const QString kept = k.files().value(0);
        ASSERT_FALSE(kept.isEmpty());
        if (made) {
            ASSERT_TRUE(QFile::remove(k.path()));
            k.state->prepare(k.path(), AppState::FileUse::newVault);
            ASSERT_TRUE(k.state->offersNewVault());
            k.state->createDatabase(k.path(), QStringLiteral("yeni parola"), std::nullopt);
            ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
            EXPECT_FALSE(k.state->isDirty());
            EXPECT_NE(text(k.state->lastError()).find(kept.toStdString()), std::string::npos)
                << text(k.state->lastError());
            k.state->lock();
            EXPECT_FALSE(k.state->keptChangesNote()) << text(k.state->keptChangesNote());
            EXPECT_TRUE(k.h.preferences.keptChanges().empty());
            EXPECT_TRUE(QFile::exists(kept));
            k.state->unlock(QStringLiteral("yeni parola"), std::nullopt);
            EXPECT_FALSE(k.state->isLocked()) << text(k.state->lastError());
        } else {
            k.state->prepare(k.h.path(QStringLiteral("yeni.kdbx")), AppState::FileUse::newVault);
            k.state.reset();
            k.state = k.h.makeState();
            k.state->restoreRecentDatabase();
            EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(k.path()));
            EXPECT_TRUE(k.state->keptChangesNote());
        }
    }
}

// Brought back and left as they were, then once more refused by the file: their file still holds
// all of them, so no copy of it is made, however the database is left; the same file is led back
// to, and named where the lock screen shows no file.
// Another Ombrix that opened the database without them meanwhile let go of their record only: this
// one still has them open, and its record leads back to them again.
TEST(AppStateKeptChanges, ChangesBroughtBackAndLeftAsTheyWereMakeNoNewFile) {
    enum class Leave { lock, close, end };
    for (const bool setAsideMeanwhile : {false, true})
        for (const Leave leave : {Leave::lock, Leave::close, Leave::end}) {
            SCOPED_TRACE(leave == Leave::lock ? "locked" : leave == Leave::close ? "closed" : "told to end");
            SCOPED_TRACE(setAsideMeanwhile ? "another Ombrix opened the database without them" : "alone");
            Kept k;
            k.lockKeepingTheChange();
            const QStringList kept = k.files();
            ASSERT_EQ(kept.size(), 1);
            const std::vector<KeptChanges> records = k.h.preferences.keptChanges();
            k.state->unlock(QStringLiteral("parola"), std::nullopt);
            ASSERT_TRUE(k.state->isDirty());
            if (setAsideMeanwhile) {
                const auto other = k.h.makeState();
                other->prepare(k.path());
                other->unlock(QStringLiteral("parola"), std::nullopt, AppState::KeptChangesUse::setAside);
                ASSERT_FALSE(other->isLocked());
                ASSERT_TRUE(k.h.preferences.keptChanges().empty());
            }
            k.h.tick(std::chrono::seconds(60));
            k.refuseTheFile();
            switch (leave) {
                case Leave::lock:
                    k.state->lock();
                    break;
                case Leave::close:
                    k.state->closeDatabase();
                    EXPECT_NE(text(k.state->lastError()).find(kept.front().toStdString()), std::string::npos)
                        << text(k.state->lastError());
                    break;
                case Leave::end:
                    EXPECT_TRUE(k.state->settleForTermination());
                    break;
            }
            k.refuseTheFile(false);
            // Told to end, the program goes as it is.
            EXPECT_EQ(k.state->isLocked(), leave != Leave::end);
            EXPECT_FALSE(k.state->isDirty());
            EXPECT_EQ(k.files(), kept);
            EXPECT_EQ(k.h.preferences.keptChanges(), records);
            k.startAgain();
            EXPECT_NE(text(k.state->keptChangesNote()).find(kept.front().toStdString()), std::string::npos)
                << text(k.state->keptChangesNote());
            k.bringBackAndSave();
        }
}

// A database closed while its changes were held in memory stays closed when they are written
// later (the program quits, or is told to end, with the disk back): its file is not offered again
// in its place, and the changes are led back to from that file.
TEST(AppStateKeptChanges, HeldChangesOfAClosedDatabaseWrittenLaterLeaveItClosed) {
    for (const bool terminating : {false, true}) {
        SCOPED_TRACE(terminating ? "told to end" : "quitting");
        Kept k;
        k.h.files->failWrites = true;
        k.state->closeDatabase();
        ASSERT_TRUE(k.state->document().hasHeldChanges());
        EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(k.path())) << "held, they keep their file";
        k.h.files->failWrites = false;
        k.refuseTheFile();
        EXPECT_TRUE(terminating ? k.state->settleForTermination() : k.state->settleBeforeQuitting());
        EXPECT_FALSE(k.state->document().hasHeldChanges());
        EXPECT_FALSE(k.state->databaseURL()) << "closed";
        ASSERT_EQ(k.files().size(), 1);
        EXPECT_NE(text(k.state->lastError()).find(k.files().front().toStdString()), std::string::npos)
            << text(k.state->lastError());
        k.state->prepare(k.path());
        EXPECT_TRUE(k.state->keptChangesNote());
    }
}

// Started while the database's disk is out (a stick not yet plugged in): the remembered file is
// still chosen where changes kept for it wait, and they open; the lock screen offers no new vault
// over it.
TEST(AppStateKeptChanges, AStartWithoutTheDatabasesFileStillLeadsToItsKeptChanges) {
    Kept k;
    k.lockKeepingTheChange();
    const QString away = k.h.path(QStringLiteral("çekildi.kdbx"));
    ASSERT_TRUE(QFile::rename(k.path(), away));

    k.state.reset();
    k.state = k.h.makeState();
    k.state->restoreRecentDatabase();
    EXPECT_EQ(k.state->databaseURL(), std::optional<QString>(k.path()));
    EXPECT_FALSE(k.state->offersNewVault());
    EXPECT_TRUE(k.state->keptChangesNote());
    k.state->unlock(QStringLiteral("parola"), std::nullopt);
    ASSERT_FALSE(k.state->isLocked()) << text(k.state->lastError());
    EXPECT_TRUE(k.state->isDirty());
    EXPECT_EQ(titles(k.state->database()->root), std::vector<std::string>{"Benim"});

    // Without any changes waiting, a missing file is not chosen.
    ASSERT_TRUE(QFile::rename(away, k.path()));
    k.state->save();
    ASSERT_FALSE(k.state->isDirty());
    ASSERT_TRUE(QFile::rename(k.path(), away));
    k.state.reset();
    k.state = k.h.makeState();
    k.state->restoreRecentDatabase();
    EXPECT_FALSE(k.state->databaseURL());
}
