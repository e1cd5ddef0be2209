#include "OmbrixState/Saving.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QtDebug>

#include "OmbrixCore/Kdbx/KdbxKeyDerivation.h"
#include "OmbrixState/FailureText.h"
#include "OmbrixState/KeptChanges.h"

namespace {

QString savingStatus() {
    return QStringLiteral("Kaydediliyor…");
}

QString waitingStatus() {
    return QStringLiteral("Başka bir Ombrix bu dosyayı kaydediyor; bitmesi bekleniyor…");
}

QString readingStatus() {
    return QStringLiteral("Diskteki sürüm okunuyor…");
}

std::chrono::seconds waitLimitFromEnvironment() {
    bool given = false;
    const int seconds = qEnvironmentVariableIntValue("OMBRIX_SAVE_WAIT_SECONDS", &given);
    if (given && seconds > 0 && seconds <= HoldWait::defaultLimit.count())
        return std::chrono::seconds(seconds);
    return HoldWait::defaultLimit;
}

// The strength of a kept request: the stronger one carries out what the weaker one would (ending
// saves and ends, quitting saves and ends).
int strength(Saving::Request request) {
    switch (request) {
        case Saving::Request::lock:
            return 1;
        case Saving::Request::quit:
            return 2;
        case Saving::Request::terminate:
            return 3;
        default:
            return 0;
    }
}

// Where a file of changes goes when it fits nowhere beside the database: the user's own data
// folder.
QString userRescueFolder(const QString& chosen) {
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/Ombrix")
                            : chosen;
}

// Why one place refused a file of changes, with what that left there.
QString refusalAt(const FileError& error) {
    const QString reason = error.reason().isEmpty() ? QString::fromUtf8(error.what()) : error.reason();
    switch (error.kind()) {
        case FileError::Kind::createFailed:
            return reason + QStringLiteral(", orada yeni bir dosya bırakılmadı");
        case FileError::Kind::writeFailed:
            return reason + QStringLiteral(", oradaki dosya değişmedi");
        default:
            return reason;
    }
}

// Writes the changes into `folder` under a name that takes nothing's place, what they are and
// when, and returns it: another program may make a file of the same name at the same moment (two
// databases of one name, kept in the data folder in one second), and neither is written over.
QString writeUnderNewName(const QDir& folder, const QFileInfo& database, Timestamp now, FileStore& files,
                          const Bytes& bytes) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const QString when =
        QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int n = 1; n <= 99; ++n) {
        const QString path = folder.filePath(KeptChanges::fileName(database.filePath(), when, n));
        if (files.writeNew(path, bytes)) return path;
    }
    throw FileError(FileError::Kind::createFailed, database.fileName(),
                    QStringLiteral("o saniyeye ait adların hepsi dolu"));
}

}  // namespace

// What a look at the file and its replacement, made as one step, came to.
struct Saving::Replacement {
    bool replaced = false;
    // What could not be kept of who may reach the file.
    std::optional<QString> note;
    // The file as written, when it could be looked at afterwards.
    std::optional<FileStamp> stamp;
    // Not replaced: the content found in place of the one expected (empty: no file).
    QByteArray found;
};

Saving::Saving(Dependencies dependencies, QObject* parent) : QObject(parent), deps_(std::move(dependencies)) {
    if (deps_.waitLimit <= std::chrono::seconds::zero()) deps_.waitLimit = waitLimitFromEnvironment();
}

Saving::~Saving() = default;

Saving::SavingMark::SavingMark(Saving& saving, Work work) : saving_(saving), before_(saving.work_) {
    const bool first = saving_.depth_++ == 0;
    saving_.work_ = work;
    if (before_ != work) emit saving_.statusChanged();
    if (first) emit saving_.isSavingChanged();
}

Saving::SavingMark::~SavingMark() {
    const bool changed = saving_.work_ != before_ || saving_.waiting_;
    saving_.work_ = before_;
    saving_.waiting_ = false;
    if (changed) emit saving_.statusChanged();
    if (--saving_.depth_ == 0) saving_.ended();
}

