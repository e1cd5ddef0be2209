// Saving, locking and closing of the application state: what each does to the open document.
// Writing the file, and what may run meanwhile, is Saving's.
#include <utility>

#include <QFileInfo>

#include "OmbrixState/AppState.h"
#include "OmbrixState/GroupTree.h"

AppState::SaveOutcome AppState::saveQuietly(Asking asking, WorkRunner::Pace pace) {
    if (!database_ || !databaseURL_ || !activeKey_) return SaveOutcome::saved;
    std::optional<QByteArray> expected;
    if (fileStamp_) expected = fileStamp_->digest;
    const QString url = *databaseURL_;
    const Saving::Outcome outcome =
        saving_->save(*database_, *activeKey_, url, expected, asking, pace, resolver_);
    if (outcome.changedOnDisk) fileChangedOnDisk_ = true;
    using Kind = Saving::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::saved:
        case Kind::savedElsewhere:
            adoptWrittenFile(outcome.stamp);
            if (outcome.kind == Kind::savedElsewhere) {
                setDatabaseURL(outcome.url);
                storeBookmark(outcome.url);
            }
            setDirty(false);
            changesDropped_ = false;
            // Said once: the new file is ours from now on, and the next save keeps what it has.
            if (outcome.note) setLastError(outcome.note);
            return outcome.kind == Kind::saved ? SaveOutcome::saved : SaveOutcome::savedElsewhere;
        case Kind::discarded:
            changesDropped_ = true;
            return SaveOutcome::discarded;
        case Kind::keptBeside:
            setDirty(false);
            // Chosen over the lock screen; when the program ends, standard error says it.
            if (isLocking()) sayKeptBeside(outcome.url);
            return SaveOutcome::keptBeside;
        case Kind::keptEditing:
            // The user's own answer: nothing is done, and nothing to tell.
            throw Stopped();
        case Kind::notAsked:
            break;
    }
    throw FileError(FileError::Kind::changedOnDisk, QFileInfo(url).fileName());
}

void AppState::reopenFromDisk() {
    if (!databaseURL_ || !activeKey_) return;
    const QString url = *databaseURL_;
    KdbxKey key = *activeKey_;
    try {
        const Bytes file = deps_.files->read(url);
        std::optional<FileStamp> stamp;
        try {
            stamp = deps_.files->stampFor(url, file);
        } catch (const FileError&) {
        }
        KdbxDatabase database = saving_->reload(file, key);
        // Locked meanwhile: the version on disk is what the next unlock opens.
        if (isLocked_) return;
        GroupTree::IDSet seenGroups;
        GroupTree::IDSet seenEntries;
        GroupTree::repairDuplicateIDs(database.root, seenGroups, seenEntries);
        fileStamp_ = std::move(stamp);
        fileChangedOnDisk_ = false;
        // A sheet opened meanwhile stays, with what was typed in it: what it adds or changes goes
        // into the version now shown (an entry it edits keeps that version as history), and one
        // whose entry or group is gone says so.
        showUnlocked(std::move(database), std::move(key));
        setSelectedEntryIDs({});
        showStatus(QStringLiteral("Diskteki sürüm açıldı"));
    } catch (...) {
        // The other program may have changed the credentials too: the lock screen asks for them.
        setDirty(false);
        lock();
        reportFailure();
    }
}

void AppState::rememberWrittenFile(const QString& url, const Bytes& written) {
    std::optional<FileStamp> stamp;
    try {
        stamp = deps_.files->stampFor(url, written);
    } catch (...) {
        // The write succeeded; without a stamp the next save simply cannot compare.
    }
    adoptWrittenFile(std::move(stamp));
}

void AppState::adoptWrittenFile(std::optional<FileStamp> stamp) {
    fileChangedOnDisk_ = false;
    fileStamp_ = std::move(stamp);
}

void AppState::save() {
    if (!canSave() || !mayRunNow(DuringSave::save)) return;
    SaveOutcome outcome;
    try {
        outcome = saveQuietly(Asking::user, WorkRunner::Pace::behindTheWindow);
    } catch (...) {
        reportFailure();
        return;
    }
    switch (outcome) {
        case SaveOutcome::discarded:
            // Locked meanwhile: the changes are dropped with the database; the next unlock opens
            // the version on disk.
            if (!isLocking()) reopenFromDisk();
            break;
        case SaveOutcome::saved:
        case SaveOutcome::savedElsewhere:
            showStatus(QStringLiteral("Kaydedildi"));
            break;
        case SaveOutcome::keptBeside:
            // The program is ending; standard error says where they went.
            break;
    }
}

