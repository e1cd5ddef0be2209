// Whole files: the fixtures of an independent writer load to their manifest's content with their
// credentials, survive saving and loading again unchanged, and every damaged or mistaken input
// fails with its exact Turkish text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationProbe.h"
#include "KdbxErrorTesting.h"
#include "KdbxFixtureManifest.h"
#include "OmbrixCore/Compression/Gzip.h"
#include "OmbrixCore/Kdbx/Base64.h"
#include "OmbrixCore/Kdbx/BlockStreams.h"
#include "OmbrixCore/Kdbx/InnerStreamCipher.h"
#include "OmbrixCore/Kdbx/KdbxCompositeKey.h"
#include "OmbrixCore/Kdbx/KdbxCrypto.h"
#include "OmbrixCore/Kdbx/KdbxFile.h"
#include "OmbrixCore/Kdbx/KdbxHeader.h"
#include "OmbrixCore/Kdbx/KdbxInnerHeader.h"
#include "OmbrixCore/Kdbx/KdbxKeyDerivation.h"
#include "OmbrixCore/Kdbx/KdbxReader.h"
#include "OmbrixCore/Kdbx/KdbxXMLNode.h"
#include "OmbrixCore/Kdbx/KdbxXMLWriter.h"
#include "OmbrixCore/Kdbx/PayloadCipher.h"
#include "Support/ProcessMemory.h"
#include "Support/AESReference.h"
#include "Support/Fixtures.h"
#include "Support/WholePayloads.h"
#include "UTF16Text.h"

using kdbxfixtures::json;
using kdbxfixtures::keyOf;
using testsupport::fixturePath;
using testsupport::readFile;

