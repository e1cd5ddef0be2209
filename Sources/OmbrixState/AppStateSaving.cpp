// Saving, locking and closing of the application state: what each does to the open document.
// Writing the file, and what may run meanwhile, is Saving's.
#include <algorithm>
#include <utility>

#include <QFileInfo>
#include <QScopedValueRollback>

#include "OmbrixState/AppState.h"
#include "OmbrixState/FailureText.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/Unlocking.h"

AppState::SaveOutcome AppState::saveQuietly(Asking asking, WorkRunner::Pace pace, Bytes* unwritten,
                                            bool askedFor) {
    const auto* hidden = doc_->as<HiddenUntilSaved>();
    if (!(database_ || hidden) || !databaseURL_ || !doc_->key) return SaveOutcome::saved;
    std::optional<Saving::Expected> expected;
    if (doc_->fileStamp)
        expected = Saving::Expected{doc_->fileStamp->digest, askedFor && !doc_->broughtBack()};
    else if (doc_->broughtBack())
        // Not known what they were made against: whatever file is there may be another program's.
        expected = Saving::Expected{QByteArray(), false};
    const QString url = *databaseURL_;
    // Locking, the database is out of view (also when the lock comes during the save); what the
    // save could not write is kept for the lock.
    const KdbxDatabase& database = database_ ? *database_ : hidden->database;
    Bytes notWritten;
    Saving::Outcome outcome;
    try {
        outcome = saving_->save(database, *doc_->key, url, expected, asking, pace, resolver_, &notWritten);
    } catch (...) {
        // Where the document stands now: a lock may have come during the save.
        if (auto* lock = doc_->as<HiddenUntilSaved>()) {
            lock->unwritten = std::move(notWritten);
            lock->why = describeFailure(std::current_exception());
        } else if (unwritten) {
            *unwritten = std::move(notWritten);
        }
        throw;
    }
    if (auto* lock = doc_->as<HiddenUntilSaved>(); lock && !notWritten.empty())
        lock->unwritten = std::move(notWritten);
    else if (unwritten)
        *unwritten = std::move(notWritten);
    if (outcome.changedOnDisk) doc_->fileChangedOnDisk = true;
    using Kind = Saving::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::saved:
        case Kind::savedElsewhere:
            if (outcome.kind == Kind::savedElsewhere) {
                setDatabaseURL(outcome.url);
                storeBookmark(outcome.url);
            }
            savedToDatabase(outcome.stamp);
            // Said once: the new file is ours from now on, and the next save keeps what it has.
            if (outcome.note) setLastError(outcome.note);
            return outcome.kind == Kind::saved ? SaveOutcome::saved : SaveOutcome::savedElsewhere;
        case Kind::discarded:
            changesDropped_ = true;
            // Dropped knowingly, with what was brought back among them; their file stays, named where
            // the user looks next: the lock screen, or standard error where the program ends.
            if (const std::optional<QString> note = doc_->dropBroughtBack(url)) {
                setLastError(note);
                qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(*note);
            }
            return SaveOutcome::discarded;
        case Kind::keptBeside:
            // Chosen over the lock screen, or nobody could be asked (the program ends).
            keptBeside(outcome.url, outcome.chosenByUser);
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
    if (!databaseURL_ || !doc_->key) return;
    const QString url = *databaseURL_;
    KdbxKey key = *doc_->key;
    try {
        const Bytes file = deps_.files->read(url);
        std::optional<FileStamp> stamp = deps_.files->stampIfReadable(url, file);
        KdbxDatabase database = saving_->reload(file, key);
        // Locked meanwhile: the version on disk is what the next unlock opens.
        if (isLocked()) return;
        GroupTree::IDSet seenGroups;
        GroupTree::IDSet seenEntries;
        GroupTree::repairDuplicateIDs(database.root, seenGroups, seenEntries);
        doc_->wrote(std::move(stamp));
        // A sheet opened meanwhile stays, with what was typed in it: what it adds or changes goes
        // into the version now shown (an entry it edits keeps that version as history), and one
        // whose entry or group is gone says so.
        showUnlocked(std::move(database), std::move(key));
        setSelectedEntryIDs({});
        showStatus(QStringLiteral("Diskteki sürüm açıldı"));
    } catch (...) {
        // The other program may have changed the credentials too: the lock screen asks for them,
        // saying that the key was right for what was open.
        setDirty(false);
        lock();
        if (const std::optional<QString> why = Unlocking::diskVersionFailure(std::current_exception()))
            setLastError(why);
    }
}