std::optional<QString> Saving::status() const {
    if (!isSaving() || !work_) return std::nullopt;
    if (*work_ == Work::reload) return readingStatus();
    return waiting_ ? waitingStatus() : savingStatus();
}

void Saving::setWaiting(bool waiting) {
    if (waiting_ == waiting || !isSaving()) return;
    waiting_ = waiting;
    emit statusChanged();
}

// Admitted while no save runs; see the class comment for what happens while one does.
bool Saving::admits(Request request, std::function<void()> later) {
    if (request == Request::terminate) stopWaiting();
    if (!isSaving()) return true;
    switch (request) {
        case Request::change:
        case Request::otherFile:
        case Request::save:
            return false;
        case Request::quit:
            // Only the wait under way: a later save, should the quit not go through, waits again.
            stop_ = true;
            hurry_ = true;
            break;
        case Request::lock:
        case Request::terminate:
            hurry_ = true;
            break;
    }
    if (later && (!kept_ || strength(request) >= strength(*kept_))) {
        kept_ = request;
        later_ = std::move(later);
    }
    return false;
}

QString Saving::refusal() const {
    // Said, so that a key or a button that seems to do nothing leaves nobody guessing; an editor
    // that asked keeps what was typed.
    if (work_ == Work::reload)
        return QStringLiteral(
            "Diskteki sürüm okunurken değişiklik yapılamaz; okuma bitince yeniden deneyin.");
    return QStringLiteral("Veritabanı kaydedilirken değişiklik yapılamaz; kaydetme bitince yeniden deneyin.");
}

void Saving::stopWaiting() {
    ending_ = true;
    stop_ = true;
    hurry_ = true;
}

void Saving::resumeWaiting() {
    ending_ = false;
}

void Saving::ended() {
    emit isSavingChanged();
    // On the next turn: the save's own caller finishes first.
    if (kept_) QMetaObject::invokeMethod(this, &Saving::carryOutKept, Qt::QueuedConnection);
}

void Saving::carryOutKept() {
    if (isSaving() || !kept_) return;
    kept_.reset();
    const std::function<void()> later = std::exchange(later_, nullptr);
    if (later) later();
}

// The encryption with its key derivation, on the work thread while the window answers. It works on
// a copy of its own (cheap: the lists are shared until changed), since the window's thread may
// still replace the open database meanwhile (an access time, a group opened in the tree) or drop
// it (a lock). The key must outlive the call.
//
// Behind the window it gives way to every other program as well, and so may take many times as
// long on a busy machine; its thread cannot take its priority back. Once the program is to lock,
// quit or end meanwhile (hurry_), it is stopped and made again at full pace, so that the lock or
// the end comes within seconds.
Bytes Saving::encrypt(KdbxDatabase database, const KdbxKey& key, WorkRunner::Pace pace) {
    Bytes bytes;
    const std::shared_ptr<DatabaseCodec> codec = deps_.codec;
    if (pace == WorkRunner::Pace::behindTheWindow && !hurry_) {
        try {
            deps_.work->runAndWait(
                [&](const StopFlag&) {
                    const KdbxKeys::StopScope scope(hurry_);
                    bytes = codec->save(database, key);
                },
                pace);
            return bytes;
        } catch (const Stopped&) {
            if (!hurry_) throw;
        }
    }
    deps_.work->runAndWait([&](const StopFlag&) { bytes = codec->save(database, key); },
                           WorkRunner::Pace::full);
    return bytes;
}

