#include "OmbrixState/AppState.h"

#include "OmbrixCore/Kdbx/KdbxError.h"

#include <algorithm>
#include <utility>

#include <QFileInfo>
#include <QMetaObject>
#include <QScopedValueRollback>

#include "OmbrixCore/Kdbx/KdbxKeyDerivation.h"
#include "OmbrixState/BrandNumber.h"
#include "OmbrixState/FailureText.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/Preferences.h"

namespace {

QString noFileChosen() {
    return QStringLiteral("Önce bir veritabanı dosyası seçin.");
}

KdbxGroup newGroup(const std::string& name, Timestamp now) {
    KdbxGroup group;
    group.id = UUID::random();
    group.name = name;
    group.iconID = 48;
    group.isExpanded = true;
    group.created = now;
    group.modified = now;
    return group;
}

// Stores `value` and announces it through `changed`, only when it differs from what is stored.
template <class T>
void assignAndNotify(AppState& state, T& field, const T& value, void (AppState::*changed)()) {
    if (value == field) return;
    field = value;
    (state.*changed)();
}

}  // namespace

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    preferences_ = deps_.preferences ? deps_.preferences : &Preferences::shared();
    if (!deps_.codec) deps_.codec = std::make_shared<KdbxFileCodec>();
    if (!deps_.files) deps_.files = std::make_shared<LocalFileStore>();
    if (!deps_.clipboard) deps_.clipboard = std::make_shared<SharedClipboardAccess>();
    if (!deps_.urls) deps_.urls = std::make_shared<DesktopUrlOpener>();
    if (!deps_.autoType) deps_.autoType = std::make_shared<ServiceAutoTypeRunner>();
    if (!deps_.scheduler) deps_.scheduler = std::make_shared<TimerScheduler>();
    if (!deps_.work) deps_.work = std::make_shared<ThreadWorkRunner>();
    if (!deps_.now) {
        deps_.now = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
    }
    Saving::Dependencies saving;
    saving.codec = deps_.codec;
    saving.files = deps_.files;
    saving.work = deps_.work;
    saving.now = deps_.now;
    saving.rescueFolder = deps_.rescueFolder;
    saving.waitLimit = deps_.saveWaitLimit;
    saving_ = new Saving(std::move(saving), this);
    doc_ = new DocumentStanding(*preferences_, deps_.files, this);
    connect(doc_, &DocumentStanding::isLockedChanged, this, &AppState::isLockedChanged);
    connect(saving_, &Saving::isSavingChanged, this, &AppState::isSavingChanged);
    connect(saving_, &Saving::statusChanged, this, &AppState::savingStatusChanged);
    connect(saving_, &Saving::isSavingChanged, this, [this] {
        if (!saving_->isSaving()) savingEnded();
    });
    // An unknown stored column falls back to title; the stored text stays until the sort changes.
    sort_.column =
        EntrySort::columnFromRawValue(preferences_->sortColumn()).value_or(EntrySort::Column::title);
    sort_.ascending = preferences_->sortAscending();
}

AppState::~AppState() {
    // The work refers to this state: it ends first.
    deps_.work->abandon();
}

// Published state.

void AppState::setDatabase(std::optional<KdbxDatabase> database) {
    if (!database && !database_) return;
    database_ = std::move(database);
    emit databaseChanged();
    keepSelectionListed();
}

void AppState::setDatabaseURL(const std::optional<QString>& url) {
    assignAndNotify(*this, databaseURL_, url, &AppState::databaseURLChanged);
}

// A file is the database's once it was shown from it or saved to it; choosing it is not enough.
void AppState::noteOpenFile() {
    if (databaseURL_) doc_->noteOpen(*databaseURL_);
}

bool AppState::offersNewVault() const {
    return databaseURL_ && doc_->offersNewVault(*databaseURL_);
}

std::optional<QString> AppState::keptChangesNote() const {
    return databaseURL_ ? doc_->waitingNote(*databaseURL_) : std::nullopt;
}

