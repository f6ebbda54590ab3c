// _XDOMParse and the document model: encodings, malformed input, DTDs that
// must stay inert, and the query by tag name.

#include "ComTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using com_testing::Parsed;
using com_testing::Ref;
using zedivi_test::Utf8;
using zedivi_test::W;

XDOMNodeList* Elements(XDOMDocument* document, const char* name)
{
    return document->GetElementsByTagName(W(name).c_str());
}

// The value of an attribute of the index-th element of that name, or
// "(absent)".
std::string AttributeOf(XDOMDocument* document, const char* tag, ULONG index, const char* attribute)
{
    XDOMNode* node = Elements(document, tag)->Item(index);
    if (!node || !node->AsElement())
        return "(no element)";
    XDOMAttribute* found = node->AsElement()->GetAttributeNode(W(attribute).c_str());
    return found ? Utf8(found->GetValue()) : "(absent)";
}

// UTF-16 of UTF-8 text with a byte-order mark, in either byte order.
std::string Utf16WithBom(const std::string& utf8, bool bigEndian)
{
    const rvn::zel_wstring units = W(utf8.c_str());
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (rvn::zel_char unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string {high, low} : std::string {low, high};
    }
    return out;
}

const std::string kSample = "<?xml version=\"1.0\"?>\n"
                            "<Types xmlns=\"urn:t\"><Default Extension=\"xml\" ContentType=\"a&amp;b &lt;c&gt; &#x41;&#233;\"/>"
                            "<Override PartName=\"/d\u00e9j\u00e0/\U0001D11E.xml\" ContentType=\"t\"/></Types>";

struct EncodingCase {
    const char* label;
    std::string bytes;
};

// gtest would otherwise dump the object's bytes, the unused ones of the
// string's inline buffer included, which memcheck rightly calls uninitialised.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.label;
}

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, TextsArriveAsUtf16WithReferencesExpanded)
{
    Parsed parsed(GetParam().bytes);
    ASSERT_EQ(parsed.status, S_OK);
    ASSERT_NE(parsed.document, nullptr);
    EXPECT_EQ(AttributeOf(parsed.document, "Default", 0, "ContentType"), "a&b <c> A\u00e9");
    EXPECT_EQ(AttributeOf(parsed.document, "Override", 0, "PartName"), "/d\u00e9j\u00e0/\U0001D11E.xml");
    // The non-BMP character is one surrogate pair, not four units of UTF-8.
    XDOMAttribute* name = Elements(parsed.document, "Override")->Item(0)->AsElement()->GetAttributeNode(W("PartName").c_str());
    EXPECT_EQ(rvn::ZelFrom(name->GetValue()).size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, EncodingTest,
                         testing::Values(EncodingCase {"Utf8", kSample},
                                         EncodingCase {"Utf8Bom", "\xEF\xBB\xBF" + kSample},
                                         EncodingCase {"Utf16LittleEndian", Utf16WithBom(kSample, false)},
                                         EncodingCase {"Utf16BigEndian", Utf16WithBom(kSample, true)}),
                         [](const testing::TestParamInfo<EncodingCase>& param) { return param.param.label; });

TEST(DomParse, MalformedXmlGivesAFailureAndNoDocument)
{
    const char* const cases[] = {
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a x=1/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a p=\"1\" q=\"1\" r=\"1\" s=\"1\" t=\"1\" u=\"1\" v=\"1\" w=\"1\" y=\"1\" p=\"2\"/>",
        "<a/><b/>",
        "text<a/>",
        "<a/>tail",
        "<!DOCTYPE a [<!ENTITY e \"v\">",
        "<?xml version=\"1.0\"?>",
        "<a><![CDATA[x</a>",
        "<a><!-- x</a>",
    };
    for (const char* text : cases) {
        Parsed parsed(text);
        EXPECT_NE(parsed.status, S_OK) << text;
        EXPECT_EQ(parsed.document, nullptr) << text;
    }
}

TEST(DomParse, DoctypeIsSkippedAndEntitiesStayAsWritten)
{
    zedivi_test::TempDir dir;
    const std::string secret = dir.File("secret.txt");
    const std::string marker = "MARKER-7f3c91";
    zedivi_test::WriteFile(secret, marker);

    // Any open or read of the file by the parser shows up as an event.
    const int watcher = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE r [\n"
                             "  <!ENTITY xxe SYSTEM \"file://" + secret + "\">\n"
                             "  <!ENTITY inner \"expanded\">\n"
                             "  <!ENTITY % param SYSTEM \"" + secret + "\"> %param;\n"
                             "  <!ATTLIST r fixed CDATA \"defaulted\">\n"
                             "]>\n"
                             "<r a=\"&xxe;\" b=\"&inner;\" c=\"&amp;&#65;\"><Relationship Target=\"&xxe;\"/></r>";
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, S_OK);
    ASSERT_NE(parsed.document, nullptr);
    EXPECT_EQ(AttributeOf(parsed.document, "r", 0, "a"), "&xxe;");
    EXPECT_EQ(AttributeOf(parsed.document, "r", 0, "b"), "&inner;");
    EXPECT_EQ(AttributeOf(parsed.document, "r", 0, "c"), "&A");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "Target"), "&xxe;");
    // Declared attribute defaults are DTD processing too.
    EXPECT_EQ(AttributeOf(parsed.document, "r", 0, "fixed"), "(absent)");

    char events[4096];
    EXPECT_LT(read(watcher, events, sizeof events), 0) << "the parser touched " << secret;
    close(watcher);
}