void AppState::saveAs(const QString& url) {
    if (!database_ || !activeKey_ || !mayRunNow(DuringSave::save)) return;
    Saving::Outcome written;
    try {
        written = saving_->saveAs(*database_, *activeKey_, url);
    } catch (...) {
        reportFailure();
        return;
    }
    adoptWrittenFile(written.stamp);
    if (written.note) setLastError(written.note);
    setDatabaseURL(url);
    setDirty(false);
    changesDropped_ = false;
    storeBookmark(url);
    showStatus(QStringLiteral("Kaydedildi"));
}

void AppState::lock() {
    if (isLocked_) {
        finishLeaving();
        return;
    }
    if (!mayRunNow(DuringSave::lock)) {
        // Whoever locks and walks away leaves nothing on screen, however long the save takes.
        hideUntilSaved();
        return;
    }
    if (!saveBeforeLeaving()) return;
    takeOutOfView();
    activeKey_.reset();
}

void AppState::closeDatabase() {
    if (!mayRunNow(DuringSave::close, [this] { closeDatabase(); })) {
        hideUntilSaved();
        return;
    }
    lock();
    if (!isLocked_ || isLocking()) return;
    setDatabaseURL(std::nullopt);
    fileStamp_.reset();
}

std::optional<QString> AppState::lockingStatus() const {
    if (!isLocking()) return std::nullopt;
    if (saving_->isWaiting()) return saving_->status();
    return QStringLiteral("Değişiklikler kaydediliyor; kasa ardından kilitlenecek…");
}

void AppState::takeOutOfView() {
    stopAutoType();
    setDatabase(std::nullopt);
    setLocked(true);
    clearSelection();
    setSearchText(QString());
    clearHistory();
    deps_.clipboard->clearNow();
}

void AppState::hideUntilSaved() {
    if (leaving_ || !database_) return;
    // The save under way encrypts a copy of its own; the key it uses stays until it has ended.
    leaving_.emplace(std::move(*database_));
    takeOutOfView();
    emit isLockingChanged();
}

void AppState::sayKeptBeside(const QString& path) {
    // The changes are not where the user will look for them.
    setLastError(QStringLiteral("Değişiklikler “%1” dosyasına kaydedilmedi; kilitlenmeden önce şu dosyaya "
                                "yazıldı: %2")
                     .arg(QFileInfo(databaseURL_.value_or(QString())).fileName(), path));
}

void AppState::finishLeaving() {
    if (!leaving_ || saving_->isSaving()) return;
    if (isDirty_ && !changesDropped_ && databaseURL_ && activeKey_) {
        // The save could not put the changes into the file (it failed, or the question was left
        // unanswered): nothing is shown again, and nothing is lost.
        try {
            const QString path = saving_->keepBeside(*leaving_, *activeKey_, *databaseURL_);
            setDirty(false);
            sayKeptBeside(path);
        } catch (...) {
            // Nowhere to write them: the database shows again, with why, rather than be lost.
            reportFailure();
            const UUID rootID = leaving_->root.id;
            setDatabase(std::exchange(leaving_, std::nullopt));
            setLocked(false);
            setSelectedGroupID(rootID);
            emit isLockingChanged();
            return;
        }
    }
    leaving_.reset();
    activeKey_.reset();
    emit isLockingChanged();
}

bool AppState::settleBeforeQuitting() {
    if (working_) {
        deps_.work->abandon();
        setWorking(false);
    }
    finishLeaving();
    if (isLocked_ || !isDirty_ || !canSave()) return true;
    return saveBeforeLeaving();
}

bool AppState::settleForTermination() {
    if (working_) {
        deps_.work->abandon();
        setWorking(false);
    }
    // From here on no save waits for another Ombrix; one under way (with its question open)
    // ends first, on its own terms.
    if (!mayRunNow(DuringSave::terminate)) return false;
    finishLeaving();
    if (isLocked_ || !isDirty_ || changesDropped_ || !canSave()) return true;
    try {
        saveQuietly(Asking::nobody, WorkRunner::Pace::full);
        return true;
    } catch (...) {
        reportFailure();
    }
    // The file cannot be written (full, gone read-only, ...): a file of its own may.
    try {
        saving_->keepBeside(*database_, *activeKey_, *databaseURL_);
        setDirty(false);
        return true;
    } catch (...) {
        reportFailure();
        return false;
    }
}
