// The XML host over QXmlStreamReader, driving the library's builder with the
// real vocabulary.

#include "check/xmlhost/XmlTreeReader.h"

#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>

#include "support/TestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ruv::xmlfx;
using rvn::OwnerPtr;
using zedivi_test::Utf8;

namespace {

constexpr std::uint32_t wDocument = 0x00010256, wBody = 0x00010254, wP = 0x000100E6, wPPr = 0x00010007,
                        wJc = 0x00010041, wR = 0x000100C3, wT = 0x00010075, wVal = 0x00010258,
                        wRsidR = 0x000102C5, wB = 0x00010095;

const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

class Keep final : public XmlAttrCallback {
public:
    void OnNode(std::uint32_t tokenIn, const XmlRoAttr* node) override
    {
        ++calls;
        token = tokenIn;
        root = node->ShallowClone();
    }
    int calls = 0;
    std::uint32_t token = 0;
    OwnerPtr<XmlRoAttr> root;
};

// The tree as nested text: token(value)[children], tokens in hex.
std::string Shape(const XmlRoAttr& node)
{
    std::string out;
    std::uint32_t token = 0;
    for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &token); ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", token);
        out += hex;
        if (!child->value.empty())
            out += "(" + Utf8(child->value) + ")";
        if (child->GetChildCount() > 0)
            out += "[" + Shape(*child) + "]";
        out += " ";
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _zedivi_Initialize(nullptr); }
    static void TearDownTestSuite() { _zedivi_Terminate(); }

    // Reads a document wrapped in a w:document element with the w prefix
    // bound; fails the test on a read error.
    static std::string ReadBody(const std::string& inner, Keep* keep = nullptr)
    {
        Keep local;
        Keep& k = keep ? *keep : local;
        const std::string xml = std::string("<w:document xmlns:w=\"") + kW + "\">" + inner + "</w:document>";
        zedivi_xmlhost::XmlReadError error;
        const bool ok = zedivi_xmlhost::ReadXmlTree(QByteArray::fromStdString(xml), k, &error);
        EXPECT_TRUE(ok) << error.message.toStdString();
        if (!ok || !k.root)
            return "<error>";
        EXPECT_EQ(k.token, wDocument);
        return Shape(*k.root);
    }

    static zedivi_xmlhost::XmlReadError Failure(const std::string& xml, int maxDepth = zedivi_xmlhost::kDefaultMaxDepth)
    {
        Keep keep;
        zedivi_xmlhost::XmlReadError error;
        zedivi_xmlhost::ReadOptions options;
        options.maxDepth = maxDepth;
        EXPECT_FALSE(zedivi_xmlhost::ReadXmlTree(QByteArray::fromStdString(xml), keep, &error, options));
        EXPECT_EQ(keep.calls, 0);
        return error;
    }
};

TEST_F(HostTest, WordprocessingDocument)
{
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                        "<w:document xmlns:w=\"") +
                            kW +
                            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
                            "  <w:body>\n"
                            "    <w:p w:rsidR=\"00AB12CD\" w:unknownAttr=\"x\">\n"
                            "      <w:pPr><w:jc w:val=\"center\"/></w:pPr>\n"
                            "      <w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Hello, </w:t></w:r>\n"
                            "      <w:r><w:t>world &amp; more</w:t></w:r>\n"
                            "    </w:p>\n"
                            "  </w:body>\n"
                            "</w:document>\n";
    Keep keep;
    zedivi_xmlhost::XmlReadError error;
    ASSERT_TRUE(zedivi_xmlhost::ReadXmlTree(QByteArray::fromStdString(xml), keep, &error)) << error.message.toStdString();
    EXPECT_EQ(keep.calls, 1);
    EXPECT_EQ(keep.token, wDocument);
    const XmlRoAttr& document = *keep.root;
    EXPECT_TRUE(document.value.empty());
    ASSERT_EQ(document.GetChildCount(), 1u); // xmlns declarations are no attributes
    const XmlRoAttr* body = document.FindChild(wBody);
    ASSERT_NE(body, nullptr);
    const XmlRoAttr* p = body->FindChild(wP);
    ASSERT_NE(p, nullptr);

    std::uint32_t token = 0;
    ASSERT_EQ(p->GetChildCount(), 4u);
    EXPECT_EQ(Utf8(p->GetChildAt(0, &token)->value), "00AB12CD");
    EXPECT_EQ(token, wRsidR);
    p->GetChildAt(1, &token);
    EXPECT_EQ(token, wPPr);
    EXPECT_EQ(Utf8(p->FindChild(wPPr)->FindChild(wJc)->FindChild(wVal)->value), "center");

    const XmlRoAttr* run1 = p->GetChildAt(2, &token);
    EXPECT_EQ(token, wR);
    EXPECT_EQ(Utf8(run1->FindChild(wT)->FindChild(TextToken)->value), "Hello, ");
    EXPECT_NE(run1->FindChild(0x00010008)->FindChild(wB), nullptr); // w:rPr, w:b
    const XmlRoAttr* run2 = p->GetChildAt(3, &token);
    EXPECT_EQ(token, wR);
    EXPECT_EQ(Utf8(run2->FindChild(wT)->FindChild(TextToken)->value), "world & more");
}