TEST(DomParse, BillionLaughsStaysSmall)
{
    std::string text = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        text += "<!ENTITY l" + std::to_string(i) + " \"&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1)
            + ";&l" + std::to_string(i - 1) + ";\">";
    text += "]><r v=\"&l9;\"/>";
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(AttributeOf(parsed.document, "r", 0, "v"), "&l9;");
}

TEST(DomQuery, ElementsByTagNameInDocumentOrderAtAnyDepth)
{
    Parsed parsed("<root><x n=\"1\"><y><x n=\"2\"/></y><x n=\"3\"><x n=\"4\"/></x></x><z/><x n=\"5\"/>"
                  "<p:x n=\"prefixed\" xmlns:p=\"urn:p\"/></root>");
    ASSERT_EQ(parsed.status, S_OK);
    XDOMNodeList* list = Elements(parsed.document, "x");
    ASSERT_EQ(list->GetLength(), 5u);
    for (ULONG i = 0; i < 5; ++i)
        EXPECT_EQ(AttributeOf(parsed.document, "x", i, "n"), std::to_string(i + 1));
    EXPECT_EQ(list->Item(5), nullptr);
    EXPECT_EQ(list->Item(0xFFFFFFFFu), nullptr);

    // Names are matched as written, prefix included.
    XDOMNodeList* prefixed = Elements(parsed.document, "p:x");
    ASSERT_EQ(prefixed->GetLength(), 1u);
    EXPECT_EQ(Utf8(prefixed->Item(0)->AsElement()->GetTagName()), "p:x");
    EXPECT_EQ(Elements(parsed.document, "X")->GetLength(), 0u);
    EXPECT_EQ(Elements(parsed.document, "missing")->GetLength(), 0u);
    EXPECT_EQ(Elements(parsed.document, "")->GetLength(), 0u);
    EXPECT_EQ(Elements(parsed.document, "root")->GetLength(), 1u);

    // The same question gives the same list and the same objects.
    EXPECT_EQ(Elements(parsed.document, "x"), list);
    XDOMElement* first = list->Item(0)->AsElement();
    EXPECT_EQ(first->GetAttributeNode(W("n").c_str()), first->GetAttributeNode(W("n").c_str()));
    EXPECT_EQ(Utf8(first->GetAttributeNode(W("n").c_str())->GetName()), "n");
}

