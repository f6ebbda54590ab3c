// zedivi tokens: the text and JSON trees and the error lines.

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::WriteFile;

namespace {

const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "  <w:body>\n"
    "    <w:p w:rsidR=\"00AB\" w:madeUp=\"x\">\n"
    "      <w:r><w:t xml:space=\"preserve\">Hi \"you\"\t</w:t></w:r>\n"
    "      <x:foo xmlns:x=\"urn:example\"><w:b/></x:foo>\n"
    "    </w:p>\n"
    "  </w:body>\n"
    "</w:document>\n";

class TokensTool : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.File(name);
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(TokensTool, PrintsTheTextTree)
{
    const auto result = RunTool({"tokens", Write("doc.xml", kDocument)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "0x00010256 document\n"
                          "  0x00010254 body\n"
                          "    0x000100E6 p\n"
                          "      0x000102C5 rsidR \"00AB\"\n"
                          "      0x000100C3 r\n"
                          "        0x00010075 t\n"
                          "          #text \"Hi \\\"you\\\"\\t\"\n"
                          "      0x00000000 ? x:foo\n"
                          "        0x00010095 b\n");
}

TEST_F(TokensTool, PrintsTheJsonTree)
{
    const auto result = RunTool({"tokens", "--json", Write("doc.xml", kDocument)});
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonParseError error {};
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
    ASSERT_TRUE(json.isObject());

    const QJsonObject document = json.object();
    EXPECT_EQ(document.value("token").toInteger(), 0x00010256);
    EXPECT_EQ(document.value("name").toString(), "document");
    EXPECT_EQ(document.value("value").toString(), "");
    const QJsonObject p = document["children"][0]["children"][0].toObject();
    EXPECT_EQ(p.value("name").toString(), "p");
    const QJsonArray children = p.value("children").toArray();
    ASSERT_EQ(children.size(), 3);

    const QJsonObject rsid = children[0].toObject();
    EXPECT_EQ(rsid.value("token").toInteger(), 0x000102C5);
    EXPECT_EQ(rsid.value("name").toString(), "rsidR");
    EXPECT_EQ(rsid.value("value").toString(), "00AB");
    EXPECT_TRUE(rsid.value("children").toArray().isEmpty());

    const QJsonObject text = children[1]["children"][0]["children"][0].toObject();
    EXPECT_EQ(text.value("token").toInteger(), 0xFFFFFFFFLL);
    EXPECT_EQ(text.value("name").toString(), "#text");
    EXPECT_EQ(text.value("value").toString(), "Hi \"you\"\t");

    const QJsonObject unknown = children[2].toObject();
    EXPECT_EQ(unknown.value("token").toInteger(), 0);
    EXPECT_TRUE(unknown.value("name").isNull());
    EXPECT_EQ(unknown["children"][0]["name"].toString(), "b");
}

TEST_F(TokensTool, MalformedXmlIsOneLineWithLineAndColumn)
{
    const std::string path = Write("bad.xml", "<a>\n<b></c></a>\n");
    for (const char* json : {"", "--json"}) {
        std::vector<std::string> args = {"tokens"};
        if (*json)
            args.push_back(json);
        args.push_back(path);
        const auto result = RunTool(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zedivi tokens: " + path + ": line 2, column 7: Opening and ending tag mismatch.\n");
    }
}

TEST_F(TokensTool, RefusedAndUnreadableInput)
{
    const auto dtd = RunTool({"tokens", Write("dtd.xml", "<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>")});
    EXPECT_EQ(dtd.status, 1);
    EXPECT_NE(dtd.err.find("document type declarations are not accepted"), std::string::npos) << dtd.err;
    EXPECT_EQ(dtd.out, "");

    const auto missing = RunTool({"tokens", dir_.File("absent.xml")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("zedivi tokens: " + dir_.File("absent.xml") + ": ", 0), 0u) << missing.err;
}

TEST_F(TokensTool, BadUsage)
{
    const std::string path = Write("doc.xml", kDocument);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             {"tokens"}, {"tokens", path, path, path}, {"tokens", "--xml", path}}) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("zedivi tokens: ", 0), 0u) << result.err;
    }
    const auto help = RunTool({"tokens", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("xml:space=\"preserve\""), std::string::npos);
}

} // namespace
