#include "OmbrixState/Unlocking.h"

#include <stdexcept>
#include <utility>

#include <QFileInfo>

#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixState/FailureText.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/SecretText.h"

namespace {

// Opens the file with the typed key. A key file with an empty field is most often the key file
// alone, but the file may also carry an empty password beside it: that is tried before giving up,
// and kept in `key` when it opens.
KdbxDatabase loadTyped(const DatabaseCodec& codec, const Bytes& file, KdbxKey& key, bool typedEmpty) {
    try {
        return codec.load(file, key);
    } catch (const KdbxError& error) {
        if (!typedEmpty || key.password || error.kind() != KdbxError::Kind::invalidCredentials) throw;
        KdbxKey withEmpty = key;
        withEmpty.password = SecretBytes();
        KdbxDatabase database = codec.load(file, withEmpty);
        key = std::move(withEmpty);
        return database;
    }
}

const QString keptChangesUnreadableLead = QStringLiteral("Ayrı dosyada bekleyen değişiklikler açılamadı, ");
const QString openWithoutThem =
    QStringLiteral("Veritabanını “Değişiklikler olmadan aç” ile açabilirsiniz; o dosya yerinde kalır.");

// A file of kept changes that failed for a reason the key is not (cut short, damaged) is what is
// named, not the database, with the way past it.
QString keptChangesUnreadable(const std::optional<KeptChanges>& kept, const KdbxError& error) {
    const bool damaged = error.kind() == KdbxError::Kind::corruptedData;
    QString reason = QString::fromStdString(damaged ? error.detail() : std::string(error.what()));
    while (reason.endsWith(u'.')) reason.chop(1);
    return keptChangesUnreadableLead +
           QStringLiteral("“%1” %2: %3. ")
               .arg(kept ? QFileInfo(kept->files.front()).fileName() : QString(),
                    damaged ? QStringLiteral("bozuk") : QStringLiteral("okunamıyor"), reason) +
           openWithoutThem;
}

}  // namespace

Unlocking Unlocking::plan(const FileStore& files, const DocumentStanding& document, const QString& url,
                          bool typedEmpty, bool bringBack) {
    Unlocking unlocking;
    unlocking.typedEmpty = typedEmpty;
    if (const auto* changes = document.as<DocumentStanding::ChangesHeld>()) {
        // The file as they would make it; a later save compares the file with what it was when
        // they were made.
        unlocking.from = From::heldChanges;
        unlocking.file = std::make_shared<const Bytes>(changes->unwritten);
        unlocking.stamp = document.fileStamp;
        return unlocking;
    }
    const std::optional<DocumentStanding::Waiting> waiting = document.waitingFor(url);
    if (waiting) unlocking.kept = waiting->record;
    if (waiting && bringBack) {
        unlocking.from = From::keptChanges;
        try {
            unlocking.file = std::make_shared<const Bytes>(files.read(waiting->record.files.front()));
        } catch (const FileError& error) {
            // Beside a database that is there, the way past it is said; with the database's disk out
            // (a stick pulled), waiting for it is.
            if (!files.fileExists(url)) throw;
            throw std::runtime_error(
                (keptChangesUnreadableLead + QString::fromUtf8(error.what()) + u' ' + openWithoutThem)
                    .toStdString());
        }
        // Not what Ombrix wrote there (another database copied over it, say): never taken for the
        // changes, which would replace the database at the next save.
        const QString& kept = waiting->record.files.front();
        if (!waiting->record.digests.isEmpty() && !waiting->record.wroteAs(kept, *unlocking.file))
            throw std::runtime_error((keptChangesUnreadableLead +
                                      QStringLiteral("“%1” Ombrix'in oraya yazdığı dosya değil: sonradan "
                                                     "değiştirilmiş ya da üzerine başka bir dosya konmuş. ")
                                          .arg(QFileInfo(kept).fileName()) +
                                      openWithoutThem)
                                         .toStdString());
        unlocking.stamp = waiting->record.stamp;
        // What is opened is what goes once saved, and only if it is still that.
        if (waiting->record.digests.isEmpty()) {
            unlocking.kept->digests.insert(kept, FileStamp::digestOf(*unlocking.file));
            unlocking.proveSameDatabase = true;
            // It may be an older copy of the same database, which would replace what was saved
            // since: a stamp that matches nothing makes the save ask first.
            unlocking.stamp = FileStamp{};
        }
        try {
            unlocking.database = std::make_shared<const Bytes>(files.read(url));
        } catch (const FileError&) {
            // Gone (a stick pulled out): what opens the changes is all that can be told.
        }
        return unlocking;
    }
    unlocking.file = std::make_shared<const Bytes>(files.read(url));
    // What was read is what a later save compares the file with, even if the file changed
    // between the read and this look at it.
    unlocking.stamp = files.stampIfReadable(url, *unlocking.file);
    return unlocking;
}