// Replaces the file unless its content is no longer `expected` (none: whatever it is). Under the
// hold, so that no other Ombrix replaces it between the look and the write; on the work thread,
// so that the window answers while the file is read, written and synced, and while the hold
// waits for another Ombrix (the status bar says so meanwhile).
Saving::Replacement Saving::replaceUnlessChanged(const QString& url, const Bytes& bytes,
                                                 const std::optional<Expected>& expected) {
    Replacement result;
    const std::shared_ptr<FileStore> files = deps_.files;
    HoldWait wait;
    wait.limit = deps_.waitLimit;
    wait.stop = &stop_;
    // Told on the work thread, which ends before this call does; delivered on the window's.
    wait.waiting = [this](bool waiting) {
        QMetaObject::invokeMethod(
            this, [this, waiting] { setWaiting(waiting); }, Qt::QueuedConnection);
    };
    deps_.work->runAndWait(
        [&](const StopFlag&) {
            const std::unique_ptr<FileHold> hold = files->holdForSaving(url, wait);
            bool madeAnew = false;
            if (expected) {
                const std::optional<FileStamp> now = files->stamp(url);
                madeAnew = !now && !expected->digest.isEmpty();
                if (!now && !expected->mayBeGone)
                    throw FileError(FileError::Kind::createFailed, QFileInfo(url).fileName(),
                                    QStringLiteral("dosya yerinde yok; değişiklikler onun üzerine yapıldı, "
                                                   "yerine kendiliğinden yeni bir dosya yapılmaz (diski "
                                                   "takın ya da “Farklı Kaydet…” ile bu yolu seçin)"));
                const QByteArray found = now ? now->digest : QByteArray();
                if (now && found != expected->digest) {
                    result.found = found;
                    return;
                }
            }
            result.note = files->writeAtomically(url, bytes);
            // Made anew, as the user asked: said, with where, for a disk that is out would hide it
            // under the folder it left behind once back.
            if (madeAnew)
                result.note = joined(QStringLiteral("“%1” yerinde yoktu; kaydetme onu %2 klasöründe yeniden "
                                                    "oluşturdu.")
                                         .arg(QFileInfo(url).fileName(), QFileInfo(url).absolutePath()),
                                     result.note);
            result.replaced = true;
            try {
                result.stamp = files->stampFor(url, bytes);
            } catch (...) {
                // The write succeeded; without a stamp the next save simply cannot compare.
            }
        },
        WorkRunner::Pace::full);
    return result;
}

Saving::Outcome Saving::save(KdbxDatabase database, const KdbxKey& key, const QString& url,
                             const std::optional<Expected>& expected, Asking asking, WorkRunner::Pace pace,
                             const ConflictResolver& resolver, Bytes* unwritten) {
    // Nothing may change the database while its copy is encrypted, and no second save starts.
    const SavingMark mark(*this, Work::save);
    stop_ = ending_;
    hurry_ = ending_;
    Bytes bytes = encrypt(std::move(database), key, ending_ ? WorkRunner::Pace::full : pace);
    try {
        Outcome outcome = writeOrAsk(bytes, url, expected, asking, resolver);
        const bool written =
            outcome.kind != Outcome::Kind::keptEditing && outcome.kind != Outcome::Kind::notAsked;
        if (!written && unwritten) *unwritten = std::move(bytes);
        return outcome;
    } catch (...) {
        if (unwritten) *unwritten = std::move(bytes);
        throw;
    }
}

Saving::Outcome Saving::writeOrAsk(const Bytes& bytes, const QString& url,
                                   const std::optional<Expected>& expected, Asking asking,
                                   const ConflictResolver& resolver) {
    Outcome outcome;
    std::optional<Expected> wanted = expected;
    for (;;) {
        Replacement written;
        try {
            written = replaceUnlessChanged(url, bytes, wanted);
        } catch (const HoldGivenUp&) {
            // Told to end (or to quit) while another Ombrix held the file: the changes are kept
            // where nobody waits.
            outcome.kind = Outcome::Kind::keptBeside;
            outcome.url = keepBeside(bytes, url);
            return outcome;
        }
        if (written.replaced) {
            outcome.kind = Outcome::Kind::saved;
            outcome.url = url;
            outcome.stamp = written.stamp;
            outcome.note = written.note;
            return outcome;
        }
        // Someone else's copy (a sync client, a second window, a restored backup) is never
        // replaced unasked.
        outcome.changedOnDisk = true;
        if (asking == Asking::nobody || ending_) {
            outcome.kind = Outcome::Kind::keptBeside;
            outcome.url = keepBeside(bytes, url);
            return outcome;
        }
        if (!resolver) {
            outcome.kind = Outcome::Kind::notAsked;
            return outcome;
        }
        const ConflictChoice choice = resolver(QFileInfo(url).fileName());
        switch (choice.action) {
            case ConflictChoice::Action::keepEditing:
                outcome.kind = Outcome::Kind::keptEditing;
                return outcome;
            case ConflictChoice::Action::overwrite:
                // The version the user was told of; should yet another have come meanwhile, the
                // user is asked again.
                wanted = Expected{written.found};
                continue;
            case ConflictChoice::Action::discardMine:
                outcome.kind = Outcome::Kind::discarded;
                return outcome;
            case ConflictChoice::Action::writeBeside:
                outcome.kind = Outcome::Kind::keptBeside;
                outcome.url = keepBeside(bytes, url);
                outcome.chosenByUser = choice.chosenByUser;
                return outcome;
            case ConflictChoice::Action::saveElsewhere: {
                const Replacement there = replaceUnlessChanged(choice.elsewhere, bytes, std::nullopt);
                outcome.kind = Outcome::Kind::savedElsewhere;
                outcome.url = choice.elsewhere;
                outcome.stamp = there.stamp;
                outcome.note = there.note;
                return outcome;
            }
        }
    }
}

