#include "OmbrixState/DocumentStanding.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "OmbrixState/Preferences.h"

namespace {

using Standing = DocumentStanding::Standing;

// Each alternative of the record names its standing; one without a name does not compile.
constexpr Standing standingOf(const DocumentStanding::Shown&) {
    return Standing::shown;
}
constexpr Standing standingOf(const DocumentStanding::HiddenUntilSaved&) {
    return Standing::hiddenUntilSaved;
}
constexpr Standing standingOf(const DocumentStanding::ChangesHeld&) {
    return Standing::lockedWithChangesHeld;
}
constexpr Standing standingOf(const DocumentStanding::Locked&) {
    return Standing::locked;
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// One record, however it was read back: by its newest file.
auto sameAs(const KeptChanges& record) {
    return [file = record.files.front()](const KeptChanges& other) { return other.files.front() == file; };
}

}  // namespace

DocumentStanding::DocumentStanding(Preferences& preferences, std::shared_ptr<FileStore> files,
                                   QObject* parent)
    : QObject(parent), preferences_(preferences), files_(std::move(files)) {}

Standing DocumentStanding::standing() const {
    return std::visit([](const auto& record) { return standingOf(record); }, record_);
}

void DocumentStanding::moveTo(Record next) {
    const Standing before = standing();
    const bool wasLocked = isLocked();
    record_ = std::move(next);
    if (standing() == before) return;
    emit standingChanged();
    if (isLocked() != wasLocked) emit isLockedChanged();
}

QString DocumentStanding::heldNote(const QString& database) const {
    QString text =
        QStringLiteral("Değişiklikler diske yazılamadı: ne “%1” dosyasına ne yanına ne de veri klasörüne.")
            .arg(QFileInfo(database).fileName());
    if (const auto* changes = std::get_if<ChangesHeld>(&record_); changes && changes->why)
        text += u' ' + *changes->why;
    return text +
           QStringLiteral(
               " Şimdilik yalnızca bellekte, şifreli olarak tutuluyorlar: kilidi aynı anahtarla açınca geri "
               "gelirler ve kaydedilebilirler. Ombrix kapanırsa kaybolurlar") +
           (earlierState() ? QStringLiteral("; ") + *earlierState() : QString()) + u'.';
}

QString DocumentStanding::lostNote(const QString& database) const {
    const auto* changes = std::get_if<ChangesHeld>(&record_);
    return QStringLiteral(
               "Kaydedilmemiş değişiklikler kaybedildi: ne “%1” dosyasına ne yanına ne de veri klasörüne "
               "yazılabildiler. %2%3")
        .arg(QFileInfo(database).fileName(), changes && changes->why ? *changes->why : QString(),
             earlierState()
                 ? QStringLiteral(" Yalnızca son değişiklikler kayboldu; ") + *earlierState() + u'.'
                 : QString());
}

std::optional<QString> DocumentStanding::earlierState() const {
    if (!broughtBack_ || !files_->fileExists(broughtBack_->files.front())) return std::nullopt;
    return QStringLiteral("geri getirildikleri dosyadaki önceki hâlleri kalır: %1")
        .arg(broughtBack_->files.front());
}

void DocumentStanding::letGo() {
    key.reset();
    fileStamp.reset();
    fileChangedOnDisk = false;
    broughtBack_.reset();
    moveTo(Locked{});
}

void DocumentStanding::wrote(std::optional<FileStamp> stamp) {
    fileChangedOnDisk = false;
    fileStamp = std::move(stamp);
}

void DocumentStanding::noteOpen(const QString& url) {
    openedFiles_.insert(absolute(url));
    if (newVaultAt_ == absolute(url)) newVaultAt_.reset();
}

bool DocumentStanding::wasOpen(const QString& url) const {
    return openedFiles_.contains(absolute(url));
}

void DocumentStanding::askNewVault(const std::optional<QString>& url) {
    newVaultAt_ = url ? std::optional<QString>(absolute(*url)) : std::nullopt;
}

bool DocumentStanding::offersNewVault(const QString& url) const {
    if (!files_->isFreeForNewFile(url)) return false;
    return newVaultAt_ == absolute(url) || (!wasOpen(url) && !waitingFor(url));
}

std::vector<KeptChanges> DocumentStanding::records() const {
    std::vector<KeptChanges> all;
    if (!readRecords(all)) return all;
    // What is tidied is read again and written back as one update: another Ombrix's record is never
    // lost in between. Only then: the lock screen reads the records at every key typed.
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    if (readRecords(all) && preferences_.setKeptChanges(all)) unstored_.clear();
    return all;
}

bool DocumentStanding::readRecords(std::vector<KeptChanges>& all) const {
    all = preferences_.keptChanges();
    // Those the settings did not take, in this run (their cache may hold them all the same).
    for (const KeptChanges& record : unstored_)
        if (std::none_of(all.begin(), all.end(), sameAs(record))) all.push_back(record);
    // Settings edited by hand, or by another program: a file that is the database itself, or a
    // path that depends on the working folder, holds no changes kept for it.
    bool changed = false;
    for (KeptChanges& record : all)
        changed |= record.files.removeIf([&](const QString& file) {
            return QFileInfo(file).isRelative() || QFileInfo(record.database).isRelative() ||
                   KeptChanges::isSameFile(file, record.database);
        }) > 0;
    changed |= std::erase_if(all, [](const KeptChanges& record) { return record.files.isEmpty(); }) > 0;
    // The same file recorded twice over is one record.
    QSet<QString> seen;
    changed |= std::erase_if(all, [&](const KeptChanges& record) {
                   const qsizetype before = seen.size();
                   seen.insert(record.files.front());
                   return seen.size() == before;
               }) > 0;
    // Removed or moved by the user: nothing is left to lead back to, and nothing changes on screen.
    // One whose folder is missing is on a disk that is out (a stick pulled): it waits for it. So
    // does one beside a database that is missing too: the disk may be out with both, its folder
    // left behind where it was mounted.
    const auto gone = [&](const QString& file, const QString& database) {
        const QString folder = QFileInfo(file).absolutePath();
        if (files_->fileExists(file) || !files_->folderExists(folder)) return false;
        return folder != QFileInfo(database).absolutePath() || files_->fileExists(database);
    };
    // The newest removed, an earlier state of the same changes still there: that one leads back,
    // with when it was written.
    for (KeptChanges& record : all) {
        bool earlier = false;
        while (record.files.size() > 1 && gone(record.files.front(), record.database)) {
            record.files.removeFirst();
            earlier = changed = true;
        }
        const QDateTime modified = QFileInfo(record.files.front()).lastModified();
        if (earlier && modified.isValid())
            record.written = Timestamp(std::chrono::seconds(modified.toSecsSinceEpoch()));
    }
    return std::erase_if(
               all, [&](const KeptChanges& record) { return gone(record.files.front(), record.database); }) ||
           changed;
}

bool DocumentStanding::store(const std::vector<KeptChanges>& records) {
    const bool kept = preferences_.setKeptChanges(records);
    if (kept) unstored_.clear();
    emit keptChangesChanged();
    return kept;
}

std::optional<DocumentStanding::Waiting> DocumentStanding::waitingFor(const QString& database) const {
    std::optional<Waiting> waiting;
    for (const KeptChanges& record : records()) {
        if (!KeptChanges::isSameFile(record.database, database)) continue;
        if (!waiting) {
            waiting = Waiting{record, {}};
        } else if (record.written > waiting->record.written) {
            waiting->others << waiting->record.files.front();
            waiting->record = record;
        } else {
            waiting->others << record.files.front();
        }
    }
    return waiting;
}

std::optional<QString> DocumentStanding::waitingNote(const QString& database) const {
    if (standing() == Standing::shown || hasHeldChanges()) return std::nullopt;
    const std::optional<Waiting> waiting = waitingFor(database);
    if (!waiting) return std::nullopt;
    // A time no file was written at (a record edited by hand) is left out.
    const std::int64_t seconds = waiting->record.written.time_since_epoch().count();
    const bool plausible = seconds >= 946'684'800 /* 2000 */ && seconds <= 253'402'300'799 /* 9999 */;
    const QString when =
        plausible ? QStringLiteral(" (%1)").arg(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(
                        QStringLiteral("dd.MM.yyyy HH:mm")))
                  : QString();
    QString text = QStringLiteral(
                       "“%1” dosyasına yazılamayan değişiklikler%2 ayrı bir dosyada bekliyor: %3. Kilidi "
                       "açınca geri gelirler; kaydedince veritabanına yazılırlar.")
                       .arg(QFileInfo(database).fileName(), when, waiting->record.files.front());
    // Earlier states of the same changes, which the newest carries on from: they go with it.
    QStringList earlier = waiting->record.files.mid(1);
    // Only Ombrix's own: no other file goes with them, whatever a record edited by hand lists.
    // Told without reading them (the lock screen asks at every key typed); a save removes only
    // those that still hold what was written.
    earlier.removeIf([&](const QString& file) {
        return !waiting->record.digests.contains(file) || !files_->fileExists(file) ||
               !KeptChanges::isNamedFor(waiting->record.database, file);
    });
    if (earlier.size() == 1)
        text +=
            QStringLiteral(" Aynı değişikliklerin daha önceki hâli de duruyor: %1; kaydedince o da silinir.")
                .arg(earlier.front());
    else if (!earlier.isEmpty())
        text += QStringLiteral(
                    " Aynı değişikliklerin daha önceki hâlleri de duruyor: %1; kaydedince onlar da silinir.")
                    .arg(earlier.join(QStringLiteral("; ")));
    if (!waiting->others.isEmpty())
        text += QStringLiteral(" Bu veritabanı için daha eski değişiklikler de bekliyor: %1.")
                    .arg(waiting->others.join(QStringLiteral("; ")));
    if (std::any_of(unstored_.begin(), unstored_.end(), sameAs(waiting->record)))
        text += u' ' + unrecordedNote(std::nullopt);
    return text;
}

bool DocumentStanding::recordKept(const QString& database, const QString& file, Timestamp written) {
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    KeptChanges kept{absolute(database), {absolute(file)}, written, fileStamp, {}};
    // What it holds now, as written: a later unlock takes nothing else for these changes.
    try {
        kept.digests.insert(kept.files.front(), FileStamp::digestOf(files_->read(kept.files.front())));
    } catch (const FileError&) {
    }
    std::vector<KeptChanges> all = records();
    if (broughtBack_) {
        // The new file carries on from the one brought back: one record, which leads to the newest.
        kept.files << broughtBack_->files;
        kept.digests.insert(broughtBack_->digests);
        std::erase_if(all, sameAs(*broughtBack_));
        std::erase_if(unstored_, sameAs(*broughtBack_));
    }
    all.push_back(kept);
    broughtBack_ = kept;
    if (store(all)) return true;
    unstored_.push_back(kept);
    return false;
}

bool DocumentStanding::isOwnFile(const KeptChanges& record, const QString& file) const {
    if (!KeptChanges::isNamedFor(record.database, file) || QFileInfo(file).isSymLink()) return false;
    try {
        return record.wroteAs(file, files_->read(file));
    } catch (const FileError&) {
        return false;
    }
}

QStringList DocumentStanding::settleBroughtBack() {
    if (!broughtBack_) return {};
    const KeptChanges settled = *std::exchange(broughtBack_, std::nullopt);
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    std::vector<KeptChanges> all = records();
    std::erase_if(all, sameAs(settled));
    std::erase_if(unstored_, sameAs(settled));
    store(all);
    // Only files that carry Ombrix's own name for them: a record edited by hand may list others.
    QStringList left;
    for (const QString& file : settled.files)
        if (isOwnFile(settled, file) && !files_->remove(file)) left << file;
    return left;
}

std::optional<QString> DocumentStanding::leadBackToBroughtBack() {
    if (!broughtBack_ || !broughtBackAsTheyWere_ || !files_->fileExists(broughtBack_->files.front()))
        return std::nullopt;
    // Another Ombrix opened the database without them meanwhile and let go of their record: their
    // file is still all that holds them, and the record leads back to it again.
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    std::vector<KeptChanges> all = records();
    if (std::none_of(all.begin(), all.end(), sameAs(*broughtBack_))) {
        all.push_back(*broughtBack_);
        if (!store(all)) unstored_.push_back(*broughtBack_);
    }
    return broughtBack_->files.front();
}

QStringList DocumentStanding::broughtBackFiles(const QString& savedOver) const {
    QStringList there;
    if (broughtBack_)
        for (const QString& file : broughtBack_->files)
            if (files_->fileExists(file) &&
                (savedOver.isEmpty() || !KeptChanges::isSameFile(file, savedOver)))
                there << file;
    return there;
}

QString DocumentStanding::savedNote(const QStringList& broughtBack) const {
    if (broughtBack.isEmpty()) return QStringLiteral("Kaydedildi");
    const bool gone = std::none_of(broughtBack.begin(), broughtBack.end(),
                                   [&](const QString& file) { return files_->fileExists(file); });
    const bool one = broughtBack.size() == 1;
    const QString files =
        one ? QStringLiteral("o dosya") : QStringLiteral("o %1 dosya").arg(broughtBack.size());
    return QStringLiteral("Kaydedildi; ayrı %1 bekleyen değişiklikler artık veritabanında%2")
        .arg(one ? QStringLiteral("dosyada") : QStringLiteral("dosyalarda"),
             gone ? QStringLiteral(", %1 silindi.").arg(files) : QStringLiteral("."));
}

QString DocumentStanding::keptBesideNote(const QString& database, const QString& path, bool closing,
                                         bool afterRefusal) {
    const QString when = closing ? QStringLiteral("kapatılmadan önce") : QStringLiteral("kilitlenmeden önce");
    if (afterRefusal) return QStringLiteral("Değişiklikler, %1 şu dosyaya yazıldı: %2").arg(when, path);
    return QStringLiteral("Değişiklikler “%1” dosyasına kaydedilmedi; %2 şu dosyaya yazıldı: %3")
        .arg(QFileInfo(database).fileName(), when, path);
}

QString DocumentStanding::setAsideNote(const QString& lead, const QStringList& files) {
    return QStringLiteral("%1 bir daha önerilmeyecek; şu %2 duruyorlar: %3")
        .arg(lead, files.size() == 1 ? QStringLiteral("dosyada") : QStringLiteral("dosyalarda"),
             files.join(QStringLiteral("; ")));
}

std::optional<QString> DocumentStanding::dropBroughtBack(const QString& database) {
    const QStringList files = broughtBackFiles();
    setAside(database);
    if (files.isEmpty()) return std::nullopt;
    return setAsideNote(QStringLiteral("Bırakılan değişiklikler"), files);
}

QString DocumentStanding::unrecordedNote(const std::optional<QString>& path) {
    const QString note =
        QStringLiteral("Ombrix ayarlarına yazamadı; sonraki açılışlarda bu dosyaya götürmeyecek.");
    return path ? QStringLiteral("Değişiklikler şu dosyaya yazıldı: %1. %2").arg(*path, note) : note;
}

QStringList DocumentStanding::setAside(const QString& database) {
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    std::vector<KeptChanges> all = records();
    QStringList files;
    std::erase_if(all, [&](const KeptChanges& record) {
        if (!KeptChanges::isSameFile(record.database, database)) return false;
        files << record.files;
        return true;
    });
    std::erase_if(unstored_, [&](const KeptChanges& record) {
        return KeptChanges::isSameFile(record.database, database);
    });
    broughtBack_.reset();
    if (!files.isEmpty()) store(all);
    return files;
}

bool DocumentStanding::leadsBackOnlyInThisRun(const QString& database) const {
    const std::optional<Waiting> waiting = waitingFor(database);
    return waiting && std::any_of(unstored_.begin(), unstored_.end(), sameAs(waiting->record));
}

void DocumentStanding::becameDatabase(const QString& file) {
    const auto isIt = [&](const QString& kept) { return KeptChanges::isSameFile(kept, file); };
    const auto empty = [](const KeptChanges& record) { return record.files.isEmpty(); };
    const std::shared_ptr<void> hold = preferences_.holdKeptChanges();
    std::vector<KeptChanges> all = records();
    bool changed = false;
    for (KeptChanges& record : all) changed |= record.files.removeIf(isIt) > 0;
    for (KeptChanges& record : unstored_) record.files.removeIf(isIt);
    std::erase_if(unstored_, empty);
    std::erase_if(all, empty);
    if (broughtBack_) {
        broughtBack_->files.removeIf(isIt);
        // All of them became the database: nothing is left to settle.
        if (broughtBack_->files.isEmpty()) broughtBack_.reset();
    }
    if (changed) store(all);
}