namespace {

Bytes fixture(const std::string& name) {
    return readFile(fixturePath("kdbx/" + name));
}

const json& manifestFile(const json& all, const std::string& name) {
    for (const json& file : all.at("files")) {
        if (file.at("file") == name) return file;
    }
    throw std::runtime_error("no fixture " + name);
}

KdfSettings kdfOf(const json& kdf) {
    const std::string name = kdf.at("name");
    if (name == "AES-KDF") return KdfSettings::aesKdf(kdf.at("rounds"));
    return name == "Argon2d"
               ? KdfSettings::argon2d(kdf.at("memory_kib"), kdf.at("iterations"), kdf.at("parallelism"))
               : KdfSettings::argon2id(kdf.at("memory_kib"), kdf.at("iterations"), kdf.at("parallelism"));
}

// A version 4 file taken apart with the engine's pieces: the header, the inner header's
// attachments, and the XML with every protected value decrypted and marked (Protected="True"),
// so that two saves, whose keystreams differ, can be compared.
struct Opened {
    KdbxHeader header;
    std::vector<KdbxInnerHeader::Binary> binaries;
    KdbxXMLNode::Ptr document;
    std::string plainXML;
};

Opened open(const Bytes& file, const KdbxKey& key) {
    Opened opened;
    opened.header = KdbxHeader::parse(file);
    EXPECT_TRUE(opened.header.isKdbx4());
    const KdbxKeys::DerivedKeys keys = KdbxKeys::derive(KdbxKeys::compositeKey(key), opened.header);
    KdbxReader reader(file);
    reader.read(static_cast<std::int64_t>(opened.header.endOffset) + 64);
    Bytes plain =
        testsupport::decryptPayload(KdbxCrypto::readHMACBlocks(reader, *keys.hmac), opened.header.cipher(),
                                    keys.master, opened.header.encryptionIV);
    if (opened.header.compressed()) plain = Gzip::decompress(plain);
    KdbxReader payload(plain);
    const KdbxInnerHeader inner = KdbxInnerHeader::parse(payload);
    EXPECT_EQ(inner.streamID, 3u);
    EXPECT_EQ(inner.streamKey.size(), 64u);
    opened.binaries = inner.binaries;
    const auto stream = KdbxCrypto::makeInnerStream(inner.streamID, inner.streamKey);
    opened.document = KdbxXMLNode::parse(payload.rest(), stream.get());
    if (opened.document) opened.plainXML = opened.document->rawXMLString();
    return opened;
}

// Checks that every entry's non-empty standard fields are stored protected exactly where the
// manifest says, walking the saved document beside the manifest's tree.
void expectStandardProtection(const KdbxXMLNode& group, const json& expected) {
    auto entries = group.childrenNamed("Entry");
    ASSERT_EQ(entries.size(), expected.at("entries").size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const json& entry = expected.at("entries")[i];
        std::vector<std::string> stored;
        for (const KdbxXMLNode* string : entries[i]->childrenNamed("String")) {
            const std::string key = string->child("Key")->text;
            const bool standard =
                key == "Title" || key == "UserName" || key == "Password" || key == "URL" || key == "Notes";
            // An empty value has nothing to hide; whether it carries the mark does not matter.
            const KdbxXMLNode* value = string->child("Value");
            if (standard && value->isProtected && !value->text.empty()) stored.push_back(key);
        }
        std::vector<std::string> wanted = entry.at("protected_standard_fields");
        std::sort(stored.begin(), stored.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(stored, wanted) << entry.at("title").get<std::string>();
    }
    auto groups = group.childrenNamed("Group");
    ASSERT_EQ(groups.size(), expected.at("groups").size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        expectStandardProtection(*groups[i], expected.at("groups")[i]);
}

void compareWithManifest(const KdbxDatabase& db, const json& file) {
    kdbxfixtures::compareContent(db.meta, db.root, KdbxXML::preservedBinaries(db.root), file.at("content"));
    EXPECT_EQ(rawValue(db.cipher), file.at("cipher").get<std::string>());
    EXPECT_EQ(db.kdf, kdfOf(file.at("kdf")));
    EXPECT_EQ(db.compressed, file.at("compression") == "gzip");
}

}  // namespace

TEST(KdbxFile, EveryFixtureLoadsToItsManifestContent) {
    const json all = kdbxfixtures::manifest();
    ASSERT_FALSE(all.at("files").empty());
    for (const json& file : all.at("files")) {
        const std::string name = file.at("file");
        SCOPED_TRACE(name);
        const KdbxDatabase db = KdbxFile::load(fixture(name), keyOf(file));
        compareWithManifest(db, file);
        const std::string version = file.at("format_version");
        EXPECT_EQ(std::to_string(db.formatVersion.major) + "." + std::to_string(db.formatVersion.minor),
                  version);
    }
}

// Load, save, load: the same content with everything the model does not show (attachments, a
// version 3 pool among them, history, unknown XML, protection flags); saving again writes the
// same decrypted XML and attachments: a fixed point.
TEST(KdbxFile, EveryFixtureSurvivesSavingAndReachesAFixedPoint) {
    const json all = kdbxfixtures::manifest();
    for (const json& file : all.at("files")) {
        const std::string name = file.at("file");
        SCOPED_TRACE(name);
        const KdbxKey key = keyOf(file);
        const KdbxDatabase loaded = KdbxFile::load(fixture(name), key);

        const Bytes first = KdbxFile::save(loaded, key);
        const KdbxDatabase again = KdbxFile::load(first, key);
        compareWithManifest(again, file);
        const KdbxFormatVersion expectedVersion =
            file.at("format_version") == "4.0" ? KdbxFormatVersion{4, 0} : KdbxFormatVersion{4, 1};
        EXPECT_EQ(again.formatVersion, expectedVersion);

        const Opened firstOpened = open(first, key);
        ASSERT_TRUE(firstOpened.document);
        const KdbxXMLNode* root = firstOpened.document->child("Root");
        ASSERT_TRUE(root);
        expectStandardProtection(*root->child("Group"), file.at("content").at("root"));

        const Bytes second = KdbxFile::save(again, key);
        const Opened secondOpened = open(second, key);
        EXPECT_TRUE(secondOpened.plainXML == firstOpened.plainXML) << "the decrypted XML changed";
        EXPECT_EQ(secondOpened.binaries, firstOpened.binaries);
    }
}

TEST(KdbxFile, FailuresOfTheFixturesCarryTheirTexts) {
    const json all = kdbxfixtures::manifest();
    const std::string v4 = "v40-argon2id-aes256-gzip-password.kdbx";
    const std::string v4KeyFile = "v41-argon2d-chacha20-nocompress-password-xmlkey2.kdbx";
    const std::string v3 = "v31-aeskdf-aes256-salsa20-gzip-password.kdbx";
    const std::string v3KeyFileOnly = "v31-raw32-keyfile-only.kdbx";
    const std::string wrongCredentials = "Ana parola veya anahtar dosyası hatalı.";

    const Bytes v4File = fixture(v4);
    const std::size_t v4HeaderEnd = KdbxHeader::parse(v4File).endOffset;
    const Bytes v3File = fixture(v3);
    const std::size_t v3HeaderEnd = KdbxHeader::parse(v3File).endOffset;

    auto flipped = [](Bytes bytes, std::size_t at) {
        bytes.at(at) ^= 0x01;
        return bytes;
    };
    auto cut = [](const Bytes& bytes, std::size_t size) {
        return Bytes(bytes.begin(), bytes.begin() + size);
    };
    // Version 3 keeps no MAC over its header: an unknown field (13, empty) changes the header's
    // bytes but nothing that decrypts, so only the hash inside the XML notices.
    Bytes v3Extended = v3File;
    const Bytes unknownField = {13, 0, 0};
    v3Extended.insert(v3Extended.begin() + 12, unknownField.begin(), unknownField.end());

    const json& v4Entry = manifestFile(all, v4);
    const json& v4KeyFileEntry = manifestFile(all, v4KeyFile);
    const json& v3Entry = manifestFile(all, v3);
    const KdbxKey withoutKeyFile(keyOf(v4KeyFileEntry).password, std::nullopt);
    const KdbxKey wrongKeyFile(keyOf(v4KeyFileEntry).password, fixture("keyfile-hex64.key"));
    const Bytes badXMLKey = [] {
        const Bytes good = readFile(fixturePath("kdbx/keyfile-xml-v2.keyx"));
        std::string text(good.begin(), good.end());
        const std::size_t hash = text.find("Hash=\"") + 6;
        text[hash] = text[hash] == 'A' ? 'B' : 'A';
        return Bytes(text.begin(), text.end());
    }();
    const std::size_t v4BlockData = v4HeaderEnd + 64 + 36;
    const std::size_t v4BlockSize = v4File.size() - v4BlockData - 36;

    const struct {
        const char* note;
        Bytes file;
        KdbxKey key;
        std::string expected;
    } cases[] = {
        {"v4: wrong password", v4File, KdbxKey("yanlış", std::nullopt), wrongCredentials},
        {"v4: key file missing", fixture(v4KeyFile), withoutKeyFile, wrongCredentials},
        {"v4: wrong key file", fixture(v4KeyFile), wrongKeyFile, wrongCredentials},
        {"v4: key file fails its own hash check", fixture(v4KeyFile),
         KdbxKey(keyOf(v4KeyFileEntry).password, badXMLKey),
         "Veritabanı bozuk: anahtar dosyası bütünlük kontrolünden geçemedi"},
        {"v4: no credentials at all", v4File, KdbxKey(), wrongCredentials},
        {"v4: master seed byte flipped, even with the wrong password", flipped(v4File, 60),
         KdbxKey("yanlış", std::nullopt),
         "Başlık bütünlük kontrolü başarısız — dosya değiştirilmiş olabilir."},
        {"v4: block byte flipped", flipped(v4File, v4BlockData + 10), keyOf(v4Entry),
         "Veri bloğu 0 bütünlük kontrolünden geçemedi."},
        {"v4: cut in the header MAC", cut(v4File, v4HeaderEnd + 40), keyOf(v4Entry),
         "Veritabanı bozuk: beklenenden kısa veri (32 bayt istendi, 8 kaldı)"},
        {"v4: cut in the block stream", cut(v4File, v4File.size() - 100), keyOf(v4Entry),
         "Veritabanı bozuk: beklenenden kısa veri (" + std::to_string(v4BlockSize) + " bayt istendi, " +
             std::to_string(v4BlockSize - 64) + " kaldı)"},
        {"v4: cut in the header", cut(v4File, 20), keyOf(v4Entry),
         "Veritabanı bozuk: beklenenden kısa veri (16 bayt istendi, 3 kaldı)"},
        {"not a KDBX file", fixture("keyfile-random100.bin"), keyOf(v4Entry),
         "Bu bir KDBX veritabanı dosyası değil."},
        {"v3: wrong password", v3File, KdbxKey("yanlış", std::nullopt), wrongCredentials},
        {"v3: key file missing", fixture(v3KeyFileOnly), KdbxKey("", std::nullopt), wrongCredentials},
        {"v3: wrong key file", fixture(v3KeyFileOnly), KdbxKey(std::nullopt, fixture("keyfile-hex64.key")),
         wrongCredentials},
        {"v3: payload byte flipped inside the data", flipped(v3File, v3HeaderEnd + 160), keyOf(v3Entry),
         "Veri bloğu 0 bütünlük kontrolünden geçemedi."},
        {"v3: payload byte flipped in the padding", flipped(v3File, v3File.size() - 1), keyOf(v3Entry),
         wrongCredentials},
        {"v3: payload byte flipped in the start bytes", flipped(v3File, v3HeaderEnd + 3), keyOf(v3Entry),
         wrongCredentials},
        {"v3: cut", cut(v3File, v3File.size() - 5), keyOf(v3Entry), wrongCredentials},
        {"v3: header changed after writing", v3Extended, keyOf(v3Entry),
         "Başlık bütünlük kontrolü başarısız — dosya değiştirilmiş olabilir."},
    };
    for (const auto& c : cases) {
        try {
            KdbxFile::load(c.file, c.key);
            ADD_FAILURE() << c.note << ": loaded";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.expected) << c.note;
        }
    }
}

namespace {

KdbxDatabase smallDatabase() {
    KdbxEntry entry;
    entry.id = UUID::random();
    entry.title = "Sunucu";
    entry.username = "yönetici";
    entry.password = SecureString("gizli & <parola>");
    entry.created = entry.modified = entry.accessed = Timestamp(std::chrono::seconds(1'700'000'000));
    KdbxGroup root;
    root.id = UUID::random();
    root.name = "Kök";
    root.created = root.modified = entry.created;
    root.entries.push_back(entry);
    KdbxMeta meta("Kasa", "", "", true, std::nullopt, 10, 6291456, "Ombrix");
    return KdbxDatabase(meta, root, KdbxCipher::chacha20, KdfSettings::aesKdf(10), true, {4, 1});
}

const KdbxKey smallKey("parola", std::nullopt);

}  // namespace

TEST(KdbxFile, SaveWritesVersionCipherCompressionAndKdfAndLoadsBack) {
    const struct {
        KdbxFormatVersion version;
        KdbxCipher cipher;
        bool compressed;
        KdfSettings kdf;
        std::uint16_t writtenMinor;
        std::size_t ivLength;
    } cases[] = {
        {{4, 0}, KdbxCipher::aes256, true, KdfSettings::aesKdf(10), 0, 16},
        {{4, 1}, KdbxCipher::chacha20, false, KdfSettings::argon2id(64, 1, 2), 1, 12},
        {{3, 1}, KdbxCipher::aes256, false, KdfSettings::aesKdf(6000), 1, 16},
        {{4, 7}, KdbxCipher::chacha20, true, KdfSettings::argon2d(32, 2, 1), 1, 12},
        {{5, 0}, KdbxCipher::aes256, true, KdfSettings::aesKdf(1), 1, 16},
    };
    for (const auto& c : cases) {
        const std::string note = std::to_string(c.version.major) + "." + std::to_string(c.version.minor) +
                                 " " + std::string(rawValue(c.cipher));
        KdbxDatabase db = smallDatabase();
        db.formatVersion = c.version;
        db.cipher = c.cipher;
        db.compressed = c.compressed;
        db.kdf = c.kdf;
        const Bytes file = KdbxFile::save(db, smallKey);
        const KdbxHeader header = KdbxHeader::parse(file);
        EXPECT_EQ(header.major, 4) << note;
        EXPECT_EQ(header.minor, c.writtenMinor) << note;
        EXPECT_EQ(header.encryptionIV.size(), c.ivLength) << note;
        EXPECT_EQ(header.compressionFlags, c.compressed ? 1u : 0u) << note;
        EXPECT_FALSE(header.comment || header.publicCustomData || header.transformSeed) << note;
        EXPECT_EQ(db.formatVersion, c.version) << "the caller's database is not changed";

        const KdbxDatabase loaded = KdbxFile::load(file, smallKey);
        EXPECT_EQ(loaded.cipher, c.cipher) << note;
        EXPECT_EQ(loaded.compressed, c.compressed) << note;
        EXPECT_EQ(loaded.kdf, c.kdf) << note;
        EXPECT_EQ(loaded.formatVersion, (KdbxFormatVersion{4, c.writtenMinor})) << note;
        EXPECT_EQ(loaded.meta, db.meta) << note;
        ASSERT_EQ(loaded.root.entries.size(), 1u) << note;
        EXPECT_EQ(loaded.root.entries[0].username, "yönetici") << note;
        EXPECT_TRUE(loaded.root.entries[0].password == db.root.entries[0].password) << note;
        EXPECT_TRUE(loaded.root == db.root) << note;
    }
}

TEST(KdbxFile, EverySaveIsAFreshEncryption) {
    const KdbxDatabase db = smallDatabase();
    const Bytes a = KdbxFile::save(db, smallKey);
    const Bytes b = KdbxFile::save(db, smallKey);
    const KdbxHeader ha = KdbxHeader::parse(a);
    const KdbxHeader hb = KdbxHeader::parse(b);
    EXPECT_NE(ha.masterSeed, hb.masterSeed);
    EXPECT_NE(ha.encryptionIV, hb.encryptionIV);
    EXPECT_NE(ha.kdfParameters->get("S")->asData(), hb.kdfParameters->get("S")->asData());
    EXPECT_TRUE(KdbxFile::load(a, smallKey).root == KdbxFile::load(b, smallKey).root);
}

TEST(KdbxFile, SavingWithoutCredentialsFails) {
    EXPECT_EQ(thrownKdbxError([] { KdbxFile::save(smallDatabase(), KdbxKey()); }),
              KdbxError::invalidCredentials());
}

namespace {

const std::string plainDocument =
    "<KeePassFile><Meta><Generator>G</Generator></Meta><Root><Group><Name>Kök</Name>"
    "<Entry><String><Key>Title</Key><Value>T</Value></String></Entry></Group></Root></KeePassFile>";

// A version 3 file made with the engine's pieces: AES-KDF, AES-256-CBC, gzip, hashed blocks.
Bytes version3File(const std::string& xml, std::optional<std::uint32_t> innerStreamID) {
    KdbxHeader header;
    header.major = 3;
    header.minor = 1;
    header.masterSeed = Bytes(32, 1);
    header.transformSeed = Bytes(32, 2);
    header.transformRounds = 10;
    header.encryptionIV = Bytes(16, 3);
    header.innerRandomStreamKey = Bytes(32, 4);
    header.streamStartBytes = Bytes(32, 5);
    header.innerRandomStreamID = innerStreamID;
    Bytes file = header.serialize();
    if (!innerStreamID) {
        // The writer always stores an identifier; take its field (10, 2 bytes of length, 4 bytes) out.
        const Bytes field = {10, 4, 0};
        const auto at = std::search(file.begin(), file.end(), field.begin(), field.end());
        file.erase(at, at + 7);
    }
    const Bytes compressed = Gzip::compress(Bytes(xml.begin(), xml.end()));
    Bytes plain = *header.streamStartBytes;
    const Bytes blocks = testsupport::writeHashedBlocks(compressed, 1024);
    plain.insert(plain.end(), blocks.begin(), blocks.end());
    const KdbxKeys::DerivedKeys keys = KdbxKeys::derive(KdbxKeys::compositeKey(smallKey), header);
    const Bytes encrypted = AESReference::cbcEncrypt(plain, keys.master, header.encryptionIV);
    file.insert(file.end(), encrypted.begin(), encrypted.end());
    return file;
}

// The document with `hash` as the header hash of its Meta.
std::string headerHashed(const std::string& xml, const Bytes& hash) {
    std::string out = xml;
    const std::string generator = "<Generator>G</Generator>";
    out.insert(out.find(generator) + generator.size(),
               "<HeaderHash>" + Base64::encode(hash) + "</HeaderHash>");
    return out;
}

// A version 4 file whose inner header names `innerStreamID`.
Bytes version4File(const std::string& xml, std::uint32_t innerStreamID) {
    KdbxHeader header;
    header.masterSeed = Bytes(32, 1);
    header.encryptionIV = Bytes(16, 3);
    header.kdfParameters = KdbxHeader::kdfParametersFor(KdfSettings::aesKdf(10), Bytes(32, 2));
    const Bytes rawHeader = header.serialize();
    const KdbxKeys::DerivedKeys keys = KdbxKeys::derive(KdbxKeys::compositeKey(smallKey), header);
    KdbxInnerHeader inner;
    inner.streamID = innerStreamID;
    inner.streamKey = Bytes(64, 6);
    Bytes payload = inner.serialize();
    payload.insert(payload.end(), xml.begin(), xml.end());
    const Bytes encrypted =
        AESReference::cbcEncrypt(Gzip::compress(payload), keys.master, header.encryptionIV);
    Bytes file = rawHeader;
    const Bytes hash = KdbxCrypto::sha256(rawHeader);
    const Bytes mac = KdbxCrypto::headerHMAC(rawHeader, *keys.hmac);
    const Bytes blocks = KdbxCrypto::writeHMACBlocks(encrypted, *keys.hmac, 1024);
    for (const Bytes* part : {&hash, &mac, &blocks}) file.insert(file.end(), part->begin(), part->end());
    return file;
}

}  // namespace

// The inner stream of a file: a version 3 header without one means Salsa20; an identifier this
// reader does not know is refused in either version, never replaced by a guess that would turn
// every protected value into garbage.
TEST(KdbxFile, InnerStreamIdentifiers) {
    const struct {
        const char* note;
        Bytes file;
        std::optional<std::string> error;
    } cases[] = {
        {"v3 without an identifier", version3File(plainDocument, std::nullopt), std::nullopt},
        {"v3 Salsa20", version3File(plainDocument, 2), std::nullopt},
        {"v3 unknown identifier", version3File(plainDocument, 5),
         "Desteklenmeyen şifreleme algoritması: inner stream 5"},
        {"v4 ChaCha20", version4File(plainDocument, 3), std::nullopt},
        {"v4 unknown identifier", version4File(plainDocument, 5),
         "Desteklenmeyen şifreleme algoritması: inner stream 5"},
    };
    for (const auto& c : cases) {
        try {
            const KdbxDatabase db = KdbxFile::load(c.file, smallKey);
            EXPECT_FALSE(c.error) << c.note;
            ASSERT_EQ(db.root.entries.size(), 1u) << c.note;
            EXPECT_EQ(db.root.entries[0].title, "T") << c.note;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::optional<std::string>(error.what()), c.error) << c.note;
        }
    }
}

namespace {

constexpr int freshChildSucceeded = 23;

// Named after the process that writes them for its child.
std::string freshFilePath(const char* which, const std::string& writer) {
    return testing::TempDir() + "ombrix-fresh-" + writer + "-" + which + ".kdbx";
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << path;
}

}  // namespace

// Run by MemoryThatRunsOutAsAProcessFirstLoadsBreaksNoLaterLoad in a process of its own, where
// the engine has not yet made any cipher or digest.
TEST(KdbxFile, FreshProcessLoadsChild) {
    const char* writer = std::getenv("OMBRIX_FRESH_LOAD_CHILD");
    if (!writer) GTEST_SKIP() << "run by MemoryThatRunsOutAsAProcessFirstLoadsBreaksNoLaterLoad";
    const Bytes v3 = readFile(freshFilePath("v3", writer));
    const Bytes v4 = readFile(freshFilePath("v4", writer));
    const Bytes gzipped = readFile(freshFilePath("v4z", writer));
    const std::string outOfMemory = std::bad_alloc().what();
    // The whole load runs on a thread of its own whose allocations, and those of the stage
    // threads it starts, fail from the one after `k`, for a growing k until the load succeeds:
    // a first look-up of every cipher and digest fails at every point it can. Nothing in between
    // may make them with memory to spare, so the loads with memory come last.
    bool loaded = false;
    for (int k = 0; !loaded; ++k) {
        if (k == 100000) std::_Exit(4);
        for (const Bytes* file : {&v3, &v4, &gzipped}) {
            std::string outcome;
            {
                allocationprobe::FailOnOtherThreads failing(
                    0, k, allocationprobe::FailOnOtherThreads::Scope::everyAllocator);
                std::thread([&] {
                    try {
                        KdbxFile::load(*file, smallKey);
                        outcome = "loaded";
                    } catch (const std::exception& error) {
                        outcome = error.what();
                    }
                }).join();
            }
            if (outcome != "loaded" && outcome != outOfMemory) {
                std::fprintf(stderr, "%s after %d allocations: %s\n",
                             file == &v3   ? "v3"
                             : file == &v4 ? "v4"
                                           : "v4 gzipped",
                             k, outcome.c_str());
                std::_Exit(1);
            }
            loaded = loaded || (outcome == "loaded" && file == &v4);
        }
    }
    for (const Bytes* file : {&v3, &v4, &gzipped}) {
        try {
            if (KdbxFile::load(*file, smallKey).root.entries.at(0).title != "T") std::_Exit(2);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "a load with memory: %s\n", error.what());
            std::_Exit(3);
        }
    }
    std::_Exit(freshChildSucceeded);
}

// OpenSSL keeps what it made of an algorithm's implementations for the rest of the process, a
// half-made one too: a load that ran out of memory while the process first made its payload
// cipher used to leave every later version 3 load reporting a wrong password.
TEST(KdbxFile, MemoryThatRunsOutAsAProcessFirstLoadsBreaksNoLaterLoad) {
    const std::string self = std::to_string(::getpid());
    writeFile(freshFilePath("v3", self), version3File(plainDocument, 2));
    writeFile(freshFilePath("v4", self), version4File(plainDocument, 3));
    // The same database gzipped: inflating it needs memory too.
    KdbxDatabase gzipped = KdbxFile::load(version4File(plainDocument, 3), smallKey);
    gzipped.compressed = true;
    writeFile(freshFilePath("v4z", self), KdbxFile::save(gzipped, smallKey));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("OMBRIX_FRESH_LOAD_CHILD", self.c_str(), 1);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=KdbxFile.FreshProcessLoadsChild", nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        std::_Exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::remove(freshFilePath("v3", self).c_str());
    std::remove(freshFilePath("v4", self).c_str());
    std::remove(freshFilePath("v4z", self).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), freshChildSucceeded);
}

