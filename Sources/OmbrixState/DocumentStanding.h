#pragma once

#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/FileStore.h"
#include "OmbrixState/KeptChanges.h"

class Preferences;

// Where the open document stands, with what it keeps there: shown, hidden while its save ends,
// locked with changes held in memory, or locked. Beside it, what the document is known by: the
// key that opened it, its file as last read or written here, the files open in this run, and the
// records of changes kept in files of their own (KeptChanges), which outlive the run in the
// preferences. AppState owns it and decides every move; this unit keeps them consistent and
// tells each change once. Main thread only.
class DocumentStanding final : public QObject {
    Q_OBJECT

  public:
    enum class Standing {
        // Unlocked: the database shows.
        shown,
        // Locked on screen while its changes are saved; the database and the key are still held.
        hiddenUntilSaved,
        // Locked, with changes no file could take held encrypted for the next unlock.
        lockedWithChangesHeld,
        // Locked; nothing of the database is held.
        locked,
    };

    // What a document out of view keeps of its changes.
    struct OutOfView {
        // The changes as their file would hold them, encrypted under the same key, once a save
        // made them and no file took them; empty otherwise.
        Bytes unwritten;
        // Why no file took them.
        std::optional<QString> why;
        // Closed, not only locked: the file is forgotten once nothing of it is held.
        bool forgetFile = false;
    };
    struct Shown {};
    struct HiddenUntilSaved : OutOfView {
        // Until the save of its changes has ended.
        KdbxDatabase database;
    };
    struct ChangesHeld : OutOfView {
        // Why the database's own file refused them, said before the places beside it each time
        // these are tried again.
        std::optional<QString> fileRefused;
    };
    struct Locked {};
    using Record = std::variant<Shown, HiddenUntilSaved, ChangesHeld, Locked>;

    DocumentStanding(Preferences& preferences, std::shared_ptr<FileStore> files, QObject* parent = nullptr);