TEST_F(HostTest, TreeShapes)
{
    struct Case {
        const char* label;
        std::string inner;
        std::string shape;
    };
    const std::vector<Case> cases = {
        {"unprefixed attribute in its element's namespace", "<w:jc val=\"left\"/>", "10041[10258(left)]"},
        {"unknown element keeps token 0 and its children", "<w:notAName w:val=\"1\"><w:b/>text</w:notAName>",
         "0[10258(1) 10095 FFFFFFFF(text)]"},
        {"element in an unknown namespace", "<x:a xmlns:x=\"urn:x\" val=\"1\"><w:b/></x:a>", "0[10095]"},
        {"text, CDATA and references are one run", "<w:t>a&lt;b<![CDATA[<c>]]>&#x41;&#66;</w:t>",
         "10075[FFFFFFFF(a<b<c>AB)]"},
        {"a comment does not split a run", "<w:t>a<!-- note -->b<?pi x?>c</w:t>", "10075[FFFFFFFF(abc)]"},
        {"runs between tags are separate", "<w:p>one<w:r/>two</w:p>", "100E6[FFFFFFFF(one) 100C3 FFFFFFFF(two)]"},
        {"whitespace-only runs are left out", "<w:p>\n  <w:r/>\n\t<w:r/>  </w:p>", "100E6[100C3 100C3]"},
        {"whitespace around text is kept", "<w:t>  a  </w:t>", "10075[FFFFFFFF(  a  )]"},
        {"preserve keeps whitespace-only runs", "<w:t xml:space=\"preserve\"> </w:t>", "10075[FFFFFFFF( )]"},
        {"preserve is inherited", "<w:p xml:space=\"preserve\"><w:r> <w:t> </w:t></w:r></w:p>",
         "100E6[100C3[FFFFFFFF( ) 10075[FFFFFFFF( )]]]"},
        {"default resets preserve", "<w:p xml:space=\"preserve\"><w:r xml:space=\"default\"> </w:r></w:p>",
         "100E6[100C3]"},
        {"preserve ends with its element", "<w:p xml:space=\"preserve\"> </w:p><w:p> </w:p>",
         "100E6[FFFFFFFF( )] 100E6"},
        {"nbsp is not XML whitespace", "<w:t>\xC2\xA0</w:t>", "10075[FFFFFFFF(\xC2\xA0)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadBody(c.inner), c.shape);
    }
}

TEST_F(HostTest, ReadsFromADevice)
{
    QByteArray bytes = QByteArray("<w:p xmlns:w=\"") + kW + "\"><w:r/></w:p>";
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    Keep keep;
    ASSERT_TRUE(zedivi_xmlhost::ReadXmlTree(buffer, keep, nullptr));
    EXPECT_EQ(keep.token, wP);
    EXPECT_EQ(Shape(*keep.root), "100C3");
}

TEST_F(HostTest, MalformedDocumentsReportWhere)
{
    struct Case {
        const char* label;
        std::string xml;
        qint64 line;
    };
    const std::vector<Case> cases = {
        {"mismatched end tag", "<a>\n<b></c></a>", 2},
        {"unclosed root", "<a>\n<b/>\n", 0},
        {"empty document", "", 0},
        {"undeclared prefix", "<a>\n\n<p:x/></a>", 3},
        {"undeclared entity", "<a>&undefined;</a>", 1},
        {"extra content after the root", "<a/>\n<b/>", 2},
        {"text before the root", "text<a/>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const zedivi_xmlhost::XmlReadError error = Failure(c.xml);
        EXPECT_FALSE(error.message.isEmpty());
        if (c.line > 0) {
            EXPECT_EQ(error.line, c.line);
        }
    }
}

TEST_F(HostTest, RefusesDocumentTypeDeclarations)
{
    // Entities doubling ten times over would reach megabytes of text.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i)
        xml += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";\">\n";
    xml += "]>\n<a>&e10;</a>";
    const zedivi_xmlhost::XmlReadError error = Failure(xml);
    EXPECT_NE(error.message.indexOf(QStringLiteral("document type")), -1) << error.message.toStdString();

    EXPECT_FALSE(Failure("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>").message.isEmpty());
}

TEST_F(HostTest, BoundsTheNestingDepth)
{
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return xml;
    };
    Keep keep;
    ASSERT_TRUE(zedivi_xmlhost::ReadXmlTree(QByteArray::fromStdString(nested(zedivi_xmlhost::kDefaultMaxDepth)), keep,
                                            nullptr));
    const XmlRoAttr* node = keep.root.Get();
    int depth = 1;
    while ((node = node->FindChild(0)) != nullptr)
        ++depth;
    EXPECT_EQ(depth, zedivi_xmlhost::kDefaultMaxDepth);

    const zedivi_xmlhost::XmlReadError error = Failure(nested(zedivi_xmlhost::kDefaultMaxDepth + 1));
    EXPECT_NE(error.message.indexOf(QStringLiteral("2048")), -1) << error.message.toStdString();
    EXPECT_FALSE(Failure(nested(100000)).message.isEmpty());
    EXPECT_FALSE(Failure("<a><a><a></a></a></a>", 2).message.isEmpty());
}

} // namespace
