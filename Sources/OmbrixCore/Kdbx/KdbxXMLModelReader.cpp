/*
 * Turns the parsed elements of a KDBX document into the model's groups, entries and the attachment
 * list of a version 3 pool. A Reader is driven either over a whole tree (parseGroup, parseEntry)
 * or child by child through the begin, child and end calls on a GroupState or EntryState; the end
 * calls assign identifiers and insert the kept Times and AutoType text. Children the model holds
 * nothing for are kept as raw XML in unknownXML, short ones shared through an intern table. Binary
 * references are renumbered only once readPool has run, so the pool must be read before the
 * entries that refer to it.
 */
#include "OmbrixCore/Kdbx/KdbxXMLModelReader.h"

#include <charconv>
#include <chrono>
#include <utility>

#include "OmbrixCore/Compression/Gzip.h"
#include "OmbrixCore/Crypto/SecureWipe.h"
#include "OmbrixCore/Kdbx/Base64.h"
#include "OmbrixCore/Kdbx/KdbxDate.h"
#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixCore/Kdbx/KdbxXMLReader.h"
#include "OmbrixCore/Kdbx/UnicodeText.h"

namespace KdbxXMLInternal {
namespace {

using Node = KdbxXMLNode;

// Floored to whole seconds, so the default put on every missing time has no sub-second part.
Timestamp now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// An empty element and an absent one both read as no value.
std::optional<std::string> optionalText(const Node& node) {
    if (node.text.empty()) return std::nullopt;
    return node.text;
}

// Reads one child of a Times element; one the owner does not model goes to `kept`. A group
// models only the creation and modification times.
void readTimesChild(Times& times, const Node& child, bool forEntry, KeptChildren& kept) {
    const std::string& name = child.name;
    if (name == "CreationTime") {
        times.created = KdbxDate::parse(child.text);
    } else if (name == "LastModificationTime") {
        times.modified = KdbxDate::parse(child.text);
    } else if (forEntry && name == "LastAccessTime") {
        times.accessed = KdbxDate::parse(child.text);
    } else if (forEntry && name == "ExpiryTime") {
        times.expiry = KdbxDate::parse(child.text);
    } else if (forEntry && name == "Expires") {
        times.expires = decodeBool(child);
    } else {
        kept.add("Times", child);
    }
}

bool isStandardField(std::string_view key) {
    return key == "Title" || key == "UserName" || key == "Password" || key == "URL" || key == "Notes";
}

}  // namespace

std::optional<UUID> decodeUUID(const Node& node) {
    // Nothing when the trimmed text is not strict base64; whether the byte count makes a UUID is
    // left to fromKdbxBytes.
    const std::optional<Bytes> bytes = Base64::decodeStrict(UnicodeText::trimWhiteSpace(node.text));
    if (!bytes) return std::nullopt;
    return UUID::fromKdbxBytes(*bytes);
}

std::optional<std::int64_t> decodeInteger(std::string_view text) {
    // Worked example: " +42 " trims to "+42", the sign is dropped and "42" gives 42; "+-1" leaves
    // "-1", whose '-' is no digit, so nothing.
    text = UnicodeText::trimWhiteSpace(text);
    std::string digits;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') digits.push_back('-');
        text.remove_prefix(1);
    }
    // A lone sign or an empty text is no number.
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    digits.append(text);
    std::int64_t value = 0;
    // from_chars refuses a leading '+', which is why only '-' was copied; "9223372036854775808" is
    // out of range and gives nothing.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<bool> decodeBool(const Node& node) {
    return KdbxXML::parseBool(UnicodeText::trimWhiteSpace(node.text));
}

void KeptChildren::begin(const CowList<PlainString>& unknownXML) {
    // Only the first occurrence fixes the position, the list's size then, so a second Times
    // element adds to the same text at the place the first one stood.
    if (!position) position = unknownXML.size();
}

void KeptChildren::add(std::string_view name, const Node& child) {
    // The opening tag is written with the first kept child, so an element whose children are all
    // modelled leaves no text.
    if (text.empty()) {
        text += '<';
        text += name;
        text += '>';
    }
    child.appendRaw(text);
}

