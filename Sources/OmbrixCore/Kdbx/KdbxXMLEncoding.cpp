#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "OmbrixCore/Crypto/SecureWipe.h"
#include "OmbrixCore/Kdbx/KdbxXMLExpat.h"

namespace {

bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equalIgnoringCase(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The characters at the start of a document as its first bytes hold them: one byte each, or two
// in UTF-16, with or without a byte-order mark (an XML declaration is ASCII in either).
class LeadingText {
  public:
    explicit LeadingText(ByteView head) : head_(head) {
        if (starts({0xEF, 0xBB, 0xBF})) {
            start_ = 3;
        } else if (starts({0xFF, 0xFE}) || starts({'<', 0, '?', 0})) {
            start_ = starts({0xFF, 0xFE}) ? 2 : 0;
            unit_ = 2;
        } else if (starts({0xFE, 0xFF}) || starts({0, '<', 0, '?'})) {
            start_ = starts({0xFE, 0xFF}) ? 2 : 0;
            unit_ = 2;
            ascii_ = 1;
        }
    }

    bool isUTF16() const { return unit_ == 2; }

    // The character at `index`: -1 past the bytes at hand, 0x80 for any beyond ASCII.
    int at(std::size_t index) const {
        const std::size_t offset = start_ + index * unit_;
        if (offset + unit_ > head_.size()) return -1;
        if (unit_ == 2 && head_[offset + 1 - ascii_] != 0) return 0x80;
        return std::min<int>(head_[offset + ascii_], 0x80);
    }

  private:
    bool starts(std::initializer_list<std::uint8_t> bytes) const {
        return head_.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head_.begin());
    }

    ByteView head_;
    std::size_t start_ = 0;
    std::size_t unit_ = 1;
    // Which byte of a UTF-16 unit holds an ASCII character.
    std::size_t ascii_ = 0;
};

enum class Spelling { undecided, other, utf8, utf16 };

// Whether the document that begins with `head` declares UTF-8 or UTF-16 under the name without a
// hyphen: undecided while `head`, not the whole document, ends before its declaration does.
Spelling declaredSpelling(ByteView head, bool whole) {
    // The longest byte-order mark or first pattern of UTF-16 decides how the characters stand.
    if (!whole && head.size() < 4) return Spelling::undecided;
    const Spelling unknownYet = whole ? Spelling::other : Spelling::undecided;
    const LeadingText text(head);
    constexpr std::string_view open = "<?xml";
    for (std::size_t i = 0; i <= open.size(); ++i) {
        const int c = text.at(i);
        if (c < 0) return unknownYet;
        if (i < open.size() ? c != open[i] : !isBlank(c)) return Spelling::other;
    }
    // Its pseudo-attributes, up to "?>".
    PlainString declaration;
    for (std::size_t i = open.size();; ++i) {
        const int c = text.at(i);
        if (c < 0) return unknownYet;
        // Beyond ASCII: no declaration expat reads, whatever encoding it is given.
        if (c == 0x80) return Spelling::other;
        if (c == '>' && !declaration.empty() && declaration.back() == '?') break;
        declaration += static_cast<char>(c);
    }
    std::size_t at = declaration.find("encoding");
    if (at == PlainString::npos) return Spelling::other;
    at += std::string_view("encoding").size();
    while (at < declaration.size() && isBlank(declaration[at])) ++at;
    if (at == declaration.size() || declaration[at] != '=') return Spelling::other;
    ++at;
    while (at < declaration.size() && isBlank(declaration[at])) ++at;
    if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return Spelling::other;
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == PlainString::npos) return Spelling::other;
    const std::string_view name = std::string_view(declaration).substr(at + 1, end - at - 1);
    if (equalIgnoringCase(name, "utf8") && !text.isUTF16()) return Spelling::utf8;
    if (equalIgnoringCase(name, "utf16") && text.isUTF16()) return Spelling::utf16;
    return Spelling::other;
}