// Each element's namespace by the declarations in scope where it stands,
// and the query by namespace and local name.
TEST(DomQuery, ElementsByNamespaceAndLocalName)
{
    Parsed parsed("<a:root xmlns:a=\"urn:a\" xmlns=\"urn:d\">"
                  "<x n=\"1\"/>"                                   // the default namespace
                  "<a:x n=\"2\"/>"                                 // a prefix bound above
                  "<b:x n=\"3\" xmlns:b=\"urn:a\"/>"               // another prefix, the same namespace
                  "<a:x n=\"4\" xmlns:a=\"urn:other\"/>"           // the prefix bound again here
                  "<q:x n=\"5\"/>"                                 // a prefix bound to none
                  "<y xmlns=\"\"><x n=\"6\"/></y>"                 // the default namespace undeclared
                  "<xml:x n=\"7\"/>"                               // the prefix bound in every document
                  "<a:xx n=\"8\"/><a:X n=\"9\"/>"
                  "<:x n=\"10\"/>"                                 // an empty prefix
                  "</a:root>");
    ASSERT_EQ(parsed.status, S_OK);
    struct Case {
        const char* ns;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"urn:a", {"2", "3"}},
        {"urn:d", {"1"}},
        {"urn:other", {"4"}},
        {"http://www.w3.org/XML/1998/namespace", {"7"}},
        {"*", {"1", "2", "3", "4", "5", "6", "7", "10"}},
        {"urn:none", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        XDOMNodeList* list = parsed.document->GetElementsByTagNameNS(W(c.ns).c_str(), W("x").c_str());
        std::vector<std::string> numbers;
        for (ULONG i = 0; i < list->GetLength(); ++i)
            numbers.push_back(Utf8(list->Item(i)->AsElement()->GetAttributeNode(W("n").c_str())->GetValue()));
        EXPECT_EQ(numbers, c.numbers) << c.ns;
        EXPECT_EQ(parsed.document->GetElementsByTagNameNS(W(c.ns).c_str(), W("x").c_str()), list) << "the same list";
    }

    const auto namespaceOf = [&](ULONG index) {
        XDOMElement* element =
            parsed.document->GetElementsByTagNameNS(W("*").c_str(), W("x").c_str())->Item(index)->AsElement();
        const OLECHAR* ns = element->GetNamespaceURI();
        return ns ? Utf8(ns) : std::string("(none)");
    };
    EXPECT_EQ(namespaceOf(0), "urn:d");
    EXPECT_EQ(namespaceOf(3), "urn:other");
    EXPECT_EQ(namespaceOf(4), "(none)");
    EXPECT_EQ(namespaceOf(5), "(none)");
    EXPECT_EQ(namespaceOf(7), "(none)");
    EXPECT_EQ(Utf8(Elements(parsed.document, "a:root")->Item(0)->AsElement()->GetNamespaceURI()), "urn:a");
    EXPECT_EQ(parsed.document->GetElementsByTagNameNS(W("*").c_str(), W("").c_str())->GetLength(), 0u);
    // The lists by name as written are another question.
    EXPECT_EQ(Elements(parsed.document, "x")->GetLength(), 2u);
}

TEST(DomQuery, AttributesByNameAsWritten)
{
    Parsed parsed("<r><Relationship Id=\"rId1\" r:id=\"x\" empty=\"\" Type=\"a&#9;b\"/></r>");
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "Id"), "rId1");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "r:id"), "x");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "id"), "(absent)");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "ID"), "(absent)");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "TargetMode"), "(absent)");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "empty"), "");
    EXPECT_EQ(AttributeOf(parsed.document, "Relationship", 0, "Type"), "a\tb");
    // A name no UTF-8 can spell (a lone surrogate) names nothing.
    const OLECHAR lone[] = {0xD800, 0};
    XDOMElement* element = Elements(parsed.document, "Relationship")->Item(0)->AsElement();
    EXPECT_EQ(element->GetAttributeNode(lone), nullptr);
    EXPECT_EQ(parsed.document->GetElementsByTagName(lone)->GetLength(), 0u);
}

// A name that a lone surrogate spoils names nothing, and leaves the name it
// starts with as it was (asked first, it once took that name's place in the
// document's lists).
TEST(DomQuery, ASpoiledNameHidesNoOther)
{
    Parsed parsed("<r><a/><a/></r>");
    ASSERT_EQ(parsed.status, S_OK);
    const OLECHAR spoiled[] = {'a', 0xD800, 0};
    EXPECT_EQ(parsed.document->GetElementsByTagName(spoiled)->GetLength(), 0u);
    EXPECT_EQ(Elements(parsed.document, "a")->GetLength(), 2u);
}