void KeptChildren::store(std::string_view name, CowList<PlainString>& unknownXML) {
    // Nothing when begin never ran or nothing was kept; the text is reset so that a second store
    // does nothing.
    if (!position || text.empty()) return;
    text += "</";
    text += name;
    text += '>';
    unknownXML.insert(*position, std::move(text));
    text = PlainString();
}

// Taken once, so every missing time of one read gets the same value.
Reader::Reader() : now_(now()) {}

void Reader::readPool(const Node& binaries, std::vector<KdbxInnerHeader::Binary>& out) {
    hasPool_ = true;
    for (const Node::Ptr& item : binaries.children) {
        // Items of another name take no position in the list.
        if (item->name != "Binary") continue;
        std::optional<Bytes> data = Base64::decodeLenient(item->text);
        if (!data) throw KdbxError::corruptedData("ek dosya verisi base64 değil");
        const auto compressed = item->attributes.find("Compressed");
        if (compressed != item->attributes.end() &&
            KdbxXML::parseBool(UnicodeText::trimWhiteSpace(compressed->second)) == true) {
            try {
                data = Gzip::decompress(*data);
            } catch (const Gzip::Error&) {
                throw KdbxError::corruptedData("sıkıştırılmış ek dosya açılamadı");
            }
        }
        const auto id = item->attributes.find("ID");
        // A repeated ID keeps its first position: two items with ID "0" read into an empty list
        // map "0" to 0, while the second still takes position 1.
        if (id != item->attributes.end()) poolPositions_.try_emplace(id->second, out.size());
        out.push_back({static_cast<std::uint8_t>(item->isProtected ? 1 : 0), std::move(*data)});
    }
    // One past the last position, where references to no pool item are pointed.
    poolSize_ = out.size();
}

Reader::GroupState Reader::beginGroup(std::size_t depth) const {
    // Checked before anything is built, so parseGroup's recursion is bounded too.
    if (depth > KdbxXML::maxGroupDepth) throw KdbxError::corruptedData("gruplar çok derin iç içe");
    GroupState state;
    state.depth = depth;
    state.group.iconID = 48;
    state.group.isExpanded = true;
    state.group.created = now_;
    state.group.modified = now_;
    return state;
}

void Reader::beginTimes(GroupState& state) {
    state.keptTimes.begin(state.group.unknownXML);
    state.times = Times();
}

void Reader::timesChild(GroupState& state, const Node& child) {
    readTimesChild(state.times, child, false, state.keptTimes);
}

void Reader::endTimes(GroupState& state) {
    // Only times the file gave replace the defaults set in beginGroup.
    if (state.times.created) state.group.created = *state.times.created;
    if (state.times.modified) state.group.modified = *state.times.modified;
}

void Reader::groupChild(GroupState& state, const Node& child) {
    KdbxGroup& group = state.group;
    const std::string& name = child.name;
    if (name == "UUID") {
        // A UUID that does not decode is ignored, leaving endGroup to make a random one.
        if (auto id = decodeUUID(child)) state.id = *id;
    } else if (name == "Name") {
        group.name = child.text;
    } else if (name == "Notes") {
        group.notes = child.text;
    } else if (name == "IconID") {
        // A value that is not a number falls back to the same default as a missing one.
        group.iconID = decodeInteger(child.text).value_or(48);
    } else if (name == "IsExpanded") {
        group.isExpanded = decodeBool(child).value_or(true);
    } else if (name == "DefaultAutoTypeSequence") {
        group.defaultAutoTypeSequence = optionalText(child);
    } else if (name == "Times") {
        // Each Times element starts from empty times; what an earlier one already set on the group
        // stays.
        beginTimes(state);
        for (const Node::Ptr& c : child.children) timesChild(state, *c);
        endTimes(state);
    } else if (name == "Entry") {
        group.entries.push_back(parseEntry(child, false));
    } else {
        keepUnknown(child, group.unknownXML);
    }
}

KdbxGroup Reader::endGroup(GroupState& state) const {
    // A fresh identifier only when the file gave none that reads.
    state.group.id = state.id ? *state.id : UUID::random();
    // Stored after the other children, at the position its first Times element took.
    state.keptTimes.store("Times", state.group.unknownXML);
    return std::move(state.group);
}