namespace {

// An XML document of many entries whose titles do not compress well, so that its payload fills
// many blocks of 1024 bytes even gzipped.
std::string longDocument(int entries = 400, const std::string& firstEntry = "") {
    std::string xml =
        "<KeePassFile><Meta><Generator>G</Generator></Meta><Root><Group><Name>Kök</Name>" + firstEntry;
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < entries; ++i) {
        std::string title;
        for (int c = 0; c < 48; ++c) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            title += "0123456789abcdef"[x % 16];
        }
        xml += "<Entry><String><Key>Title</Key><Value>" + title + "</Value></String></Entry>";
    }
    return xml + "</Group></Root></KeePassFile>";
}

// The inner header (ChaCha20 inner stream) followed by the XML.
Bytes innerAndXML(const std::string& xml) {
    KdbxInnerHeader inner;
    inner.streamID = 3;
    inner.streamKey = Bytes(64, 6);
    Bytes payload = inner.serialize();
    payload.insert(payload.end(), xml.begin(), xml.end());
    return payload;
}

constexpr std::size_t testBlockSize = 1024;

// A version 4 file (AES-KDF, AES-256-CBC) whose encrypted payload is `body` as given: a gzip
// member when `compressed`, else the plain payload. `ivLength` is what the header stores.
Bytes sealedFile(const Bytes& body, bool compressed, std::size_t ivLength = 16) {
    KdbxHeader header;
    header.masterSeed = Bytes(32, 1);
    header.encryptionIV = Bytes(ivLength, 3);
    header.compressionFlags = compressed ? 1 : 0;
    header.kdfParameters = KdbxHeader::kdfParametersFor(KdfSettings::aesKdf(10), Bytes(32, 2));
    const Bytes rawHeader = header.serialize();
    const KdbxKeys::DerivedKeys keys = KdbxKeys::derive(KdbxKeys::compositeKey(smallKey), header);
    const Bytes encrypted = AESReference::cbcEncrypt(body, keys.master, Bytes(16, 3));
    Bytes file = rawHeader;
    const Bytes hash = KdbxCrypto::sha256(rawHeader);
    const Bytes mac = KdbxCrypto::headerHMAC(rawHeader, *keys.hmac);
    const Bytes blocks = KdbxCrypto::writeHMACBlocks(encrypted, *keys.hmac, testBlockSize);
    for (const Bytes* part : {&hash, &mac, &blocks}) file.insert(file.end(), part->begin(), part->end());
    return file;
}

// A byte inside the data of block `index` flipped: that block no longer verifies.
Bytes withBrokenBlock(Bytes file, std::size_t index) {
    const std::size_t blocksStart = KdbxHeader::parse(file).endOffset + 64;
    file.at(blocksStart + index * (36 + testBlockSize) + 36 + 10) ^= 0x01;
    return file;
}

// `plain` as the first protected value of a document whose inner stream is `id` with `key`.
std::string firstProtected(std::string_view plain, std::uint32_t id, const Bytes& key) {
    const auto stream = KdbxCrypto::makeInnerStream(id, key);
    return Base64::encode(
        stream->process(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())));
}

std::string document(const std::string& meta, const std::string& groupTimes, const std::string& entry,
                     const std::string& afterGroup) {
    return "<KeePassFile><Meta><Generator>G</Generator>" + meta +
           "</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Kök</Name><Times>" + groupTimes +
           "</Times><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID>" + entry +
           "<String><Key>Title</Key><Value>T</Value></String></Entry></Group>" + afterGroup +
           "</Root></KeePassFile>";
}

}  // namespace

// A payload's XML may be in any encoding the XML reader takes: one not known to be UTF-8 from its
// first bytes and its declaration (UTF-16 without a byte-order mark among them) is read whole,
// never cut into pieces that would be read as UTF-8. Each row loads a document with a long first
// note, so that the first pieces hold few element starts, and one that is a single piece. A
// document type declaration, or an encoding that cannot be read, is refused with a sentence that
// says so.
TEST(KdbxFile, APayloadInAnyEncodingTheReaderTakesLoads) {
    const auto document = [](const std::string& note) {
        std::string xml =
            "<KeePassFile><Meta><Generator>G</Generator></Meta><Root><Group><Name>Kök</Name>"
            "<Entry><String><Key>Notes</Key><Value>" +
            note + "</Value></String></Entry>";
        for (int i = 0; i < 300; ++i)
            xml += "<Entry><String><Key>Title</Key><Value>başlık " + std::to_string(i) +
                   "</Value></String></Entry>";
        return xml + "</Group></Root></KeePassFile>";
    };
    // The document in ISO-8859-9 (windows-1254 writes it alike): its only letters beyond ASCII are
    // ö, ş and ı.
    const auto turkishSingleByte = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            const UnicodeText::Scalar s = UnicodeText::scalarAt(text, i);
            i += s.length;
            switch (s.value) {
                case U'ö':
                    out += '\xF6';
                    break;
                case U'ş':
                    out += '\xFE';
                    break;
                case U'ı':
                    out += '\xFD';
                    break;
                default:
                    if (s.value > 0x7F) ADD_FAILURE() << "a letter this encoder does not know";
                    out += static_cast<char>(s.value);
            }
        }
        return out;
    };
    const auto declared = [](const char* encoding) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
    };
    const std::string loads = "loads";
    const struct {
        const char* note;
        // The payload's XML, made of the document.
        std::function<std::string(const std::string&)> encode;
        bool compressed;
        // "loads", or the description of the error.
        std::string outcome;
    } cases[] = {
        {"UTF-16LE without a byte-order mark",
         [&](const std::string& xml) { return testsupport::utf16(declared("UTF-16") + xml, false, false); },
         false, loads},
        {"UTF-16LE without a byte-order mark, gzip",
         [&](const std::string& xml) { return testsupport::utf16(declared("UTF-16") + xml, false, false); },
         true, loads},
        {"UTF-16LE with a byte-order mark",
         [&](const std::string& xml) { return testsupport::utf16(declared("UTF-16") + xml, false, true); },
         false, loads},
        {"UTF-16BE without a byte-order mark",
         [&](const std::string& xml) { return testsupport::utf16(declared("UTF-16") + xml, true, false); },
         true, loads},
        {"UTF-8 declared", [&](const std::string& xml) { return declared("UTF-8") + xml; }, true, loads},
        {"utf8 declared", [&](const std::string& xml) { return declared("utf8") + xml; }, true, loads},
        {"UTF8 declared", [&](const std::string& xml) { return declared("UTF8") + xml; }, false, loads},
        {"UTF-16BE declared UTF16",
         [&](const std::string& xml) { return testsupport::utf16(declared("UTF16") + xml, true, true); },
         true, loads},
        {"windows-1254 declared",
         [&](const std::string& xml) { return declared("windows-1254") + turkishSingleByte(xml); }, true,
         loads},
        {"ISO-8859-9 declared",
         [&](const std::string& xml) { return declared("ISO-8859-9") + turkishSingleByte(xml); }, false,
         loads},
        {"document type declaration",
         [&](const std::string& xml) { return declared("UTF-8") + "<!DOCTYPE KeePassFile>" + xml; }, true,
         KdbxError::xmlParseFailure("belge bir DOCTYPE (belge türü) bildirimi içeriyor; Ombrix güvenlik "
                                    "nedeniyle bu bildirimleri okumaz")
             .description()},
        {"an encoding that cannot be read",
         [&](const std::string& xml) { return declared("x-ombrix-yok") + xml; }, false,
         KdbxError::xmlParseFailure(
             "belge Ombrix'in okuyamadığı \"x-ombrix-yok\" karakter kodlamasıyla yazılmış")
             .description()},
    };
    for (const std::string& note : {"uzun not " + std::string(3 << 20, 'n'), std::string("kısa not")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.note) + (note.size() > 100 ? ", a long first note" : ", one piece"));
            const Bytes payload = innerAndXML(c.encode(document(note)));
            const Bytes file = sealedFile(c.compressed ? Gzip::compress(payload) : payload, c.compressed);
            std::optional<KdbxDatabase> db;
            std::string outcome = loads;
            try {
                db.emplace(KdbxFile::load(file, smallKey));
            } catch (const KdbxError& error) {
                outcome = error.description();
            }
            EXPECT_EQ(outcome, c.outcome);
            if (!db) continue;
            ASSERT_EQ(db->root.entries.size(), 301u);
            EXPECT_EQ(db->root.name, "Kök");
            EXPECT_TRUE(db->root.entries[0].notes == note);
            EXPECT_EQ(db->root.entries[300].title, "başlık 299");
        }
    }
}