TEST(DomParse, ReadsFromTheStreamPositionToTheEnd)
{
    const std::string text = "garbage<a v=\"1\"/>";
    Ref<IStream> stream(com_testing::StreamOver(text));
    LARGE_INTEGER move {7};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    XDOMDocument* document = nullptr;
    ASSERT_EQ(_XDOMParse(&document, stream.Get(), -1, 0, 0, 0), S_OK);
    EXPECT_EQ(AttributeOf(document, "a", 0, "v"), "1");
    document->Destroy(1);
}

TEST(DomParse, LargeAndDeepDocuments)
{
    std::string wide = "<r>";
    for (int i = 0; i < 30000; ++i)
        wide += "<i n=\"" + std::to_string(i) + "\"/>";
    wide += "</r>";
    ASSERT_GT(wide.size(), 4u * 65536u);
    Parsed many(wide);
    ASSERT_EQ(many.status, S_OK);
    EXPECT_EQ(Elements(many.document, "i")->GetLength(), 30000u);
    EXPECT_EQ(AttributeOf(many.document, "i", 29999, "n"), "29999");

    const int depth = 100000;
    std::string deep;
    for (int i = 0; i < depth; ++i)
        deep += "<d>";
    for (int i = 0; i < depth; ++i)
        deep += "</d>";
    Parsed nested(deep);
    ASSERT_EQ(nested.status, S_OK);
    EXPECT_EQ(Elements(nested.document, "d")->GetLength(), static_cast<ULONG>(depth));
}

TEST(DomParse, BadArguments)
{
    Ref<IStream> stream(com_testing::StreamOver("<a/>"));
    EXPECT_EQ(_XDOMParse(nullptr, stream.Get(), -1, 0, 0, 0), E_POINTER);
    XDOMDocument* document = nullptr;
    EXPECT_NE(_XDOMParse(&document, nullptr, -1, 0, 0, 0), S_OK);
    EXPECT_EQ(document, nullptr);
    auto* occupied = reinterpret_cast<XDOMDocument*>(&document);
    document = occupied;
    EXPECT_NE(_XDOMParse(&document, stream.Get(), -1, 0, 0, 0), S_OK);
    EXPECT_EQ(document, occupied);
}

TEST(DomParse, AnEmptyStreamIsNoDocument)
{
    IStream* raw = nullptr;
    ASSERT_EQ(_XCreateStreamOnHGBL(nullptr, TRUE, &raw), S_OK);
    Ref<IStream> stream(raw);
    XDOMDocument* document = nullptr;
    EXPECT_NE(_XDOMParse(&document, stream.Get(), -1, 0, 0, 0), S_OK);
    EXPECT_EQ(document, nullptr);
}

