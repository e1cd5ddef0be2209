/*
 * Compares what the engine read from a KDBX fixture with the JSON manifest that describes that
 * fixture, using gtest assertions. compareDocument and compareContent are the entry points. They
 * check the modelled metadata first. Then they dig the unmodelled metadata and deleted objects out
 * of the root group's kept XML wrappers. Last they walk the tree through compareGroup, which
 * recurses into subgroups and hands each entry to compareEntry. Entries resolve their attachment
 * references against the one binaries list passed down from the top, and history items go through
 * compareEntry again, one level deep. manifest() and keyOf() load the manifest and build the
 * credentials a fixture opens with.
 */
#pragma once

// The content of the KDBX fixtures as their manifest gives it, compared with what the engine
// read: shared by the XML layer's tests and the whole-file tests.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OmbrixCore/Kdbx/Base64.h"
#include "OmbrixCore/Kdbx/KdbxCrypto.h"
#include "OmbrixCore/Kdbx/KdbxDate.h"
#include "OmbrixCore/Kdbx/KdbxInnerHeader.h"
#include "OmbrixCore/Kdbx/KdbxXMLNode.h"
#include "OmbrixCore/Kdbx/KdbxXMLReader.h"
#include "OmbrixCore/Kdbx/Models.h"
#include "Support/Fixtures.h"