// The open document is in its database's file: changes brought back from a file of their own
// are there too, and that file, which holds nothing more, goes.
void AppState::savedToDatabase(std::optional<FileStamp> stamp) {
    // An earlier save's failure, still shown, says no longer what is true.
    if (lastError_ && lastError_ == saveFailure_) setLastError(std::nullopt);
    saveFailure_.reset();
    doc_->wrote(std::move(stamp));
    noteOpenFile();
    setDirty(false);
    changesDropped_ = false;
    if (databaseURL_) doc_->becameDatabase(*databaseURL_);
    const QStringList left = doc_->settleBroughtBack();
    if (!left.isEmpty())
        setLastError(
            QStringLiteral("Değişiklikler veritabanına kaydedildi, ama ayrı dosyaları silinemedi: %1")
                .arg(left.join(QStringLiteral("; "))));
}

void AppState::save() {
    if (!canSave() || !mayRunNow(DuringSave::save)) return;
    // Their files go once they are in the database; one that stays is named by the banner.
    const QStringList broughtBack = doc_->broughtBackFiles();
    SaveOutcome outcome;
    try {
        outcome = saveQuietly(Asking::user, WorkRunner::Pace::behindTheWindow, nullptr, true);
    } catch (...) {
        reportFailure();
        saveFailure_ = lastError_;
        return;
    }
    switch (outcome) {
        case SaveOutcome::discarded:
            // Locked meanwhile: the changes are dropped with the database; the next unlock opens
            // the version on disk.
            if (!doc_->isLocking()) reopenFromDisk();
            // Those brought back stay in their files, offered no more: named once more, as when the
            // database opens without them; after why the version on disk did not open, if it did
            // not (another key: the lock screen asks for it).
            if (!broughtBack.isEmpty())
                setLastError(joined(
                    isLocked() ? lastError_ : std::nullopt,
                    DocumentStanding::setAsideNote(QStringLiteral("Bırakılan değişiklikler"), broughtBack)));
            break;
        case SaveOutcome::saved:
        case SaveOutcome::savedElsewhere:
            showStatus(doc_->savedNote(broughtBack));
            break;
        case SaveOutcome::keptBeside:
            // The program is ending; standard error says where they went.
            break;
    }
}