void AppState::setDirty(bool dirty) {
    assignAndNotify(*this, isDirty_, dirty, &AppState::isDirtyChanged);
}

void AppState::setLastError(const std::optional<QString>& error) {
    assignAndNotify(*this, lastError_, error, &AppState::lastErrorChanged);
}

void AppState::setStatusMessage(const std::optional<QString>& message) {
    assignAndNotify(*this, statusMessage_, message, &AppState::statusMessageChanged);
}

void AppState::setNotice(const std::optional<QString>& notice) {
    assignAndNotify(*this, notice_, notice, &AppState::noticeChanged);
}

void AppState::setSelectedGroupID(const std::optional<UUID>& id) {
    assignAndNotify(*this, selectedGroupID_, id, &AppState::selectedGroupIDChanged);
    keepSelectionListed();
}

void AppState::setSelectedEntryIDs(const UUIDSet& ids) {
    assignAndNotify(*this, selectedEntryIDs_, ids, &AppState::selectedEntryIDsChanged);
}

void AppState::setSearchText(const QString& text) {
    assignAndNotify(*this, searchText_, text, &AppState::searchTextChanged);
    keepSelectionListed();
}

void AppState::setSort(const EntrySort& sort) {
    if (sort == sort_) return;
    sort_ = sort;
    preferences_->setSortColumn(EntrySort::rawValue(sort.column));
    preferences_->setSortAscending(sort.ascending);
    emit sortChanged();
}

void AppState::setRoute(const std::optional<Route>& route) {
    assignAndNotify(*this, route_, route, &AppState::routeChanged);
}

void AppState::focusSearch() {
    // Wraps instead of overflowing; only the change matters to the search field.
    searchFocusToken_ = static_cast<qint64>(static_cast<quint64>(searchFocusToken_) + 1);
    emit searchFocusTokenChanged();
}

void AppState::clearSearch() {
    setSearchText(QString());
}

void AppState::showStatus(const QString& message) {
    setStatusMessage(message);
    // Clears whatever message shows by then, also a later one; while a save runs the status bar
    // goes back to saying so.
    deps_.scheduler->after(statusDuration, this, [this] { setStatusMessage(saving_->status()); });
}

void AppState::clearSelection() {
    setSelectedGroupID(std::nullopt);
    setSelectedEntryIDs({});
    setRoute(std::nullopt);
}

void AppState::refreshUndoLabels() {
    assignAndNotify(*this, undoLabel_, history_.label(UndoHistory::Direction::back),
                    &AppState::undoLabelChanged);
    assignAndNotify(*this, redoLabel_, history_.label(UndoHistory::Direction::forward),
                    &AppState::redoLabelChanged);
}

void AppState::clearHistory() {
    const bool had = history_.clear();
    refreshUndoLabels();
    if (had) emit historyChanged();
}

Timestamp AppState::now() const {
    return deps_.now();
}

void AppState::reportFailure() {
    reportFailure(std::current_exception());
}

void AppState::reportFailure(std::exception_ptr failure) {
    if (const std::optional<QString> text = describeFailure(std::move(failure))) setLastError(text);
}

void AppState::setWorking(bool working) {
    assignAndNotify(*this, working_, working, &AppState::isWorkingChanged);
}

void AppState::savingStatusChanged() {
    // The locked window says what the save does too.
    if (doc_->isLocking()) emit lockingStatusChanged();
    const std::optional<QString> status = saving_->status();
    if (status) {
        setStatusMessage(status);
    } else if (statusMessage_ == savingStatus_) {
        // Said no longer once the save has ended; a message shown meanwhile stays.
        setStatusMessage(std::nullopt);
    }
    savingStatus_ = status;
}

bool AppState::mayRunNow(DuringSave request, std::function<void()> later) {
    if (saving_->admits(request, std::move(later))) return true;
    if (request == DuringSave::change || request == DuringSave::otherFile) {
        refusal_ = saving_->refusal();
        setLastError(refusal_);
    }
    return false;
}