KdbxGroup Reader::parseGroup(const Node& node, std::size_t depth) {
    GroupState state = beginGroup(depth);
    for (const Node::Ptr& child : node.children) {
        if (child->name == "Group") {
            // Subgroups are handled here rather than in groupChild, one level deeper each.
            state.group.groups.push_back(parseGroup(*child, depth + 1));
        } else {
            groupChild(state, *child);
        }
    }
    return endGroup(state);
}

Reader::EntryState Reader::beginEntry(bool isHistory) const {
    EntryState state;
    state.isHistory = isHistory;
    state.entry.created = now_;
    state.entry.modified = now_;
    state.entry.accessed = now_;
    return state;
}

void Reader::beginTimes(EntryState& state) {
    state.keptTimes.begin(state.entry.unknownXML);
    state.times = Times();
}

void Reader::timesChild(EntryState& state, const Node& child) {
    readTimesChild(state.times, child, true, state.keptTimes);
}

void Reader::endTimes(EntryState& state) {
    KdbxEntry& entry = state.entry;
    const Times& times = state.times;
    if (times.created) entry.created = *times.created;
    if (times.modified) entry.modified = *times.modified;
    // Without LastAccessTime the access time follows the modification time, itself the file's or
    // now_, not the default set in beginEntry.
    entry.accessed = times.accessed.value_or(entry.modified);
    entry.expires = times.expires.value_or(false);
    entry.expiryTime = times.expiry;
}

void Reader::beginAutoType(EntryState& state) {
    state.keptAutoType.begin(state.entry.unknownXML);
}

void Reader::autoTypeChild(EntryState& state, const Node& child) {
    KdbxEntry& entry = state.entry;
    if (child.name == "Enabled") {
        // Any value that does not read as false, a missing or unreadable one among them, enables
        // auto-type.
        entry.autoTypeEnabled = decodeBool(child) != false;
    } else if (child.name == "DefaultSequence") {
        entry.autoTypeSequence = optionalText(child);
    } else if (child.name == "Association") {
        AutoTypeAssociation association;
        if (const Node* window = child.child("Window")) association.window = window->text;
        if (const Node* sequence = child.child("KeystrokeSequence")) {
            association.sequence = optionalText(*sequence);
        }
        // Associations are kept in document order, repeats included; a missing Window leaves the
        // default.
        entry.autoTypeWindowAssociations.push_back(std::move(association));
    } else {
        state.keptAutoType.add("AutoType", child);
    }
}

void Reader::addVersion(EntryState& state, KdbxEntry version) {
    // A version read inside a history entry is dropped, so history never nests.
    if (!state.isHistory) state.entry.historyItems.push_back(std::move(version));
}

void Reader::entryChild(EntryState& state, Node& child) {
    KdbxEntry& entry = state.entry;
    const std::string& name = child.name;
    if (name == "UUID") {
        if (auto decoded = decodeUUID(child)) state.id = *decoded;
    } else if (name == "IconID") {
        entry.iconID = decodeInteger(child.text).value_or(0);
    } else if (name == "Tags") {
        entry.tags = KdbxXML::splitTags(child.text);
    } else if (name == "Times") {
        beginTimes(state);
        for (const Node::Ptr& c : child.children) timesChild(state, *c);
        endTimes(state);
    } else if (name == "String") {
        readString(child, entry);
    } else if (name == "AutoType") {
        beginAutoType(state);
        for (const Node::Ptr& c : child.children) autoTypeChild(state, *c);
    } else if (name == "History") {
        // Not kept as unknown XML either: a version's own history is lost.
        if (state.isHistory) return;
        for (const Node::Ptr& version : child.children) {
            if (version->name == "Entry") addVersion(state, parseEntry(*version, true));
        }
    } else {
        // The reference is renumbered before the element is kept, so the kept text carries the new
        // position.
        if (name == "Binary" && hasPool_) renumberReference(child);
        keepUnknown(child, entry.unknownXML);
    }
}

