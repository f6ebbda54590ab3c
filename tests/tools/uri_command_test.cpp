// zedivi uri, resolve and rels-name.

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zedivi_test::RunTool;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

QJsonObject JsonLine(const std::string& line)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return doc.object();
}

std::string Field(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

TEST(UriTool, PrintsEveryComponentOfEachText)
{
    const auto r = RunTool({"uri", "s://u@h1.h2:80/a;p/b?q#f", "media/image%201.png", "[Content_Types].xml", "é"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);

    const QJsonObject first = JsonLine(lines[0]);
    EXPECT_EQ(first.size(), 10);
    EXPECT_EQ(Field(first, "text"), "s://u@h1.h2:80/a;p/b?q#f");
    EXPECT_EQ(Field(first, "scheme"), "s");
    EXPECT_EQ(Field(first, "opaquePart"), "");
    EXPECT_EQ(Field(first, "regName"), "");
    EXPECT_EQ(Field(first, "host"), "h1.h2");
    EXPECT_EQ(Field(first, "userInfo"), "u");
    ASSERT_TRUE(first.value(QLatin1String("port")).isDouble());
    EXPECT_EQ(first.value(QLatin1String("port")).toInt(), 80);
    EXPECT_EQ(Field(first, "path"), "/a;p/b");
    EXPECT_EQ(Field(first, "query"), "q");
    EXPECT_EQ(Field(first, "fragment"), "f");

    const QJsonObject decoded = JsonLine(lines[1]);
    EXPECT_EQ(Field(decoded, "text"), "media/image%201.png");
    EXPECT_EQ(Field(decoded, "path"), "media/image 1.png");

    for (int i : {2, 3}) {
        const QJsonObject unparsed = JsonLine(lines[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Field(unparsed, "path"), "");
        EXPECT_EQ(unparsed.value(QLatin1String("port")).toInt(), 0);
    }
    EXPECT_EQ(Field(JsonLine(lines[3]), "text"), "é");
}

TEST(UriTool, EmptyTextAndWrappedPort)
{
    const auto r = RunTool({"uri", "", "s://h:4294967295/"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Field(JsonLine(lines[0]), "text"), "");
    EXPECT_EQ(JsonLine(lines[1]).value(QLatin1String("port")).toInt(), -1);
}

TEST(ResolveTool, PrintsTheResolvedName)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"resolve", "word/document.xml", "../customXml/item1.xml"}, "customXml/item1.xml\n"},
        {{"resolve", "word/sub/doc.xml", "../../x.xml"}, "x.xml\n"},
        {{"resolve", "", "/word/document.xml"}, "word/document.xml\n"},
        {{"resolve", "xl/drawings/drawing1.xml", "#Sheet1!A1"}, "xl/drawings/drawing1.xml\n"},
        {{"resolve", "word/document.xml", ".."}, "\n"},
        {{"resolve", "é/doc.xml", "ü.xml"}, "é/ü.xml\n"},
        {{"rels-name", "word/document.xml"}, "word/_rels/document.xml.rels\n"},
        {{"rels-name", ""}, "_rels/.rels\n"},
        {{"rels-name", "é\\ü.xml"}, "é/_rels/ü.xml.rels\n"},
    };
    for (const Case& c : cases) {
        const auto r = RunTool(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

TEST(UriTools, WrongArgumentCountsAreUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string errStart;
    };
    const Case cases[] = {
        {{"uri"}, "zedivi uri: "},
        {{"resolve"}, "zedivi resolve: "},
        {{"resolve", "a"}, "zedivi resolve: "},
        {{"resolve", "a", "b", "c"}, "zedivi resolve: "},
        {{"rels-name"}, "zedivi rels-name: "},
        {{"rels-name", "a", "b"}, "zedivi rels-name: "},
    };
    for (const Case& c : cases) {
        const auto r = RunTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

} // namespace