// Loading runs its stages side by side; whichever stage notices a fault first in time, the load
// reports what reading the stages one after the other reports: the fault of the earliest stage
// (blocks and cipher, then gzip, then the inner header and XML), and within a stage the first.
//
// Each row runs with a document that fits the channels between the stages and with one many times
// larger, so that a stage that stops reading early must tell the stages before it: otherwise
// they wait forever for room to pass on the rest.
TEST(KdbxFile, AFaultIsReportedByTheEarliestStageThatMeetsIt) {
    for (const int entryCount : {400, 40000}) {
        SCOPED_TRACE(entryCount);
        const std::string xml = longDocument(entryCount);
        const std::string broken = "<KeePassFile><<" + xml.substr(13);
        std::string nested;
        for (std::size_t i = 0; i <= KdbxXMLNode::maxDepth; ++i) nested += "<a>";
        const std::string tooDeep = longDocument(entryCount, nested);
        const Bytes goodGzip = Gzip::compress(innerAndXML(xml));
        const Bytes brokenXMLGzip = Gzip::compress(innerAndXML(broken));
        Bytes badCRC = goodGzip;
        badCRC[badCRC.size() - 8] ^= 0x01;
        Bytes notGzip = goodGzip;
        notGzip[0] ^= 0x01;
        const Bytes unknownStreamGzip = [&] {
            KdbxInnerHeader inner;
            inner.streamID = 7;
            inner.streamKey = Bytes(64, 6);
            Bytes payload = inner.serialize();
            payload.insert(payload.end(), xml.begin(), xml.end());
            Bytes member = Gzip::compress(payload);
            member[member.size() - 8] ^= 0x01;
            return member;
        }();
        const std::uint32_t storedCRC = Gzip::crc32(innerAndXML(xml)) ^ 0x01;
        const std::uint32_t unknownStreamCRC = [&] {
            KdbxInnerHeader inner;
            inner.streamID = 7;
            inner.streamKey = Bytes(64, 6);
            Bytes payload = inner.serialize();
            payload.insert(payload.end(), xml.begin(), xml.end());
            return Gzip::crc32(payload);
        }();
        ASSERT_GT(goodGzip.size(), 12 * testBlockSize);  // the broken blocks below exist

        const std::string xmlFailure = KdbxError::xmlParseFailure("belge çözümlenemedi").description();
        const std::string block11 = KdbxError::blockHmacMismatch(11).description();
        const Bytes plainBroken = sealedFile(innerAndXML(broken), false);
        const Bytes cutFile(plainBroken.begin(), plainBroken.end() - 1500);
        // What reading the cut block stream on its own reports.
        const std::string cutFailure = [&] {
            const KdbxHeader header = KdbxHeader::parse(cutFile);
            const KdbxKeys::DerivedKeys keys = KdbxKeys::derive(KdbxKeys::compositeKey(smallKey), header);
            KdbxReader reader(
                Bytes(cutFile.begin() + static_cast<std::ptrdiff_t>(header.endOffset) + 64, cutFile.end()));
            const auto error = thrownKdbxError([&] { KdbxCrypto::readHMACBlocks(reader, *keys.hmac); });
            return error ? error->description() : std::string("no error");
        }();

        const std::string outOfMemory = std::bad_alloc().what();
        const struct {
            const char* note;
            Bytes file;
            std::string expected;
            // Every allocation on the stage threads fails from the one after this many on.
            std::optional<int> allocationsBeforeFailure = std::nullopt;
        } cases[] = {
            {"v4: no memory on the stage threads", sealedFile(goodGzip, true), outOfMemory, 0},
            {"v4: memory runs out on the stage threads after 30 allocations", sealedFile(goodGzip, true),
             outOfMemory, 30},
            {"v4: memory runs out on the stage threads after 200 allocations", sealedFile(goodGzip, true),
             outOfMemory, 200},
            {"v4 without gzip: memory runs out on the stage thread after 30 allocations",
             sealedFile(innerAndXML(xml), false), outOfMemory, 30},
            {"v3: no memory on the stage threads", version3File(xml, 2), outOfMemory, 0},
            {"v3: memory runs out on the stage threads after 30 allocations", version3File(xml, 2),
             outOfMemory, 30},
            {"XML ill-formed at its start, a late block broken",
             withBrokenBlock(sealedFile(brokenXMLGzip, true), 11), block11},
            {"the same without gzip", withBrokenBlock(plainBroken, 11), block11},
            {"XML ill-formed, the file cut in its last blocks", cutFile, cutFailure},
            {"XML ill-formed, nothing else wrong", sealedFile(brokenXMLGzip, true), xmlFailure},
            {"sound XML, the gzip trailer's CRC wrong", sealedFile(badCRC, true),
             Gzip::Error::crcMismatch(storedCRC, storedCRC ^ 0x01).description()},
            {"unknown inner stream, the gzip trailer's CRC wrong", sealedFile(unknownStreamGzip, true),
             Gzip::Error::crcMismatch(unknownStreamCRC ^ 0x01, unknownStreamCRC).description()},
            {"not gzip, a late block broken", withBrokenBlock(sealedFile(notGzip, true), 11), block11},
            {"not gzip, nothing else wrong", sealedFile(notGzip, true), Gzip::Error::notGzip().description()},
            {"IV of the wrong length, a late block broken",
             withBrokenBlock(sealedFile(goodGzip, true, 12), 11), block11},
            {"IV of the wrong length, nothing else wrong", sealedFile(goodGzip, true, 12),
             KdbxError::corruptedData("AES IV 16 bayt olmalı").description()},
            {"elements deeper than the limit at the start, the rest sound",
             sealedFile(Gzip::compress(innerAndXML(tooDeep)), true), xmlFailure},
            {"the same without gzip", sealedFile(innerAndXML(tooDeep), false), xmlFailure},
            {"v3: XML ill-formed at its start", version3File(broken, 2), xmlFailure},
            {"v3: elements deeper than the limit at the start", version3File(tooDeep, 2), xmlFailure},
            {"v3: the XML's header hash wrong", version3File(headerHashed(xml, Bytes(32, 9)), 2),
             KdbxError::headerHashMismatch().description()},
        };
        for (const auto& c : cases) {
            std::optional<allocationprobe::FailOnOtherThreads> failing;
            if (c.allocationsBeforeFailure) {
                failing.emplace(0, *c.allocationsBeforeFailure,
                                allocationprobe::FailOnOtherThreads::Scope::everyAllocator);
            }
            try {
                KdbxFile::load(c.file, smallKey);
                ADD_FAILURE() << c.note << ": loaded";
            } catch (const std::exception& error) {
                EXPECT_EQ(std::string(error.what()), c.expected) << c.note;
            }
        }
        // And the sound files of many blocks load, with and without gzip, in either version.
        for (const Bytes& file :
             {sealedFile(goodGzip, true), sealedFile(innerAndXML(xml), false), version3File(xml, 2)}) {
            const KdbxDatabase db = KdbxFile::load(file, smallKey);
            EXPECT_EQ(db.root.entries.size(), static_cast<std::size_t>(entryCount));
        }
    }
}

