#include "OmbrixState/Unlocking.h"

#include <stdexcept>
#include <utility>

#include <QFileInfo>

#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixState/GroupTree.h"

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

// A file of kept changes that failed for a reason the key is not (cut short, damaged) is what is
// named, not the database, with the way past it.
QString keptChangesUnreadable(const std::optional<KeptChanges>& kept, const KdbxError& error) {
    const bool damaged = error.kind() == KdbxError::Kind::corruptedData;
    QString reason = QString::fromStdString(damaged ? error.detail() : std::string(error.what()));
    while (reason.endsWith(u'.')) reason.chop(1);
    return keptChangesUnreadableLead +
           QStringLiteral("“%1” %2: %3. Veritabanını “Değişiklikler olmadan aç” ile açabilirsiniz; o dosya "
                          "yerinde kalır.")
               .arg(kept ? QFileInfo(kept->files.front()).fileName() : QString(),
                    damaged ? QStringLiteral("bozuk") : QStringLiteral("okunamıyor"), reason);
}

}  // namespace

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