void AppState::savingEnded() {
    // "Once the save has ended, try again" holds no longer; an error shown since stays.
    if (refusal_ && lastError_ == refusal_) setLastError(std::nullopt);
    refusal_.reset();
    // On the next turn: the save's own caller finishes first.
    if (doc_->isLocking()) QMetaObject::invokeMethod(this, &AppState::finishLeaving, Qt::QueuedConnection);
}

void AppState::cancelWork() {
    deps_.work->stop();
}

// Opening and creating.

void AppState::storeBookmark(const QString& url) {
    // The bookmark of a file is its absolute path.
    const QString path = QFileInfo(url).absoluteFilePath();
    preferences_->setRecentDatabaseBookmark(path.isEmpty() ? std::nullopt
                                                           : std::optional<QByteArray>(path.toUtf8()));
}

bool AppState::mayTakeOtherFile() {
    if (!mayRunNow(DuringSave::otherFile)) return false;
    // A lock that waited for the save that just ended is ended first.
    finishLeaving();
    if (!doc_->hasHeldChanges()) return true;
    // They belong to this file, and would go with it; what becomes of them stays said.
    sayHeld(QStringLiteral("Başka bir dosyaya geçmeden önce kilidi açıp değişiklikleri kaydedin."));
    return false;
}

bool AppState::saveBeforeLeaving(bool askedFor) {
    if (!mayTakeOtherFile()) return false;
    if (!database_ || !isDirty_ || changesDropped_) return true;
    try {
        // Nobody works beside a save on the way out of a file (or of the program).
        const QScopedValueRollback<bool> leaving(leaving_, true);
        saveQuietly(Asking::user, WorkRunner::Pace::full, nullptr, askedFor);
        return true;
    } catch (...) {
        // What was asked for is refused first: the failure alone may be the one already shown,
        // and would read as nothing done.
        if (const std::optional<QString> why = describeFailure(std::current_exception())) {
            setLastError(joined(QStringLiteral("Bu kasa açık kaldı: değişiklikleri kaydedilmeden başka bir "
                                               "dosyaya geçilmez."),
                                why));
        }
        return false;
    }
}

void AppState::prepare(const QString& url, FileUse use) {
    // A new vault asked for at the open vault's own path, its file deleted meanwhile: the unsaved
    // changes go there first, and what stands there then is that vault, never made anew over them.
    const bool askedWhereChangesGo = use == FileUse::newVault && databaseURL_ == url && database_ &&
                                     isDirty_ && !changesDropped_ && deps_.files->isFreeForNewFile(url);
    if (!saveBeforeLeaving(askedWhereChangesGo)) return;
    // What was typed was meant for the file being left.
    deps_.work->abandon();
    setWorking(false);
    stopAutoType();
    const bool again = databaseURL_ == url;
    setDatabaseURL(url);
    doc_->askNewVault(use == FileUse::newVault ? std::optional<QString>(url) : std::nullopt);
    setDatabase(std::nullopt);
    doc_->letGo();
    setLastError(std::nullopt);
    if (askedWhereChangesGo && !deps_.files->isFreeForNewFile(url))
        setLastError(QStringLiteral("Yeni kasa oluşturulmadı: açık kasanın kaydedilmemiş değişiklikleri önce "
                                    "“%1” dosyasına kaydedildi; bu dosya açılır.")
                         .arg(QFileInfo(url).fileName()));
    clearSelection();
    // Its snapshots are the previous database in clear: they go with it.
    clearHistory();
    // A new vault is remembered once it is made: until then the database before it still is, with
    // whatever waits for it. Asked for where a vault already is, it is that vault, opened.
    if (use != FileUse::newVault || !deps_.files->isFreeForNewFile(url)) storeBookmark(url);
    // The path the lock screen shows, chosen for a new vault: what it offers is decided anew. The
    // same file chosen to open keeps what is typed.
    if (again && use == FileUse::newVault) emit databaseURLChanged();
}

