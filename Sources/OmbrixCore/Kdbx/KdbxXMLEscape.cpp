/*
 * Escapes UTF-8 text for XML in three modes: sanitise, which only drops scalars XML 1.0 forbids;
 * text, for element content; and attribute, for values between double quotes. One template
 * `append` does all the work, and the public functions only pick the mode and the output buffer
 * type.
 */
#include "OmbrixCore/Kdbx/KdbxXMLEscape.h"

#include <cstdint>

#include "OmbrixCore/Kdbx/UnicodeText.h"

namespace {

enum class Mode { sanitise, text, attribute };

// The XML 1.0 Char production.
bool isXMLChar(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false;  // surrogates never come out of a UTF-8 decoder anyway
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

// Printable ASCII other than the markup characters: copied as it is in every mode.
bool isPlainASCII(unsigned char c, Mode mode) {
    if (c < 0x20 || c >= 0x80) return false;
    // In sanitise mode the markup characters are left as they are, so "a<b" is copied as one run;
    // in text mode the run stops at "<", which becomes "&lt;".
    if (c == '&' || c == '<' || c == '>') return mode == Mode::sanitise;
    if (c == '"') return mode != Mode::attribute;
    return true;
}

// Serves both std::string and PlainString, which need only `append(view, pos, count)` and `+=`.
template <class String>
void append(String& out, std::string_view in, Mode mode) {
    std::size_t i = 0;
    while (i < in.size()) {
        // Copy the longest run that needs nothing at once.
        std::size_t run = i;
        while (run < in.size() && isPlainASCII(static_cast<unsigned char>(in[run]), mode)) ++run;
        out.append(in, i, run - i);
        i = run;
        if (i >= in.size()) break;

        // Decoded one scalar at a time from the first byte that is not plain ASCII; `s.length` is
        // the number of bytes it used.
        const UnicodeText::Scalar s = UnicodeText::scalarAt(in, i);
        const char32_t c = s.value;
        // Forbidden scalars are checked first, so a C0 control is dropped even in attribute mode
        // and never turned into a reference.
        if (!isXMLChar(c)) {
            // dropped
        } else if (!s.wellFormed) {
            out += "\xEF\xBF\xBD";  // U+FFFD, the value read for an ill-formed sequence
        } else if (mode != Mode::sanitise && c == '&') {
            out += "&amp;";
        } else if (mode != Mode::sanitise && c == '<') {
            out += "&lt;";
        } else if (mode != Mode::sanitise && c == '>') {
            out += "&gt;";
        } else if (mode != Mode::sanitise && c == '\r') {
            // A literal carriage return would come back as a line feed when the document is read,
            // so it is written as a reference in both escaping modes.
            out += "&#xD;";
        } else if (mode == Mode::attribute && c == '"') {
            out += "&quot;";
        } else if (mode == Mode::attribute && c == '\n') {
            out += "&#xA;";
        } else if (mode == Mode::attribute && c == '\t') {
            out += "&#x9;";
        } else {
            out.append(in, i, s.length);
        }
        i += s.length;
    }
}

}  // namespace

namespace KdbxXMLEscape {

std::string sanitise(std::string_view text) {
    std::string out;
    appendSanitised(out, text);
    return out;
}

std::string text(std::string_view text) {
    std::string out;
    appendText(out, text);
    return out;
}

std::string attribute(std::string_view text) {
    std::string out;
    appendAttribute(out, text);
    return out;
}

void appendSanitised(std::string& out, std::string_view text) {
    append(out, text, Mode::sanitise);
}

void appendSanitised(PlainString& out, std::string_view text) {
    append(out, text, Mode::sanitise);
}

void appendText(std::string& out, std::string_view text) {
    append(out, text, Mode::text);
}

void appendAttribute(std::string& out, std::string_view text) {
    append(out, text, Mode::attribute);
}

void appendText(PlainString& out, std::string_view text) {
    append(out, text, Mode::text);
}

void appendAttribute(PlainString& out, std::string_view text) {
    append(out, text, Mode::attribute);
}

}  // namespace KdbxXMLEscape
