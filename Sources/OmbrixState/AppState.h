#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QMetaType>
#include <QObject>
#include <QString>

#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/AutoTypeRunner.h"
#include "OmbrixState/ClipboardAccess.h"
#include "OmbrixState/DatabaseCodec.h"
#include "OmbrixState/DocumentStanding.h"
#include "OmbrixState/EntrySort.h"
#include "OmbrixState/FileStore.h"
#include "OmbrixState/Route.h"
#include "OmbrixState/Saving.h"
#include "OmbrixState/Scheduler.h"
#include "OmbrixState/UndoHistory.h"
#include "OmbrixState/Unlocking.h"
#include "OmbrixState/UrlOpener.h"
#include "OmbrixState/WorkRunner.h"

class Preferences;

using UUIDSet = std::set<UUID>;

// What the state reaches outside itself. Members left empty get the real ones: the shared
// preferences, the KDBX engine, the local file system, the clipboard service, the desktop's
// URL handler, the auto-type service, the main loop's timers and the system clock.
struct AppStateDependencies {
    Preferences* preferences = nullptr;
    std::shared_ptr<DatabaseCodec> codec;
    std::shared_ptr<FileStore> files;
    std::shared_ptr<ClipboardAccess> clipboard;
    std::shared_ptr<UrlOpener> urls;
    std::shared_ptr<AutoTypeRunner> autoType;
    std::shared_ptr<Scheduler> scheduler;
    std::function<Timestamp()> now;
    // Key derivation of a new database.
    KdfSettings newDatabaseKdf = KdfSettings::recommended();
    // Where unlocking, creating and saving do their costly part; a thread of its own.
    std::shared_ptr<WorkRunner> work;
    // Where unsaved changes go when the program is told to end and they fit nowhere beside the
    // database; the user's own data folder ($XDG_DATA_HOME/Ombrix) when empty.
    QString rescueFolder;
    // How long a save waits for another Ombrix saving the same file; zero: Saving's default.
    std::chrono::seconds saveWaitLimit{0};
};