void AppState::restoreRecentDatabase() {
    if (databaseURL_) return;
    const std::optional<QByteArray> bookmark = preferences_->recentDatabaseBookmark();
    if (!bookmark || bookmark->isEmpty()) return;
    const QString path = QString::fromUtf8(*bookmark);
    // Its disk out, changes kept for it still open.
    if (deps_.files->fileExists(path) || doc_->waitingFor(path)) setDatabaseURL(path);
}

void AppState::unlock(const QString& password, const std::optional<QString>& keyFileURL,
                      KeptChangesUse kept) {
    if (!databaseURL_) {
        setLastError(noFileChosen());
        return;
    }
    if (working_) return;
    // Held changes belong to this file: nothing is left for them.
    if (!doc_->hasHeldChanges() && !saveBeforeLeaving()) return;
    try {
        KdbxKey key = Unlocking::typedKey(*deps_.files, password, keyFileURL);
        startOpening(Unlocking::plan(*deps_.files, *doc_, *databaseURL_, password.isEmpty(),
                                     kept == KeptChangesUse::bringBack),
                     std::move(key));
    } catch (...) {
        setWorking(false);
        reportUnlockFailure(std::current_exception());
    }
}

void AppState::reportUnlockFailure(std::exception_ptr failure) {
    const std::optional<QString> why = describeFailure(std::move(failure));
    if (!why) return;
    // A wrong password (or key file) does not make the lock screen forget the held changes.
    if (doc_->hasHeldChanges())
        sayHeld(why);
    else
        setLastError(why);
}

void AppState::startOpening(Unlocking unlocking, KdbxKey key) {
    auto what = std::make_shared<const Unlocking>(std::move(unlocking));
    auto typed = std::make_shared<KdbxKey>(std::move(key));
    auto opened = std::make_shared<std::optional<Unlocking::Opened>>();
    const QString url = *databaseURL_;
    std::shared_ptr<DatabaseCodec> codec = deps_.codec;
    setWorking(true);
    deps_.work->start(
        [codec, what, typed, opened](const StopFlag& stop) {
            const KdbxKeys::StopScope scope(stop);
            *opened = what->open(*codec, std::move(*typed));
        },
        [this, opened, what, url](std::exception_ptr failure) {
            // Told once the result is in: whoever waits for the end sees it.
            struct Ended {
                AppState& state;
                ~Ended() { state.setWorking(false); }
            } ended{*this};
            if (failure) {
                reportUnlockFailure(failure);
                return;
            }
            // Another file was chosen meanwhile, or the held changes went to a file of their own:
            // this result is not wanted.
            const bool bringsBackHeld = what->from == Unlocking::From::heldChanges;
            if (databaseURL_ != url || !isLocked() || bringsBackHeld != doc_->hasHeldChanges()) return;
            stopAutoType();
            doc_->fileStamp = what->stamp;
            doc_->fileChangedOnDisk = false;
            showUnlocked(std::move((*opened)->database), std::move((*opened)->key));
            unlocked(*what);
            setSelectedEntryIDs({});
            setSearchText(QString());
            // The new ids reach the file with the next save; they are not an unsaved change.
            if ((*opened)->repaired > 0)
                showStatus(brandCount((*opened)->repaired) +
                           QStringLiteral(" kaydın kimliği yinelenmişti, onarıldı."));
        },
        this);
}

// What the unlock brought back is still not in the file: the next save writes it. Changes set
// aside are named once more, where they stay.
void AppState::unlocked(const Unlocking& unlocking) {
    switch (unlocking.from) {
        case Unlocking::From::heldChanges:
            setDirty(true);
            showStatus(QStringLiteral("Diske yazılamayan değişiklikler geri geldi; henüz kaydedilmediler."));
            return;
        case Unlocking::From::keptChanges:
            doc_->setBroughtBack(unlocking.kept);
            setDirty(true);
            showStatus(
                QStringLiteral("Ayrı dosyada bekleyen değişiklikler geri geldi; henüz kaydedilmediler."));
            return;
        case Unlocking::From::file:
            doc_->setBroughtBack(std::nullopt);
            if (!unlocking.kept) return;
            const QStringList files = doc_->setAside(*databaseURL_);
            if (!files.isEmpty())
                setLastError(DocumentStanding::setAsideNote(
                    QStringLiteral("Bekleyen değişiklikler açılmadı ve"), files));
            return;
    }
}