// One allocation fails somewhere in a load, and memory is back at once: the load fails as out of
// memory (or, where the allocation's failure did no harm, succeeds), never as a damaged file or a
// cipher fault, and the same file loads right after. Every allocation of the load is tried in
// turn, on whichever thread it is made, by expat, zlib and OpenSSL too: the load runs on a thread
// of its own, and the k-th allocation of it or of the threads it starts fails.
TEST(KdbxFile, OneAllocationThatFailsIsOutOfMemory) {
    // Small documents: the stages' allocations are the same for any size, the model's grow with it.
    const std::string xml = longDocument(1);
    // In an encoding the C library converts from: opening its converter allocates too, the most
    // the first time in a process, when glibc loads the converter's module.
    std::string shiftJIS = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + xml;
    shiftJIS.replace(shiftJIS.find("Kök"), std::string_view("Kök").size(), "\x93\xFA\x96\x7B");
    const struct {
        const char* note;
        Bytes file;
        // Each load in a child of this process, which never makes this load itself, so that
        // every one is the first of its process (ctest runs each test in a process of its own).
        bool firstInProcess;
    } cases[] = {
        {"v4 AES, gzip", sealedFile(Gzip::compress(innerAndXML(xml)), true), false},
        {"v4 AES", sealedFile(innerAndXML(xml), false), false},
        {"v4 ChaCha20, gzip, a protected value", KdbxFile::save(smallDatabase(), smallKey), false},
        {"v3 AES, gzip", version3File(xml, 2), false},
        {"v4 AES, Shift_JIS, each load the first of its process", sealedFile(innerAndXML(shiftJIS), false),
         true},
    };
    const std::string outOfMemory = std::bad_alloc().what();
    const auto load = [](const Bytes& file) {
        try {
            return KdbxFile::load(file, smallKey).root.entries.size() == 1 ? std::string("loaded")
                                                                           : std::string("wrong content");
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    struct Trial {
        int failures = 0;
        // The load with the k-th allocation failing, and one right after it.
        std::string outcome;
        std::string after;
    };
    const auto trial = [&load](const Bytes& file, int k) {
        Trial t;
        {
            allocationprobe::FailOnOtherThreads failing(
                0, k, allocationprobe::FailOnOtherThreads::Scope::everyAllocator,
                allocationprobe::FailOnOtherThreads::Count::one);
            std::thread([&] { t.outcome = load(file); }).join();
            t.failures = failing.failures();
        }
        if (t.failures > 0) t.after = load(file);
        return t;
    };
    const auto trialInChild = [&trial](const Bytes& file, int k) {
        int out[2];
        if (::pipe(out) != 0) return Trial{1, "no pipe", ""};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            const Trial t = trial(file, k);
            const std::string report = std::to_string(t.failures) + "\n" + t.outcome + "\n" + t.after;
            const bool written =
                ::write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
            std::_Exit(written ? 0 : 1);
        }
        ::close(out[1]);
        std::string report;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            report.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return Trial{1, "the child process ended abnormally", ""};
        const std::size_t first = report.find('\n');
        const std::size_t second = report.find('\n', first + 1);
        return Trial{std::stoi(report.substr(0, first)), report.substr(first + 1, second - first - 1),
                     report.substr(second + 1)};
    };
    for (const auto& c : cases) {
        int outOfMemoryLoads = 0;
        for (int k = 0;; ++k) {
            const Trial t = c.firstInProcess ? trialInChild(c.file, k) : trial(c.file, k);
            // Past the last allocation of the load.
            if (t.failures == 0) {
                EXPECT_EQ(t.outcome, "loaded") << c.note;
                break;
            }
            if (t.outcome == outOfMemory) ++outOfMemoryLoads;
            EXPECT_TRUE(t.outcome == "loaded" || t.outcome == outOfMemory)
                << c.note << ", allocation " << k << " failed: " << t.outcome;
            EXPECT_EQ(t.after, "loaded") << c.note << ", after allocation " << k << " failed";
        }
        EXPECT_GT(outOfMemoryLoads, 0) << c.note;
    }
}

// A stage thread that cannot have the address space for its stack is out of memory too, not a
// limit of the system's on threads. In a child process whose address space is cut to a little
// more than it holds.
TEST(KdbxFile, NoRoomForAStageThreadsStackIsOutOfMemory) {
    const Bytes file = version4File(plainDocument, 3);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        limit.rlim_cur = processmemory::addressSpaceInUse() + (std::uint64_t{4} << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        try {
            KdbxFile::load(file, smallKey);
            std::_Exit(1);
        } catch (const std::bad_alloc&) {
            std::_Exit(0);
        } catch (...) {
            std::_Exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: loaded; 2: another error.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What the model holds no field for comes back from every save as it was read: a file is loaded,
// saved, loaded and saved again, and both saved documents hold the kept elements unchanged (in
// the form of the version written) and nothing of the lost forms.
TEST(KdbxFile, KeptElementsSurviveEverySave) {
    const std::string iso = "2000-01-01T00:00:00Z";
    // The same instant in the version 4 form.
    const std::string v4 = "gDr/rw4AAAA=";
    const struct {
        const char* note;
        Bytes file;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"v4 protected attachment of a Meta pool keeps its bytes",
         version4File(document("<Binaries><Binary ID=\"0\" Protected=\"True\">" +
                                   firstProtected("ABC", 3, Bytes(64, 6)) + "</Binary></Binaries>",
                               "", "", ""),
                      3),
         {"<Binaries><Binary ID=\"0\" Protected=\"True\">QUJD</Binary></Binaries>"},
         {"UVVKRA=="}},
        {"same-named unknown children of Times and AutoType all stay, in order",
         version4File(document("", "<G>1</G><G>2</G>",
                               "<Times><E>1</E><E>2</E></Times><AutoType><A>1</A><A>2</A></AutoType>", ""),
                      3),
         {"<G>1</G><G>2</G></Times>", "<E>1</E><E>2</E></Times>", "<A>1</A><A>2</A></AutoType>"},
         {}},
        {"v3 kept dates take the v4 form",
         version3File(document("<DatabaseNameChanged>" + iso +
                                   "</DatabaseNameChanged><CustomData><Item>"
                                   "<Key>k</Key><Value>v</Value><LastModificationTime>" +
                                   iso + "</LastModificationTime></Item></CustomData>",
                               "<LocationChanged>" + iso + "</LocationChanged>", "",
                               "<DeletedObjects><DeletedObject><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>"
                               "<DeletionTime>" +
                                   iso + "</DeletionTime></DeletedObject></DeletedObjects>"),
                      2),
         {"<DatabaseNameChanged>" + v4 + "</DatabaseNameChanged>",
          "<LastModificationTime>" + v4 + "</LastModificationTime></Item>",
          "<LocationChanged>" + v4 + "</LocationChanged>", "<DeletionTime>" + v4 + "</DeletionTime>"},
         {iso}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const Bytes first = KdbxFile::save(KdbxFile::load(c.file, smallKey), smallKey);
        const Bytes second = KdbxFile::save(KdbxFile::load(first, smallKey), smallKey);
        for (const Bytes* saved : {&first, &second}) {
            const std::string xml = open(*saved, smallKey).plainXML;
            ASSERT_FALSE(xml.empty());
            for (const std::string& text : c.present) EXPECT_NE(xml.find(text), std::string::npos) << text;
            for (const std::string& text : c.absent) EXPECT_EQ(xml.find(text), std::string::npos) << text;
        }
    }
}

namespace {

// A database whose XML spans several pieces of the gzip compressor: about a kilobyte an entry.
KdbxDatabase largeDatabase(int entries = 3000) {
    KdbxDatabase db = smallDatabase();
    KdbxEntry entry = db.root.entries[0];
    for (int i = 0; i < entries; ++i) {
        entry.id = UUID::random();
        entry.notes = std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i);
        db.root.entries.push_back(entry);
    }
    return db;
}

}  // namespace

// Saving compresses on threads of its own: memory they cannot have fails the save as an ordinary
// error the caller catches (no bytes), never the program, and the next save succeeds.
TEST(KdbxFile, AnAllocationThatFailsOnAGzipThreadFailsTheSave) {
    using Scope = allocationprobe::FailOnOtherThreads::Scope;
    const KdbxDatabase db = largeDatabase();
    const struct {
        const char* note;
        std::size_t minimum;
        int spared;
        Scope scope;
        // Whether an allocation is sure to fail. How many a save makes on the pool's threads
        // depends on what those threads already hold: the first two rows are sure to fail only
        // while they hold nothing yet, as when this test runs in a process of its own.
        bool sure;
    } cases[] = {
        // A thread's first piece: its deflater cannot be made, then zlib cannot set it up.
        {"no memory at all", 0, 0, Scope::everyAllocator, false},
        {"memory runs out after the first allocation", 0, 1, Scope::everyAllocator, false},
        // Every save gives its first piece fresh room for its output.
        {"large blocks of operator new", 64 * 1024, 0, Scope::operatorNew, true},
    };
    for (const auto& c : cases) {
        {
            allocationprobe::FailOnOtherThreads failing(c.minimum, c.spared, c.scope);
            std::string outcome = "saved";
            try {
                KdbxFile::save(db, smallKey);
            } catch (const std::exception& error) {
                outcome = error.what();
            }
            if (c.sure) {
                EXPECT_GT(failing.failures(), 0) << c.note;
            }
            // Any allocation that failed fails the save as running out of memory, and only then.
            EXPECT_EQ(outcome, failing.failures() > 0 ? std::bad_alloc().what() : "saved") << c.note;
        }
        const KdbxDatabase again = KdbxFile::load(KdbxFile::save(db, smallKey), smallKey);
        EXPECT_EQ(again.root.entries.size(), db.root.entries.size()) << c.note;
    }
    // And a version 3 file after them.
    EXPECT_EQ(KdbxFile::load(version3File(plainDocument, 2), smallKey).root.entries.size(), 1u);
}

// A caller that stops a save does not wait for its writing either: on a busy machine, writing a
// large database takes longer than deriving its key. Stopped some way into the writing (the key
// derivation here takes microseconds), the save ends early with Stopped; the next one is whole.
TEST(KdbxFile, ASaveStoppedWhileItWritesEndsThere) {
    // Some 40 MB of XML: seconds of work, unless the save stops.
    const KdbxDatabase db = largeDatabase(40000);
    StopFlag stop{false};
    std::string outcome = "saved";
    std::thread saving([&] {
        const KdbxKeys::StopScope scope(stop);
        try {
            KdbxFile::save(db, smallKey);
        } catch (const Stopped&) {
            outcome = "stopped";
        } catch (const std::exception& error) {
            outcome = error.what();
        }
    });
    // A tenth or less of the save's time at full pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    saving.join();
    EXPECT_EQ(outcome, "stopped");
    EXPECT_EQ(KdbxFile::load(KdbxFile::save(db, smallKey), smallKey).root.entries.size(),
              db.root.entries.size());
}

// A save holds the file's bytes and little beside them: a large attachment is decoded, compressed
// and encrypted a piece at a time, never standing whole beside the bytes of the file, and the
// file's bytes are made room for once instead of by doubling.
TEST(KdbxFile, SavingALargeAttachmentHoldsLittleBesideTheFile) {
    std::uint32_t x = 2463534242u;
    Bytes attachment(20'000'000);
    for (std::uint8_t& byte : attachment) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    std::string binaries = "<" + std::string(KdbxPreserve::binaries) + "><Binary Flags=\"0\">";
    Base64::appendEncoded(binaries, attachment);
    binaries += "</Binary></" + std::string(KdbxPreserve::binaries) + ">";
    KdbxDatabase db = smallDatabase();
    db.root.unknownXML = {PlainString(binaries)};
    std::string().swap(binaries);
    for (const bool compressed : {false, true}) {
        db.compressed = compressed;
        std::size_t peak = 0;
        Bytes saved;
        {
            allocationprobe::PeakMeter meter;
            saved = KdbxFile::save(db, smallKey);
            peak = meter.peak();
        }
        EXPECT_LE(peak, saved.size() + (std::size_t{16} << 20)) << (compressed ? "gzip" : "plain");
        const std::vector<KdbxInnerHeader::Binary> kept =
            KdbxXML::preservedBinaries(KdbxFile::load(saved, smallKey).root);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].data == attachment) << (compressed ? "gzip" : "plain");
    }
}

namespace {

// A sound version 4 header (with its hash and MAC) and `size` bytes of noise behind it, whose
// first block claims `firstLength` bytes.
Bytes junkBehindAHeader(std::size_t size, std::uint32_t firstLength) {
    const Bytes sound = sealedFile(Bytes(), false);
    Bytes file(sound.begin(),
               sound.begin() + static_cast<std::ptrdiff_t>(KdbxHeader::parse(sound).endOffset + 64));
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        file.push_back(static_cast<std::uint8_t>(x));
    }
    const std::size_t lengthAt = file.size() - size + 32;
    for (int i = 0; i < 4; ++i) file[lengthAt + i] = static_cast<std::uint8_t>(firstLength >> (8 * i));
    return file;
}

}  // namespace

// A file that is refused costs about what it takes to read it, never a second copy of the file
// or of what it inflates to, nor of a block before its MAC is checked.
TEST(KdbxFile, RefusingAFileHoldsLittleBesideIt) {
    constexpr std::size_t size = std::size_t{64} << 20;
    const std::string zeros(size, '\0');
    const std::string xmlFailure = KdbxError::xmlParseFailure("belge çözümlenemedi").description();
    const struct {
        const char* note;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"64 MiB that are not a database", Bytes(size, 0xA5), KdbxError::notAKdbxFile().description()},
        {"v3: gzip member inflating to 64 MiB of zeros", version3File(zeros, 2), xmlFailure},
        {"v4: gzip member inflating to 64 MiB of zeros", sealedFile(Gzip::compress(innerAndXML(zeros)), true),
         xmlFailure},
        {"v4: noise behind a sound header, its first block 60 MiB long", junkBehindAHeader(size, 60 << 20),
         KdbxError::blockHmacMismatch(0).description()},
    };
    for (const auto& c : cases) {
        allocationprobe::PeakMeter meter;
        try {
            KdbxFile::load(c.file, smallKey);
            ADD_FAILURE() << c.note << ": loaded";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.expected) << c.note;
        }
        EXPECT_LT(meter.peak(), std::size_t{16} << 20) << c.note;
    }
}