KdbxKey Unlocking::newKey(const QString& password, std::optional<SecretBytes> keyFileData) {
    return KdbxKey(password.isEmpty() ? std::nullopt : std::optional<SecretBytes>(SecretText::utf8(password)),
                   std::move(keyFileData));
}

KdbxKey Unlocking::typedKey(const FileStore& files, const QString& password,
                            const std::optional<QString>& keyFileURL) {
    std::optional<SecretBytes> keyFileData;
    if (keyFileURL) keyFileData = SecretBytes(files.read(*keyFileURL));
    // One of blanks is used as typed. Without a key file an empty field can only mean the empty
    // password (the format allows one), since no credentials at all open nothing.
    KdbxKey key = newKey(password, std::move(keyFileData));
    if (password.isEmpty() && !key.keyFileData) key.password = SecretBytes();
    return key;
}

Unlocking::Opened Unlocking::open(const DatabaseCodec& codec, KdbxKey key) const {
    Opened opened{{}, std::move(key), 0};
    try {
        opened.database = loadTyped(codec, *file, opened.key, typedEmpty);
    } catch (const KdbxError& error) {
        if (from == From::keptChanges && error.kind() != KdbxError::Kind::invalidCredentials)
            throw std::runtime_error(keptChangesUnreadable(kept, error).toStdString());
        if (!database || error.kind() != KdbxError::Kind::invalidCredentials) throw;
        const std::exception_ptr wrongKey = std::current_exception();
        // The master key may have been changed among the changes.
        KdbxKey typed = opened.key;
        try {
            (void)loadTyped(codec, *database, typed, typedEmpty);
        } catch (const KdbxError&) {
            std::rethrow_exception(wrongKey);
        }
        throw std::runtime_error(keyOpensOnlyTheDatabase().toStdString());
    }
    if (proveSameDatabase && database) {
        // Its record cannot tell what was written there: another database copied over it, or named
        // by hand, would replace this one at the next save.
        KdbxKey typed = opened.key;
        bool same = false;
        try {
            same = loadTyped(codec, *database, typed, typedEmpty).root.id == opened.database.root.id;
        } catch (const KdbxError&) {
        }
        if (!same)
            throw std::runtime_error(
                (keptChangesUnreadableLead +
                 QStringLiteral("“%1” bu veritabanının değişikliklerini tutmuyor: içinde "
                                "başka bir veritabanı var. ")
                     .arg(QFileInfo(kept->files.front()).fileName()) +
                 openWithoutThem)
                    .toStdString());
    }
    GroupTree::IDSet seenGroups;
    GroupTree::IDSet seenEntries;
    opened.repaired = GroupTree::repairDuplicateIDs(opened.database.root, seenGroups, seenEntries);
    return opened;
}

bool Unlocking::leadsToOpeningWithout(const QString& error) {
    return error == keyOpensOnlyTheDatabase() || error.startsWith(keptChangesUnreadableLead);
}

QString Unlocking::keyOpensOnlyTheDatabase() {
    return QStringLiteral(
        "Bu anahtar veritabanını açıyor, ama ayrı dosyada bekleyen değişiklikleri açmıyor (ana anahtar o "
        "değişikliklerle birlikte değiştirilmiş olabilir). Değişikliklerin anahtarıyla deneyin ya da "
        "veritabanını “Değişiklikler olmadan aç” ile açın.");
}

std::optional<QString> Unlocking::diskVersionFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const KdbxError& error) {
        if (error.kind() == KdbxError::Kind::invalidCredentials)
            return QStringLiteral(
                "Diskteki sürüm bu anahtarla açılmadı: başka bir program ana anahtarı değiştirmiş olabilir. "
                "Kilidi o sürümün anahtarıyla açın.");
    } catch (...) {
    }
    return describeFailure(failure);
}
