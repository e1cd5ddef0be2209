#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "OmbrixCore/Foundation/WipingMemory.h"
#include "OmbrixCore/Kdbx/KdbxError.h"
#include "OmbrixCore/Kdbx/KdbxXMLNode.h"

class PartChannel;

// Internal to the XML node parser: what its two ways of driving expat (and the key-file probe)
// share, and the half of a parse read part by part that runs on expat's own thread.
namespace KdbxXMLInternal {

// XML_Parse takes an int length: larger documents are fed in pieces.
inline constexpr std::size_t maxPiece = std::size_t{1} << 30;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Whether XML_Parse's answer means the document is not well-formed: false when it succeeded,
// and an allocation of expat's that failed is no fault of the document's (std::bad_alloc).
inline bool refused(XML_Parser parser, XML_Status status) {
    if (status == XML_STATUS_OK) return false;
    if (XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
    return true;
}

// A parser (null without memory) whose memory is wiped before it is freed: its buffers hold
// the text of the document, a decrypted payload's among them.
inline XML_Parser createParser() {
    static const XML_Memory_Handling_Suite wiping = {WipingMemory::allocate, WipingMemory::reallocate,
                                                     WipingMemory::release};
    return XML_ParserCreate_MM(nullptr, &wiping, nullptr);
}

// What a parse's handlers learn of a document refused for what it carries rather than for a
// fault in it, so that its error can say why.
struct Refusal {
    // A document type declaration.
    bool doctype = false;
    // The encoding expat last asked readEncoding about.
    std::string encoding;
    // Memory ran out while it was looked into.
    bool outOfMemory = false;

    // The error of a parse by `parser` that failed for one of these reasons; nothing when it
    // failed for a fault in the document. Throws std::bad_alloc when memory decided.
    std::optional<KdbxError> error(XML_Parser parser) const;
};

// Expat's handler for an encoding it does not know itself (`data`: the parse's Refusal). One the
// C library converts from is read when the first byte of each character tells its length (expat
// then needs nothing more); any other is refused.
int XMLCALL readEncoding(void* data, const XML_Char* name, XML_Encoding* info);

// Readies `parser`, before its first byte is parsed, for the document that begins with `head`
// (all of it with `whole`): a declaration of UTF-8 or UTF-16 under the name without a hyphen
// ("utf8", "UTF16", any case), which other readers of the format take and expat does not know,
// has that encoding read. False, and nothing done, while `head` ends before the declaration.
bool readyForDeclaration(XML_Parser parser, ByteView head, bool whole);

// Points expat's events at the handlers of `driver`, and its questions about encodings at
// readEncoding with the driver's `refusal_`. A document type declaration is where entities would
// be declared (and expanded exponentially); the format never has one, so the driver refuses a
// document with one outright.
template <class Driver>
void connect(XML_Parser parser, Driver* driver) {
    XML_SetUserData(parser, driver);
    XML_SetElementHandler(parser, &Driver::onStart, &Driver::onEnd);
    XML_SetCharacterDataHandler(parser, &Driver::onCharacters);
    XML_SetStartDoctypeDeclHandler(parser, &Driver::onDoctype);
    XML_SetEntityDeclHandler(parser, &Driver::onEntityDecl);
    XML_SetUnknownEncodingHandler(parser, &readEncoding, &driver->refusal_);
}

// A document read part by part is parsed in pieces by two parsers side by side, each on a thread
// of its own, and the tree is built from their events on the caller's thread. The parts between
// these stages carry one of these tags as their first byte.
namespace Frame {
// The names of the elements open where a piece begins, each followed by a NUL, outermost first.
inline constexpr std::uint8_t pieceStart = 'H';
// Bytes of the document.
inline constexpr std::uint8_t pieceBytes = 'R';
// The names of the elements open where the piece ends (as pieceStart): the next piece begins.
inline constexpr std::uint8_t pieceEnd = 'F';
// The piece ends with the document.
inline constexpr std::uint8_t documentEnd = 'L';
// A chunk of recorded events (see EventRecorder): the record's length (4 bytes) and the record.
inline constexpr std::uint8_t events = 'V';
}  // namespace Frame

// The first stage: the document `next` supplies, cut into pieces of about `pieceSize` bytes.
void splitIntoPieces(const KdbxXMLNode::Source& next, PartChannel& out, std::size_t pieceSize);
// A parser's stage: parses the pieces arriving in `in`, or only every other one with
// `passOddPieces` (the odd ones pass on, for the stage after), and records their events in `out`.
void recordPieces(PartChannel& in, PartChannel& out, bool passOddPieces);

}  // namespace KdbxXMLInternal
