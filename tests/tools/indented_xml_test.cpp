// `cat --xml` against pugixml's own formatter: the tool indents XML as it
// reads it, without a tree, and must write what pugixml's tree writes
// (parse_full, format_indent by two spaces, the declaration's encoding
// made UTF-8), byte for byte, or fail at the same place with the same
// words. Each case is one part of one package; the expected text is
// pugixml's, made here.

#include "support/TestSupport.h"
#include "tools/ToolPackages.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cctype>
#include <string>
#include <vector>

using zedivi_test::Entry;
using zedivi_test::MakeZip;
using zedivi_test::RelsXml;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;

namespace {

// The name becomes the test's name once its other characters are replaced by underscores, so two
// names must still differ after that. The xml is built from a C string, so a real NUL byte in a
// literal would cut the case short there.
struct Case {
    const char* name;
    std::string xml;
};

// pugixml may hand over its output in several pieces, so write() appends to text and does not
// replace it.
class Collector final : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};

// What the tool should say for xml, a UTF-8 part: its indented text, or
// the line of the fault with pugixml's position and words.
ToolResult Expected(const std::string& xml, const std::string& where)
{
    ToolResult r;
    // load_buffer_inplace changes the bytes it parses and the tree keeps pointing into them. The
    // copy leaves xml intact for counting lines below, and buffer must live as long as doc is
    // used.
    std::string buffer = xml;
    pugi::xml_document doc;
    // The encoding is stated so that pugixml does not guess it from the first bytes.
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_full, pugi::encoding_utf8);
    if (!parsed) {
        int line = 1;
        int column = 1;
        for (std::ptrdiff_t i = 0; i < parsed.offset && i < static_cast<std::ptrdiff_t>(xml.size()); ++i) {
            const unsigned char c = static_cast<unsigned char>(xml[static_cast<std::size_t>(i)]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so c3 a9
                // moves the column by one and not by two.
                ++column;
            }
        }
        r.status = 1;
        r.err = "zedivi cat: " + where + ": not well-formed XML (line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": " + parsed.description() + ")\n";
        return r;
    }
    // The loop stops at the first declaration, so in the case "two declarations" the second one
    // keeps its encoding="x". A declaration without an encoding attribute gets none added.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) {
            if (pugi::xml_attribute declared = node.attribute("encoding"))
                declared.set_value("UTF-8");
            break;
        }
    }
    Collector out;
    // format_no_declaration keeps pugixml from adding a declaration of its own where the document
    // has none. A declaration that was parsed is a node of the tree and is still written.
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    r.status = 0;
    r.out = out.text;
    return r;
}

