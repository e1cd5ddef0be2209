/*
 * Converts bytes to and from standard base64 through a 256-entry lookup table built at compile
 * time. Encoding packs each 3 bytes into a 24-bit group and emits four 6-bit indexes. Each decoder
 * reverses this four characters at a time through decodeCleanInto. The lenient decoder drops
 * foreign characters first, and the piecewise decoder reuses one wiped buffer for every slice.
 */
#include "OmbrixCore/Kdbx/Base64.h"

#include <algorithm>

#include <array>
#include <cstdint>

#include "OmbrixCore/Foundation/WipingMemory.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both values are below zero, so they cannot collide with an alphabet character's index of 0 to
// 63.
constexpr std::int8_t padding = -2;
constexpr std::int8_t invalid = -1;

constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = invalid;
    // Bytes outside the alphabet keep the invalid value; '=' is marked next.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    table['='] = padding;
    return table;
}

constexpr std::array<std::int8_t, 256> table = makeTable();

std::int8_t valueOf(char c) {
    // The cast to unsigned char sends bytes above 127 to entries 128 to 255 instead of negative
    // indexes.
    return table[static_cast<unsigned char>(c)];
}

// Decodes characters that are all in the alphabet or "=" into `out`, which it empties first: a
// multiple of 4 long, padding only at the very end. False when the text does not decode.
template <class Out>
bool decodeCleanInto(std::string_view text, Out& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    std::size_t pad = 0;
    // Counts trailing '=' from the end only; a misplaced '=' is caught in the loop.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int8_t v = valueOf(text[i + k]);
            if (v == invalid) return false;
            if (v == padding) {
                // Padding may stand only in the last group's final pad positions, so with pad 1
                // only at k 3; there it shifts in six zero bits.
                if (!last || k < 4 - pad) return false;
                group <<= 6;
                continue;
            }
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        // With pad 2 the last group yields one byte, with pad 1 two bytes, otherwise three.
        if (!last || pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!last || pad < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}

std::optional<Bytes> decodeClean(std::string_view text) {
    Bytes out;
    if (!decodeCleanInto(text, out)) return std::nullopt;
    return out;
}

template <class String>
void appendEncodedTo(String& out, ByteView data) {
    // Reserves exactly the growth: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t group =
            std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    // A tail of one byte gives two characters and "==", a tail of two bytes three characters and
    // "=".
    const std::size_t rest = data.size() - i;
    if (rest == 0) return;
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (rest == 2) group |= std::uint32_t{data[i + 1]} << 8;
    out.push_back(alphabet[group >> 18]);
    out.push_back(alphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
}

}  // namespace

namespace Base64 {

std::string encode(ByteView data) {
    std::string out;
    appendEncoded(out, data);
    return out;
}

void appendEncoded(std::string& out, ByteView data) {
    appendEncodedTo(out, data);
}

void appendEncoded(PlainString& out, ByteView data) {
    appendEncodedTo(out, data);
}

std::optional<Bytes> decodeStrict(std::string_view text) {
    return decodeClean(text);
}

std::optional<std::size_t> strictDecodedSize(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Looks only at the length and the trailing '=', not at the characters: 8 characters ending in
    // one '=' give 6 - 1 = 5 bytes.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    return text.size() / 4 * 3 - padding;
}

bool decodeStrictInPieces(std::string_view text, std::size_t pieceSize,
                          const std::function<void(ByteView)>& piece) {
    if (!strictDecodedSize(text)) return false;
    // Each piece is whole 4-character groups. pieceSize 10 gives 10 / 3 = 3 groups, 12 characters,
    // 9 bytes, and any pieceSize below 6 gives one group of 3 bytes.
    const std::size_t step = std::max<std::size_t>(pieceSize / 3, 1) * 4;
    // One buffer for every piece, wiped when it goes: what is decoded in pieces is an attachment.
    PlainBytes bytes;
    for (std::size_t at = 0; at < text.size(); at += step) {
        const std::string_view part = text.substr(at, step);
        // Padding ends the whole text, never a piece before its last.
        if (!decodeCleanInto(part, bytes) || (at + step < text.size() && bytes.size() != part.size() / 4 * 3))
            return false;
        piece(bytes);
    }
    return true;
}

std::optional<Bytes> decodeLenient(std::string_view text) {
    bool clean = true;
    for (char c : text) {
        if (valueOf(c) == invalid) {
            clean = false;
            break;
        }
    }
    // Text with nothing to drop is decoded directly, without the copy below.
    if (clean) return decodeClean(text);
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (valueOf(c) != invalid) kept.push_back(c);
    }
    return decodeClean(kept);
}

}  // namespace Base64