Saving::Outcome Saving::saveAs(KdbxDatabase database, const KdbxKey& key, const QString& url) {
    const SavingMark mark(*this, Work::save);
    stop_ = ending_;
    hurry_ = ending_;
    const Bytes bytes = encrypt(std::move(database), key,
                                ending_ ? WorkRunner::Pace::full : WorkRunner::Pace::behindTheWindow);
    const Replacement written = replaceUnlessChanged(url, bytes, std::nullopt);
    Outcome outcome;
    outcome.url = url;
    outcome.stamp = written.stamp;
    outcome.note = written.note;
    return outcome;
}

Bytes Saving::encrypted(KdbxDatabase database, const KdbxKey& key) {
    const SavingMark mark(*this, Work::save);
    return encrypt(std::move(database), key, WorkRunner::Pace::full);
}

QString Saving::keepBeside(const Bytes& bytes, const QString& url) {
    const QFileInfo database(url);
    QString path;
    try {
        // Beside a file that is gone, a file of changes may be hidden with it: its disk may be
        // out, the folder where it was mounted left behind, which the disk covers once back.
        if (!deps_.files->fileExists(url))
            throw FileError(FileError::Kind::createFailed, database.fileName(),
                            QStringLiteral("veritabanının dosyası orada yok"));
        path = writeUnderNewName(database.dir(), database, deps_.now(), *deps_.files, bytes);
    } catch (const FileError& error) {
        // The disk is full there, or the folder became read-only: the user's own folder may take
        // them.
        qWarning().noquote()
            << QStringLiteral(
                   "[Ombrix] Değişiklikler veritabanının klasörüne (%1) yazılamadı: %2. Kullanıcının "
                   "veri klasörü deneniyor.")
                   .arg(database.absolutePath(), refusalAt(error));
        const QDir folder(userRescueFolder(deps_.rescueFolder));
        try {
            deps_.files->makeFolders(folder.path());
            path = writeUnderNewName(folder, database, deps_.now(), *deps_.files, bytes);
        } catch (const FileError& there) {
            // Both places, each with its own reason and what it left: the user may free either.
            const FileError nowhere(
                FileError::Kind::keptNowhere, database.fileName(),
                QStringLiteral("veritabanının klasörüne (%1): %2; veri klasörüne (%3): %4")
                    .arg(database.absolutePath(), refusalAt(error), folder.path(), refusalAt(there)));
            qWarning().noquote() << QStringLiteral("[Ombrix] %1").arg(QString::fromUtf8(nowhere.what()));
            throw nowhere;
        }
    }
    qWarning().noquote()
        << QStringLiteral("[Ombrix] Kaydedilmemiş değişiklikler şuraya yazıldı: %1").arg(path);
    return path;
}

KdbxDatabase Saving::reload(const Bytes& file, const KdbxKey& key) {
    const SavingMark mark(*this, Work::reload);
    KdbxDatabase database;
    const std::shared_ptr<DatabaseCodec> codec = deps_.codec;
    deps_.work->runAndWait([&](const StopFlag&) { database = codec->load(file, key); },
                           WorkRunner::Pace::full);
    return database;
}