// The one state object of the application: the open database, where it lives, whether it is
// locked or has unsaved changes, the selection, the search, the sort order, the open sheet, the
// undo history and the two short texts the views show (error and status). Views read its
// properties and change the database only through its operations. Main thread only.
//
// Every undoable change goes through edit(): the whole database is recorded with a Turkish
// label and the sort column (at most 50 steps), the redo history is dropped, the change is
// made on a copy, the copy is published and the document marked as changed. Recording is cheap:
// the model's lists share their storage between copies until one of them changes.
//
// Each property notifies when its value changes (`database` on every replacement).
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<KdbxDatabase> database READ database NOTIFY databaseChanged)
    Q_PROPERTY(std::optional<QString> databaseURL READ databaseURL NOTIFY databaseURLChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage WRITE setStatusMessage NOTIFY
                   statusMessageChanged)
    Q_PROPERTY(std::optional<UUID> selectedGroupID READ selectedGroupID WRITE setSelectedGroupID NOTIFY
                   selectedGroupIDChanged)
    Q_PROPERTY(UUIDSet selectedEntryIDs READ selectedEntryIDs WRITE setSelectedEntryIDs NOTIFY
                   selectedEntryIDsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(EntrySort sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(std::optional<Route> route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(qint64 searchFocusToken READ searchFocusToken NOTIFY searchFocusTokenChanged)
    Q_PROPERTY(std::optional<QString> undoLabel READ undoLabel NOTIFY undoLabelChanged)
    Q_PROPERTY(std::optional<QString> redoLabel READ redoLabel NOTIFY redoLabelChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    Q_PROPERTY(bool isAutoTyping READ isAutoTyping NOTIFY isAutoTypingChanged)
    Q_PROPERTY(
        std::optional<QString> autoTypeWaitingFor READ autoTypeWaitingFor NOTIFY autoTypeWaitingForChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)

  public:
    using Dependencies = AppStateDependencies;
    using Route = ::Route;

    static constexpr std::size_t undoLimit = 50;
    static constexpr std::chrono::milliseconds statusDuration{2000};

    // Locked, with no database; the sort order comes from the preferences.
    explicit AppState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AppState() override;

    // Published state.
    const std::optional<KdbxDatabase>& database() const { return database_; }
    const std::optional<QString>& databaseURL() const { return databaseURL_; }
    bool isLocked() const { return doc_->isLocked(); }
    bool isDirty() const { return isDirty_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    void setLastError(const std::optional<QString>& error);
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    // Assigning does not start the two-second clear (showStatus() does).
    void setStatusMessage(const std::optional<QString>& message);
    // A warning that stays in the status bar until it is replaced or taken away (another program
    // holds the global hot key, say).
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(const std::optional<QString>& notice);
    // None means the root.
    const std::optional<UUID>& selectedGroupID() const { return selectedGroupID_; }
    void setSelectedGroupID(const std::optional<UUID>& id);
    const UUIDSet& selectedEntryIDs() const { return selectedEntryIDs_; }
    void setSelectedEntryIDs(const UUIDSet& ids);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const EntrySort& sort() const { return sort_; }
    // A real change is written to the preferences ("sortColumn" and "sortAscending").
    void setSort(const EntrySort& sort);
    const std::optional<Route>& route() const { return route_; }
    void setRoute(const std::optional<Route>& route);
    qint64 searchFocusToken() const { return searchFocusToken_; }
    const std::optional<QString>& undoLabel() const { return undoLabel_; }
    const std::optional<QString>& redoLabel() const { return redoLabel_; }

    void focusSearch();
    void clearSearch();
    // A database is open and has a file.
    bool canSave() const { return database_.has_value() && databaseURL_.has_value(); }
    // Shows a confirmation in the status bar and clears whatever message shows two seconds later.
    void showStatus(const QString& message);

    // Opening and creating. None of them throws: failures go to lastError.
    //
    // Each of these leaves the open database. When it has unsaved changes they are saved first;
    // if that save fails nothing changes and lastError says why. While a lock holds changes that
    // no file could take, choosing or creating another file is refused (see mayTakeOtherFile()),
    // and unlocking opens the held changes.
    // Makes `url` the database file: drops the open database with its undo history and the key,
    // locks, clears the error and the selection and remembers the file for the next start. A file
    // chosen for a new vault is offered for one where nothing is there (see offersNewVault()).
    enum class FileUse { open, newVault };
    void prepare(const QString& url, FileUse use = FileUse::open);
    // Reads the key file (when given) and the chosen database file and opens it; an empty
    // password means none. Duplicate identifiers are repaired and counted in the status bar.
    // Where changes of the file wait in a file of their own (see keptChangesNote()), that file is
    // opened in its place with the same key and shows unsaved, unless `kept` sets them aside: the
    // database's file opens, and they are offered no more. A key that opens the database but not
    // them is said as such; the database never opens in their place unasked. The key derivation
    // and the decryption run on a thread of their own: isWorking() is true until they end, and
    // cancelWork() stops them.
    enum class KeptChangesUse { bringBack, setAside };
    void unlock(const QString& password, const std::optional<QString>& keyFileURL,
                KeptChangesUse kept = KeptChangesUse::bringBack);
    // Builds a new database named after the file, with three groups, writes it and opens it.
    // Only a missing or empty file is replaced; anything else is refused and left as it is.
    // The key derivation runs as an unlock's does.
    void createDatabase(const QString& url, const QString& password, std::optional<SecretBytes> keyFileData);
    // An unlock or a creation is under way.
    bool isWorking() const { return working_; }
    // Stops the unlock or creation under way within a second: nothing is opened or written, and
    // no error is shown.
    void cancelWork();
    // With no file chosen, chooses the remembered one when it still exists, or changes kept for it
    // in a file of their own wait.
    void restoreRecentDatabase();
    // Whether another file may be chosen or created now; asked before a file dialog opens, so that
    // nobody picks a file only to see it refused. Not while a save runs, nor while a lock holds
    // changes of this file that no disk took: lastError then says why, beside what is held.
    bool mayTakeOtherFile();
    // Whether the lock screen offers a new vault at the chosen file: only where nothing would be
    // lost (no file, or an empty one), and never by itself over a database shown from that path in
    // this run (its stick pulled out) or whose changes wait: only when a new vault was asked for.
    bool offersNewVault() const;
    // Said on the lock screen while changes of the chosen file wait in a file of their own: when
    // they were made, where they are, and that unlocking brings them back; other files waiting
    // for it are named. None otherwise. Unchanged by a failed unlock.
    std::optional<QString> keptChangesNote() const;

    // Saving, locking and closing.
    //
    // A save never overwrites unasked a file whose content another program changed after it
    // was opened or last saved here (a file only touched, or copied over with the same content,
    // is no change). The look at the file and its replacement are one step against every other
    // Ombrix saving the same file, which waits meanwhile. The conflict resolver is asked what to
    // do; without one nothing is written and lastError says so; when the user keeps editing
    // nothing is written and nothing said. Either way fileChangedOnDisk() is true until the next
    // successful save. Saving under a name the user picks (the same one included, which the save
    // dialog confirms) writes regardless. While any save runs (also the one before locking,
    // quitting or taking another file) isSaving() is true and the status bar says so, or says
    // that it waits for another Ombrix saving the file. The work is Saving's.
    void save();
    void saveAs(const QString& url);
    // Always locks, at once: the database, the selection, the sheet, the search and the undo
    // history go from view, an auto-type run stops and a secret we put on the clipboard leaves it.
    // Unsaved changes are saved meanwhile (the document is locking until they are, and a question the
    // save must ask is asked over the locked window); a save already under way is hurried (one
    // that gave way to the window is made again at full pace). Then the database and the key are
    // dropped. Changes the save could not put into the file (it failed, or the question was not
    // answered) go to a file of their own beside it, else in the user's data folder, and lastError
    // says where. Where no file at all can be written, they are held as their file would hold
    // them, encrypted under the same key, and lastError says so and why: the next unlock with that
    // key brings them back, unsaved (see the document's hasHeldChanges()).
    void lock();
    // lock(), then forgets the file once nothing of it is held.
    void closeDatabase();
    // Where the document stands (locking, or with changes held, say), with the file's stamp and
    // the changes kept for it; every change of standing is told once, by its standingChanged().
    const DocumentStanding& document() const { return *doc_; }
    // What the locked window says while locking, none otherwise; told by lockingStatusChanged()
    // while locking, and by the document's standingChanged() as locking begins and ends.
    std::optional<QString> lockingStatus() const;
    // A save on the way to another file or out of the program: what it drops is not opened again.
    bool isLeaving() const { return leaving_; }
    // Gives up the held changes (the user chose to, on quitting).
    void dropHeldChanges();
    void setConflictResolver(ConflictResolver resolver) { resolver_ = std::move(resolver); }
    bool isSaving() const { return saving_->isSaving(); }
    // Before the program ends: saves unsaved changes as lock() would (the resolver is asked);
    // false, with lastError set, when they could not be saved and the program should stay. Held
    // changes are written to a file of their own where one can be now; false while none can.
    bool settleBeforeQuitting();
    // When the program is told to end and nobody can be asked: saves unsaved changes; where
    // the file was changed by another program, another Ombrix holds it, or the save fails, the
    // changes go to a new file beside it, named for them and the time, with the same key. False
    // (lastError set) only when even that could not be written. Stops an unlock or creation
    // under way. Held changes go to such a file where one can be written; where none can,
    // standard error says that they are lost, and why. A termination the program outlives (false)
    // is over: later saves wait for another Ombrix again.
    bool settleForTermination();

    // What may run while a save runs, decided in one place for the state, the views and the
    // shell (Saving's gate): true when the request may run now. While a save runs, a change or
    // another file is refused with lastError saying why, another save is dropped, and locking (or
    // closing, which locks), quitting and ending are kept: `later` carries out the strongest of
    // them once the save has ended. Quitting and ending also stop a wait for another Ombrix at once.
    using DuringSave = Saving::Request;
    bool mayRunNow(DuringSave request, std::function<void()> later = {});

    // Undo history. While a save runs no change is made (nor undone or redone): lastError says
    // so, the database stays as the save writes it, and the operations below leave the selection
    // as it was. edit() tells whether the change was made.
    bool edit(const QString& label, const std::function<void(KdbxDatabase&)>& change);
    void undo();
    void redo();
    bool canUndo() const { return history_.has(UndoHistory::Direction::back); }
    bool canRedo() const { return history_.has(UndoHistory::Direction::forward); }

    // Entry operations. An id that names nothing is passed over; a recorded step stays recorded.
    //
    // Appends the entry to the group and selects it. An id already used in the tree is replaced
    // by a fresh one. When the group does not exist nothing is recorded and lastError says so.
    void addEntry(KdbxEntry entry, const UUID& groupID);
    // Replaces the stored entry with the same id, keeping the stored one as its newest history
    // version (at most the database's history limit of versions; a negative limit keeps all).
    void update(const KdbxEntry& entry);
    void deleteEntries(const UUIDSet& ids);
    // Copies each entry into its own group: a new id, " kopya" after the title, no history.
    // Selects the copies.
    void duplicateEntries(const UUIDSet& ids);
    // Moves the entries to the end of an existing group's entries; nothing for another id.
    void moveEntriesToGroup(const UUIDSet& ids, const UUID& groupID);
    // Manual reordering of the listed group: the listed entries of `ids` go, in their listed
    // order, right before `target`. The first reorder of a sorted list switches to the manual
    // column.
    void moveEntriesBefore(const UUIDSet& ids, const UUID& target);
    void moveEntriesToEnd(const UUIDSet& ids);
    // Click selection: toggling adds or removes one entry, extending selects the listed range
    // from the anchor, a plain click selects one entry.
    void selectEntry(const UUID& id, bool extending, bool toggling);

    // Group operations.
    //
    // Appends the group under the parent, opens the parent and selects the new group. Ids
    // already used in the tree are replaced by fresh ones. When the parent does not exist
    // nothing is recorded and lastError says so.
    void addGroup(KdbxGroup group, const UUID& parentID);
    // Takes the name, notes, icon and default auto-type sequence of the edited group.
    void update(const KdbxGroup& group);
    // Deletes the group with everything under it (never the root) and selects the root.
    void deleteGroup(const UUID& id);
    // Opens or closes a group in the tree; not an undo step and not an unsaved change.
    void setGroupExpanded(const UUID& id, bool expanded);

    // Entry actions, on the given entry or else the focused one. Nothing happens while locked or
    // when the entry is not in the open database.
    void copyUsername(const std::optional<KdbxEntry>& entry = std::nullopt);
    void copyPassword(const std::optional<KdbxEntry>& entry = std::nullopt);
    void copyURL(const std::optional<KdbxEntry>& entry = std::nullopt);
    // Puts "https://" in front of an address without "://" and opens it.
    void openURL(const std::optional<KdbxEntry>& entry = std::nullopt);
    // Types the entry's sequence: its own, else the nearest group's default, else the
    // preference. One run at a time: a request while one runs only shows a status message.
    // A failure shows in lastError until a later run types successfully (or something else
    // fails meanwhile).
    void performAutoType(const std::optional<KdbxEntry>& entry = std::nullopt);
    bool isAutoTyping() const { return autoTyping_; }
    // While the run under way has been waiting a while for the window it types into: that window,
    // by its title. The user then knows it still types.
    const std::optional<QString>& autoTypeWaitingFor() const { return autoTypeWaitingFor_; }
    // Shows a failure to start auto-typing (the hot key found no entry) as lastError, as the
    // failure of a run is shown: a later successful run takes it away.
    void reportAutoTypeFailure(const QString& message);

    // Queries, computed on every read.
    std::optional<KdbxGroup> root() const;
    // The search text is not blank (trimmed of spaces and tabs).
    bool isSearching() const;
    // The database's name when not blank, else the file's name without extension, else "Ombrix".
    QString databaseName() const;
    // The selected group, or the root when none is selected or it no longer exists.
    std::optional<KdbxGroup> selectedGroup() const;
    // The selected group's own entries, or while searching the matches from the whole tree, in
    // the sort order.
    std::vector<KdbxEntry> visibleEntries() const;
    std::vector<KdbxEntry> selectedEntries() const;
    // The entry when exactly one is selected and it exists.
    std::optional<KdbxEntry> focusedEntry() const;

  signals:
    void databaseChanged();
    void databaseURLChanged();
    void isLockedChanged();
    void isDirtyChanged();
    void lastErrorChanged();
    void statusMessageChanged();
    void selectedGroupIDChanged();
    void selectedEntryIDsChanged();
    void searchTextChanged();
    void sortChanged();
    void routeChanged();
    void searchFocusTokenChanged();
    void undoLabelChanged();
    void redoLabelChanged();
    void historyChanged();
    void isAutoTypingChanged();
    void autoTypeWaitingForChanged();
    void noticeChanged();
    void isWorkingChanged();
    void isSavingChanged();
    void lockingStatusChanged();

  private:
    using Standing = DocumentStanding::Standing;
    using HiddenUntilSaved = DocumentStanding::HiddenUntilSaved;
    using ChangesHeld = DocumentStanding::ChangesHeld;

    void setDatabase(std::optional<KdbxDatabase> database);
    void setDatabaseURL(const std::optional<QString>& url);
    void noteOpenFile();
    void setDirty(bool dirty);
    void clearSelection();
    void showUnlocked(KdbxDatabase database, KdbxKey key);
    // Decrypts on the work thread and shows what the file holds.
    void startOpening(Unlocking unlocking, KdbxKey key);
    void unlocked(const Unlocking& unlocking);
    // A failed unlock; while changes are held the lock screen keeps saying so.
    void reportUnlockFailure(std::exception_ptr failure);
    void refreshUndoLabels();
    void clearHistory();
    void restore(UndoHistory::Direction direction);
    void pruneSelection();
    // Drops from the entry selection what the list no longer shows, after the database, the
    // selected group or the search changed: an entry moved away, filtered out or gone.
    void keepSelectionListed();
    void storeBookmark(const QString& url);
    Timestamp now() const;

    using Asking = Saving::Asking;
    enum class SaveOutcome { saved, savedElsewhere, discarded, keptBeside };
    // Writes the open database to its file, asking the resolver on a conflict; throws the
    // engine's or the file's error, or the conflict's when the user keeps editing.
    // `pace`: whether the user goes on working beside the save (see WorkRunner::Pace). Changes the
    // save encrypted but wrote nowhere are kept for a lock under way, else given to `unwritten`.
    // A file gone from its path is made anew only `askedFor` (the user asked for that very file):
    // its disk may be out, and a file made in the folder left behind hidden once it is back.
    SaveOutcome saveQuietly(Asking asking, WorkRunner::Pace pace, Bytes* unwritten = nullptr,
                            bool askedFor = false);
    // Saves unsaved changes before the open database is left; false (with lastError set) when
    // that save fails or the user keeps editing. Dropping the changes knowingly is leaving.
    bool saveBeforeLeaving(bool askedFor = false);
    void reportFailure();
    void reportFailure(std::exception_ptr failure);
    void setWorking(bool working);
    // Locking and closing: see lock().
    void leave(bool forgetFile);
    // Takes the open database out of view and holds it with the key until its save has ended.
    void hideUntilSaved(bool forgetFile);
    // Ends a lock that waited for a save: see lock().
    void finishLeaving();
    // Puts changes no save could put into their file into a file of their own (telling the lock
    // screen), or else returns them encrypted, to be held.
    std::optional<ChangesHeld> keepUnwrittenChanges(HiddenUntilSaved& hidden);
    // Held changes into a file of their own, where one can be written now; false otherwise.
    bool writeHeldChanges();
    // The shown database's changes, which its file refused (`why`) as the program ends, into a file
    // of their own, made from what the save encrypted (`unwritten`) where it got that far; false
    // where no place takes them, the window saying why.
    bool keepOnTheWayOut(Bytes& unwritten, const std::optional<QString>& why);
    bool staysToLeadBack();
    // What the window shows of the open database goes: the database, the selection, the sheet,
    // the search, the undo history and a secret on the clipboard; an auto-type run stops.
    void takeOutOfView(DocumentStanding::Record next);
    void forgetFile();
    // Changes went to a file of their own at `path`, by Ombrix's own doing unless the user chose
    // it: the record of it leads back to them, and the lock screen says why the file refused them
    // (`why`). Where the user chose it, the lock screen says where they went.
    void keptBeside(const QString& path, bool chosen = false, const std::optional<QString>& why = {});
    // Changes brought back and left as they were, which no save could put into the database's
    // file: their own file (`file`) still holds all of them, and its record leads back to it. Said
    // after why the save failed; where `closing`, with the file.
    void keptAsTheyWere(const QString& file, bool closing, const std::optional<QString>& why);
    // Says on the lock screen that the changes are held in memory only, why, and what brings them
    // back; after `before`, when given.
    void sayHeld(const std::optional<QString>& before = std::nullopt);
    // The changes held, if any.
    ChangesHeld* held() { return doc_->as<ChangesHeld>(); }
    void savingEnded();
    // What the saving says in the status bar, shown; taken away once it says nothing.
    void savingStatusChanged();
    // Opens the version on disk again with the kept key, dropping the open one.
    void reopenFromDisk();
    // The open document is in its database's file, with what it brought back.
    void savedToDatabase(std::optional<FileStamp> stamp);

    std::vector<const KdbxEntry*> visibleEntryPointers() const;
    const KdbxGroup* listedGroup() const;
    void applyOrder(const std::vector<UUID>& order, const UUID& groupID);
    void moveListedEntries(const UUIDSet& ids, const std::optional<UUID>& before);

    const KdbxEntry* actionEntry(const std::optional<KdbxEntry>& entry) const;
    std::optional<QString> groupSequence(const UUID& entryID) const;
    void touchAccessed(const UUID& entryID);
    void stopAutoType();
    void setAutoTypeWaitingFor(const std::optional<QString>& window);

    Dependencies deps_;
    Preferences* preferences_;

    std::optional<KdbxDatabase> database_;
    std::optional<QString> databaseURL_;
    // Where the document stands, its key and its file's stamp; a child of this object.
    DocumentStanding* doc_;
    bool isDirty_ = false;
    std::optional<QString> lastError_;
    std::optional<QString> statusMessage_;
    std::optional<QString> notice_;
    std::optional<UUID> selectedGroupID_;
    UUIDSet selectedEntryIDs_;
    QString searchText_;
    EntrySort sort_;
    std::optional<Route> route_;
    qint64 searchFocusToken_ = 0;
    UndoHistory history_{undoLimit};
    std::optional<QString> undoLabel_;
    std::optional<QString> redoLabel_;
    std::optional<UUID> selectionAnchor_;
    bool autoTyping_ = false;
    std::uint64_t autoTypeRun_ = 0;
    std::optional<QString> autoTypeWaitingFor_;
    bool working_ = false;
    // Every save, with what may run meanwhile; a child of this object.
    Saving* saving_;
    // The last status the saving put in the status bar.
    std::optional<QString> savingStatus_;
    // The last refusal shown while a save ran: it holds no longer once the save has ended.
    std::optional<QString> refusal_;
    // What the last failed save said, until a save succeeds.
    std::optional<QString> saveFailure_;
    // The user chose to drop the unsaved changes for the version on disk: leaving saves nothing
    // until the next change.
    bool changesDropped_ = false;
    // See isLeaving().
    bool leaving_ = false;
    ConflictResolver resolver_;
    // The last auto-type failure shown as lastError.
    std::optional<QString> autoTypeFailure_;
};
