/*
 * Encodes UTF-8 test text as UTF-16 bytes: each scalar that UnicodeText::scalarAt reads becomes
 * one code unit, or a surrogate pair above U+FFFF, and each unit's two bytes go out in the chosen
 * order, after an optional U+FEFF mark.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "OmbrixCore/Kdbx/UnicodeText.h"

namespace testsupport {

// `text` (UTF-8) as UTF-16, big- or little-endian, with or without a byte-order mark.
inline std::string utf16(std::string_view text, bool bigEndian, bool mark) {
    std::string out;
    const auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    if (mark) unit(0xFEFF);
    for (std::size_t i = 0; i < text.size();) {
        const UnicodeText::Scalar scalar = UnicodeText::scalarAt(text, i);
        i += scalar.length;
        if (scalar.value < 0x10000) {
            unit(scalar.value);
        } else {
            // For U+1F600: 0x1F600 - 0x10000 = 0xF600, giving 0xD800 + 0x3D = 0xD83D and then
            // 0xDC00 + 0x200 = 0xDE00.
            unit(0xD800 + ((scalar.value - 0x10000) >> 10));
            unit(0xDC00 + ((scalar.value - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace testsupport