TEST(DomParse, SeveralThreadsParseAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> good(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &good] {
            const std::string text = "<r><Relationship Id=\"rId" + std::to_string(t)
                + "\"/><Relationship Id=\"second\"/></r>";
            for (int i = 0; i < 300; ++i) {
                Parsed parsed(i % 2 ? text : Utf16WithBom(text, i % 4 == 1));
                if (parsed.status == S_OK && Elements(parsed.document, "Relationship")->GetLength() == 2
                    && AttributeOf(parsed.document, "Relationship", 0, "Id") == "rId" + std::to_string(t))
                    ++good[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : good)
        EXPECT_EQ(count, 300);
}

} // namespace

namespace {

// The outcome of a checked parse, with its reason and place.
struct Checked {
    HRESULT status = E_FAIL;
    XDOMParseResult result;
    std::string firstType; // the Type of the first Relationship, or "(none)"
};

Checked ParseChecked(const std::string& bytes, const XDOMParseLimits* limits = nullptr)
{
    Checked out;
    Ref<IStream> stream(com_testing::StreamOver(bytes));
    XDOMDocument* document = nullptr;
    out.status = _XDOMParseChecked(&document, stream.Get(), limits, &out.result);
    out.firstType = "(none)";
    if (document) {
        XDOMNode* node = document->GetElementsByTagName(W("Relationship").c_str())->Item(0);
        XDOMAttribute* type = node && node->AsElement() ? node->AsElement()->GetAttributeNode(W("Type").c_str()) : nullptr;
        if (type)
            out.firstType = Utf8(type->GetValue());
        document->Destroy(1);
    }
    return out;
}

// UTF-16 code units as little-endian bytes, with a byte-order mark.
std::string Utf16Units(const std::vector<rvn::zel_char>& units)
{
    std::string out("\xFF\xFE", 2);
    for (rvn::zel_char unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::vector<rvn::zel_char> Units(const std::string& utf8)
{
    const rvn::zel_wstring w = W(utf8.c_str());
    return std::vector<rvn::zel_char>(w.begin(), w.end());
}

// An ill-formed UTF-16 text: <r T="a?"/> with ? a lone surrogate.
std::string Utf16WithLone(rvn::zel_char surrogate, bool trailingUnit)
{
    std::vector<rvn::zel_char> units = Units("<Relationship Type=\"a");
    units.push_back(surrogate);
    if (trailingUnit)
        units.push_back(u'b');
    const std::vector<rvn::zel_char> tail = Units("\"/>");
    units.insert(units.end(), tail.begin(), tail.end());
    return Utf16Units(units);
}

TEST(DomChecked, DeclaredEncodingsAreDecodedNotReplaced)
{
    const std::string latin = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Relationship Type=\"r\xE9sum\xE9 \x80\"/>";
    Checked parsed = ParseChecked(latin);
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(parsed.firstType, "r\u00e9sum\u00e9 \u20ac");

    parsed = ParseChecked("<?xml version='1.0' encoding='ISO-8859-15'?><Relationship Type=\"\xA4\"/>");
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(parsed.firstType, "\u20ac");

    parsed = ParseChecked("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Relationship Type=\"\x82\xA0\"/>");
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(parsed.firstType, "\u3042");
}

TEST(DomChecked, BadBytesAndUnknownEncodingsFailWithTheirReason)
{
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        ULONG line, column; // 0: not checked
    };
    const std::vector<Case> cases = {
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>", XDOM_PARSE_UNKNOWN_ENCODING, 0, 0},
        {"undefined byte in windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a b=\"\x81\"/>",
         XDOM_PARSE_BAD_ENCODING, 2, 7},
        {"Latin-1 bytes under no declaration", "<a b=\"r\xE9sum\xE9\"/>", XDOM_PARSE_BAD_ENCODING, 1, 8},
        {"overlong UTF-8", "<a b=\"\xC0\xAF\"/>", XDOM_PARSE_BAD_ENCODING, 1, 7},
        {"encoded surrogate in UTF-8", "<a b=\"\xED\xA0\x80\"/>", XDOM_PARSE_BAD_ENCODING, 1, 7},
        {"UTF-16 declared over ASCII bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", XDOM_PARSE_BAD_ENCODING, 0, 0},
        {"lone high surrogate", Utf16WithLone(0xD800, true), XDOM_PARSE_BAD_ENCODING, 1, 22},
        {"lone low surrogate", Utf16WithLone(0xDC00, true), XDOM_PARSE_BAD_ENCODING, 1, 22},
        {"high surrogate at the end", Utf16Units({u'<', u'a', u'/', u'>', 0xD800}), XDOM_PARSE_BAD_ENCODING, 1, 5},
    };
    for (const Case& c : cases) {
        const Checked parsed = ParseChecked(c.bytes);
        EXPECT_EQ(parsed.status, E_FAIL) << c.what;
        EXPECT_EQ(parsed.result.code, c.code) << c.what;
        if (c.line) {
            EXPECT_EQ(parsed.result.line, c.line) << c.what;
            EXPECT_EQ(parsed.result.column, c.column) << c.what;
        }
    }
    // A proper surrogate pair is one character.
    std::vector<rvn::zel_char> pair = Units("<Relationship Type=\"");
    pair.push_back(0xD834);
    pair.push_back(0xDD1E);
    for (rvn::zel_char unit : Units("\"/>"))
        pair.push_back(unit);
    const Checked parsed = ParseChecked(Utf16Units(pair));
    ASSERT_EQ(parsed.status, S_OK);
    EXPECT_EQ(parsed.firstType, "\U0001D11E");
}

TEST(DomChecked, WhatXmlForbidsFailsEvenWherePugixmlIsLenient)
{
    const char* const cases[] = {
        "<a b=\"x<y\"/>",
        "<a b='x<y'/>",
        "<a>&#0;</a>",
        "<a b=\"&#x0;\"/>",
        "<a>&#xD800;</a>",
        "<a>&#x110000;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#;</a>",
        "<a>&#x12</a>",
        "<a>\x01</a>",
        "<a b=\"\x1F\"/>",
        " <?xml version=\"1.0\"?><a/>",
        "\n<?xml version=\"1.0\"?><a/>",
        "<a/><?xml version=\"1.0\"?>",
        "<a><?XML x?></a>",
    };
    for (const char* text : cases) {
        const Checked parsed = ParseChecked(text);
        EXPECT_EQ(parsed.status, E_FAIL) << text;
        EXPECT_EQ(parsed.result.code, XDOM_PARSE_MALFORMED) << text;
        EXPECT_GE(parsed.result.line, 1u) << text;
    }
    // What is allowed stays allowed.
    for (const char* text : {"<a b=\"&lt;&#x41;&#65;&#x10FFFF;\">&#9;&#xA;</a>", "<?xml version=\"1.0\"?><a/>",
                             "<a><?xml-stylesheet href=\"s\"?></a>", "<a><![CDATA[<x&#0;]]><!-- < --></a>",
                             "<a b=\"&amp;&unknown;\"/>"}) {
        EXPECT_EQ(ParseChecked(text).status, S_OK) << text;
    }
}

// A character XML excludes is found wherever it stands in the text, at
// each place within and across eight-byte words, and only there: the
// three-byte characters around the excluded U+FFFE and U+FFFF stay allowed.
TEST(DomChecked, ExcludedCharactersAreFoundAtEveryOffset)
{
    for (std::size_t at = 0; at < 24; ++at) {
        for (const std::string& excluded : {std::string("\x01"), std::string("\x1F"), std::string("\xEF\xBF\xBE"),
                                           std::string("\xEF\xBF\xBF")}) {
            const std::string text = "<a>" + std::string(at, 'x') + excluded + std::string(17, 'y') + "</a>";
            EXPECT_EQ(ParseChecked(text).result.code, XDOM_PARSE_MALFORMED) << "at " << at;
        }
        const std::string allowed = "<a>" + std::string(at, 'x') + "\xEF\xBF\xBD\t\xEF\xBB\xBF\n" + std::string(17, 'y') + "</a>";
        EXPECT_EQ(ParseChecked(allowed).status, S_OK) << "at " << at;
    }
}

TEST(DomChecked, BoundsGiveTheirOwnReasons)
{
    XDOMParseLimits limits;
    limits.maxDepth = 3;
    limits.maxElements = 5;
    limits.maxBytes = 200;
    EXPECT_EQ(ParseChecked("<a><b><c/></b></a>", &limits).status, S_OK);
    EXPECT_EQ(ParseChecked("<a><b><c><d/></c></b></a>", &limits).status, S_OK) << "an empty element adds no level";
    Checked deep = ParseChecked("<a><b><c><d></d></c></b></a>", &limits);
    EXPECT_EQ(deep.result.code, XDOM_PARSE_TOO_DEEP);
    EXPECT_EQ(deep.result.column, 10u);
    EXPECT_EQ(ParseChecked("<a><b/><b/><b/><b/><b/></a>", &limits).result.code, XDOM_PARSE_TOO_MANY_ELEMENTS);
    EXPECT_EQ(ParseChecked("<a>" + std::string(300, 'x') + "</a>", &limits).result.code, XDOM_PARSE_TOO_LARGE);
    // Without bounds, the depth of a document is no limit.
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "<a>";
    for (int i = 0; i < 20000; ++i)
        nested += "</a>";
    EXPECT_EQ(ParseChecked(nested).status, S_OK);
}

TEST(DomChecked, MalformedXmlSaysWhere)
{
    const Checked parsed = ParseChecked("<Types>\n  <Default Extension=\"xml\"</Types>");
    EXPECT_EQ(parsed.status, E_FAIL);
    EXPECT_EQ(parsed.result.code, XDOM_PARSE_MALFORMED);
    EXPECT_EQ(parsed.result.line, 2u);
    EXPECT_GT(parsed.result.column, 1u);
}

} // namespace