namespace kdbxfixtures {

using nlohmann::json;

// A JSON null becomes nullopt, so it compares directly with the engine's optional strings. Any
// other value must be a JSON string, or get throws.
inline std::optional<std::string> optionalText(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

inline std::string uuidText(const UUID& id) {
    return id.uuidString();
}

// Timestamps are compared as ISO 8601 text, matching the manifest's string form, so a mismatch
// prints readably.
inline std::string dateText(Timestamp date) {
    return KdbxDate::iso8601(date);
}

// The kept element of this name among a group's or entry's unmodelled XML.
inline KdbxXMLNode::Ptr kept(const CowList<PlainString>& unknownXML, std::string_view name) {
    // Each kept item is serialized XML and is parsed afresh on every lookup. The first fragment
    // whose root element has the name wins, so a later duplicate is never seen. A fragment that
    // gives no node is passed over.
    for (const PlainString& text : unknownXML) {
        KdbxXMLNode::Ptr node = KdbxXMLNode::parse(std::string_view(text));
        if (node && node->name == name) return node;
    }
    return nullptr;
}

// A kept UUID element holds base64 text. Anything that is not strict base64 of exactly 16 bytes
// gives nullopt, the same as an absent element. Such a value therefore compares equal to a
// manifest null.
inline std::optional<std::string> keptUUID(const CowList<PlainString>& unknownXML, std::string_view name) {
    KdbxXMLNode::Ptr node = kept(unknownXML, name);
    if (!node) return std::nullopt;
    auto bytes = Base64::decodeStrict(node->trimmedText());
    if (!bytes || bytes->size() != 16) return std::nullopt;
    return uuidText(*UUID::fromKdbxBytes(*bytes));
}

// null in the manifest: absent or empty.
inline void expectKeptText(const CowList<PlainString>& unknownXML, std::string_view name,
                           const json& expected) {
    KdbxXMLNode::Ptr node = kept(unknownXML, name);
    if (expected.is_null()) {
        // Three forms count as a manifest null: a missing element, empty text, or the literal text
        // "null".
        EXPECT_TRUE(!node || node->text.empty() || node->text == "null") << name;
    } else {
        // ASSERT returns from this helper only, so the caller's remaining checks still run.
        ASSERT_TRUE(node) << name;
        // Manifest booleans are compared with the capitalised form the XML holds: for example,
        // true must be kept as the text "True".
        EXPECT_EQ(node->text, expected.is_boolean() ? (expected.get<bool>() ? "True" : "False")
                                                    : expected.get<std::string>())
            << name;
    }
}

// isHistory stops the recursion. A history item's own history is not compared here; instead the
// caller checks that it is empty.
inline void compareEntry(const KdbxEntry& entry, const json& expected,
                         const std::vector<KdbxInnerHeader::Binary>& binaries, bool isHistory) {
    // Every failure below carries the entry's title, which tells entries apart in a large fixture.
    SCOPED_TRACE(expected.at("title").get<std::string>());
    EXPECT_EQ(uuidText(entry.id), expected.at("uuid"));
    EXPECT_EQ(entry.title, expected.at("title"));
    EXPECT_EQ(entry.username, expected.at("username"));
    // Compared as a boolean, so a mismatch never prints the password.
    EXPECT_TRUE(entry.password.value() == expected.at("password").get<std::string>());  // not printed
    EXPECT_EQ(entry.url, expected.at("url"));
    EXPECT_EQ(entry.notes, expected.at("notes"));
    std::map<std::string, KdbxFieldValue> fields;
    std::set<std::string> protectedFields;
    // The expected fields go into a map that is compared with entry.customFields as a whole.
    // Manifest order therefore does not matter, and a duplicate key keeps its last value.
    for (const json& field : expected.at("custom_fields")) {
        fields[field.at("key")] = field.at("value").get<std::string>();
        if (field.at("protected").get<bool>()) protectedFields.insert(field.at("key"));
    }
    // Standard fields stored protected are remembered by name. A password stored in clear may be
    // remembered as well once a save has protected it by the database's memory protection.
    bool passwordProtected = false;
    // Password is kept apart from the set. Every other protected standard field is expected among
    // the remembered names, while Password is required there only when the manifest marks it.
    for (const json& field : expected.at("protected_standard_fields")) {
        if (field == "Password")
            passwordProtected = true;
        else
            protectedFields.insert(field.get<std::string>());
    }
    // This is a copy, so the erase leaves the entry untouched. erase runs first in the check below
    // and always removes Password if present. The check passes when Password was remembered or the
    // manifest never marked it, and either way Password is then out of the set compared later.
    std::set<std::string> remembered = entry.protectedCustomFields;
    EXPECT_TRUE(remembered.erase("Password") == 1 || !passwordProtected);
    EXPECT_TRUE(entry.customFields == fields);
    // A field stored protected is held masked, as the password is; the others in plain.
    for (const auto& [name, value] : entry.customFields) {
        // isSecret must match exactly, so a protected field held in plain and an unprotected one
        // held masked both fail. Only custom field names are visited in this loop.
        EXPECT_EQ(value.isSecret(), protectedFields.contains(name)) << name;
    }
    // Once Password is removed, the remembered names must be exactly the protected custom keys
    // plus the other protected standard fields.
    EXPECT_EQ(remembered, protectedFields);
    EXPECT_EQ(entry.tags, expected.at("tags").get<std::vector<std::string>>());
    EXPECT_EQ(entry.iconID, expected.at("icon_id"));
    // Icon, colours, override URL, quality check and previous parent are not modelled, so they are
    // read back from the entry's kept XML.
    EXPECT_EQ(keptUUID(entry.unknownXML, "CustomIconUUID"), optionalText(expected.at("custom_icon_uuid")));
    expectKeptText(entry.unknownXML, "ForegroundColor", expected.at("foreground_color"));
    expectKeptText(entry.unknownXML, "BackgroundColor", expected.at("background_color"));
    expectKeptText(entry.unknownXML, "OverrideURL", expected.at("override_url"));
    expectKeptText(entry.unknownXML, "QualityCheck", expected.at("quality_check"));
    EXPECT_EQ(keptUUID(entry.unknownXML, "PreviousParentGroup"),
              optionalText(expected.at("previous_parent_group")));

    const json& autoType = expected.at("autotype");
    EXPECT_EQ(entry.autoTypeEnabled, autoType.at("enabled"));
    KdbxXMLNode::Ptr keptAutoType = kept(entry.unknownXML, "AutoType");
    ASSERT_TRUE(keptAutoType);
    EXPECT_EQ(keptAutoType->child("DataTransferObfuscation")->text,
              std::to_string(autoType.at("obfuscation").get<int>()));
    EXPECT_EQ(entry.autoTypeSequence, optionalText(autoType.at("sequence")));
    // Asserting the sizes first keeps the indexed loop inside both lists.
    ASSERT_EQ(entry.autoTypeWindowAssociations.size(), autoType.at("associations").size());
    for (std::size_t i = 0; i < entry.autoTypeWindowAssociations.size(); ++i) {
        EXPECT_EQ(entry.autoTypeWindowAssociations[i].window, autoType.at("associations")[i].at("window"));
        EXPECT_EQ(entry.autoTypeWindowAssociations[i].sequence,
                  optionalText(autoType.at("associations")[i].at("sequence")));
    }

    const json& times = expected.at("times");
    EXPECT_EQ(dateText(entry.created), times.at("created"));
    EXPECT_EQ(dateText(entry.modified), times.at("modified"));
    EXPECT_EQ(dateText(entry.accessed), times.at("accessed"));
    // expires is compared as is. expiryTime must be present even when expiry is off.
    EXPECT_EQ(entry.expires, times.at("expires"));
    ASSERT_TRUE(entry.expiryTime.has_value());
    EXPECT_EQ(dateText(*entry.expiryTime), times.at("expiry_time"));

    // Attachments by reference: the position in the attachment list.
    std::vector<const KdbxXMLNode*> references;
    // holders keep the parsed trees alive while references points into them; without holders every
    // stored pointer would dangle once node went out of scope.
    std::vector<KdbxXMLNode::Ptr> holders;
    for (const PlainString& text : entry.unknownXML) {
        KdbxXMLNode::Ptr node = KdbxXMLNode::parse(std::string_view(text));
        // Every kept Binary element counts, in kept order. Each is matched to a manifest
        // attachment by position.
        if (node && node->name == "Binary") {
            references.push_back(node.get());
            holders.push_back(node);
        }
    }
    ASSERT_EQ(references.size(), expected.at("attachments").size());
    for (std::size_t i = 0; i < references.size(); ++i) {
        const json& attachment = expected.at("attachments")[i];
        EXPECT_EQ(references[i]->child("Key")->text, attachment.at("name"));
        // Ref is a decimal index into the binaries pool: Ref="2" names binaries[2]. stoul throws
        // on non-numeric text, and the ASSERT below keeps the index in range.
        const std::size_t ref = std::stoul(references[i]->child("Value")->attributes.at("Ref"));
        ASSERT_LT(ref, binaries.size());
        EXPECT_EQ(binaries[ref].data.size(), attachment.at("size"));
        // Content is checked by length and SHA-256 hex, the two values the manifest stores for it.
        EXPECT_EQ(testsupport::toHex(KdbxCrypto::sha256(binaries[ref].data)), attachment.at("sha256"));
    }

    if (isHistory) return;
    ASSERT_EQ(entry.historyItems.size(), expected.at("history_count"));
    for (std::size_t i = 0; i < entry.historyItems.size(); ++i) {
        // History items must hold no history of their own, and each is compared with isHistory
        // set.
        EXPECT_TRUE(entry.historyItems[i].historyItems.empty());
        compareEntry(entry.historyItems[i], expected.at("history")[i], binaries, true);
    }
}

// Checks a group and then its whole subtree, depth first, entries before subgroups. Children are
// paired with the manifest by position, so a reordering fails.
inline void compareGroup(const KdbxGroup& group, const json& expected,
                         const std::vector<KdbxInnerHeader::Binary>& binaries) {
    SCOPED_TRACE(expected.at("name").get<std::string>());
    EXPECT_EQ(uuidText(group.id), expected.at("uuid"));
    EXPECT_EQ(group.name, expected.at("name"));
    EXPECT_EQ(group.notes, expected.at("notes"));
    EXPECT_EQ(group.iconID, expected.at("icon_id"));
    EXPECT_EQ(group.isExpanded, expected.at("is_expanded"));
    EXPECT_EQ(group.defaultAutoTypeSequence, optionalText(expected.at("default_autotype_sequence")));
    EXPECT_EQ(dateText(group.created), expected.at("times").at("created"));
    EXPECT_EQ(dateText(group.modified), expected.at("times").at("modified"));
    EXPECT_EQ(keptUUID(group.unknownXML, "CustomIconUUID"), optionalText(expected.at("custom_icon_uuid")));
    expectKeptText(group.unknownXML, "EnableAutoType", expected.at("enable_autotype"));
    expectKeptText(group.unknownXML, "EnableSearching", expected.at("enable_searching"));
    // Tags are only looked for when the manifest lists some; with an empty list the kept element
    // is not checked at all. The text is split with the XML layer's own splitter, so the expected
    // list follows its separator rules.
    if (!expected.at("tags").empty()) {
        KdbxXMLNode::Ptr tags = kept(group.unknownXML, "Tags");
        ASSERT_TRUE(tags);
        EXPECT_EQ(KdbxXML::splitTags(tags->text), expected.at("tags").get<std::vector<std::string>>());
    }
    // Counts are asserted before indexing, so a short list stops this group's check instead of
    // reading past the end.
    ASSERT_EQ(group.entries.size(), expected.at("entries").size());
    for (std::size_t i = 0; i < group.entries.size(); ++i)
        compareEntry(group.entries[i], expected.at("entries")[i], binaries, false);
    ASSERT_EQ(group.groups.size(), expected.at("groups").size());
    for (std::size_t i = 0; i < group.groups.size(); ++i)
        compareGroup(group.groups[i], expected.at("groups")[i], binaries);
}

// The whole content of a fixture as a reader or a load gave it: the modelled metadata, the
// wrappers with the unmodelled metadata and deleted objects, the tree, and the attachments the
// entries refer to.
inline void compareContent(const KdbxMeta& docMeta, const KdbxGroup& root,
                           const std::vector<KdbxInnerHeader::Binary>& binaries, const json& content) {
    // Modelled metadata comes straight from docMeta.
    const json& meta = content.at("meta");
    EXPECT_EQ(docMeta.generator, meta.at("generator"));
    EXPECT_EQ(docMeta.databaseName, meta.at("database_name"));
    EXPECT_EQ(docMeta.databaseDescription, meta.at("database_description"));
    EXPECT_EQ(docMeta.defaultUsername, meta.at("default_username"));
    EXPECT_EQ(docMeta.recycleBinEnabled, meta.at("recycle_bin_enabled"));
    // A present recycle bin UUID is turned to text so both sides are optional strings. An absent
    // one must meet a manifest null.
    EXPECT_EQ(docMeta.recycleBinUUID ? std::optional(uuidText(*docMeta.recycleBinUUID)) : std::nullopt,
              optionalText(meta.at("recycle_bin_uuid")));
    EXPECT_EQ(docMeta.historyMaxItems, meta.at("history_max_items"));
    EXPECT_EQ(docMeta.historyMaxSize, meta.at("history_max_size"));

    // Unmodelled metadata and the deleted objects travel in the wrappers.
    KdbxXMLNode::Ptr preservedMeta = kept(root.unknownXML, KdbxPreserve::meta);
    // ASSERT ends compareContent here when the metadata wrapper is missing, before any child
    // lookup on it.
    ASSERT_TRUE(preservedMeta);
    const KdbxXMLNode* icons = preservedMeta->child("CustomIcons");
    ASSERT_TRUE(icons);
    ASSERT_EQ(icons->children.size(), meta.at("custom_icons").size());
    // Icons are paired with the manifest by position. Each Data element is strict base64 of the
    // image, checked by decoded size and SHA-256, and a missing Name element counts as a manifest
    // null.
    for (std::size_t i = 0; i < icons->children.size(); ++i) {
        const json& icon = meta.at("custom_icons")[i];
        const Bytes png = *Base64::decodeStrict(icons->children[i]->child("Data")->text);
        EXPECT_EQ(png.size(), icon.at("size"));
        EXPECT_EQ(testsupport::toHex(KdbxCrypto::sha256(png)), icon.at("sha256"));
        const KdbxXMLNode* name = icons->children[i]->child("Name");
        EXPECT_EQ(name ? std::optional(name->text) : std::nullopt, optionalText(icon.at("name")));
    }
    const auto items = preservedMeta->child("CustomData")->childrenNamed("Item");
    ASSERT_EQ(items.size(), meta.at("custom_data").size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->child("Key")->text, meta.at("custom_data")[i].at("key"));
        EXPECT_EQ(items[i]->child("Value")->text, meta.at("custom_data")[i].at("value"));
    }
    EXPECT_FALSE(preservedMeta->child("Binaries")) << "a version 3 pool moves to the attachments";
    KdbxXMLNode::Ptr preservedRoot = kept(root.unknownXML, KdbxPreserve::root);
    ASSERT_TRUE(preservedRoot);
    // Deleted objects are paired by position. Each UUID is base64 of the raw identifier, and each
    // time is reparsed and rendered through dateText so it compares as ISO 8601 text.
    const auto deleted = preservedRoot->child("DeletedObjects")->childrenNamed("DeletedObject");
    ASSERT_EQ(deleted.size(), content.at("deleted_objects").size());
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        const json& object = content.at("deleted_objects")[i];
        EXPECT_EQ(uuidText(*UUID::fromKdbxBytes(*Base64::decodeStrict(deleted[i]->child("UUID")->text))),
                  object.at("uuid"));
        EXPECT_EQ(dateText(*KdbxDate::parse(deleted[i]->child("DeletionTime")->text)), object.at("time"));
    }

    // The tree check comes last, with the same binaries list threaded down to every entry.
    compareGroup(root, content.at("root"), binaries);
}

// A parsed XML document carries its own metadata, tree and binaries, so it feeds compareContent
// directly.
inline void compareDocument(const KdbxXML::Document& doc, const json& content) {
    compareContent(doc.meta, doc.root, doc.binaries, content);
}

// Reads the manifest again on each call; json::parse throws on a missing or malformed file.
inline json manifest() {
    std::ifstream in(testsupport::fixturePath("kdbx/manifest.json"));
    return json::parse(in);
}

// The credentials a fixture opens with, as the manifest gives them.
inline KdbxKey keyOf(const json& file) {
    // A null password or a null key file leaves that part of the key unset, so a fixture can open
    // with either or both. A key file is named relative to the kdbx fixtures directory and read
    // whole.
    const json& credentials = file.at("credentials");
    KdbxKey key;
    if (!credentials.at("password").is_null()) key.password = credentials.at("password").get<std::string>();
    if (!credentials.at("key_file").is_null()) {
        key.keyFileData = testsupport::readFile(
            testsupport::fixturePath("kdbx/" + credentials.at("key_file").get<std::string>()));
    }
    return key;
}

}  // namespace kdbxfixtures
