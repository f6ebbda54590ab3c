// The bound on an element's attributes: what counts as an attribute of a
// start tag in either width of text, and where the refusal points.

#include "check/xmlhost/AttributeBound.h"
#include "check/xmlhost/XmlTreeReader.h"

#include <zedivi/xmlfx/Library.h>

#include <gtest/gtest.h>

#include <QBuffer>

#include <ostream>
#include <string>

using namespace std::string_literals;
using zedivi_xmlhost::AttributeBoundDevice;
using zedivi_xmlhost::AttributeCounter;
using zedivi_xmlhost::kMaxAttributesPerElement;

namespace {

std::string Attributes(int count, const std::string& value = "v")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"" + value + "\"";
    return out;
}

std::string Element(int count)
{
    return "<e" + Attributes(count) + "/>";
}

// The text in UTF-16LE with its byte-order mark; ASCII only.
std::string Utf16Le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct BoundCase {
    const char* name;
    std::string xml;
    bool within;
    qint64 line; // of the refused element
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<BoundCase> BoundCases()
{
    const int most = kMaxAttributesPerElement;
    const std::string many(3 * most, '=');
    // U+223D ("∽") and U+3D3D: their bytes include "=" in UTF-16LE.
    std::string wide = "\xFF\xFE<\0r\0 \0a\0=\0\"\0"s;
    for (int i = 0; i < 2 * most; ++i)
        wide += "\x3D\x22\x3D\x3D"s;
    wide += "\"\0/\0>\0"s;
    return {
        {"TheMostAttributesAllowed", "<r>" + Element(most) + "</r>", true, 0},
        {"OneMore", "<r>" + Element(most + 1) + "</r>", false, 1},
        {"EveryElementAtTheBound", "<r>" + Element(most) + Element(most) + Element(most) + "</r>", true, 0},
        {"TheLineOfTheTag", "<r>\n<a/>\n\n<e\n" + Attributes(most + 1) + "/></r>", false, 4},
        {"EqualsInValuesText", "<r a=\"" + many + "\" b='" + many + "'>" + many + "</r>", true, 0},
        {"EqualsInCommentsCDataInstructions",
         "<?pi " + many + "?><r><!-- " + many + " --><![CDATA[" + many + "]]><?x " + many + "?></r>", true, 0},
        {"ATagAfterACommentCounts", "<r><!-- a -- > b -->" + Element(most + 1) + "</r>", false, 1},
        {"EqualsInEndTagsDoNotCount", "<r></r " + many + ">", true, 0},
        {"Utf16AtTheBound", Utf16Le("<r>" + Element(most) + "</r>"), true, 0},
        {"Utf16OneMore", Utf16Le(Element(most + 1)), false, 1},
        {"Utf16UnitsWhoseBytesAreEquals", wide, true, 0},
    };
}

class AttributeBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(AttributeBound, CountsTheAttributesOfEachStartTag)
{
    const BoundCase& c = GetParam();
    AttributeCounter whole;
    EXPECT_EQ(zedivi_xmlhost::WithinAttributeBound(QByteArray::fromStdString(c.xml), &whole), c.within);
    if (!c.within) {
        EXPECT_EQ(whole.Line(), c.line);
        EXPECT_EQ(whole.Reason().toStdString(),
                  "an element with more than " + std::to_string(kMaxAttributesPerElement) + " attributes");
    }
    // The same given a few bytes at a time, as a device hands them on.
    QByteArray bytes = QByteArray::fromStdString(c.xml);
    QBuffer source(&bytes);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    AttributeBoundDevice device(source);
    QByteArray passed;
    char chunk[7];
    for (qint64 n; (n = device.read(chunk, sizeof chunk)) > 0;)
        passed.append(chunk, n);
    EXPECT_EQ(!device.Counter().Exceeded(), c.within);
    if (c.within) {
        EXPECT_EQ(passed, bytes) << "the device hands on every byte";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeBound, ::testing::ValuesIn(BoundCases()),
                         [](const ::testing::TestParamInfo<BoundCase>& c) { return std::string(c.param.name); });

class KeepNothing final : public ruv::xmlfx::XmlAttrCallback {
public:
    void OnNode(std::uint32_t, const ruv::xmlfx::XmlRoAttr*) override { ++delivered; }
    int delivered = 0;
};

TEST(AttributeBoundReading, TheTreeReaderRefusesAnElementPastTheBoundWithItsLine)
{
    _zedivi_Initialize(nullptr);
    const std::string xml = "<r>\n\n" + Element(kMaxAttributesPerElement + 1) + "</r>";
    for (bool fromDevice : {false, true}) {
        SCOPED_TRACE(fromDevice ? "device" : "bytes");
        KeepNothing keep;
        zedivi_xmlhost::XmlReadError error;
        QByteArray bytes = QByteArray::fromStdString(xml);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const bool read = fromDevice ? zedivi_xmlhost::ReadXmlTree(buffer, keep, &error)
                                     : zedivi_xmlhost::ReadXmlTree(bytes, keep, &error);
        EXPECT_FALSE(read);
        EXPECT_EQ(keep.delivered, 0);
        EXPECT_EQ(error.line, 3);
        EXPECT_NE(error.message.indexOf(QStringLiteral("attributes")), -1) << error.message.toStdString();
    }
    _zedivi_Terminate();
}

} // namespace
