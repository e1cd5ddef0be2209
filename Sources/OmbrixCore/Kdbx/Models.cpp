/*
 * Implements the database value types: cipher display names and their reverse lookup,
 * key-derivation settings whose accessors check the kind, constructors that move their text and
 * list arguments into the fields, entry expiry, depth-first collection of a group tree's entries,
 * and the equality of metadata and groups. KdfSettings is made only through its factories, which
 * zero every field its kind does not use, so the defaulted comparison never sees leftover values.
 * Group equality looks at ids, modification times, entries and child groups, not at names, notes
 * or other fields.
 */
#include "OmbrixCore/Kdbx/Models.h"

#include <utility>

#include "OmbrixCore/Foundation/Precondition.h"
#include "OmbrixCore/Kdbx/UnicodeText.h"

// Each enumerator has a case; the return after the switch is reached only by a value outside the
// enum, which gets an empty view.
std::string_view rawValue(KdbxCipher cipher) {
    switch (cipher) {
        case KdbxCipher::aes256:
            return "AES-256-CBC";
        case KdbxCipher::chacha20:
            return "ChaCha20";
    }
    return {};
}

// Linear search over allKdbxCiphers, comparing with rawValue exactly: "ChaCha20" gives chacha20,
// while "chacha20" or "AES-256-CBC " with a trailing space gives nullopt.
std::optional<KdbxCipher> kdbxCipherFromRawValue(std::string_view raw) {
    for (KdbxCipher cipher : allKdbxCiphers) {
        if (rawValue(cipher) == raw) return cipher;
    }
    return std::nullopt;
}

KdfSettings KdfSettings::argon2d(std::uint64_t memoryKiB, std::uint64_t iterations,
                                 std::uint32_t parallelism) {
    // Rounds is zero for both Argon2 kinds, so two Argon2 settings with equal parameters compare
    // equal.
    return KdfSettings(Kind::argon2d, memoryKiB, iterations, parallelism, 0);
}

KdfSettings KdfSettings::argon2id(std::uint64_t memoryKiB, std::uint64_t iterations,
                                  std::uint32_t parallelism) {
    return KdfSettings(Kind::argon2id, memoryKiB, iterations, parallelism, 0);
}

KdfSettings KdfSettings::aesKdf(std::uint64_t rounds) {
    // Memory, iterations and parallelism are zero, so two AES-KDF settings are equal exactly when
    // their rounds match.
    return KdfSettings(Kind::aesKdf, 0, 0, 0, rounds);
}

std::uint64_t KdfSettings::memoryKiB() const {
    // Both Argon2 kinds pass this check; only AES-KDF fails it, and the same holds for iterations
    // and parallelism below.
    OMBRIX_PRECONDITION(kind_ != Kind::aesKdf, "KdfSettings: AES-KDF has no memory parameter");
    return memoryKiB_;
}

std::uint64_t KdfSettings::iterations() const {
    OMBRIX_PRECONDITION(kind_ != Kind::aesKdf, "KdfSettings: AES-KDF has no iterations parameter");
    return iterations_;
}

std::uint32_t KdfSettings::parallelism() const {
    OMBRIX_PRECONDITION(kind_ != Kind::aesKdf, "KdfSettings: AES-KDF has no parallelism parameter");
    return parallelism_;
}

std::uint64_t KdfSettings::rounds() const {
    // The reverse of the Argon2 accessors: argon2d and argon2id both fail here.
    OMBRIX_PRECONDITION(kind_ == Kind::aesKdf, "KdfSettings: Argon2 has no rounds parameter");
    return rounds_;
}

KdbxMeta::KdbxMeta(std::string databaseName, std::string databaseDescription, std::string defaultUsername,
                   bool recycleBinEnabled, std::optional<UUID> recycleBinUUID, std::int64_t historyMaxItems,
                   std::int64_t historyMaxSize, std::string generator)
    : databaseName(std::move(databaseName)),
      databaseDescription(std::move(databaseDescription)),
      defaultUsername(std::move(defaultUsername)),
      recycleBinEnabled(recycleBinEnabled),
      recycleBinUUID(recycleBinUUID),
      historyMaxItems(historyMaxItems),
      historyMaxSize(historyMaxSize),
      generator(std::move(generator)) {}