namespace {

// Text that stands only in a payload's XML comments, which the reader drops, and passwords'
// plaintext. String literals, so that the test's own copies lie in read-only memory. The short
// one's base64 (12 characters) fits in a string's own room, and so does the value read from it.
constexpr char commentMarker[] = "yalnizca-yorumda-duran-metin-4c19e7";
constexpr char passwordMarker[] = "korunan-parola-duz-metni-8d20b5";
constexpr char shortPasswordMarker[] = "kisa-q7z9";
constexpr int markedEntries = 20000;

// The XML of many entries, each behind a comment holding commentMarker, the one at `passwordAt`
// with the password, encrypted with the inner stream `id` and `key`.
std::string markedDocument(std::uint32_t id, const Bytes& key, const char* password = passwordMarker,
                           int passwordAt = 0) {
    std::string xml = "<KeePassFile><Meta><Generator>G</Generator></Meta><Root><Group><Name>Kök</Name>";
    for (int i = 0; i < markedEntries; ++i) {
        xml += "<Entry><!-- " + std::string(commentMarker) + " " + std::to_string(i) +
               " --><String><Key>Title</Key><Value>başlık " + std::to_string(i) + "</Value></String>";
        if (i == passwordAt) {
            xml += "<String><Key>Password</Key><Value Protected=\"True\">" +
                   firstProtected(password, id, key) + "</Value></String>";
        }
        xml += "</Entry>";
    }
    return xml + "</Group></Root></KeePassFile>";
}

// The bytes `make` gives, made in a child process: what making them leaves in memory stays there.
Bytes madeInAChild(const std::function<Bytes()>& make) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const Bytes bytes = make();
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t written = ::write(pipeEnds[1], bytes.data() + at, bytes.size() - at);
            if (written <= 0) std::_Exit(1);
            at += static_cast<std::size_t>(written);
        }
        std::_Exit(0);
    }
    ::close(pipeEnds[1]);
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return bytes;
}

}  // namespace

// Whatever held decrypted payload (blocks, the inflated stream, the XML's pieces and events, the
// buffers of zlib and expat) is wiped before it is let go: once a load has returned, the process
// holds no copy of text that stood only in the payload, nor of a password's plaintext, and none
// once the database has been saved and let go.
TEST(KdbxFile, NothingDecryptedStaysInMemoryOnceALoadHasReturned) {
    const Bytes chacha = Bytes(64, 6);
    const Bytes salsa = Bytes(32, 4);
    const struct {
        const char* note;
        std::function<Bytes()> make;
        const char* password = passwordMarker;
        int passwordAt = 0;
    } cases[] = {
        {"v4 gzip", [&] { return sealedFile(Gzip::compress(innerAndXML(markedDocument(3, chacha))), true); }},
        {"v4 without gzip", [&] { return sealedFile(innerAndXML(markedDocument(3, chacha)), false); }},
        {"v3 gzip", [&] { return version3File(markedDocument(2, salsa), 2); }},
        // In the last entry: no node read after it takes over the memory of the node it was in.
        {"v4 gzip, a password of 9 bytes in the last entry",
         [&] {
             return sealedFile(Gzip::compress(innerAndXML(
                                   markedDocument(3, chacha, shortPasswordMarker, markedEntries - 1))),
                               true);
         },
         shortPasswordMarker, markedEntries - 1},
    };
    std::vector<Bytes> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // Without its first byte: a short text moved out of a string leaves the rest in the
        // string's own room, the first byte zeroed.
        const std::string_view password = std::string_view(c.password).substr(1);
        files.push_back(madeInAChild(c.make));
        ASSERT_FALSE(files.back().empty());
        EXPECT_EQ(processmemory::countInWritableMemory(commentMarker), 0u) << "before the load";
        EXPECT_EQ(processmemory::countInWritableMemory(password), 0u) << "before the load";
        std::optional<KdbxDatabase> db = KdbxFile::load(files.back(), smallKey);
        ASSERT_EQ(db->root.entries.size(), std::size_t{markedEntries});
        EXPECT_EQ(processmemory::countInWritableMemory(commentMarker), 0u) << "after the load";
        EXPECT_EQ(processmemory::countInWritableMemory(password), 0u) << "after the load";
        const Bytes saved = KdbxFile::save(*db, smallKey);
        db.reset();
        EXPECT_EQ(processmemory::countInWritableMemory(commentMarker), 0u) << "once the database is gone";
        EXPECT_EQ(processmemory::countInWritableMemory(password), 0u) << "once saved and gone";
    }
    // The passwords were read (checked last: reading them makes copies of their own). Compared
    // without printing: they stand for secrets.
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(KdbxFile::load(files[i], smallKey).root.entries.at(cases[i].passwordAt).password ==
                    SecureString(std::string_view(cases[i].password)))
            << cases[i].note;
    }
}

namespace {

// Protected values longer than the 16 bytes at the front of a block that the allocator overwrites
// with its own pointers when the block is freed: a copy left in freed memory keeps the rest, so
// the values are searched by 20 bytes at their ends. A value of 15 bytes or fewer lives in a
// string's own room, inside the string object (on a stack, or in a block beyond its first 16
// bytes), where nothing writes over it: searched whole, distinctive as it is. String literals, so
// that the test's own copies lie in read-only memory; one each, so that no case counts what
// another left.
constexpr char longPassword[] = "uzun-korunan-parola-metni-kuyrugu-5e2a91";
constexpr char longField[] = "uzun-korunan-ozel-alan-metni-kuyrugu-7f03c4";
constexpr char illFormedPassword[] = "uzun-bozuk-utf8-parola-metni-kuyrugu-a4c3e0\xFF";
constexpr char longPasswordOnAThread[] = "is-parcaciginda-kaydedilen-parola-kuyrugu-c81d57";
constexpr char shortPassword[] = "ksa-prl-q7z3w9x";
constexpr char fieldName[] = "Gizli anahtar";

void setPassword(KdbxEntry& entry, std::string_view value) {
    entry.password = SecureString(value);
}
std::string passwordOf(const KdbxEntry& entry) {
    return entry.password.value();
}

// Where a case's save runs.
enum class SavedOn {
    // A process started for the case (ResidueChild), whose first save it is: gzip's
    // threads start during it, with the registers of the thread that starts them. In a process
    // that has saved before, they already run, and registers left unwiped would not show.
    aFreshProcess,
    // A thread that ends before the count: its heap is reused by no one, and its stack stays in
    // the C library's cache (all but the pages below the last 16 KiB it used, which the C
    // library gives back when the thread ends).
    aThreadOfTheCallers,
    // The test's own thread, whose stack stays whole.
    theCallersThread,
};

struct ResidueCase {
    const char* note;
    const char* value;
    // The bytes searched, at the end of the value but for the last `leftOut`.
    std::size_t searched;
    std::size_t leftOut;
    void (*set)(KdbxEntry&, std::string_view);
    std::string (*get)(const KdbxEntry&);
    SavedOn savedOn;
    // The entries stand in a group this deep below the root: the stack where the writer held
    // their values lies below any the rest of the save reaches again, so a copy left there stays.
    int depth = 0;
};

const ResidueCase residueCases[] = {
    {"protected passwords", longPassword, 20, 0, setPassword, passwordOf, SavedOn::aFreshProcess},
    {"protected passwords saved on a thread of the caller's", longPasswordOnAThread, 20, 0, setPassword,
     passwordOf, SavedOn::aThreadOfTheCallers},
    {"protected custom fields saved on a thread", longField, 20, 0,
     [](KdbxEntry& e, std::string_view v) {
         e.customFields[fieldName] = KdbxFieldValue::secret(v);
         e.protectedCustomFields.insert(fieldName);
     },
     [](const KdbxEntry& e) { return e.customFields.at(fieldName).value(); }, SavedOn::aThreadOfTheCallers},
    // Read back with U+FFFD, three bytes, in place of the last byte: the text before it is
    // searched.
    {"protected passwords ending in a byte that is not UTF-8, saved on a thread", illFormedPassword, 20, 1,
     setPassword, passwordOf, SavedOn::aThreadOfTheCallers},
    {"protected passwords of 15 bytes in a group 100 deep", shortPassword, std::size(shortPassword) - 1, 0,
     setPassword, passwordOf, SavedOn::theCallersThread, 100},
};

// What one case leaves: the copies counted at each of its moments, and the file it saved (the
// file it loaded, when it closed without a save).
struct Residue {
    std::vector<std::size_t> counts;
    Bytes file;
};
constexpr const char* residueMoments[] = {"before the save", "after the save", "once the database is gone",
                                          "after malloc_trim"};

Residue saveAndCount(const ResidueCase& c) {
    const std::string_view value(c.value);
    const std::string_view searched = value.substr(value.size() - c.leftOut - c.searched, c.searched);
    Residue residue;
    const auto count = [&] { residue.counts.push_back(processmemory::countInWritableMemory(searched)); };
    std::optional<KdbxDatabase> db = smallDatabase();
    KdbxGroup group;
    group.id = UUID::random();
    for (int i = 0; i < markedEntries; ++i) {
        KdbxEntry entry;
        entry.id = UUID::random();
        entry.title = "başlık " + std::to_string(i);
        c.set(entry, value);
        group.entries.push_back(std::move(entry));
    }
    for (int level = 0; level < c.depth; ++level) {
        KdbxGroup parent;
        parent.id = UUID::random();
        parent.groups.push_back(std::move(group));
        group = std::move(parent);
    }
    db->root.entries = std::move(group.entries);
    db->root.groups = std::move(group.groups);
    count();
    if (c.savedOn == SavedOn::aThreadOfTheCallers) {
        std::thread saver([&] { residue.file = KdbxFile::save(*db, smallKey); });
        saver.join();
    } else {
        residue.file = KdbxFile::save(*db, smallKey);
    }
    count();
    db.reset();
    count();
    malloc_trim(0);
    count();
    return residue;
}

// The tables whose cases may run in a process of their own.
enum class ResidueTable { saves, attachments };

// Case `index` of `table`, run by this test program started again (ResidueChild): its first load
// and its first save are the case's, whatever this process ran before. The counts and the file
// come back through a pipe; nothing when that process failed.
std::optional<Residue> residueInAFreshProcess(ResidueTable table, std::size_t index) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
        const std::string job = std::to_string(static_cast<int>(table)) + " " + std::to_string(index) + " " +
                                std::to_string(pipeEnds[1]);
        ::setenv("OMBRIX_RESIDUE_CHILD", job.c_str(), 1);
        const char* argv[] = {"/proc/self/exe", "--gtest_filter=KdbxFile.ResidueChild", nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        std::_Exit(5);
    }
    ::close(pipeEnds[1]);
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // The number of counts, the counts, the file.
    std::size_t counts = 0;
    if (bytes.size() < sizeof counts) return std::nullopt;
    std::memcpy(&counts, bytes.data(), sizeof counts);
    if ((bytes.size() - sizeof counts) / sizeof(std::size_t) < counts) return std::nullopt;
    Residue residue;
    residue.counts.resize(counts);
    std::memcpy(residue.counts.data(), bytes.data() + sizeof counts, counts * sizeof(std::size_t));
    residue.file.assign(bytes.begin() + static_cast<std::ptrdiff_t>((counts + 1) * sizeof(std::size_t)),
                        bytes.end());
    return residue;
}

}  // namespace

// Whatever held a protected value's plaintext while a save wrote it is wiped before it is let go:
// once the save has returned, and once the database is gone too, the process holds no copy of it,
// nor its registers.
TEST(KdbxFile, NoProtectedValueStaysInMemoryOnceASaveHasReturned) {
    std::vector<Bytes> files;
    for (std::size_t i = 0; i < std::size(residueCases); ++i) {
        const ResidueCase& c = residueCases[i];
        SCOPED_TRACE(c.note);
        const std::optional<Residue> residue = c.savedOn == SavedOn::aFreshProcess
                                                   ? residueInAFreshProcess(ResidueTable::saves, i)
                                                   : saveAndCount(c);
        ASSERT_TRUE(residue) << "the process of its own failed";
        ASSERT_EQ(residue->counts.size(), std::size(residueMoments));
        for (std::size_t m = 0; m < std::size(residueMoments); ++m)
            EXPECT_EQ(residue->counts[m], 0u) << residueMoments[m];
        files.push_back(residue->file);
    }
    // The values were written (checked last: reading them makes copies of their own). Compared
    // without printing: they stand for secrets.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const KdbxDatabase loaded = KdbxFile::load(files[i], smallKey);
        const KdbxGroup* group = &loaded.root;
        for (int level = 0; level < residueCases[i].depth && !group->groups.empty(); ++level)
            group = &group->groups[0];
        ASSERT_EQ(group->entries.size(), std::size_t{markedEntries}) << residueCases[i].note;
        EXPECT_TRUE(residueCases[i].get(group->entries.back()) ==
                    SecureString(std::string_view(residueCases[i].value)).value())
            << residueCases[i].note;
    }
}

