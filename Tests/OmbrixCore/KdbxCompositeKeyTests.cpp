/*
 * Tests how a key file's bytes become its key and kind, and how a password and a key file combine
 * into the composite key. The recognition table, the XML error cases and the fixture manifest pin
 * down which bytes make a raw, hex, XML version 1 or version 2 key and which fall back to the
 * file's own SHA-256. A probe from AllocationProbe.h makes each allocation of a key-file read fail
 * in turn, on a thread the test starts, to show that running out of memory never turns into a
 * different key or error. The last tests check how the composite key is put together and how
 * hexDecode treats input.
 */
#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "AllocationProbe.h"
#include "KdbxErrorTesting.h"
#include "KdbxFixtureManifest.h"
#include "OmbrixCore/Kdbx/KdbxCompositeKey.h"
#include "OmbrixCore/Kdbx/KdbxCrypto.h"
#include "Support/Fixtures.h"

// A key file's result as a failure shows it: its kind and, rather than the key, the first bytes
// of the key's SHA-256 (what a version 2 key file itself shows of its key).
namespace KdbxKeys {
// Google Test finds this printer through the namespace of KeyFileResult; it prints only eight hex
// digits (four bytes) of the key's SHA-256, so a failing test never shows the key itself.
void PrintTo(const KeyFileResult& result, std::ostream* out) {
    // The names are indexed by the enum's integer value, so their order has to follow the
    // declaration order of KeyFileKind.
    static constexpr const char* kinds[] = {"xmlV1", "xmlV2", "rawBinary32", "hex64", "hashed"};
    *out << kinds[static_cast<int>(result.kind)] << ", key "
         << testsupport::toHex(KdbxCrypto::sha256(result.key)).substr(0, 8) << "...";
}
}  // namespace KdbxKeys

using KdbxKeys::KeyFileKind;
using testsupport::fixturePath;
using testsupport::fromHex;
using testsupport::readFile;
using testsupport::toHex;

namespace {

// Copies the characters byte for byte, with no terminator.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The attribute text goes in just after "<Data" as it is, so it must begin with a blank, as in "
// Hash=\"be45cb26\""; an empty string gives a Data element with no attribute.
std::string v2KeyFile(const std::string& data, const std::string& hashAttribute) {
    return "<KeyFile><Meta><Version>2.0</Version></Meta><Key><Data" + hashAttribute + ">" + data +
           "</Data></Key></KeyFile>";
}

// An XML declaration naming `encoding` past the first 256 bytes of the file, padded with blanks
// between its pseudo-attributes.
std::string paddedDeclaration(const std::string& encoding) {
    // The version part is 19 characters, so with 300 blanks the word "encoding" starts at byte
    // 319, well past the first 256.
    return "<?xml version=\"1.0\"" + std::string(300, ' ') + "encoding=\"" + encoding + "\"?>";
}

// All three constants describe the same 16 bytes, 00 to 0F. The Hash attributes that pass below
// are the first eight hex digits of bytes16Sha256, and a version 1 file holding these bytes is
// expected to give that digest as its key.
const std::string bytes16Hex = "000102030405060708090A0B0C0D0E0F";
const std::string bytes16Base64 = "AAECAwQFBgcICQoLDA0ODw==";
const std::string bytes16Sha256 = "be45cb2605bf36bebde684841a28f0fd43c69850a3dce5fedba69928ee3a8991";

}  // namespace