// Texts use canonical equivalence, but the recycle bin id, the flag and both history limits must
// match exactly.
bool operator==(const KdbxMeta& a, const KdbxMeta& b) {
    return UnicodeText::canonicallyEqual(a.databaseName, b.databaseName) &&
           UnicodeText::canonicallyEqual(a.databaseDescription, b.databaseDescription) &&
           UnicodeText::canonicallyEqual(a.defaultUsername, b.defaultUsername) &&
           a.recycleBinEnabled == b.recycleBinEnabled && a.recycleBinUUID == b.recycleBinUUID &&
           a.historyMaxItems == b.historyMaxItems && a.historyMaxSize == b.historyMaxSize &&
           UnicodeText::canonicallyEqual(a.generator, b.generator);
}

KdbxEntry::KdbxEntry(UUID id, std::string title, std::string username, SecureString password, std::string url,
                     std::string notes, std::map<std::string, KdbxFieldValue> customFields,
                     std::set<std::string> protectedCustomFields, std::vector<std::string> tags,
                     std::optional<std::string> autoTypeSequence, bool autoTypeEnabled,
                     std::vector<AutoTypeAssociation> autoTypeWindowAssociations, std::int64_t iconID,
                     Timestamp created, Timestamp modified, Timestamp accessed, bool expires,
                     std::optional<Timestamp> expiryTime, CowList<KdbxEntry> historyItems,
                     CowList<PlainString> unknownXML)
    : id(id),
      title(std::move(title)),
      username(std::move(username)),
      password(std::move(password)),
      url(std::move(url)),
      notes(std::move(notes)),
      customFields(std::move(customFields)),
      protectedCustomFields(std::move(protectedCustomFields)),
      tags(std::move(tags)),
      autoTypeSequence(std::move(autoTypeSequence)),
      autoTypeEnabled(autoTypeEnabled),
      autoTypeWindowAssociations(std::move(autoTypeWindowAssociations)),
      iconID(iconID),
      created(created),
      modified(modified),
      accessed(accessed),
      expires(expires),
      expiryTime(expiryTime),
      historyItems(std::move(historyItems)),
      unknownXML(std::move(unknownXML)) {}

// Reads the system clock once and defers to the overload, so the rule lives in one place.
bool KdbxEntry::isExpired() const {
    return isExpired(std::chrono::system_clock::now());
}

bool KdbxEntry::isExpired(std::chrono::system_clock::time_point now) const {
    // Each of the three conditions must hold: with expiryTime at 10:00:00 and now also 10:00:00
    // the entry is not yet expired, one second later it is; a set expiryTime with expires false
    // never counts.
    return expires && expiryTime.has_value() && *expiryTime < now;
}

KdbxGroup::KdbxGroup(UUID id, std::string name, std::string notes, std::int64_t iconID,
                     CowList<KdbxGroup> groups, CowList<KdbxEntry> entries, bool isExpanded,
                     std::optional<std::string> defaultAutoTypeSequence, Timestamp created,
                     Timestamp modified, CowList<PlainString> unknownXML)
    : id(id),
      name(std::move(name)),
      notes(std::move(notes)),
      iconID(iconID),
      groups(std::move(groups)),
      entries(std::move(entries)),
      isExpanded(isExpanded),
      defaultAutoTypeSequence(std::move(defaultAutoTypeSequence)),
      created(created),
      modified(modified),
      unknownXML(std::move(unknownXML)) {}

namespace {

// Appends copies of this group's entries, then recurses into each child, all into one shared
// vector: for a root holding entry A, child G1 holding B with its own child holding C, then child
// G2 holding D, the result is A, B, C, D. Only group.entries is walked, so historyItems are never
// reached.
void collectEntries(const KdbxGroup& group, std::vector<KdbxEntry>& out) {
    out.insert(out.end(), group.entries.begin(), group.entries.end());
    for (const KdbxGroup& child : group.groups) collectEntries(child, out);
}

}  // namespace

std::vector<KdbxEntry> KdbxGroup::allEntries() const {
    std::vector<KdbxEntry> out;
    // Starts an empty vector and lets the recursion fill it in one pass rather than joining
    // per-group results.
    collectEntries(*this, out);
    return out;
}

bool operator==(const KdbxGroup& a, const KdbxGroup& b) {
    // Name, notes, icon, expansion, auto-type sequence, created time and unknownXML take no part:
    // two groups differing only there compare equal.
    return a.id == b.id && a.modified == b.modified && a.entries == b.entries && a.groups == b.groups;
}

// Meta and root are moved in; cipher, kdf, flag and version are small values copied as they are.
KdbxDatabase::KdbxDatabase(KdbxMeta meta, KdbxGroup root, KdbxCipher cipher, KdfSettings kdf, bool compressed,
                           KdbxFormatVersion formatVersion)
    : meta(std::move(meta)),
      root(std::move(root)),
      cipher(cipher),
      kdf(kdf),
      compressed(compressed),
      formatVersion(formatVersion) {}