namespace {

// Text that stands only in protected attachments (the end of each line of a private key) and in
// elements the model keeps without knowing them, stored protected: markers of their own for each
// case, so that no case counts what another left. String literals, so that the test's own copies
// lie in read-only memory.
constexpr char gzipAttachment[] = "-gizli-anahtar-satiri-sonu-3b7e21d4";
constexpr char plainAttachment[] = "-duz-kayit-anahtar-satiri-sonu-61f0ab";
constexpr char fewAttachment[] = "-az-ekli-anahtar-satiri-sonu-0d5c92";
constexpr char noiseAttachment[] = "-sikismayan-ek-dosya-sonu-58a1c7e2";
constexpr char longValueAttachment[] = "-uzun-degerli-ek-anahtar-sonu-c40e97";
constexpr char unsavedAttachment[] = "-kaydedilmeyen-ek-anahtar-sonu-93b0d5";
constexpr char outlineAttachment[] = "-meta-ve-koklu-ek-anahtar-sonu-2e6f18";

// Nine base64 groups of `marker` from its byte `skip` on: what an attachment's kept base64 holds
// of it wherever it stands, for one of the three offsets it can have against the groups. Made by
// the compiler, so that the needle lies in read-only memory too.
constexpr std::array<char, 36> base64Of(const char* marker, std::size_t skip) {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<char, 36> out{};
    for (std::size_t g = 0; g < 9; ++g) {
        const std::size_t at = skip + 3 * g;
        const unsigned group = static_cast<unsigned char>(marker[at]) << 16 |
                               static_cast<unsigned char>(marker[at + 1]) << 8 |
                               static_cast<unsigned char>(marker[at + 2]);
        for (std::size_t k = 0; k < 4; ++k) out[4 * g + k] = alphabet[(group >> (18 - 6 * k)) & 63];
    }
    return out;
}
using MarkerText = std::array<std::array<char, 36>, 3>;
constexpr MarkerText gzipAttachmentText = {base64Of(gzipAttachment, 0), base64Of(gzipAttachment, 1),
                                           base64Of(gzipAttachment, 2)};
constexpr MarkerText plainAttachmentText = {base64Of(plainAttachment, 0), base64Of(plainAttachment, 1),
                                            base64Of(plainAttachment, 2)};
constexpr MarkerText fewAttachmentText = {base64Of(fewAttachment, 0), base64Of(fewAttachment, 1),
                                          base64Of(fewAttachment, 2)};
constexpr MarkerText noiseAttachmentText = {base64Of(noiseAttachment, 0), base64Of(noiseAttachment, 1),
                                            base64Of(noiseAttachment, 2)};
constexpr MarkerText longValueAttachmentText = {
    base64Of(longValueAttachment, 0), base64Of(longValueAttachment, 1), base64Of(longValueAttachment, 2)};

// About 3 KB shaped like a private key: 50 lines, each ending in `marker`.
std::string privateKeyText(const char* marker, int entry) {
    if (marker == noiseAttachment) {
        // Bytes that do not compress (an encrypted key, a photo of recovery codes): gzip stores
        // them as they are, so its output holds them in clear too. The marker stands in one of
        // them only: repeated, gzip would refer back to it rather than store it.
        std::string text(3000, '\0');
        std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(entry + 1);
        for (char& c : text) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x >> 56);
        }
        return entry == 0 ? text + marker : text;
    }
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (int line = 0; line < 50; ++line)
        text += "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU" + std::to_string(entry * 50 + line) + marker + "\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}
constexpr MarkerText unsavedAttachmentText = {base64Of(unsavedAttachment, 0), base64Of(unsavedAttachment, 1),
                                              base64Of(unsavedAttachment, 2)};
constexpr MarkerText outlineAttachmentText = {base64Of(outlineAttachment, 0), base64Of(outlineAttachment, 1),
                                              base64Of(outlineAttachment, 2)};

// A protected value kept in an element the model does not know, and the closing tag behind it.
// A copy of a text that ends with the value, or with the element, leaves the end of that text in
// the vector registers; a call bound lazily saves them on a stack, 16 bytes or more each.
struct KeptValue {
    const char* marker;
    // The last 16 bytes of the value and its closing tag, and the 16 bytes before them. Made by
    // the compiler, so that the needles lie in read-only memory too.
    std::array<std::array<char, 16>, 2> withTag;
};

constexpr std::array<char, 16> sixteenBytesBefore(std::string_view marker, std::string_view tag,
                                                  std::size_t back) {
    std::array<char, 16> out{};
    const std::size_t start = marker.size() + tag.size() - back - 16;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = start + i;
        out[i] = at < marker.size() ? marker[at] : tag[at - marker.size()];
    }
    return out;
}

constexpr KeptValue keptValue(std::string_view marker, std::string_view tag) {
    return {marker.data(), {sixteenBytesBefore(marker, tag, 0), sixteenBytesBefore(marker, tag, 16)}};
}

constexpr KeptValue gzipKept = keptValue("sakli-korunan-deger-3c91d2a7-isareti-9c2d58", "</SakliAlan>");
constexpr KeptValue plainKept = keptValue("duz-kayitta-sakli-deger-8e04b6f1-sonu-e4a713", "</SakliAlan>");
constexpr KeptValue fewKept = keptValue("az-ekli-sakli-deger-51c7e9a0-sonu-7b3e40", "</SakliAlan>");
constexpr KeptValue noiseKept = keptValue("sikismayan-ekli-deger-d6a2f813-sonu-2f94b1", "</SakliAlan>");
constexpr KeptValue longValueKept = keptValue("uzun-sakli-deger-0b7c4e95-son-8a5d16", "</SakliAlan>");
constexpr KeptValue longValueNested =
    keptValue("icteki-saklanan-parola-e27a90c4-parcasi-3f71b8", "</SakliIc>");
constexpr KeptValue unsavedKept = keptValue("kaydedilmeyen-sakli-deger-73f1c08d-sonu-4c9e02", "</SakliAlan>");
constexpr KeptValue unsavedNested = keptValue("korunmayan-ogede-ic-deger-a95e26b3-sonu-17fa6e", "</SakliIc>");
constexpr KeptValue outlineKept = keptValue("meta-ve-kok-durumu-deger-4d08b7e2-sonu-90c3ad", "</SakliAlan>");
constexpr KeptValue outlineMeta = keptValue("meta-ogesinde-sakli-deger-c6f39a15-sonu-5b81e3", "</SakliMeta>");
constexpr KeptValue outlineRoot = keptValue("kokte-dogrudan-sakli-deger-1e8d47b0-sonu-d29c04", "</SakliKok>");

// The marker stands behind the first 16 bytes of the value, which the allocator overwrites with
// its own pointers when a block holding the value alone is freed, and behind `padding` bytes more.
std::string keptElement(const KeptValue& value, int entry, std::size_t padding) {
    return "<SakliAlan Protected=\"True\">kayit " + std::to_string(entry + 100000) +
           " degeri: " + std::string(padding, '=') + value.marker + "</SakliAlan>";
}
// A protected value inside a kept element that is not protected.
std::string nestedElement(const KeptValue& value, int entry, std::size_t padding) {
    return "<Huzme><Ad>kayit " + std::to_string(entry) + "</Ad><SakliIc Protected=\"True\">kayit " +
           std::to_string(entry + 100000) + " ic degeri: " + std::string(padding, '=') + value.marker +
           "</SakliIc></Huzme>";
}
std::string metaElement(const KeptValue& value) {
    return "<SakliMeta Protected=\"True\">meta ogesinin degeri: " + std::string(value.marker) +
           "</SakliMeta>";
}
std::string rootElement(const KeptValue& value) {
    return "<SakliKok Protected=\"True\">kokteki ogenin degeri: " + std::string(value.marker) + "</SakliKok>";
}

// How a case lets its database go.
enum class Closed { afterASave, withoutASave };

struct AttachedCase {
    const char* note;
    bool compressed;
    int entries;
    const char* attachmentMarker;
    const MarkerText& attachmentText;
    // In a kept element of each entry.
    const KeptValue& kept;
    // Text in front of the marker in each kept value.
    std::size_t keptPadding = 0;
    Closed closed = Closed::afterASave;
    // Run in a process of its own, whose first load it is: the calls it is the first to make are
    // bound as they are made, and binding one saves the vector registers on the stack.
    bool inAFreshProcess = false;
    // In each entry, inside a kept element that is not protected; in a kept element of Meta;
    // in a kept element of Root beside the root group.
    const KeptValue* nested = nullptr;
    const KeptValue* meta = nullptr;
    const KeptValue* root = nullptr;
    // Written by hand, as a writer that keeps no settings this reader does not know writes it:
    // no kept text of Meta is copied after the entries, whose copy would take the registers the
    // last of them left.
    bool byHand = false;
};

const AttachedCase attachedCases[] = {
    // Values of this size pass through registers that glibc's copies of shorter texts leave alone.
    {.note = "20 entries, gzip, kept values of 357 bytes",
     .compressed = true,
     .entries = 20,
     .attachmentMarker = longValueAttachment,
     .attachmentText = longValueAttachmentText,
     .kept = longValueKept,
     .keptPadding = 300,
     .inAFreshProcess = true,
     .nested = &longValueNested},
    {"500 entries, gzip", true, 500, gzipAttachment, gzipAttachmentText, gzipKept},
    {"500 entries without gzip", false, 500, plainAttachment, plainAttachmentText, plainKept},
    // Their text, under a megabyte, lies in the heap rather than in a mapping of its own.
    {"20 entries, gzip", true, 20, fewAttachment, fewAttachmentText, fewKept},
    {"20 entries, gzip, attachments that do not compress", true, 20, noiseAttachment, noiseAttachmentText,
     noiseKept},
    // Let go without a save, which would write over what the load left on the stack; each in a
    // process of its own. The nested values in a file without kept text of Meta or Root: copied
    // after the entries, those would clear the registers that the last entry left.
    {.note = "20 entries, gzip, let go without a save, a protected value nested in a kept element",
     .compressed = true,
     .entries = 20,
     .attachmentMarker = unsavedAttachment,
     .attachmentText = unsavedAttachmentText,
     .kept = unsavedKept,
     .keptPadding = 300,
     .closed = Closed::withoutASave,
     .inAFreshProcess = true,
     .nested = &unsavedNested,
     .byHand = true},
    {.note = "20 entries, gzip, let go without a save, protected values kept in Meta and in Root",
     .compressed = true,
     .entries = 20,
     .attachmentMarker = outlineAttachment,
     .attachmentText = outlineAttachmentText,
     .kept = outlineKept,
     .closed = Closed::withoutASave,
     .inAFreshProcess = true,
     .meta = &outlineMeta,
     .root = &outlineRoot},
};