// One fixture of each kind, with the key the manifest gives for it.
TEST(KdbxKeyFiles, FixtureOfEachKind) {
    // Maps the manifest's kind names to the enum. A name missing here makes kinds.at throw, which
    // fails the test.
    const std::map<std::string, KeyFileKind> kinds = {{"xml-v2", KeyFileKind::xmlV2},
                                                      {"xml-v1", KeyFileKind::xmlV1},
                                                      {"raw-32", KeyFileKind::rawBinary32},
                                                      {"hex-64", KeyFileKind::hex64},
                                                      {"hashed", KeyFileKind::hashed}};
    // The counts must match; together with kinds.at, this means the manifest lists exactly one
    // file per kind.
    const nlohmann::json keyFiles = kdbxfixtures::manifest().at("key_files");
    ASSERT_EQ(keyFiles.size(), kinds.size());
    for (const nlohmann::json& file : keyFiles) {
        const std::string name = file.at("name");
        const KdbxKeys::KeyFileResult result = KdbxKeys::keyFileKey(readFile(fixturePath("kdbx/" + name)));
        EXPECT_EQ(result.kind, kinds.at(file.at("kind"))) << name;
        // Compared without printing: it is a key.
        EXPECT_TRUE(toHex(result.key) == file.at("key_file_key").get<std::string>()) << name;
    }

    // Both files look like XML but must still count by their hash, with the whole file's SHA-256
    // as the key.
    for (const char* hashed :
         {"keyfiles/not-a-keyfile.xml", "keyfiles/keyfile-utf8-padded-declaration.keyx"}) {
        const Bytes file = readFile(fixturePath(hashed));
        EXPECT_EQ(KdbxKeys::keyFileKey(file),
                  (KdbxKeys::KeyFileResult{KdbxCrypto::sha256(file), KeyFileKind::hashed}))
            << hashed;
    }
    // A version 2 file whose Hash disagrees with its data is refused as corrupted data, not
    // quietly hashed as a whole.
    EXPECT_EQ(thrownKdbxError([] {
                  KdbxKeys::keyFileKey(readFile(fixturePath("keyfiles/keyfile-xml-v2-wrong-hash.keyx")));
              }),
              KdbxError::corruptedData("anahtar dosyası bütünlük kontrolünden geçemedi"));
}

// The composite key of every fixture database, from its password and key file.
TEST(KdbxKeyFiles, CompositeKeysOfTheFixtureDatabases) {
    const nlohmann::json all = kdbxfixtures::manifest();
    ASSERT_FALSE(all.at("files").empty());
    for (const nlohmann::json& file : all.at("files")) {
        // Each manifest entry gives its password and key file, and the composite key they are
        // expected to make.
        const KdbxKey key = kdbxfixtures::keyOf(file);
        // Compared without printing: the composite key opens the fixture.
        EXPECT_TRUE(KdbxKeys::compositeKey(key) == fromHex(file.at("key_material").at("composite_key")))
            << file.at("file").get<std::string>();
    }
}