// The database just read or made becomes the open document, unlocked, unchanged, with its root
// selected and no history: an undo must never bring another database's content into it.
void AppState::showUnlocked(KdbxDatabase database, KdbxKey key) {
    const UUID rootID = database.root.id;
    setDatabase(std::move(database));
    doc_->key = std::move(key);
    doc_->moveTo(DocumentStanding::Shown{});
    noteOpenFile();
    // The file last shown is the one the next start offers.
    if (databaseURL_) storeBookmark(*databaseURL_);
    setDirty(false);
    changesDropped_ = false;
    setLastError(std::nullopt);
    clearHistory();
    setSelectedGroupID(rootID);
}

namespace {

struct Created {
    KdbxDatabase database;
    std::optional<KdbxKey> key;
    Bytes bytes;
};

}  // namespace

void AppState::createDatabase(const QString& url, const QString& password,
                              std::optional<SecretBytes> keyFileData) {
    if (working_) return;
    if (!saveBeforeLeaving()) return;
    try {
        // The file name without its last extension names the database and its root.
        const std::string name = QFileInfo(url).completeBaseName().toStdString();
        auto created = std::make_shared<Created>();
        KdbxDatabase& database = created->database;
        database.meta = KdbxMeta(name, "", "", true, std::nullopt, 10, 6291456, "Ombrix");
        database.root = newGroup(name, now());
        database.root.groups = CowList<KdbxGroup>{newGroup("İnternet", now()), newGroup("E-posta", now()),
                                                  newGroup("Bankacılık", now())};
        database.cipher = KdbxCipher::aes256;
        database.kdf = deps_.newDatabaseKdf;
        database.compressed = true;
        database.formatVersion = KdbxFormatVersion{4, 1};
        created->key = Unlocking::newKey(password, std::move(keyFileData));
        std::shared_ptr<DatabaseCodec> codec = deps_.codec;
        setWorking(true);
        deps_.work->start(
            [codec, created](const StopFlag& stop) {
                const KdbxKeys::StopScope scope(stop);
                created->bytes = codec->save(created->database, *created->key);
            },
            [this, created, url](std::exception_ptr failure) {
                // Told once the result is in: whoever waits for the end sees it.
                struct Ended {
                    AppState& state;
                    ~Ended() { state.setWorking(false); }
                } ended{*this};
                try {
                    if (failure) std::rethrow_exception(failure);
                    // Asked as it is written: the key derivation takes seconds, and a file that
                    // appeared meanwhile (or was chosen by mistake) is someone's data, never
                    // replaced by a new vault.
                    if (!deps_.files->writeNewOverEmpty(url, created->bytes)) {
                        throw FileError(FileError::Kind::writeFailed, QFileInfo(url).fileName(),
                                        QStringLiteral("bu konumda boş olmayan bir dosya var"));
                    }
                    doc_->wrote(deps_.files->stampIfReadable(url, created->bytes));
                } catch (...) {
                    reportFailure();
                    return;
                }
                stopAutoType();
                setDatabaseURL(url);
                doc_->setBroughtBack(std::nullopt);
                // Changes kept for a database that was at this path are not this vault's: their
                // file stays, named once.
                const QStringList earlier = doc_->setAside(url);
                showUnlocked(std::move(created->database), std::move(*created->key));
                if (!earlier.isEmpty())
                    setLastError(DocumentStanding::setAsideNote(
                        QStringLiteral("Bu yoldaki önceki veritabanı için bekleyen değişiklikler"), earlier));
            },
            this);
    } catch (...) {
        setWorking(false);
        reportFailure();
    }
}
