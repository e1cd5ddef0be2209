// Saving, locking and closing of the application state: what each does to the open document.
// Writing the file, and what may run meanwhile, is Saving's.
#include <utility>

#include <QFileInfo>

#include "OmbrixState/AppState.h"
#include "OmbrixState/GroupTree.h"

AppState::SaveOutcome AppState::saveQuietly(Asking asking, WorkRunner::Pace pace, Bytes* unwritten) {
    const bool open = database_ || (outOfView_ && outOfView_->database);
    if (!open || !databaseURL_ || !activeKey_) return SaveOutcome::saved;
    std::optional<QByteArray> expected;
    if (fileStamp_) expected = fileStamp_->digest;
    const QString url = *databaseURL_;
    // Locking, the database is out of view (also when the lock comes during the save); what the
    // save could not write is kept for the lock.
    const KdbxDatabase& database = database_ ? *database_ : *outOfView_->database;
    Bytes notWritten;
    Saving::Outcome outcome;
    try {
        outcome = saving_->save(database, *activeKey_, url, expected, asking, pace, resolver_, &notWritten);
    } catch (...) {
        if (standing_ == Standing::hiddenUntilSaved) {
            outOfView_->unwritten = std::move(notWritten);
            outOfView_->why = describeFailure(std::current_exception());
        } else if (unwritten) {
            *unwritten = std::move(notWritten);
        }
        throw;
    }
    if (standing_ == Standing::hiddenUntilSaved && !notWritten.empty())
        outOfView_->unwritten = std::move(notWritten);
    else if (unwritten)
        *unwritten = std::move(notWritten);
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
        if (isLocked()) return;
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
    leave(false);
}

void AppState::closeDatabase() {
    leave(true);
}

// Whoever locks and walks away leaves nothing on screen, however long the save takes and whether
// or not the changes can be written: they are never lost unasked, and never shown again unasked.
void AppState::leave(bool forgetFile) {
    switch (standing_) {
        case Standing::shown:
            break;
        case Standing::hiddenUntilSaved:
            outOfView_->forgetFile = outOfView_->forgetFile || forgetFile;
            finishLeaving();
            return;
        case Standing::lockedWithChangesHeld:
            // The changes belong to this file: the lock screen keeps offering it.
            if (forgetFile) sayHeld();
            return;
        case Standing::locked:
            if (forgetFile) this->forgetFile();
            return;
    }
    // A save under way is hurried, and carries the changes on the way to the lock.
    const bool saveUnderWay = !mayRunNow(DuringSave::lock);
    const bool changed = isDirty_ && !changesDropped_ && canSave() && activeKey_;
    if (!saveUnderWay && !changed) {
        takeOutOfView(Standing::locked);
        activeKey_.reset();
        if (forgetFile) this->forgetFile();
        return;
    }
    hideUntilSaved(forgetFile);
    if (saveUnderWay) return;
    try {
        // Nobody works beside it: the user has left.
        saveQuietly(Asking::user, WorkRunner::Pace::full);
    } catch (...) {
        // Kept for the lock; the lock screen says what became of the changes.
    }
    finishLeaving();
}

std::optional<QString> AppState::lockingStatus() const {
    if (!isLocking()) return std::nullopt;
    if (saving_->isWaiting()) return saving_->status();
    return QStringLiteral("Değişiklikler kaydediliyor; kasa ardından kilitlenecek…");
}

void AppState::setStanding(Standing standing) {
    if (standing == standing_) return;
    const bool wasLocked = isLocked();
    const bool wasLocking = isLocking();
    standing_ = standing;
    if (isLocked() != wasLocked) emit isLockedChanged();
    if (isLocking() != wasLocking) emit isLockingChanged();
}

void AppState::takeOutOfView(Standing next) {
    stopAutoType();
    setDatabase(std::nullopt);
    setStanding(next);
    clearSelection();
    setSearchText(QString());
    clearHistory();
    deps_.clipboard->clearNow();
}

void AppState::hideUntilSaved(bool forgetFile) {
    // The save encrypts a copy of its own; the key it uses stays until it has ended.
    outOfView_.emplace();
    outOfView_->database = std::exchange(database_, std::nullopt);
    outOfView_->forgetFile = forgetFile;
    takeOutOfView(Standing::hiddenUntilSaved);
}

void AppState::forgetFile() {
    setDatabaseURL(std::nullopt);
    fileStamp_.reset();
}

void AppState::sayKeptBeside(const QString& path) {
    // The changes are not where the user will look for them.
    setLastError(QStringLiteral("Değişiklikler “%1” dosyasına kaydedilmedi; kilitlenmeden önce şu dosyaya "
                                "yazıldı: %2")
                     .arg(QFileInfo(databaseURL_.value_or(QString())).fileName(), path));
}