TEST(KdbxKeyFiles, RecognitionTable) {
    // Exactly 32 bytes: the length alone makes this a raw key, even though the bytes begin like an
    // XML declaration.
    const Bytes file32 = bytesOf("<?xml is not a key file at all!!");
    // Exactly 64 hex digits in mixed case. One more byte, such as the line break in the next case,
    // makes the file count by its hash.
    const std::string hex64 = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
    const struct {
        Bytes file;
        KdbxKeys::KeyFileResult expected;
        const char* note;
    } cases[] = {
        {{}, {KdbxCrypto::sha256(Bytes{}), KeyFileKind::hashed}, "empty file"},
        {Bytes(31, 7), {KdbxCrypto::sha256(Bytes(31, 7)), KeyFileKind::hashed}, "31 bytes"},
        {Bytes(33, 7), {KdbxCrypto::sha256(Bytes(33, 7)), KeyFileKind::hashed}, "33 bytes"},
        {file32, {file32, KeyFileKind::rawBinary32}, "32 bytes starting like XML"},
        {bytesOf(hex64), {*KdbxKeys::hexDecode(hex64), KeyFileKind::hex64}, "64 hex digits in mixed case"},
        {bytesOf(hex64 + "\n"),
         {KdbxCrypto::sha256(bytesOf(hex64 + "\n")), KeyFileKind::hashed},
         "64 hex digits and a line break"},
        {bytesOf(v2KeyFile("\n  00010203 04050607\n\t08090A0B 0C0D0E0F\n", " Hash=\" be45 cb26 \"")),
         {fromHex(bytes16Hex), KeyFileKind::xmlV2},
         "version 2 over several lines, lower-case hash, 16 bytes kept as they are"},
        {bytesOf(v2KeyFile(bytes16Hex, "")),
         {fromHex(bytes16Hex), KeyFileKind::xmlV2},
         "version 2 without hash"},
        {bytesOf("<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "version 1 with 16 bytes: their SHA-256"},
        {bytesOf("<KeyFile><Key><Data>" + bytes16Base64 + "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "no Meta: version 1"},
        {bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?><KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "version 1 declared in UTF-8"},
        // A declaration in an encoding expat does not know itself has always made the file count
        // by its hash: a database locked with such a file keeps its key.
        {bytesOf("<?xml version=\"1.0\" encoding=\"utf8\"?><KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {},
         "version 1 declared in utf8"},
        {bytesOf("<?xml version=\"1.0\" encoding=\"windows-1252\"?><!DOCTYPE KeyFile><KeyFile><Key><Data>" +
                 bytes16Base64 + "</Data></Key></KeyFile>"),
         {},
         "version 1 behind a DOCTYPE, declared in windows-1252"},
        // Whether a declaration names an encoding expat knows itself is told wherever in the
        // declaration the name stands.
        {bytesOf(paddedDeclaration("UTF-8") + "<KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "version 1, its declaration of UTF-8 padded past 256 bytes"},
        {bytesOf(paddedDeclaration("iso-8859-1") + "<!-- \xFE --><KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "version 1, its declaration of iso-8859-1 padded past 256 bytes, a byte beyond ASCII after it"},
        {bytesOf(paddedDeclaration("utf8") + "<KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {},
         "version 1, its declaration of utf8 padded past 256 bytes"},
        {bytesOf("<?xml version=\"1." + std::string(300, '0') + "\" encoding=\"UTF8\"?>" +
                 v2KeyFile(bytes16Hex, " Hash=\"BE45CB26\"")),
         {},
         "version 2, declared UTF8 after a version of 300 digits"},
        {bytesOf("<?xml version=\"1.0\"\n" + std::string(300, '\t') +
                 "encoding='windows-1254'\r\n?><!-- ba\xFEl\xFDk --><KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {},
         "version 1, its declaration of windows-1254 padded with tabs and line breaks, a Turkish comment"},
        {bytesOf(paddedDeclaration("ISO-8859-9") + "<KeyFile><Key><Data>AAE*</Data></Key></KeyFile>"),
         {},
         "invalid data, its declaration of ISO-8859-9 padded past 256 bytes"},
        {bytesOf(paddedDeclaration("latin1") + "<KeyFile><Meta><Version>1.00</Version></Meta></KeyFile>"),
         {},
         "no Key, its declaration of latin1 padded past 256 bytes"},
        {bytesOf(paddedDeclaration("Shift_JIS") + "<!-- \x93\xFA\x96\x7B -->" +
                 v2KeyFile(bytes16Hex, " Hash=\"BE45CB26\"")),
         {},
         "version 2, its declaration of Shift_JIS padded past 256 bytes, a comment in Japanese"},
        {bytesOf("<?xml version=\"1.0\" encoding=\"utf8\"" + std::string(300, ' ') +
                 "standalone=\"yes\"?><KeyFile><Key><Data>" + bytes16Base64 + "</Data></Key></KeyFile>"),
         {},
         "version 1 declared in utf8, standalone past 256 bytes"},
        // Only a declaration decides, not a processing instruction whose name begins with "xml".
        {bytesOf("<?xml-stylesheet href=\"k.css\" encoding=\"utf8\"?><KeyFile><Key><Data>" + bytes16Base64 +
                 "</Data></Key></KeyFile>"),
         {fromHex(bytes16Sha256), KeyFileKind::xmlV1},
         "version 1 after an xml-stylesheet instruction that says utf8"},
        {bytesOf("<?xml version=\"1.0\"?><KeyFile><Key><Data>"), {}, "damaged XML counts by its hash"},
        {bytesOf("<?xml version=\"1.0\"?><!DOCTYPE svg><svg/>"), {}, "another document with a DOCTYPE"},
    };
    // A case with an empty expected result stands for "counts by its hash": the expected value is
    // filled in as the SHA-256 of the file with kind hashed.
    for (const auto& c : cases) {
        KdbxKeys::KeyFileResult expected = c.expected;
        // The size check keeps a file with no bytes out of this rule; the empty-file case spells
        // out its own expected value.
        if (expected.key.empty() && c.file.size() > 0)
            expected = {KdbxCrypto::sha256(c.file), KeyFileKind::hashed};
        // An exception from any case is reported with that case's note, and the loop goes on to
        // the other cases.
        try {
            EXPECT_EQ(KdbxKeys::keyFileKey(c.file), expected) << c.note;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.note << ": " << error.what();
        }
    }
}

TEST(KdbxKeyFiles, ErrorsOfXMLKeyFiles) {
    const struct {
        std::string file;
        const char* detail;
    } cases[] = {
        {"<KeyFile><Key></Key></KeyFile>", "anahtar dosyasında <Key><Data> yok"},
        {"<KeyFile/>", "anahtar dosyasında <Key><Data> yok"},
        {v2KeyFile("00010G", ""), "v2 anahtar dosyası onaltılık değil"},
        {v2KeyFile("", ""), "v2 anahtar dosyası onaltılık değil"},
        {v2KeyFile(bytes16Hex, " Hash=\"be45cb27\""), "anahtar dosyası bütünlük kontrolünden geçemedi"},
        {v2KeyFile(bytes16Hex, " Hash=\"be45cb2600\""), "anahtar dosyası bütünlük kontrolünden geçemedi"},
        {"<KeyFile><Key><Data>AAEC AwQF</Data></Key></KeyFile>", nullptr},
        {"<KeyFile><Key><Data>AAE*</Data></Key></KeyFile>", "v1 anahtar dosyası base64 değil"},
        // A document type declaration is refused, and said so: hashing the file would only end
        // in wrong credentials.
        {"<!DOCTYPE KeyFile><KeyFile><Key><Data>" + bytes16Base64 + "</Data></Key></KeyFile>",
         "anahtar dosyası DOCTYPE bildirimi içeriyor"},
        {"<?xml version=\"1.0\"?>\n<!-- not -->\n<!DOCTYPE KeyFile [<!ENTITY a \"AAEC\">]>\n"
         "<KeyFile><Key><Data>&a;</Data></Key></KeyFile>",
         "anahtar dosyası DOCTYPE bildirimi içeriyor"},
        {"<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"k.dtd\"><KeyFile><Key>",
         "anahtar dosyası DOCTYPE bildirimi içeriyor"},
    };
    // Each file either must read without error (detail null) or must fail as corrupted data with
    // exactly that detail text.
    for (const auto& c : cases) {
        const auto error = thrownKdbxError([&] { KdbxKeys::keyFileKey(bytesOf(c.file)); });
        if (c.detail == nullptr) {
            EXPECT_FALSE(error) << c.file;  // blanks inside the data are removed first
        } else {
            EXPECT_EQ(error, KdbxError::corruptedData(c.detail)) << c.file;
        }
    }
}

// A key file read while memory runs out gives its key or std::bad_alloc, never another key or
// another error: the user would be told that the key is wrong. Every allocation of the reading,
// expat's included, fails in turn.
TEST(KdbxKeyFiles, OneAllocationThatFailsIsOutOfMemory) {
    // Each text below takes a different route through the reader: a plain declaration, a DOCTYPE,
    // an encoding named past 256 bytes, and an encoding named together with a DOCTYPE.
    const std::string v1 = "<KeyFile><Key><Data>" + bytes16Base64 + "</Data></Key></KeyFile>";
    const std::string cases[] = {
        "<?xml version=\"1.0\"?>" + v1,
        "<?xml version=\"1.0\"?><!DOCTYPE KeyFile>" + v1,
        paddedDeclaration("utf8") + v1,
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!DOCTYPE KeyFile>" + v1,
    };
    // Holds either the result or the exception that ended the reading; read below always fills
    // exactly one of the two.
    struct Reading {
        std::optional<KdbxKeys::KeyFileResult> result;
        std::exception_ptr error;

        // The kind and, rather than the key, its SHA-256; or the error.
        std::string outcome() const {
            // Both a result and an error reduce to one comparable string, so the two outcomes can
            // be compared without printing the key.
            if (result)
                return "kind " + std::to_string(static_cast<int>(result->kind)) + ", key " +
                       toHex(KdbxCrypto::sha256(result->key)).substr(0, 8);
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                return e.what();
            }
        }
    };
    // Nothing allocated beside the reading itself.
    const auto read = [](const Bytes& file, Reading& reading) {
        try {
            reading.result.emplace(KdbxKeys::keyFileKey(file));
        } catch (...) {
            reading.error = std::current_exception();
        }
    };
    // The text of std::bad_alloc, the only outcome allowed besides the unhindered one.
    const std::string outOfMemory = std::bad_alloc().what();
    for (const std::string& text : cases) {
        const Bytes file = bytesOf(text);
        Reading unhindered;
        read(file, unhindered);
        const std::string expected = unhindered.outcome();
        // If the unhindered read already failed for lack of memory, the check below would pass in
        // every round and prove nothing.
        ASSERT_NE(expected, outOfMemory) << text;
        // Round k spares the first k allocations and fails only the next one. For a read that
        // makes three allocations, rounds 0, 1 and 2 each fail one of them, and round 3 fails
        // none, which ends the loop.
        for (int k = 0;; ++k) {
            Reading reading;
            int failures = 0;
            {
                // A minimum of 0 bytes lets allocations of every size fail, and everyAllocator
                // also makes malloc fail, so expat's allocations are reached too.
                allocationprobe::FailOnOtherThreads failing(
                    0, k, allocationprobe::FailOnOtherThreads::Scope::everyAllocator,
                    allocationprobe::FailOnOtherThreads::Count::one);
                // The read has to run on a thread other than the one that made the probe, because
                // only those threads are made to fail; joining the thread finishes the read before
                // the probe is destroyed.
                std::thread([&] { read(file, reading); }).join();
                // Read while the probe still lives, since its count is gone once it is destroyed.
                failures = failing.failures();
            }
            const std::string outcome = reading.outcome();
            // The reading must give the unhindered outcome, or, if an allocation really did fail,
            // std::bad_alloc; any other key or error is a failure.
            EXPECT_TRUE(outcome == expected || (failures > 0 && outcome == outOfMemory))
                << text << ", allocation " << k << " failed: " << outcome;
            // No failure in this round means k has gone past the last allocation the reading
            // makes.
            if (failures == 0) break;
        }
    }
}

TEST(KdbxKeyFiles, CompositeKeyParts) {
    // An empty password with no key file still counts as a part of the key and gives a fixed
    // composite key.
    EXPECT_EQ(toHex(KdbxKeys::compositeKey(KdbxKey(std::string(), std::nullopt))),
              "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    // A key with neither a password nor a key file is refused as invalid credentials, not hashed
    // as nothing.
    EXPECT_EQ(thrownKdbxError([] { KdbxKeys::compositeKey(KdbxKey()); }), KdbxError::invalidCredentials());
    // An empty key file still counts: the SHA-256 of no bytes.
    const Bytes emptyFileKey = KdbxCrypto::sha256(Bytes{});
    // A key file of no bytes counts by its hash, so the composite key is the SHA-256 of that
    // single part.
    EXPECT_EQ(KdbxKeys::compositeKey(KdbxKey(std::nullopt, Bytes{})), KdbxCrypto::sha256(emptyFileKey));
    const Bytes passwordHash = KdbxCrypto::sha256(bytesOf("parola"));
    // With both parts present, the password's SHA-256 comes first and the key-file key second, and
    // the composite key is the SHA-256 over both.
    EXPECT_EQ(KdbxKeys::compositeKey(KdbxKey(std::string("parola"), Bytes{})),
              KdbxCrypto::sha256({passwordHash, emptyFileKey}));
}

// Hex digits may be upper or lower case. An odd number of digits or a character that is not a hex
// digit gives no value, while an empty string gives empty bytes.
TEST(KdbxKeyFiles, HexDecode) {
    EXPECT_EQ(KdbxKeys::hexDecode("0aFf"), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(KdbxKeys::hexDecode(""), Bytes{});
    EXPECT_FALSE(KdbxKeys::hexDecode("0aF"));
    EXPECT_FALSE(KdbxKeys::hexDecode("zz"));
}