// An encoding the C library converts from, one character at a time.
class Converter {
  public:
    explicit Converter(iconv_t descriptor) : descriptor_(descriptor) {}
    ~Converter() { iconv_close(descriptor_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    enum class Kind {
        scalar,      // one character
        notOne,      // the bytes are whole, but make no character or more than one
        incomplete,  // the bytes begin a character
        invalid,     // no character begins with them
        mixed        // a character and then something else: no length can be told
    };
    struct Decoded {
        Kind kind;
        char32_t scalar;
    };

    // What exactly `length` bytes (1 to 4) make, from the initial shift state.
    Decoded decode(const char* bytes, std::size_t length) noexcept {
        std::array<char, 4> in{};
        std::memcpy(in.data(), bytes, length);
        std::array<unsigned char, 8> out{};
        char* inAt = in.data();
        std::size_t inLeft = length;
        auto* outAt = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size();
        constexpr auto failed = static_cast<std::size_t>(-1);
        Decoded result{Kind::notOne, 0};
        if (iconv(descriptor_, &inAt, &inLeft, &outAt, &outLeft) == failed) {
            const bool nothingMade = outLeft == out.size();
            if (nothingMade && errno == EINVAL) {
                result.kind = Kind::incomplete;
            } else if (nothingMade && errno == EILSEQ) {
                result.kind = Kind::invalid;
            } else {
                result.kind = Kind::mixed;
            }
        } else if (iconv(descriptor_, nullptr, nullptr, &outAt, &outLeft) != failed &&
                   outLeft == out.size() - 4) {
            // A character held back to combine with the next one comes out once the input ends.
            result = {Kind::scalar, static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                                        static_cast<char32_t>(out[2]) << 16 |
                                        static_cast<char32_t>(out[3]) << 24};
        }
        // Back to the initial state, with no piece of the document left in it.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        secureWipe(in.data(), in.size());
        secureWipe(out.data(), out.size());
        return result;
    }

    // The length of the characters each byte begins, for the bytes that begin longer ones.
    std::array<std::uint8_t, 256> lengths{};

  private:
    iconv_t descriptor_;
};

// The most byte sequences tried to learn the lengths of an encoding's characters. A double-byte
// encoding (Shift_JIS, Big5, EUC-JP with its three-byte characters) needs some tens of thousands;
// the bound keeps one whose bytes never seem to end a character from taking long.
constexpr std::size_t probeBudget = std::size_t{1} << 20;

// The length of the characters `lead` begins, a byte that makes none alone: 2 to 4, or 0 when it
// begins none. Nothing when the bytes after it decide, or the budget runs out.
std::optional<std::size_t> lengthAfter(Converter& converter, std::uint8_t lead, std::size_t& budget) {
    std::vector<std::array<char, 4>> prefixes = {{static_cast<char>(lead)}};
    for (std::size_t length = 2; length <= 4; ++length) {
        std::vector<std::array<char, 4>> longer;
        bool whole = false;
        for (const std::array<char, 4>& prefix : prefixes) {
            for (int next = 0; next < 256; ++next) {
                if (budget == 0) return std::nullopt;
                --budget;
                std::array<char, 4> bytes = prefix;
                bytes[length - 1] = static_cast<char>(next);
                switch (converter.decode(bytes.data(), length).kind) {
                    case Converter::Kind::scalar:
                    case Converter::Kind::notOne:
                        whole = true;
                        break;
                    case Converter::Kind::incomplete:
                        longer.push_back(bytes);
                        break;
                    case Converter::Kind::invalid:
                        break;
                    case Converter::Kind::mixed:
                        return std::nullopt;
                }
            }
        }
        if (whole) return longer.empty() ? std::optional<std::size_t>(length) : std::nullopt;
        if (longer.empty()) return 0;
        prefixes = std::move(longer);
    }
    return std::nullopt;
}

int XMLCALL convertCharacter(void* data, const char* bytes) {
    auto& converter = *static_cast<Converter*>(data);
    const Converter::Decoded decoded =
        converter.decode(bytes, converter.lengths[static_cast<std::uint8_t>(*bytes)]);
    // Expat takes no character beyond the first plane from an encoding of its handler's.
    return decoded.kind == Converter::Kind::scalar && decoded.scalar <= 0xFFFF
               ? static_cast<int>(decoded.scalar)
               : -1;
}

void XMLCALL releaseConverter(void* data) {
    delete static_cast<Converter*>(data);
}

// What every converter gives: the value of each character, as Converter::decode reads it.
constexpr const char* characterValues = "UTF-32LE";

// A converter from the encoding `name`, or nothing when the C library has none. Throws
// std::bad_alloc when memory decided.
std::optional<iconv_t> openConverter(const char* name) {
    const auto none = reinterpret_cast<iconv_t>(-1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const iconv_t descriptor = iconv_open(characterValues, name); descriptor != none)
            return descriptor;
        if (errno == ENOMEM) throw std::bad_alloc();
    }
    // glibc says EINVAL, as for a name it lacks, also when an allocation fails while it loads the
    // converter: a name that failed twice is unknown only if a converter it always has opens now.
    // Without this, two allocation failures in a row named a known encoding unreadable, where the
    // user is to read "Bellek yetersiz". No test tells: the tests fail one allocation at a time,
    // which the second attempt above already gets past.
    const iconv_t known = iconv_open(characterValues, "UTF-8");
    if (known == none) throw std::bad_alloc();
    iconv_close(known);
    return std::nullopt;
}

// Fills `info` for the encoding `name`; false when it cannot be read so.
bool describe(const char* name, XML_Encoding& info) {
    const std::optional<iconv_t> descriptor = openConverter(name);
    if (!descriptor) return false;
    std::unique_ptr<Converter> converter;
    try {
        converter = std::make_unique<Converter>(*descriptor);
    } catch (const std::bad_alloc&) {
        iconv_close(*descriptor);
        throw;
    }
    std::size_t budget = probeBudget;
    bool multiByte = false;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const Converter::Decoded decoded = converter->decode(&byte, 1);
        switch (decoded.kind) {
            case Converter::Kind::scalar:
                info.map[b] = decoded.scalar <= 0xFFFF ? static_cast<int>(decoded.scalar) : -1;
                break;
            case Converter::Kind::notOne:
            case Converter::Kind::invalid:
                // A document holding the byte is refused as damaged.
                info.map[b] = -1;
                break;
            case Converter::Kind::mixed:
                return false;
            case Converter::Kind::incomplete: {
                const std::optional<std::size_t> length =
                    lengthAfter(*converter, static_cast<std::uint8_t>(b), budget);
                if (!length) return false;
                info.map[b] = *length == 0 ? -1 : -static_cast<int>(*length);
                converter->lengths[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(*length);
                multiByte = multiByte || *length > 0;
                break;
            }
        }
    }
    if (multiByte) {
        info.data = converter.release();
        info.convert = convertCharacter;
        info.release = releaseConverter;
    }
    return true;
}

}  // namespace