// The position in this list identifies a case: it is the test parameter and the number in the part
// name cN.xml. The list is a local static, so it is built at the first call, whether that comes
// from registering the tests or from running them.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // What text and attribute values become.
        {"predefined references", "<a>x &gt; y &lt; &amp; &quot; &apos; ]]&gt;</a>"},
        {"quotes and references in values", "<a b='x&quot;y' c=\"it's\" d=\"&lt;&gt;&amp;\" e='\"'/>"},
        {"white space in values", "<a t=\"a\tb\nc\r\nd\re  f\"/>"},
        {"control characters as references", "<a t=\"&#9;&#10;&#13;&#1;\">&#1;&#31;\t&#9;&#127;\x01</a>"},
        {"a NUL reference ends text and values", "<a v=\"x&#0;y\">before&#0;after</a>"},
        {"character references", "<a>&#x1F600;&#233;&#x41;&#65;&#xD800;&#x110000;&#4294967297;</a>"},
        {"references kept as written", "<a t=\"&x;&#;&#x;&#1a;\">&unknown; &am; &ap; &quo &g &l &#xZZ; &</a>"},
        {"line ends in text", "<a>\r\nline\rtwo\r\n</a>"},
        {"greater-than in a value", "<a char=\">\" b=\"]]>\"/>"},
        // Where lines break.
        {"mixed content", "<a>text<b/>more<c>inner</c>tail</a>"},
        {"text after an element", "<a><b/>text</a>"},
        {"white space alone is dropped", "<a>  <b>  x  </b>\n\t<c> </c>\r\n</a>"},
        {"nesting", "<a><b><c><d/></c><e x='1'/></b><f></f></a>"},
        {"names with prefixes and dots", "<a:b.c-d xmlns:a=\"u\" a:y=\"1\" y=\"2\"/>"},
        {"duplicate attributes kept", "<a b='1' b='2'/>"},
        {"spaces inside tags", "<a\tb = \"1\"\n/><!--x-->"},
        {"an end tag with space", "<r><a></a ></r>"},
        // The other nodes.
        {"CDATA", "<a><![CDATA[x <y> ]] z]]]><![CDATA[]]>t<![CDATA[\r\n]]></a>"},
        {"CDATA outside the document element", "<![CDATA[top]]><a/>"},
        {"comments", "<a><!-- a -- b --><!----><!-- x ---><!--\r\n--></a><!--end-->"},
        {"processing instructions", "<?pi?><?pi value ?><?pi   ?><a><?in  x  y?></a><?tail x?>"},
        {"document type with a subset", "<!DOCTYPE a [ <!ENTITY x 'y'> <!-- c --> <?p?> <![IGNORE[ x ]]> ]><a/>"},
        {"document type", "<!DOCTYPE  a SYSTEM \"a.dtd\"><a/>"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\r\n<a/>"},
        {"declaration in capitals", "<?XML version=\"1.0\" encoding='utf-8'?><a/>"},
        {"declaration without encoding", "<?xml version=\"1.0\"?><a/>"},
        {"declaration alone", "<?xml?><a/>"},
        {"two declarations", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml encoding=\"x\"?><a/>"},
        {"text outside the document element", "text before<a/>after"},
        {"byte-order mark", "\xef\xbb\xbf<a>\xc3\xa9</a>"},
        {"nodes around the document element", "<!--c--><a/>  <?p?>  "},
        // Faults: where and how pugixml says it.
        {"unclosed", "<a>"},
        {"unclosed at the end", "<a><b></b>"},
        {"mismatched", "<a></b>"},
        {"mismatched deeper", "<a>\n<b></a>"},
        {"end tag longer", "<a></ab>"},
        {"end tag shorter", "<ab></a>"},
        {"end tag cut", "<ab></a"},
        {"end tag with junk", "<a></a x>"},
        {"start tag cut", "<a"},
        {"attribute without value", "<a b></a>"},
        {"unquoted value", "<a b=c/>"},
        {"unclosed value", "<a b=\"x/>"},
        {"attributes run together", "<a b=\"1\"c=\"2\"/>"},
        {"slash not closing", "<a/ >"},
        {"end tag alone", "</a>"},
        {"stray less-than at the end", "<a/><"},
        {"empty", ""},
        {"white space only", "   "},
        {"no element", "<!--c--><?p?>"},
        {"unclosed comment", "<a><!-- x</a>"},
        {"bad comment", "<a><!- x --></a>"},
        {"unclosed CDATA", "<a><![CDATA[x</a>"},
        {"bad CDATA", "<a><![CDAT[x]]></a>"},
        {"document type inside", "<a><!DOCTYPE a></a>"},
        {"unclosed document type", "<!DOCTYPE a [ <!ENTITY x 'y'>"},
        {"unknown markup", "<a><!x></a>"},
        {"unclosed instruction", "<a><?pi x</a>"},
        {"instruction without target", "<a><? x?></a>"},
        {"declaration inside", "<a><?xml version='1.0'?></a>"},
        {"declaration unclosed", "<?xml version='1.0'><a/>"},
        {"declaration with a bad attribute", "<?xml version?><a/>"},
        {"element name starting with a digit", "<1a/>"},
        {"text after the end", "<a/>x</a>"},
        {"less-than in text", "<a>1 < 2</a>"},
    };
    return cases;
}

// The cases share one package, made once before the first test of the suite, so a test must not
// change it. The tests tell their cases apart by the part they ask for.
class IndentedAsPugixml : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the path is taken from it. Both are pointers so that
        // nothing is made before the suite runs, and TearDownTestSuite must delete them.
        dir = new TempDir;
        path = new std::string(dir->File("cases.docx"));
        // The package relationship leads to c0.xml alone. The other parts are reached by no
        // relationship, and cat finds them by name.
        zedivi_test::Entries entries = {Entry("[Content_Types].xml", tool_test::kDocumentTypes),
                                        Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "c0.xml"}}))};
        // The names made here must match the ones the test builds from its parameter: case 3 is
        // stored as c3.xml and asked for as c3.xml.
        for (std::size_t i = 0; i < Cases().size(); ++i)
            entries.push_back(Entry("c" + std::to_string(i) + ".xml", Cases()[i].xml));
        MakeZip(*path, entries);
    }
    static void TearDownTestSuite()
    {
        delete path;
        delete dir;
    }
    static TempDir* dir;
    static std::string* path;
};

TempDir* IndentedAsPugixml::dir = nullptr;
std::string* IndentedAsPugixml::path = nullptr;

TEST_P(IndentedAsPugixml, WritesWhatTheTreeWrites)
{
    const Case& c = Cases()[GetParam()];
    const std::string part = "c" + std::to_string(GetParam()) + ".xml";
    const ToolResult expected = Expected(c.xml, *path + ":" + part);
    const ToolResult actual = RunTool({"cat", "--xml", *path, part});
    // The three comparisons also cover the stream that should stay silent. On success Expected
    // leaves err empty. On a fault it leaves out empty, so the tool must not have written the text
    // that came before the fault, although it indents while reading.
    EXPECT_EQ(actual.status, expected.status) << c.name;
    EXPECT_EQ(actual.out, expected.out) << c.name;
    EXPECT_EQ(actual.err, expected.err) << c.name;
}

// Range leaves out its end, so the parameters run from 0 to size() - 1. A name such as
// "greater-than in a value" becomes greater_than_in_a_value, since GoogleTest does not accept
// spaces or hyphens in names.
INSTANTIATE_TEST_SUITE_P(Cases, IndentedAsPugixml, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name;
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             for (const char ch : std::string(Cases()[param.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