KdbxEntry Reader::endEntry(EntryState& state) const {
    KdbxEntry& entry = state.entry;
    entry.id = state.id ? *state.id : UUID::random();
    // Inserted from the back, so that the earlier position stays valid.
    if (state.keptAutoType.position >= state.keptTimes.position) {
        // Example: Times begun with 2 kept items and AutoType with 5; AutoType goes in at 5, then
        // Times at 2 moves it to 6, both where they began. With equal positions Times ends in
        // front; an unset position compares lowest and its store does nothing.
        state.keptAutoType.store("AutoType", entry.unknownXML);
        state.keptTimes.store("Times", entry.unknownXML);
    } else {
        state.keptTimes.store("Times", entry.unknownXML);
        state.keptAutoType.store("AutoType", entry.unknownXML);
    }
    return std::move(entry);
}

KdbxEntry Reader::parseEntry(const Node& node, bool isHistory) {
    EntryState state = beginEntry(isHistory);
    for (const Node::Ptr& child : node.children) entryChild(state, *child);
    return endEntry(state);
}

void Reader::readString(Node& node, KdbxEntry& entry) {
    // A missing Key reads as an empty key; only the first Value child is read.
    const Node* keyNode = node.child("Key");
    Node* valueNode = nullptr;
    for (const Node::Ptr& child : node.children) {
        if (child->name == "Value") {
            valueNode = child.get();
            break;
        }
    }
    const std::string key = keyNode != nullptr ? keyNode->text : std::string();
    // Moved out, so the plaintext leaves the node; the copy kept here is wiped once copied into
    // secure storage.
    std::string value = valueNode != nullptr ? std::move(valueNode->text) : std::string();
    const bool isProtected = valueNode != nullptr && valueNode->isProtected;
    if (key == "Password") {
        // The password always goes to secure storage, protected in the file or not.
        entry.password = SecureString(value);
        secureWipe(value.data(), value.size());
    } else if (isProtected && !isStandardField(key)) {
        // A protected custom field is held masked, as the password is.
        entry.customFields[key] = KdbxFieldValue::secret(value);
        secureWipe(value.data(), value.size());
    } else if (key == "Title") {
        entry.title = std::move(value);
    } else if (key == "UserName") {
        entry.username = std::move(value);
    } else if (key == "URL") {
        entry.url = std::move(value);
    } else if (key == "Notes") {
        entry.notes = std::move(value);
    } else {
        // A repeated key overwrites the earlier value.
        entry.customFields[key] = std::move(value);
    }
    // A standard field stored protected is remembered under its own name (no custom field
    // can carry it), so that saving does not write it in clear.
    if (isProtected) entry.protectedCustomFields.insert(key);
}

void Reader::renumberReference(Node& binary) const {
    for (const Node::Ptr& child : binary.children) {
        if (child->name != "Value") continue;
        auto ref = child->attributes.find("Ref");
        if (ref == child->attributes.end()) continue;
        const auto position = poolPositions_.find(ref->second);
        // Example: pool IDs "4" and "7" placed at 0 and 1 turn Ref="7" into "1", and an unknown
        // Ref="9" into "2", the pool size.
        ref->second = std::to_string(position != poolPositions_.end() ? position->second : poolSize_);
    }
}

void Reader::keepUnknown(const Node& node, CowList<PlainString>& unknownXML) {
    // An element whose name is in KdbxPreserve::all() is refused with an error instead of kept.
    if (KdbxPreserve::all().contains(node.name)) {
        throw KdbxError::xmlParseFailure("ayrılmış öğe adı <" + node.name + ">");
    }
    PlainString text;
    node.appendRaw(text);
    unknownXML.pushShared(shared(std::move(text)));
}

std::shared_ptr<PlainString> Reader::shared(PlainString text) {
    constexpr std::size_t shortText = 64;
    constexpr std::size_t remembered = 4096;
    // Texts over 64 bytes are never interned; once 4096 distinct short ones are held, new ones get
    // their own copy while lookups still find the held ones.
    if (text.size() > shortText) return std::make_shared<PlainString>(std::move(text));
    if (const auto found = interned_.find(std::string_view(text)); found != interned_.end())
        return found->second;
    auto element = std::make_shared<PlainString>(std::move(text));
    // The key views the shared string itself, which stays alive while the table holds its pointer.
    if (interned_.size() < remembered) interned_.emplace(std::string_view(*element), element);
    return element;
}

}  // namespace KdbxXMLInternal
