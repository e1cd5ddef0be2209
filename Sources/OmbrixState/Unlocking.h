#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include <QString>

#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/DatabaseCodec.h"
#include "OmbrixState/DocumentStanding.h"
#include "OmbrixState/FileStore.h"
#include "OmbrixState/KeptChanges.h"

// What an unlock reads, decrypts and shows: the file chosen, the changes held for it, or those
// kept for it in a file of their own. Made on the window's thread, opened on the work thread.
struct Unlocking {
    enum class From { file, heldChanges, keptChanges };
    From from = From::file;
    std::shared_ptr<const Bytes> file;
    // For kept changes, the database's own file where it can be read: a key that opens it but not
    // them is told apart from a wrong one.
    std::shared_ptr<const Bytes> database;
    // What a later save compares the database's file with.
    std::optional<FileStamp> stamp;
    // The kept changes opened, or (from the file) set aside.
    std::optional<KeptChanges> kept;
    // Nothing was typed in the password field.
    bool typedEmpty = false;
    // Kept changes whose record knows nothing of what was written (an earlier Ombrix's): they are
    // taken only where the database's file opens with the same key and is the same database.
    bool proveSameDatabase = false;

    // What unlocking the database at `url` reads: the changes held for it, else the newest file of
    // changes kept for it unless they are set aside (`bringBack` false), else its own file. Throws
    // the file's error.
    static Unlocking plan(const FileStore& files, const DocumentStanding& document, const QString& url,
                          bool typedEmpty, bool bringBack);
    // The credentials typed, with the key file's content; an empty password is no password. Throws
    // the key file's error.
    static KdbxKey typedKey(const FileStore& files, const QString& password,
                            const std::optional<QString>& keyFileURL);
    // The credentials chosen for a new vault: an empty field is no password.
    static KdbxKey newKey(const QString& password, std::optional<SecretBytes> keyFileData);

    // What the opening hands back to the window's thread.
    struct Opened {
        KdbxDatabase database;
        // The key that opened it: the one typed, with the empty password where that opened it.
        KdbxKey key;
        // Duplicate identifiers repaired.
        std::int64_t repaired = 0;
    };
    // Decrypts the file with the typed key and repairs duplicate identifiers. Throws the engine's
    // error; for kept changes that the key does not open while it opens the database, an error
    // that says so (keyOpensOnlyTheDatabase): the database never opens in their place unasked.
    Opened open(const DatabaseCodec& codec, KdbxKey key) const;

    // What that error says: the key is right for the database, and "Değişiklikler olmadan aç"
    // opens it with that key.
    static QString keyOpensOnlyTheDatabase();
    // Why the version on disk, read again with the key of what was open, did not open: another key
    // is said as such, since the one typed was right.
    static std::optional<QString> diskVersionFailure(std::exception_ptr failure);
    // Whether a failure sends the user to "Değişiklikler olmadan aç": the key above, or a file of
    // changes that cannot be read as one (cut short, damaged), which no key opens.
    static bool leadsToOpeningWithout(const QString& error);
};