void AppState::saveAs(const QString& url) {
    if (!database_ || !doc_->key || !mayRunNow(DuringSave::save)) return;
    Saving::Outcome written;
    try {
        written = saving_->saveAs(*database_, *doc_->key, url);
    } catch (...) {
        reportFailure();
        saveFailure_ = lastError_;
        return;
    }
    // Brought back and now in the new file, their files go, but for one the database was saved over.
    const QStringList broughtBack = doc_->broughtBackFiles(url);
    setDatabaseURL(url);
    savedToDatabase(written.stamp);
    if (written.note) setLastError(written.note);
    storeBookmark(url);
    showStatus(doc_->savedNote(broughtBack));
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
    switch (doc_->standing()) {
        case Standing::shown:
            break;
        case Standing::hiddenUntilSaved:
            doc_->as<HiddenUntilSaved>()->forgetFile |= forgetFile;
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
    const bool changed = isDirty_ && !changesDropped_ && canSave() && doc_->key;
    if (!saveUnderWay && !changed) {
        takeOutOfView(DocumentStanding::Locked{});
        doc_->key.reset();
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
    if (!doc_->isLocking()) return std::nullopt;
    if (saving_->isWaiting()) return saving_->status();
    const auto* hidden = doc_->as<HiddenUntilSaved>();
    if (hidden && hidden->forgetFile)
        return QStringLiteral("Değişiklikler kaydediliyor; veritabanı ardından kapatılacak…");
    return QStringLiteral("Değişiklikler kaydediliyor; kasa ardından kilitlenecek…");
}

void AppState::takeOutOfView(DocumentStanding::Record next) {
    stopAutoType();
    setDatabase(std::nullopt);
    doc_->moveTo(std::move(next));
    clearSelection();
    setSearchText(QString());
    clearHistory();
    deps_.clipboard->clearNow();
}

void AppState::hideUntilSaved(bool forgetFile) {
    // The save encrypts a copy of its own; the key it uses stays until it has ended.
    HiddenUntilSaved hidden;
    hidden.database = std::move(*database_);
    hidden.forgetFile = forgetFile;
    takeOutOfView(std::move(hidden));
}

void AppState::forgetFile() {
    setDatabaseURL(std::nullopt);
    doc_->fileStamp.reset();
}

void AppState::keptBeside(const QString& path, bool chosen, const std::optional<QString>& why) {
    setDirty(false);
    const HiddenUntilSaved* hidden = doc_->as<HiddenUntilSaved>();
    const ChangesHeld* changes = held();
    // Closed, the lock screen shows no file to lead back from.
    const bool closing = (hidden && hidden->forgetFile) || (changes && changes->forgetFile);
    // Put there by Ombrix, or carrying on changes brought back from such a file, whose record
    // would otherwise offer their earlier state: the record leads the lock screen to the newest.
    const bool unrecorded = (!chosen || doc_->broughtBack()) && !doc_->recordKept(*databaseURL_, path, now());
    if (unrecorded)
        qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(DocumentStanding::unrecordedNote(path));
    if (!chosen) {
        // What stands in the way of the file is said beside it; the lock screen leads to the file,
        // and says where no later start will.
        if (why) setLastError(why);
        if (!closing) return;
    }
    // Chosen over the lock screen, or closed: the changes are not where the user will look for
    // them. When the program ends, standard error says it.
    if (!hidden && !changes) return;
    const std::optional<QString> before = chosen ? std::nullopt : why;
    const QString kept =
        DocumentStanding::keptBesideNote(databaseURL_.value_or(QString()), path, closing, before.has_value());
    setLastError(joined(before, unrecorded && closing ? kept + QStringLiteral(". ") +
                                                            DocumentStanding::unrecordedNote(std::nullopt)
                                                      : kept));
}

void AppState::keptAsTheyWere(const QString& file, bool closing, const std::optional<QString>& why) {
    setDirty(false);
    // Closed, the lock screen shows no file to lead back from: the banner names it.
    setLastError(closing ? joined(why, QStringLiteral("Değişiklikler hâlâ şu dosyada bekliyor: %1").arg(file))
                         : why);
}

void AppState::sayHeld(const std::optional<QString>& before) {
    const QString text = doc_->heldNote(databaseURL_.value_or(QString()));
    setLastError(before ? *before + u' ' + text : text);
}

void AppState::finishLeaving() {
    auto* hidden = doc_->as<HiddenUntilSaved>();
    if (!hidden || saving_->isSaving()) return;
    const bool unwritten = isDirty_ && !changesDropped_ && databaseURL_ && doc_->key;
    std::optional<ChangesHeld> changes;
    if (unwritten) changes = keepUnwrittenChanges(*hidden);
    doc_->key.reset();
    const bool forget = hidden->forgetFile && !changes;
    // The database goes with the record that held it.
    if (changes) {
        doc_->moveTo(std::move(*changes));
        sayHeld();
    } else {
        doc_->moveTo(DocumentStanding::Locked{});
    }
    if (forget) forgetFile();
}

// The save could not put the changes into the file (it failed, or the question was left
// unanswered): nothing is shown again, and nothing is lost.
std::optional<AppState::ChangesHeld> AppState::keepUnwrittenChanges(HiddenUntilSaved& hidden) {
    if (const std::optional<QString> file = doc_->leadBackToBroughtBack()) {
        keptAsTheyWere(*file, hidden.forgetFile, hidden.why);
        return std::nullopt;
    }
    Bytes& encrypted = hidden.unwritten;
    const std::optional<QString> fileRefused = hidden.why;
    try {
        if (encrypted.empty()) encrypted = saving_->encrypted(hidden.database, *doc_->key);
        keptBeside(saving_->keepBeside(encrypted, *databaseURL_), false, hidden.why);
        return std::nullopt;
    } catch (...) {
        // Why the file refused them, then why the places beside it did.
        hidden.why = joinedOnce(hidden.why, describeFailure(std::current_exception()));
    }
    if (encrypted.empty()) {
        // Not even encrypted (memory ran out): there is nothing left to hold them in but the
        // database itself, which a lock may not keep.
        setDirty(false);
        setLastError(QStringLiteral("Değişiklikler kaydedilemedi ve kilitlenirken kayboldu: %1")
                         .arg(hidden.why.value_or(QString())));
        return std::nullopt;
    }
    ChangesHeld changes;
    changes.unwritten = std::move(encrypted);
    changes.why = hidden.why;
    changes.fileRefused = fileRefused;
    changes.forgetFile = hidden.forgetFile;
    return changes;
}

bool AppState::writeHeldChanges() {
    ChangesHeld* changes = held();
    if (!changes) return true;
    try {
        const QString path = saving_->keepBeside(changes->unwritten, *databaseURL_);
        const bool forget = changes->forgetFile;
        // No longer only in memory: the lock screen leads to their file.
        setLastError(std::nullopt);
        keptBeside(path);
        doc_->moveTo(DocumentStanding::Locked{});
        if (forget) forgetFile();
        return true;
    } catch (...) {
        changes->why = joinedOnce(changes->fileRefused, describeFailure(std::current_exception()));
        sayHeld();
        return false;
    }
}

void AppState::dropHeldChanges() {
    if (!doc_->hasHeldChanges()) return;
    setDirty(false);
    doc_->moveTo(DocumentStanding::Locked{});
}

bool AppState::settleBeforeQuitting() {
    if (working_) {
        deps_.work->abandon();
        setWorking(false);
    }
    finishLeaving();
    if (doc_->hasHeldChanges()) return writeHeldChanges() && !staysToLeadBack();
    if (isLocked() || !isDirty_ || changesDropped_ || !canSave()) return true;
    if (!mayTakeOtherFile()) return false;
    Bytes unwritten;
    try {
        const QScopedValueRollback<bool> leaving(leaving_, true);
        saveQuietly(Asking::user, WorkRunner::Pace::full, &unwritten);
        return true;
    } catch (const Stopped&) {
        // The user's own answer to the question: editing goes on.
        return false;
    } catch (...) {
        // The file refused them: they leave with the program as they leave with a lock.
        return keepOnTheWayOut(unwritten, describeFailure(std::current_exception())) && !staysToLeadBack();
    }
}

// A quit put the changes where no later start leads (the settings took no record): the program
// stays, locked, for the lock screen to say where they are; the next quit ends it.
bool AppState::staysToLeadBack() {
    if (!databaseURL_ || !doc_->leadsBackOnlyInThisRun(*databaseURL_)) return false;
    const std::optional<QString> why = lastError_;
    if (!isLocked()) lock();
    setLastError(
        joined(QStringLiteral("Ombrix kapanmadı: değişikliklerin yazıldığı dosyayı gösterebilmek için "
                              "açık kaldı; yeniden çıkınca kapanır."),
               why));
    return true;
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
    if (doc_->hasHeldChanges()) {
        if (!writeHeldChanges()) {
            // Nobody is left to unlock them: they go with the program, and whoever ended it is told
            // that, and why; nothing of what the lock screen promised holds any more.
            qWarning().noquote()
                << QStringLiteral("[Ombrix] %1").arg(doc_->lostNote(databaseURL_.value_or(QString())));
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
        if (keepOnTheWayOut(unwritten, describeFailure(std::current_exception()))) return true;
    }
    // The program stays with the changes: the end it was told of is over.
    saving_->resumeWaiting();
    return false;
}

// Nobody may see the window again: the next start leads back to the file of their own. Standard
// error says why the file refused them, and where they went or why they stay.
bool AppState::keepOnTheWayOut(Bytes& unwritten, const std::optional<QString>& why) {
    if (why) setLastError(why);
    // Brought back and left as they were: their file still holds all of them.
    if (const std::optional<QString> file = doc_->leadBackToBroughtBack()) {
        keptAsTheyWere(*file, true, why);
        qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(*lastError_);
        return true;
    }
    // The file cannot be written (full, gone read-only, ...): a file of its own may, with what the
    // save encrypted, made again only where it never got that far.
    try {
        if (unwritten.empty()) unwritten = saving_->encrypted(*database_, *doc_->key);
        const QString path = saving_->keepBeside(unwritten, *databaseURL_);
        if (why) qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(*why);
        keptBeside(path);
        return true;
    } catch (...) {
        // That the program stays, then why the file refused them and why the places beside it did.
        setLastError(
            joined(QStringLiteral("Ombrix kapanmadı: kaydedilmeyen değişiklikler hiçbir yere yazılamadı; "
                                  "kaybolmasınlar diye açık kalıyor."),
                   joinedOnce(why, describeFailure(std::current_exception()))));
        qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(*lastError_);
    }
    return false;
}
