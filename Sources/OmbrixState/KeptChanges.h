#pragma once

#include <optional>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>

#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/FileStore.h"

// Changes that no save could put into their database's file, which Ombrix wrote by itself to a
// file of their own (beside the database, or in the user's data folder). The record leads the
// lock screen back to them, in this run or any later one, until they are in the database or
// the user sets them aside.
struct KeptChanges {
    // The database's file, by absolute path.
    QString database;
    // The files that hold them, newest first: the first is opened; the others hold earlier
    // states of the same changes, which the first carries on from, and go with it.
    QStringList files;
    // When the newest file was written.
    Timestamp written;
    // The database's file as it was when the changes were made: a save that finds it otherwise
    // asks before it replaces it.
    std::optional<FileStamp> stamp;
    // What Ombrix wrote into each of its files, by path (SHA-256): one that holds anything else
    // since (another database copied over it) is not the changes. Empty for a record of an earlier
    // Ombrix, which knew none.
    QMap<QString, QByteArray> digests;

    friend bool operator==(const KeptChanges&, const KeptChanges&) = default;

    // Whether `content`, read from `file`, is what the record says Ombrix wrote there; false where
    // it says nothing of that file.
    bool wroteAs(const QString& file, const Bytes& content) const;

    // The name Ombrix gives a file of changes kept for `database`, written at `when` (local time,
    // without colons: FAT takes none); `n` tells apart several of one second.
    static QString fileName(const QString& database, const QString& when, int n);
    // Whether `file` carries that name for `database`, and is not the database: only such files
    // go once their changes are in the database, whatever a record edited by hand lists.
    static bool isNamedFor(const QString& database, const QString& file);

    // The same file by whichever path (a linked folder, `.` or `..`); by the path alone where it
    // cannot be reached.
    static bool isSameFile(const QString& one, const QString& other);

    // The stored form, JSON text; a text that is not a list of records gives none, and a record
    // without a database or a file is passed over, so that odd settings lose nothing else. A path
    // with a NUL in it names no file (the system would read only what comes before it): it is
    // passed over too.
    static QString encode(const std::vector<KeptChanges>& records);
    static std::vector<KeptChanges> decode(const QString& stored);
};