    Standing standing() const;
    bool isLocked() const { return standing() != Standing::shown; }
    // Locked on screen while a save under way ends; the database and the key are still held for it.
    bool isLocking() const { return standing() == Standing::hiddenUntilSaved; }
    // Locked with changes that no file could take, held only in memory, encrypted.
    bool hasHeldChanges() const { return standing() == Standing::lockedWithChangesHeld; }
    // Moves to `next`, with what it keeps; a change of standing is told once, and a change
    // between shown and locked once more.
    void moveTo(Record next);
    // The record, when the document stands there.
    template <class T>
    T* as() {
        return std::get_if<T>(&record_);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&record_);
    }
    // Another file is chosen: the key, the file's stamp and what was brought back go; locked.
    void letGo();

    // What the lock screen says of changes held in memory: that no disk took them, why, and what
    // brings them back.
    QString heldNote(const QString& database) const;
    // What standard error says where the program ends with held changes no disk took: that they
    // are lost, why, and where their earlier state stays, if they were brought back from a file of
    // their own (which outlives the program).
    QString lostNote(const QString& database) const;

    // The credentials that opened or made the document, kept for its saves until it is let go.
    std::optional<KdbxKey> key;
    // The database file as it was read or last written here; none when unknown.
    std::optional<FileStamp> fileStamp;
    // Another program's change to the file was found, and not yet saved over.
    bool fileChangedOnDisk = false;
    // This program wrote the file, which now looks as `stamp` says (none: it cannot tell).
    void wrote(std::optional<FileStamp> stamp);

    // A database was shown from the file, or saved to it, in this run: what stands there is
    // that database, or will be again once its disk is back (a stick pulled out).
    // A new vault asked for there is made.
    void noteOpen(const QString& url);
    bool wasOpen(const QString& url) const;
    // A new vault was asked for at `url`; none: a file to open was chosen.
    void askNewVault(const std::optional<QString>& url);
    // Whether the lock screen offers a new vault at `url`: only where nothing would be lost (no
    // file, or an empty one), and never by itself over a database shown from that path in this
    // run (its stick pulled out) or whose changes wait: only when a new vault was asked for there.
    bool offersNewVault(const QString& url) const;

    // Changes kept in files of their own. A record whose newest file is gone from its folder is
    // dropped without a word.
    //
    // The newest record for the database, and the other records' files.
    struct Waiting {
        KeptChanges record;
        QStringList others;
    };
    std::optional<Waiting> waitingFor(const QString& database) const;
    // What the lock screen says of them: when they were made, where they wait, that unlocking
    // brings them back, and the other files waiting for the database; none when none wait.
    // None as well while the document is open, or its changes are held, which are newer still and
    // said by themselves.
    std::optional<QString> waitingNote(const QString& database) const;
    // The open document's changes were written to `file`, on their own: the record of the
    // changes it was brought back from, if any, goes into the new one, whose file carries them on.
    // False where the settings could not keep the record: no later run leads back to the file.
    bool recordKept(const QString& database, const QString& file, Timestamp written);
    // The record whose changes the open document carries, once brought back; none otherwise.
    const std::optional<KeptChanges>& broughtBack() const { return broughtBack_; }
    void setBroughtBack(std::optional<KeptChanges> record) {
        broughtBackAsTheyWere_ = record.has_value();
        broughtBack_ = std::move(record);
    }
    // The open document changed: what it brought back is no longer all it holds.
    void noteChange() { broughtBackAsTheyWere_ = false; }
    // While the open document holds the changes as they were brought back and their newest file is
    // still there, that file holds all of them: it is returned, and their record made to lead back
    // to it (again, where another Ombrix let go of it meanwhile). None otherwise.
    std::optional<QString> leadBackToBroughtBack();
    // The changes brought back are in the database now: their record goes, and their files, which
    // hold nothing the database does not. Returns the files that could not be removed.
    QStringList settleBroughtBack();
    // The files of the changes brought back that are there now, but for one a database is being
    // saved over (`savedOver`).
    QStringList broughtBackFiles(const QString& savedOver = {}) const;
    // What the status bar says once a save put the open document into its database: with the
    // files of changes brought back before it (`broughtBack`), that those changes are there now,
    // and whether their files went.
    QString savedNote(const QStringList& broughtBack) const;
    // The user goes on without the changes: their record goes, their files stay. Returns them.
    QStringList setAside(const QString& database);
    // The changes brought back are dropped: set aside, and what is said of their files, if any are
    // there.
    std::optional<QString> dropBroughtBack(const QString& database);
    // What is said of changes set aside: `lead`, then that they are offered no more and where
    // they stay.
    static QString setAsideNote(const QString& lead, const QStringList& files);
    // What the lock screen says of changes that went to `path` instead of the database's file
    // as it was locked, or `closing`. After a refusal, which already says that the file did not
    // take them, only where they went.
    static QString keptBesideNote(const QString& database, const QString& path, bool closing,
                                  bool afterRefusal);
    // What is said where the settings could not keep the record of a file of changes: no later run
    // leads back to it. With the file's path where nothing else names it.
    static QString unrecordedNote(const std::optional<QString>& path);
    // Whether the newest file of changes waiting for `database` is one whose record the settings
    // could not keep: only this run leads back to it.
    bool leadsBackOnlyInThisRun(const QString& database) const;
    // A database was saved to `file`: whatever changes it held before, it is that database now. No
    // record offers it as changes, and no changes settled take it with them.
    void becameDatabase(const QString& file);

  signals:
    void standingChanged();
    void isLockedChanged();
    void keptChangesChanged();

  private:
    // Whether `file` is one Ombrix wrote for the changes of `record` and holds what it wrote: only
    // such a file goes with them, whatever a record edited by hand lists.
    bool isOwnFile(const KeptChanges& record, const QString& file) const;
    // Held changes brought back from a file of their own and changed since: that file still holds
    // their earlier state. None otherwise.
    std::optional<QString> earlierState() const;
    // The records as stored, with this run's unstored ones, tidied: files that cannot hold changes
    // and records whose files are gone left out. Whether tidying changed anything.
    bool readRecords(std::vector<KeptChanges>& all) const;
    // The records whose newest file is still there, or whose folder is out of reach.
    std::vector<KeptChanges> records() const;
    // False where the settings could not keep them.
    bool store(const std::vector<KeptChanges>& records);

    Preferences& preferences_;
    std::shared_ptr<FileStore> files_;
    Record record_ = Locked{};
    // Every database file open in this run, by absolute path.
    std::set<QString> openedFiles_;
    std::optional<KeptChanges> broughtBack_;
    bool broughtBackAsTheyWere_ = false;
    // Records of this run that the settings could not keep: they lead back all the same until the
    // program ends, or until the settings take them.
    mutable std::vector<KeptChanges> unstored_;
    // Where a new vault was asked for, by absolute path, until one is shown from it.
    std::optional<QString> newVaultAt_;
};