void AppState::sayHeld(const std::optional<QString>& before) {
    QString text =
        QStringLiteral("Değişiklikler diske yazılamadı: ne “%1” dosyasına ne yanına ne de veri klasörüne.")
            .arg(QFileInfo(databaseURL_.value_or(QString())).fileName());
    if (outOfView_ && outOfView_->why) text += u' ' + *outOfView_->why;
    text += QStringLiteral(
        " Şimdilik yalnızca bellekte, şifreli olarak tutuluyorlar: kilidi aynı anahtarla açınca geri "
        "gelirler ve kaydedilebilirler. Ombrix kapanırsa kaybolurlar.");
    setLastError(before ? *before + u' ' + text : text);
}

void AppState::finishLeaving() {
    if (standing_ != Standing::hiddenUntilSaved || saving_->isSaving()) return;
    const bool unwritten = isDirty_ && !changesDropped_ && databaseURL_ && activeKey_;
    const Standing next = unwritten ? keepUnwrittenChanges() : Standing::locked;
    activeKey_.reset();
    outOfView_->database.reset();
    const bool forget = outOfView_->forgetFile && next == Standing::locked;
    if (next == Standing::locked) outOfView_.reset();
    setStanding(next);
    if (forget) forgetFile();
}

// The save could not put the changes into the file (it failed, or the question was left
// unanswered): nothing is shown again, and nothing is lost.
AppState::Standing AppState::keepUnwrittenChanges() {
    Bytes& encrypted = outOfView_->unwritten;
    try {
        if (encrypted.empty()) encrypted = saving_->encrypted(*outOfView_->database, *activeKey_);
        const QString path = saving_->keepBeside(encrypted, *databaseURL_);
        setDirty(false);
        sayKeptBeside(path);
        return Standing::locked;
    } catch (...) {
        if (!outOfView_->why) outOfView_->why = describeFailure(std::current_exception());
    }
    if (encrypted.empty()) {
        // Not even encrypted (memory ran out): there is nothing left to hold them in but the
        // database itself, which a lock may not keep.
        setDirty(false);
        setLastError(QStringLiteral("Değişiklikler kaydedilemedi ve kilitlenirken kayboldu: %1")
                         .arg(outOfView_->why.value_or(QString())));
        return Standing::locked;
    }
    sayHeld();
    return Standing::lockedWithChangesHeld;
}

bool AppState::writeHeldChanges() {
    if (!hasHeldChanges()) return true;
    try {
        const QString path = saving_->keepBeside(outOfView_->unwritten, *databaseURL_);
        const bool forget = outOfView_->forgetFile;
        outOfView_.reset();
        setDirty(false);
        sayKeptBeside(path);
        setStanding(Standing::locked);
        if (forget) forgetFile();
        return true;
    } catch (...) {
        outOfView_->why = describeFailure(std::current_exception());
        sayHeld();
        return false;
    }
}

void AppState::dropHeldChanges() {
    if (!hasHeldChanges()) return;
    outOfView_.reset();
    setDirty(false);
    setStanding(Standing::locked);
}

bool AppState::settleBeforeQuitting() {
    if (working_) {
        deps_.work->abandon();
        setWorking(false);
    }
    finishLeaving();
    if (hasHeldChanges()) return writeHeldChanges();
    if (isLocked() || !isDirty_ || !canSave()) return true;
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
    if (hasHeldChanges()) {
        if (!writeHeldChanges()) {
            // Nobody is left to unlock them: they go with the program, and whoever ended it is told.
            qWarning().noquote() << QStringLiteral("[Ombrix] Kaydedilmemiş değişiklikler kaybedildi: %1")
                                        .arg(lastError_.value_or(QString()));
            dropHeldChanges();
        }
        return true;
    }
    if (isLocked() || !isDirty_ || changesDropped_ || !canSave()) return true;
    Bytes unwritten;
    try {
        saveQuietly(Asking::nobody, WorkRunner::Pace::full, &unwritten);
        return true;
    } catch (...) {
        reportFailure();
    }
    // The file cannot be written (full, gone read-only, ...): a file of its own may, with what the
    // save encrypted, made again only where it never got that far.
    try {
        if (unwritten.empty()) unwritten = saving_->encrypted(*database_, *activeKey_);
        saving_->keepBeside(unwritten, *databaseURL_);
        setDirty(false);
        return true;
    } catch (...) {
        reportFailure();
        return false;
    }
}
