#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "KdbxErrorTesting.h"
#include "OmbrixCore/Kdbx/Base64.h"
#include "OmbrixCore/Kdbx/InnerStreamCipher.h"
#include "OmbrixCore/Kdbx/KdbxXMLNode.h"
#include "UTF16Text.h"

namespace {

const Bytes streamKey(64, 0x5A);

std::shared_ptr<InnerStreamCipher> newStream() {
    return KdbxCrypto::makeInnerStream(KdbxCrypto::InnerStreamID::chaCha20, streamKey);
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The base64 texts of the values encrypted one after the other with a fresh stream.
std::vector<std::string> encrypted(const std::vector<std::string>& plain) {
    auto stream = newStream();
    std::vector<std::string> out;
    for (const std::string& p : plain) out.push_back(Base64::encode(stream->process(bytesOf(p))));
    return out;
}

class ThrowingStream final : public InnerStreamCipher {
  public:
    Bytes process(ByteView) override { throw std::runtime_error("stream failed"); }
};

// What a parse gives: "reads", "broken", or the description of the KdbxError it throws.
template <class Parse>
std::string outcomeOf(Parse&& parse) {
    try {
        return parse() ? "reads" : "broken";
    } catch (const KdbxError& error) {
        return error.description();
    }
}

const std::string doctypeRefused =
    KdbxError::xmlParseFailure(
        "belge bir DOCTYPE (belge türü) bildirimi içeriyor; Ombrix güvenlik nedeniyle bu bildirimleri okumaz")
        .description();

std::string encodingRefused(const std::string& name) {
    return KdbxError::xmlParseFailure("belge Ombrix'in okuyamadığı \"" + name +
                                      "\" karakter kodlamasıyla yazılmış")
        .description();
}

}  // namespace

TEST(KdbxXMLNode, EmptyElementAndSelfClosingForm) {
    auto node = KdbxXMLNode::parse(std::string_view("<A></A>"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, "A");
    EXPECT_TRUE(node->text.empty());
    EXPECT_TRUE(node->attributes.empty());
    EXPECT_TRUE(node->children.empty());
    EXPECT_EQ(node->rawXMLString(), "<A/>");
}

TEST(KdbxXMLNode, ProtectedAttributeValues) {
    const struct {
        const char* attribute;
        bool isProtected;
    } cases[] = {{"True", true},   {"true", true}, {"TrUe", true},
                 {"False", false}, {"yes", false}, {"", false}};
    for (const auto& c : cases) {
        const std::string xml = std::string("<V Protected=\"") + c.attribute + "\">QUJD</V>";
        auto node = KdbxXMLNode::parse(std::string_view(xml));
        ASSERT_TRUE(node) << c.attribute;
        EXPECT_EQ(node->isProtected, c.isProtected) << c.attribute;
        EXPECT_TRUE(node->attributes.empty()) << c.attribute;
        // Without a stream the text stays as read.
        EXPECT_EQ(node->text, "QUJD") << c.attribute;
        EXPECT_EQ(node->rawXMLString(), c.isProtected ? "<V Protected=\"True\">QUJD</V>" : "<V>QUJD</V>")
            << c.attribute;
    }
}

TEST(KdbxXMLNode, ProtectedValuesDecryptInDocumentOrder) {
    const auto values = encrypted({"birinci", "", "ikinci\r\nsatır 🔐"});
    const std::string xml = "<Root><Meta><V Protected=\"True\">" + values[0] +
                            "</V></Meta><E><V Protected=\"True\"></V><V Protected=\"True\">\n  " + values[2] +
                            "\n</V><V>düz</V></E></Root>";
    auto stream = newStream();
    auto root = KdbxXMLNode::parse(std::string_view(xml), stream.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->child("Meta")->child("V")->text, "birinci");
    const auto values2 = root->child("E")->childrenNamed("V");
    ASSERT_EQ(values2.size(), 3u);
    // The empty value consumes no keystream, so the next one still decrypts.
    EXPECT_EQ(values2[0]->text, "");
    EXPECT_TRUE(values2[0]->isProtected);
    EXPECT_EQ(values2[1]->text, "ikinci\r\nsatır 🔐");
    EXPECT_FALSE(values2[2]->isProtected);

    // Serialised and read back without a stream: the plaintext, carriage return included,
    // with the protected mark that makes the writer encrypt it again.
    auto reread = KdbxXMLNode::parse(std::string_view(values2[1]->rawXMLString()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->text, "ikinci\r\nsatır 🔐");
    EXPECT_TRUE(reread->isProtected);
    EXPECT_TRUE(reread->attributes.empty());
}

// An undecodable protected value would make every later value decrypt with the wrong keystream;
// the document is refused instead of losing them on the next save.
TEST(KdbxXMLNode, UndecodableProtectedValueIsCorruptData) {
    const std::string xml = "<R><V Protected=\"True\">QUJ</V><V Protected=\"True\">QUJD</V></R>";
    auto stream = newStream();
    EXPECT_EQ(thrownKdbxError([&] { KdbxXMLNode::parse(std::string_view(xml), stream.get()); }),
              KdbxError::corruptedData("korumalı değer base64 değil"));
    // Without a stream nothing is decoded.
    EXPECT_TRUE(KdbxXMLNode::parse(std::string_view(xml)));
}

TEST(KdbxXMLNode, ProtectedAttachmentOfAPoolKeepsItsBytes) {
    const Bytes attachment = {0x00, 0xFF, 0xC3, 0x28, 0x80, 0x0A, 0x0D};
    auto encrypt = newStream();
    const std::string xml = "<Meta><Binaries><Binary ID=\"0\" Protected=\"True\">" +
                            Base64::encode(encrypt->process(attachment)) + "</Binary></Binaries></Meta>";
    auto stream = newStream();
    auto root = KdbxXMLNode::parse(std::string_view(xml), stream.get());
    ASSERT_TRUE(root);
    const KdbxXMLNode* binary = root->child("Binaries")->child("Binary");
    EXPECT_TRUE(binary->isProtected);
    EXPECT_EQ(Base64::decodeStrict(binary->text), attachment);
}

TEST(KdbxXMLNode, TextPiecesAndSerialisation) {
    auto node = KdbxXMLNode::parse(std::string_view("<A>x &amp; y<![CDATA[<z>]]> &#128272;</A>"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "x & y<z> 🔐");
    EXPECT_EQ(node->rawXMLString(), "<A>x &amp; y&lt;z&gt; 🔐</A>");

    auto mixed = KdbxXMLNode::parse(std::string_view("<A> metin <!-- yorum --><B>b</B><?pi x?> son </A>"));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->text, " metin  son ");
    EXPECT_EQ(mixed->rawXMLString(), "<A><B>b</B></A>");
    EXPECT_EQ(mixed->child("B")->trimmedText(), "b");
    EXPECT_EQ(mixed->child("C"), nullptr);
    EXPECT_TRUE(mixed->childrenNamed("C").empty());

    auto attributes = KdbxXMLNode::parse(std::string_view("<A c=\"3\" a='\"1&#10;&#13;&#9;' b=\"2\"/>"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->rawXMLString(), "<A a=\"&quot;1&#xA;&#xD;&#x9;\" b=\"2\" c=\"3\"/>");
    auto again = KdbxXMLNode::parse(std::string_view(attributes->rawXMLString()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->attributes.at("a"), "\"1\n\r\t");

    auto padded = KdbxXMLNode::parse(std::string_view("<A>\xE3\x80\x80 \t\r\n değer \n</A>"));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->trimmedText(), "değer");
}

namespace {

struct BrokenDocument {
    std::string xml;
    const char* note;
    // What the parses that report to a handler give: "broken", or the error that says why.
    std::string outcome = "broken";
};

std::vector<BrokenDocument> brokenDocuments() {
    std::string deep;
    for (std::size_t i = 0; i <= KdbxXMLNode::maxDepth; ++i) deep += "<a>";
    for (std::size_t i = 0; i <= KdbxXMLNode::maxDepth; ++i) deep += "</a>";
    return {
        {"", "empty"},
        {"<A><B></B>", "truncated"},
        {"<A></B>", "mismatched tags"},
        {"<A/><B/>", "two document elements"},
        {"<A>&nope;</A>", "undeclared entity"},
        {"<!DOCTYPE A><A/>", "document type declaration", doctypeRefused},
        {"<!DOCTYPE A [<!ENTITY x \"y\">]><A>&x;</A>", "internal entity", doctypeRefused},
        {"<!DOCTYPE A [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><A>&c;&c;&c;&c;&c;&c;&c;&c;</A>",
         "entity expansion", doctypeRefused},
        {"<!DOCTYPE A SYSTEM \"file:///etc/passwd\"><A/>", "external DTD", doctypeRefused},
        {"<!DOCTYPE A [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><A>&x;</A>", "external entity",
         doctypeRefused},
        {"<?xml version=\"1.0\" encoding=\"x-ombrix-yok\"?><A/>", "an encoding nothing here knows",
         encodingRefused("x-ombrix-yok")},
        {deep, "nested deeper than the bound"},
        {std::string("<A>\0</A>", 8), "NUL character"},
    };
}

}  // namespace

TEST(KdbxXMLNode, HostileOrBrokenDocumentsGiveNothing) {
    for (const BrokenDocument& c : brokenDocuments()) {
        EXPECT_EQ(KdbxXMLNode::parse(std::string_view(c.xml)), nullptr) << c.note;
    }
    // At the bound itself the document is read.
    std::string atBound;
    for (std::size_t i = 0; i < KdbxXMLNode::maxDepth; ++i) atBound += "<a>";
    for (std::size_t i = 0; i < KdbxXMLNode::maxDepth; ++i) atBound += "</a>";
    EXPECT_NE(KdbxXMLNode::parse(std::string_view(atBound)), nullptr);
}

TEST(KdbxXMLNode, ExceptionsInsideTheParserComeOutAfterIt) {
    ThrowingStream stream;
    EXPECT_THROW(KdbxXMLNode::parse(std::string_view("<A Protected=\"True\">QUJD</A>"), &stream),
                 std::runtime_error);
}

// One reader parses fragment after fragment: a broken or hostile one gives nothing and leaves the
// next one read in full, and the trees it gave earlier stay intact while it goes on.
TEST(KdbxXMLNode, FragmentReaderReadsDocumentAfterDocument) {
    KdbxXMLNode::FragmentReader reader;
    const KdbxXMLNode::Ptr kept = reader.parse("<K b=\"2\" a=\"1\"><L>metin</L><M/></K>");
    ASSERT_NE(kept, nullptr);
    for (const BrokenDocument& c : brokenDocuments()) {
        EXPECT_EQ(reader.parse(c.xml), nullptr) << c.note;
        const KdbxXMLNode::Ptr next = reader.parse("<C x=\"1\">t<D>u</D></C>");
        ASSERT_NE(next, nullptr) << "after " << c.note;
        EXPECT_EQ(next->rawXMLString(), "<C x=\"1\"><D>u</D></C>") << "after " << c.note;
        EXPECT_EQ(next->text, "t") << "after " << c.note;
    }
    EXPECT_EQ(kept->rawXMLString(), "<K a=\"1\" b=\"2\"><L>metin</L><M/></K>");
}

namespace {

// Opens the document element and each "G", and writes down what it hears, subtrees as XML.
class RecordingHandler : public KdbxXMLNode::Handler {
  public:
    bool open(std::string_view name) override {
        log += "open " + std::string(name) + "\n";
        return name == "Doc" || name == "G";
    }
    void child(KdbxXMLNode::Ptr node) override {
        if (throwAt != 0 && ++children == throwAt) throw std::runtime_error("handler failed");
        log += "child " + node->rawXMLString() + " text " + std::to_string(node->text.size()) + "\n";
    }
    void close() override { log += "close\n"; }

    std::string log;
    std::size_t throwAt = 0;
    std::size_t children = 0;
};

// Serves `text` in parts of `size` bytes and counts what it served.
struct PartSource {
    PartSource(std::string_view t, std::size_t s) : text(t), size(s) {}

    KdbxXMLNode::Source source() {
        return [this]() -> ByteView {
            const std::size_t n = std::min(size, text.size() - offset);
            const ByteView part(reinterpret_cast<const std::uint8_t*>(text.data()) + offset, n);
            offset += n;
            return part;
        };
    }

    std::string_view text;
    std::size_t size;
    std::size_t offset = 0;
};

// Far more events and a longer text than one hand-over between the threads of a parse carries.
std::string largeDocument(const std::vector<std::string>& protectedValues) {
    std::string xml = "<Doc v=\"1\"><Meta><Name>kasa</Name></Meta><G>";
    for (int i = 0; i < 20000; ++i) {
        xml += "<E n=\"" + std::to_string(i) + "\" k=\"&lt;&amp;\"><K>Notes</K><V>satır " +
               std::to_string(i) + " &amp; <![CDATA[<x>]]></V></E>";
        if (i % 5000 == 0) {
            xml += "<P Protected=\"True\">" + protectedValues[static_cast<std::size_t>(i / 5000)] + "</P>";
        }
    }
    xml += "<Long>" + std::string(700 * 1024, 'a') + "&#128272;" + std::string(300 * 1024, 'b') + "</Long>";
    xml += "<G><E/></G></G><Tail/></Doc>";
    return xml;
}

}  // namespace

// Read part by part, a document gives the handler exactly what it gives when read whole, whatever
// the parts' size: the same subtrees, texts and attributes, protected values decrypted in order.
TEST(KdbxXMLNode, PartByPartParseHearsWhatTheWholeParseHears) {
    const std::vector<std::string> values = encrypted({"bir", "iki", "üç", "dört"});
    const std::string xml = largeDocument(values);

    auto wholeStream = newStream();
    RecordingHandler whole;
    ASSERT_TRUE(KdbxXMLNode::parse(bytesOf(xml), wholeStream.get(), whole));
    EXPECT_NE(whole.log.find("child <P Protected=\"True\">dört</P>"), std::string::npos);
    EXPECT_NE(whole.log.find("text " + std::to_string(1000 * 1024 + 4)), std::string::npos);

    for (const std::size_t size : {std::size_t{7}, std::size_t{4096}, xml.size()}) {
        // In pieces of the default size (this document is one), and in many small ones.
        for (const std::size_t pieceSize : {KdbxXMLNode::defaultPieceSize, std::size_t{64 * 1024}}) {
            PartSource parts(xml, size);
            auto stream = newStream();
            RecordingHandler handler;
            ASSERT_TRUE(KdbxXMLNode::parse(parts.source(), stream.get(), handler, pieceSize)) << size;
            EXPECT_EQ(handler.log, whole.log) << size << " " << pieceSize;
        }
    }
}

// A document refused for what it holds (a document type declaration, an encoding that cannot be
// read) is refused with an error that says so, read whole or part by part.
TEST(KdbxXMLNode, PartByPartParseRefusesWhatTheWholeParseRefuses) {
    for (const BrokenDocument& c : brokenDocuments()) {
        RecordingHandler whole;
        EXPECT_EQ(outcomeOf([&] { return KdbxXMLNode::parse(bytesOf(c.xml), nullptr, whole); }), c.outcome)
            << c.note;
        for (const std::size_t pieceSize : {KdbxXMLNode::defaultPieceSize, std::size_t{1}}) {
            PartSource parts(c.xml, 3);
            RecordingHandler handler;
            EXPECT_EQ(
                outcomeOf([&] { return KdbxXMLNode::parse(parts.source(), nullptr, handler, pieceSize); }),
                c.outcome)
                << c.note;
        }
    }
}

// A document in an encoding expat does not know itself is read as its declaration says, through the
// C library's converters, where the first byte of each character tells its length. One that cannot
// be read so is refused with an error that names the encoding; a byte sequence the encoding does
// not have is a fault like any other.
TEST(KdbxXMLNode, EncodingsExpatDoesNotKnowAreReadThroughTheConverters) {
    const struct {
        const char* encoding;
        // The document element's content, in that encoding.
        std::string content;
        // The document element read back as XML, or the outcome of a parse for a handler.
        std::string expected;
    } cases[] = {
        {"windows-1252", "<V>caf\xE9 \x80</V>", "<Doc><V>café €</V></Doc>"},
        {"ISO-8859-9", "<V a=\"\xD0\">\xFE\xFD</V>", "<Doc><V a=\"Ğ\">şı</V></Doc>"},
        {"windows-1254", "<V>ba\xFEl\xFDk</V>", "<Doc><V>başlık</V></Doc>"},
        {"KOI8-R", "<\xF0>\xD2\xC9\xD7\xC5\xD4</\xF0>", "<Doc><П>ривет</П></Doc>"},
        {"Shift_JIS", "<\x96\xBC a=\"\x93\xFA\">\x93\xFA\x96\x7B</\x96\xBC>",
         "<Doc><名 a=\"日\">日本</名></Doc>"},
        {"EUC-JP", "<V>\xC6\xFC\xCB\xDC \x8F\xAB\xD3</V>", "<Doc><V>日本 ö</V></Doc>"},
        {"windows-1252", "<V>\x81</V>", "broken"},
        {"Shift_JIS", "<V>\x81\x20</V>", "broken"},
        {"x-ombrix-yok", "<V/>", encodingRefused("x-ombrix-yok")},
        // "+" starts sequences of any length.
        {"UTF-7", "<V/>", encodingRefused("UTF-7")},
        // Sequences of two bytes and of four begin with the same bytes.
        {"GB18030", "<V/>", encodingRefused("GB18030")},
        // EBCDIC: "<" is not the byte it is in ASCII.
        {"IBM037", "<V/>", encodingRefused("IBM037")},
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?><Doc>" +
                                c.content + "</Doc>";
        const KdbxXMLNode::Ptr node = KdbxXMLNode::parse(std::string_view(xml));
        const bool reads = c.expected.starts_with("<");
        EXPECT_EQ(node ? node->rawXMLString() : "nothing", reads ? c.expected : "nothing") << c.encoding;
        const std::string outcome = reads ? "reads" : c.expected;
        RecordingHandler whole;
        EXPECT_EQ(outcomeOf([&] { return KdbxXMLNode::parse(bytesOf(xml), nullptr, whole); }), outcome)
            << c.encoding;
        PartSource parts(xml, 5);
        RecordingHandler pieces;
        EXPECT_EQ(outcomeOf([&] { return KdbxXMLNode::parse(parts.source(), nullptr, pieces, 16); }), outcome)
            << c.encoding;
    }
}

namespace {

using testsupport::utf16;

// Piece sizes from 1 byte up, every one at first, then twice the one before, the last beyond the
// document: a piece begins at the first element start it may once it holds that many bytes.
std::vector<std::size_t> pieceSizesFor(std::size_t documentSize) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= documentSize; size = size < 8 ? size + 1 : size * 2)
        sizes.push_back(size);
    sizes.push_back(documentSize + 1);
    return sizes;
}

}  // namespace

// A well-formed document read in pieces as small as can be gives exactly the events it gives read
// whole, however its markup holds what looks like an element start or a tag's end: comments,
// CDATA sections and processing instructions holding "<E>", attribute values holding ">" and
// "/>". What the whole parse refuses, the pieces refuse, wherever the fault stands. A document
// not known to be UTF-8 from its first bytes and its declaration is read whole, never cut.
TEST(KdbxXMLNode, PiecesGiveWhatTheWholeDocumentGives) {
    const std::string entries =
        "<E a=\"x>y\" b='x>y' c='/>' d=\"'\" e='\"'/>"
        "<E><K>k</K><!-- <E> --><V>v &lt; w<![CDATA[<E><G>]]></V><?pi <E>?></E>"
        "<E t=\">\"><V>t</V></E><E/>";
    const std::string body = "<Doc><G>" + entries + entries + "</G></Doc>";
    const std::string declaredUTF16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
    const std::string deep = [] {
        std::string xml;
        for (int i = 0; i < 80; ++i) xml += "<N" + std::to_string(i) + " i=\"" + std::to_string(i) + "\">";
        xml += "<E/>";
        for (int i = 79; i >= 0; --i) xml += "</N" + std::to_string(i) + ">";
        return xml;
    }();
    const struct {
        const char* note;
        std::string xml;
        // "reads", "broken", or the error that says why the document is refused.
        std::string outcome;
    } cases[] = {
        {"plain", body, "reads"},
        {"declaration in UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" + body,
         "reads"},
        {"declaration in another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Doc><G>" + entries + "<V>\xE7</V></G></Doc>",
         "reads"},
        // UTF-8 and UTF-16 under the names without a hyphen that other readers of the format take.
        {"declared utf8",
         "<?xml version=\"1.0\" encoding=\"utf8\"?><Doc><G>" + entries + "<V>\xC3\xA7</V></G></Doc>",
         "reads"},
        {"declared UTF8 in single quotes, behind a byte-order mark",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF8' standalone='yes'?>" + body, "reads"},
        {"declared Utf8 in a declaration longer than the bytes handed on first",
         "<?xml version=\"1.0\"" + std::string(5000, ' ') + "encoding=\"Utf8\"?>" + body, "reads"},
        {"UTF-16LE with a mark, declared utf16",
         utf16("<?xml version=\"1.0\" encoding=\"utf16\"?>" + body, false, true), "reads"},
        {"UTF-16BE without a mark, declared UTF16",
         utf16("<?xml version=\"1.0\" encoding=\"UTF16\"?>" + body, true, false), "reads"},
        // Encodings expat does not know itself are read through the C library's converters.
        {"declared ISO-8859-9",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Doc><G>" + entries + "<V>\xFE\xFD</V></G></Doc>",
         "reads"},
        {"declared Shift_JIS",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Doc><G>" + entries +
             "<V a=\"\x93\xFA\">\x93\xFA\x96\x7B</V></G></Doc>",
         "reads"},
        {"declared in an encoding that cannot be read", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + body,
         encodingRefused("UTF-7")},
        {"byte-order mark", "\xEF\xBB\xBF" + body, "reads"},
        {"comments holding element starts",
         "<!-- <E> --><Doc><!-- <E> --><G><!--<E>-->" + entries + "<!-- a - b <G> --></G></Doc>", "reads"},
        {"CDATA holding element starts and ends",
         "<Doc><G><V><![CDATA[<E><G>]]]]><![CDATA[>]]></V>" + entries +
             "<V><![CDATA[</G></Doc>]]></V></G></Doc>",
         "reads"},
        {"processing instructions holding element starts",
         "<?pi <E>?><Doc><?x <G> ?>" + entries + "<G><?y <E/>?></G></Doc><?z <E>?>", "reads"},
        // A processing instruction ends at "?>", not at the first ">" it holds.
        {"processing instructions holding a tag's end and then a start, before the document element",
         "<?pi a > <E> ?><?pi >?>" + body, "reads"},
        {"processing instructions holding a tag's end and then a start, between children",
         "<Doc><?pi a > <E> ?><G><?pi a?b > c ?>" + entries + "<?pi > <E><G> ?>" + entries + "</G></Doc>",
         "reads"},
        {"a processing instruction holding end tags and then a start, among entries",
         "<Doc><G>" + entries + "<?pi > </G></Doc><E> ?>" + entries + "</G></Doc>", "reads"},
        {"attribute values holding a tag's end",
         "<Doc><G a=\"/>\" b='>'>" + entries + "<E c=\"x/>\"/></G></Doc>", "reads"},
        {"text and references between elements", "<Doc>a &amp; b<G>c" + entries + "d&#x3C;E&gt;</G>e</Doc>",
         "reads"},
        {"deeper than pieces are cut", "<Doc>" + deep + entries + deep + "</Doc>", "reads"},
        {"UTF-16LE with a mark", utf16(declaredUTF16, false, true), "reads"},
        {"UTF-16LE without a mark", utf16(declaredUTF16, false, false), "reads"},
        {"UTF-16BE with a mark", utf16(declaredUTF16, true, true), "reads"},
        {"UTF-16BE without a mark", utf16(declaredUTF16, true, false), "reads"},
        {"broken after the first piece", "<Doc><G>" + entries + "<E></F></G></Doc>", "broken"},
        {"unclosed comment", "<Doc><G>" + entries + "<!-- <E></G></Doc>", "broken"},
        {"element after the document", "<Doc><G>" + entries + "</G></Doc><E/>", "broken"},
        {"document type declaration", "<!DOCTYPE Doc><Doc><G>" + entries + "</G></Doc>", doctypeRefused},
        {"undeclared entity late", "<Doc><G>" + entries + "<V>&x;</V></G></Doc>", "broken"},
        {"element start inside an attribute value", "<Doc><G>" + entries + "<E b='<E>'/></G></Doc>",
         "broken"},
        {"UTF-16LE without a mark, broken late",
         utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Doc><G>" + entries + "<E></F></G></Doc>", false,
               false),
         "broken"},
    };
    for (const auto& c : cases) {
        RecordingHandler whole;
        ASSERT_EQ(outcomeOf([&] { return KdbxXMLNode::parse(bytesOf(c.xml), nullptr, whole); }), c.outcome)
            << c.note;
        for (const std::size_t pieceSize : pieceSizesFor(c.xml.size())) {
            // Handed over a byte at a time, and whole.
            for (const std::size_t partSize : {std::size_t{1}, c.xml.size()}) {
                PartSource parts(c.xml, partSize);
                RecordingHandler pieces;
                ASSERT_EQ(
                    outcomeOf([&] { return KdbxXMLNode::parse(parts.source(), nullptr, pieces, pieceSize); }),
                    c.outcome)
                    << c.note << ", pieces of " << pieceSize << ", parts of " << partSize;
                if (c.outcome == "reads") {
                    ASSERT_EQ(pieces.log, whole.log)
                        << c.note << ", pieces of " << pieceSize << ", parts of " << partSize;
                }
            }
        }
    }
}

// The first failure in document order decides, as when everything ran on one thread: the
// handler's error before a later malformation, a source's error as it comes.
TEST(KdbxXMLNode, PartByPartParseReportsTheFirstFailure) {
    const std::string xml = largeDocument(encrypted({"bir", "iki", "üç", "dört"})) + "<broken";

    RecordingHandler handler;
    handler.throwAt = 2000;
    PartSource parts(xml, 4096);
    // In pieces small enough that the parts on their way between the threads hold a fraction of
    // the document.
    EXPECT_THROW(KdbxXMLNode::parse(parts.source(), nullptr, handler, 64 * 1024), std::runtime_error);
    // The parse stopped soon after, without reading the rest of the document.
    EXPECT_LT(parts.offset, xml.size());

    RecordingHandler reader;
    PartSource whole(xml, 4096);
    EXPECT_FALSE(KdbxXMLNode::parse(whole.source(), nullptr, reader));

    struct SourceFailed {};
    const std::string pieces[] = {"<A>", "<B/>"};
    std::size_t served = 0;
    const KdbxXMLNode::Source failing = [&]() -> ByteView {
        if (served == 2) throw SourceFailed{};
        const std::string& piece = pieces[served++];
        return ByteView(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    };
    RecordingHandler unread;
    EXPECT_THROW(KdbxXMLNode::parse(failing, nullptr, unread), SourceFailed);

    // A protected value that does not decode, read part by part.
    auto stream = newStream();
    const std::string bad = "<Doc><G><V Protected=\"True\">QUJ</V></G></Doc>";
    PartSource badParts(bad, 5);
    RecordingHandler badHandler;
    EXPECT_EQ(thrownKdbxError([&] { KdbxXMLNode::parse(badParts.source(), stream.get(), badHandler); }),
              KdbxError::corruptedData("korumalı değer base64 değil"));
}