// Entries each with a protected attachment and the case's kept elements of entries, written by
// hand: the inner header with the attachments, the XML with every protected value in the inner
// stream, in document order.
Bytes handWrittenFile(const AttachedCase& c) {
    KdbxInnerHeader inner;
    inner.streamID = 3;
    inner.streamKey = Bytes(64, 6);
    const auto stream = KdbxCrypto::makeInnerStream(inner.streamID, inner.streamKey);
    // An element whose text, protected, follows `open`, as `plain` spells it.
    const auto protect = [&](const std::string& plain, std::string_view open) {
        const std::size_t start = plain.find('>', plain.find(open)) + 1;
        const std::size_t end = plain.find("</", start);
        const Bytes value(plain.begin() + static_cast<std::ptrdiff_t>(start),
                          plain.begin() + static_cast<std::ptrdiff_t>(end));
        return plain.substr(0, start) + Base64::encode(stream->process(value)) + plain.substr(end);
    };
    std::string xml = "<KeePassFile><Meta><Generator>G</Generator></Meta><Root><Group><Name>Kök</Name>";
    for (int i = 0; i < c.entries; ++i) {
        const std::string n = std::to_string(i);
        xml += "<Entry><String><Key>Title</Key><Value>sunucu " + n +
               "</Value></String><Binary><Key>id_ed25519_" + n + "</Key><Value Ref=\"" + n + "\"/></Binary>" +
               protect(keptElement(c.kept, i, c.keptPadding), "<SakliAlan");
        if (c.nested) xml += protect(nestedElement(*c.nested, i, c.keptPadding), "<SakliIc");
        xml += "</Entry>";
        const std::string key = privateKeyText(c.attachmentMarker, i);
        inner.binaries.push_back({1, Bytes(key.begin(), key.end())});
    }
    xml += "</Group></Root></KeePassFile>";
    Bytes payload = inner.serialize();
    payload.insert(payload.end(), xml.begin(), xml.end());
    return sealedFile(c.compressed ? Gzip::compress(payload) : payload, c.compressed);
}

// Entries each with a protected attachment and the case's kept elements.
Bytes fileWithProtectedAttachments(const AttachedCase& c) {
    if (c.byHand) return handWrittenFile(c);
    KdbxDatabase db = smallDatabase();
    db.compressed = c.compressed;
    db.root.entries.clear();
    std::string binaries = "<" + std::string(KdbxPreserve::binaries) + ">";
    for (int i = 0; i < c.entries; ++i) {
        KdbxEntry entry;
        entry.id = UUID::random();
        entry.title = "sunucu " + std::to_string(i);
        const std::string n = std::to_string(i);
        entry.unknownXML = {
            PlainString("<Binary><Key>id_ed25519_" + n + "</Key><Value Ref=\"" + n + "\"/></Binary>"),
            PlainString(keptElement(c.kept, i, c.keptPadding))};
        if (c.nested) entry.unknownXML.push_back(PlainString(nestedElement(*c.nested, i, c.keptPadding)));
        db.root.entries.push_back(std::move(entry));
        const std::string key = privateKeyText(c.attachmentMarker, i);
        binaries += "<Binary Flags=\"1\">";
        Base64::appendEncoded(binaries,
                              ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
        binaries += "</Binary>";
    }
    db.root.unknownXML = {PlainString(binaries + "</" + std::string(KdbxPreserve::binaries) + ">")};
    const auto wrapped = [](std::string_view wrapper, const std::string& element) {
        const std::string name(wrapper);
        return PlainString("<" + name + ">" + element + "</" + name + ">");
    };
    if (c.meta) db.root.unknownXML.push_back(wrapped(KdbxPreserve::meta, metaElement(*c.meta)));
    if (c.root) db.root.unknownXML.push_back(wrapped(KdbxPreserve::root, rootElement(*c.root)));
    return KdbxFile::save(db, smallKey);
}

struct Needle {
    std::string note;
    std::string_view text;
    // The copies the model holds while the database is open, where this test works them out.
    std::optional<std::size_t> whileOpen;
};

// What is searched for a case.
std::vector<Needle> needlesOf(const AttachedCase& c) {
    std::vector<Needle> needles = {
        {"protected attachment", c.attachmentMarker, 0},
        {"protected attachment's text, offset 0", {c.attachmentText[0].data(), 36}, std::nullopt},
        {"protected attachment's text, offset 1", {c.attachmentText[1].data(), 36}, std::nullopt},
        {"protected attachment's text, offset 2", {c.attachmentText[2].data(), 36}, std::nullopt},
    };
    const auto kept = [&](const std::string& where, const KeptValue& value, std::size_t copies) {
        const std::string_view marker(value.marker);
        needles.push_back({"protected value " + where, marker, copies});
        // What the registers of a copy that ended with the value hold.
        needles.push_back({"last 16 bytes of the value " + where, marker.substr(marker.size() - 16), copies});
        needles.push_back({"16 bytes before the last 16 of the value " + where,
                           marker.substr(marker.size() - 32, 16), copies});
        // And of a copy that ended with its element.
        needles.push_back(
            {"end of the value " + where + " with its closing tag", {value.withTag[0].data(), 16}, copies});
        needles.push_back({"16 bytes before the end of the value " + where + " with its closing tag",
                           {value.withTag[1].data(), 16},
                           copies});
    };
    const auto entries = static_cast<std::size_t>(c.entries);
    kept("of a kept element", c.kept, entries);
    if (c.nested) kept("inside an unprotected kept element", *c.nested, entries);
    if (c.meta) kept("of a kept element of Meta", *c.meta, 1);
    if (c.root) kept("of a kept element of Root", *c.root, 1);
    return needles;
}

// When the needles are counted; while the database is open, the model holds copies of its own.
struct Moment {
    const char* note;
    bool open;
};

std::vector<Moment> momentsOf(const AttachedCase& c) {
    std::vector<Moment> moments = {{"before the load", false}, {"after the load", true}};
    if (c.closed == Closed::afterASave) moments.push_back({"after the save", true});
    moments.insert(moments.end(), {{"once the database is gone", false}, {"after malloc_trim", false}});
    return moments;
}

// Counts every needle at every moment of the case: its file made (in a child, whose copies go
// with it), before the load, once loaded, saved or not, and let go. Nothing when the file could
// not be made.
std::optional<Residue> openAndCount(const AttachedCase& c) {
    const std::vector<Needle> needles = needlesOf(c);
    Residue residue;
    const auto count = [&] {
        for (const Needle& n : needles)
            residue.counts.push_back(processmemory::countInWritableMemory(n.text));
    };
    const Bytes file = madeInAChild([&] { return fileWithProtectedAttachments(c); });
    if (file.empty()) return std::nullopt;
    count();
    std::optional<KdbxDatabase> db = KdbxFile::load(file, smallKey);
    count();
    if (c.closed == Closed::afterASave) {
        residue.file = KdbxFile::save(*db, smallKey);
        count();
    } else {
        residue.file = file;
    }
    db.reset();
    count();
    malloc_trim(0);
    count();
    return residue;
}

}  // namespace

// What held a protected attachment's bytes (the inner header, their text, the stages of a save)
// or a kept element's protected value (in an entry, nested in an element that is not protected,
// in Meta or in Root) is wiped before it is let go, the vector registers that carried it
// included: once a load or a save has returned, the process holds no copy of an attachment's
// content or of a kept value but the model's own, and once the database is gone, none at all.
TEST(KdbxFile, NoProtectedAttachmentOrKeptValueOutlivesItsDatabase) {
    std::vector<Bytes> files;
    for (std::size_t i = 0; i < std::size(attachedCases); ++i) {
        const AttachedCase& c = attachedCases[i];
        SCOPED_TRACE(c.note);
        const std::optional<Residue> residue =
            c.inAFreshProcess ? residueInAFreshProcess(ResidueTable::attachments, i) : openAndCount(c);
        ASSERT_TRUE(residue) << "the file or the process of its own failed";
        const std::vector<Needle> needles = needlesOf(c);
        const std::vector<Moment> moments = momentsOf(c);
        ASSERT_EQ(residue->counts.size(), moments.size() * needles.size());
        for (std::size_t m = 0; m < moments.size(); ++m) {
            for (std::size_t n = 0; n < needles.size(); ++n) {
                const std::size_t count = residue->counts[m * needles.size() + n];
                if (!moments[m].open) {
                    EXPECT_EQ(count, 0u) << needles[n].note << ", " << moments[m].note;
                } else if (needles[n].whileOpen) {
                    EXPECT_EQ(count, *needles[n].whileOpen) << needles[n].note << ", " << moments[m].note;
                }
            }
        }
        files.push_back(residue->file);
    }
    // Everything was written (checked last: reading it makes copies of its own). Compared without
    // printing: it stands for secrets.
    for (std::size_t f = 0; f < files.size(); ++f) {
        const AttachedCase& c = attachedCases[f];
        const KdbxDatabase loaded = KdbxFile::load(files[f], smallKey);
        const std::vector<KdbxInnerHeader::Binary> binaries = KdbxXML::preservedBinaries(loaded.root);
        ASSERT_EQ(binaries.size(), std::size_t(c.entries)) << c.note;
        ASSERT_EQ(loaded.root.entries.size(), std::size_t(c.entries)) << c.note;
        const auto holds = [](const CowList<PlainString>& texts, const std::string& element) {
            return std::any_of(texts.begin(), texts.end(), [&](const PlainString& text) {
                return std::string_view(text).find(element) != std::string_view::npos;
            });
        };
        for (int i = 0; i < c.entries; ++i) {
            const std::string key = privateKeyText(c.attachmentMarker, i);
            EXPECT_EQ(binaries[i].flags, 1) << c.note;
            EXPECT_TRUE(binaries[i].data == Bytes(key.begin(), key.end())) << c.note << ", attachment " << i;
            const CowList<PlainString>& texts = loaded.root.entries[i].unknownXML;
            EXPECT_TRUE(holds(texts, keptElement(c.kept, i, c.keptPadding))) << c.note << ", entry " << i;
            if (c.nested) {
                EXPECT_TRUE(holds(texts, nestedElement(*c.nested, i, c.keptPadding)))
                    << c.note << ", entry " << i;
            }
        }
        if (c.meta) {
            EXPECT_TRUE(holds(loaded.root.unknownXML, metaElement(*c.meta))) << c.note;
        }
        if (c.root) {
            EXPECT_TRUE(holds(loaded.root.unknownXML, rootElement(*c.root))) << c.note;
        }
    }
}

// Run by the residue tests in a process of its own, for the case and the pipe that
// OMBRIX_RESIDUE_CHILD names: the table, the case's index in it and the pipe's end.
TEST(KdbxFile, ResidueChild) {
    const char* job = std::getenv("OMBRIX_RESIDUE_CHILD");
    if (!job) GTEST_SKIP() << "run by the residue tests";
    int table = -1;
    std::size_t index = 0;
    int out = -1;
    if (std::sscanf(job, "%d %zu %d", &table, &index, &out) != 3) std::_Exit(1);
    std::optional<Residue> residue;
    if (table == static_cast<int>(ResidueTable::saves) && index < std::size(residueCases)) {
        residue = saveAndCount(residueCases[index]);
    } else if (table == static_cast<int>(ResidueTable::attachments) && index < std::size(attachedCases)) {
        residue = openAndCount(attachedCases[index]);
    }
    if (!residue) std::_Exit(1);
    const auto writeAll = [out](const void* data, std::size_t size) {
        for (std::size_t at = 0; at < size;) {
            const ssize_t written = ::write(out, static_cast<const char*>(data) + at, size - at);
            if (written <= 0) std::_Exit(2);
            at += static_cast<std::size_t>(written);
        }
    };
    const std::size_t counts = residue->counts.size();
    writeAll(&counts, sizeof counts);
    writeAll(residue->counts.data(), counts * sizeof(std::size_t));
    writeAll(residue->file.data(), residue->file.size());
    std::_Exit(0);
}
