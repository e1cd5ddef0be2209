/*
 * Stores the records of changes kept in side files beside a database as one compact JSON array,
 * and reads them back, dropping whatever cannot be used. A record names its database, the files
 * holding its changes and when they were written. It may also hold the database's stamp and a
 * SHA-256 per file, against which wroteAs() checks content. Side-file names follow one pattern,
 * built by fileName() and recognized by isNamedFor(), which uses isSameFile() to exclude the
 * database itself.
 */
#include "OmbrixState/KeptChanges.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The fixed middle of every side-file name, between the database's base name and the time text;
// fileName() and isNamedFor() both depend on it matching exactly.
const QString namedAs = QStringLiteral(" (kaydedilmemiş değişiklikler ");

// Side files take the database's extension, or kdbx when it has none.
QString suffixOf(const QFileInfo& database) {
    return database.suffix().isEmpty() ? QStringLiteral("kdbx") : database.suffix();
}

// 2^53 nanoseconds is only about 104 days, so almost any modification time lies beyond what a
// double keeps exactly.
QJsonObject encodeStamp(const FileStamp& stamp) {
    // As text: JSON numbers lose what lies beyond 53 bits, and a time in nanoseconds needs more.
    return QJsonObject{{"size", QString::number(stamp.size)},
                       {"modifiedNs", QString::number(stamp.modifiedNs)},
                       {"digest", QString::fromLatin1(stamp.digest.toHex())}};
}

std::optional<FileStamp> decodeStamp(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    bool sizeRead = false;
    bool timeRead = false;
    FileStamp stamp;
    // A missing field reads as an empty string, which toLongLong rejects, so the stamp counts as
    // unreadable below.
    stamp.size = object.value("size").toString().toLongLong(&sizeRead);
    stamp.modifiedNs = object.value("modifiedNs").toString().toLongLong(&timeRead);
    stamp.digest = QByteArray::fromHex(object.value("digest").toString().toLatin1());
    // A stamp that cannot be read compares with nothing: the save then asks as for a changed file.
    if (!sizeRead || !timeRead || stamp.digest.size() != 32) return std::nullopt;
    return stamp;
}

}  // namespace

// A file without a stored digest never matches, and neither does the one-byte placeholder decode()
// stores for an unreadable digest; otherwise the content's SHA-256 must equal the stored one.
bool KeptChanges::wroteAs(const QString& file, const Bytes& content) const {
    const QByteArray written = digests.value(file);
    return !written.isEmpty() && FileStamp::digestOf(content) == written;
}

QString KeptChanges::encode(const std::vector<KeptChanges>& records) {
    QJsonArray list;
    for (const KeptChanges& record : records) {
        QJsonObject object{{"database", record.database},
                           {"files", QJsonArray::fromStringList(record.files)},
                           {"written", QString::number(record.written.time_since_epoch().count())}};
        if (record.stamp) object.insert("stamp", encodeStamp(*record.stamp));
        QJsonObject digests;
        for (auto it = record.digests.begin(); it != record.digests.end(); ++it)
            digests.insert(it.key(), QString::fromLatin1(it.value().toHex()));
        // Empty digest maps and absent stamps are left out; decode() sets a stamp only when the
        // key is present.
        if (!digests.isEmpty()) object.insert("digests", digests);
        list.append(object);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::vector<KeptChanges> KeptChanges::decode(const QString& stored) {
    std::vector<KeptChanges> records;
    // Text that is not a JSON array yields no values, so damaged storage decodes to no records
    // rather than failing.
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        KeptChanges record;
        // A usable path is non-empty and has no NUL, the same rule encoded() applies before a path
        // reaches the system.
        const auto names = [](const QString& path) { return !path.isEmpty() && !path.contains(QChar(0)); };
        record.database = object.value("database").toString();
        for (const QJsonValue& file : object.value("files").toArray())
            if (names(file.toString())) record.files << file.toString();
        // Files that fail the check are skipped one by one; a record left without a usable
        // database or without any usable file is dropped.
        if (!names(record.database) || record.files.isEmpty()) continue;
        const QJsonObject digests = object.value("digests").toObject();
        for (auto it = digests.begin(); it != digests.end(); ++it) {
            // One that cannot be read matches nothing: that file is not taken for the changes.
            const QByteArray digest = QByteArray::fromHex(it.value().toString().toLatin1());
            // The placeholder is one byte long, so it can never equal a 32-byte SHA-256 in
            // wroteAs().
            record.digests.insert(it.key(), digest.size() == 32 ? digest : QByteArray("?"));
        }
        record.written = Timestamp(std::chrono::seconds(object.value("written").toString().toLongLong()));
        if (object.contains("stamp")) {
            record.stamp = decodeStamp(object.value("stamp"));
            // Unreadable: compared with, it would match nothing, which is what asking needs; an
            // empty digest says so.
            if (!record.stamp) record.stamp = FileStamp{};
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Returns only a file name, with no folder. For Kasa.kdbx, when W and n 2 it gives "Kasa
// (kaydedilmemiş değişiklikler W 2).kdbx"; an n of 1 or less adds no number.
QString KeptChanges::fileName(const QString& database, const QString& when, int n) {
    const QFileInfo info(database);
    return QStringLiteral("%1%2%3%4).%5")
        .arg(info.completeBaseName(), namedAs, when, n > 1 ? QStringLiteral(" %1").arg(n) : QString(),
             suffixOf(info));
}

bool KeptChanges::isNamedFor(const QString& database, const QString& file) {
    const QFileInfo info(database);
    const QString name = QFileInfo(file).fileName();
    // For Kasa.kdbx, a matching name must start with "Kasa (kaydedilmemiş değişiklikler " and end
    // with ").kdbx"; the text in between is not checked.
    if (!name.startsWith(info.completeBaseName() + namedAs) || !name.endsWith(u')' + ('.' + suffixOf(info))))
        return false;
    return !isSameFile(file, database);
}

// Cleaned absolute paths catch two spellings of one path, and canonical paths then catch links. A
// missing file has no canonical path, so it never matches that way.
bool KeptChanges::isSameFile(const QString& one, const QString& other) {
    const QFileInfo first(one);
    const QFileInfo second(other);
    if (QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath())) return true;
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}