namespace KdbxXMLInternal {

std::optional<KdbxError> Refusal::error(XML_Parser parser) const {
    if (doctype) {
        return KdbxError::xmlParseFailure(
            "belge bir DOCTYPE (belge türü) bildirimi içeriyor; Ombrix güvenlik nedeniyle bu bildirimleri "
            "okumaz");
    }
    if (XML_GetErrorCode(parser) != XML_ERROR_UNKNOWN_ENCODING) return std::nullopt;
    if (outOfMemory) throw std::bad_alloc();
    return KdbxError::xmlParseFailure("belge Ombrix'in okuyamadığı \"" + encoding +
                                      "\" karakter kodlamasıyla yazılmış");
}

int XMLCALL readEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
    auto& refusal = *static_cast<Refusal*>(data);
    try {
        refusal.encoding = name;
        return describe(name, *info) ? XML_STATUS_OK : XML_STATUS_ERROR;
    } catch (const std::bad_alloc&) {
        refusal.outOfMemory = true;
        return XML_STATUS_ERROR;
    }
}

bool readyForDeclaration(XML_Parser parser, ByteView head, bool whole) {
    const Spelling spelling = declaredSpelling(head, whole);
    if (spelling == Spelling::undecided) return false;
    const char* encoding = spelling == Spelling::utf8    ? "UTF-8"
                           : spelling == Spelling::utf16 ? "UTF-16"
                                                         : nullptr;
    // Before the first byte is parsed, only memory can fail it.
    if (encoding != nullptr && XML_SetEncoding(parser, encoding) != XML_STATUS_OK) throw std::bad_alloc();
    return true;
}

}  // namespace KdbxXMLInternal
