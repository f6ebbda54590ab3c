// Relationship part names, relative references and target resolution.

#include <zedivi/uri/PartName.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using ruv::opc::GetRelsPartName;
using ruv::opc::IsRelativeReference;
using ruv::opc::ResolveTarget;
using rvn::zel_wstring;
using zedivi_test::Utf8;
using zedivi_test::W;

namespace {

struct RelsNameCase {
    const char* part;
    const char* rels;
};

TEST(GetRelsPartName, Table)
{
    const RelsNameCase cases[] = {
        {"word/document.xml", "word/_rels/document.xml.rels"},
        {"document.xml", "_rels/document.xml.rels"},
        {"/word/document.xml", "/word/_rels/document.xml.rels"},
        {"a\\b\\c.xml", "a/b/_rels/c.xml.rels"},
        {"a\\b/c\\d.xml", "a/b/c/_rels/d.xml.rels"},
        {"c:x.xml", "_rels/x.xml.rels"},
        {"c:\\a\\b.xml", "/a/_rels/b.xml.rels"},
        {":x.xml", "_rels/:x.xml.rels"},
        {"", "_rels/.rels"},
        {"word/", "word/_rels/.rels"},
        {"a.b.c", "_rels/a.b.c.rels"},
        {"noext", "_rels/noext.rels"},
        {"word/.hidden", "word/_rels/.hidden.rels"},
        {"é/ü.xml", "é/_rels/ü.xml.rels"},
    };
    for (const RelsNameCase& c : cases)
        EXPECT_EQ(Utf8(GetRelsPartName(W(c.part))), c.rels) << c.part;
}

TEST(GetRelsPartName, LongNamesAreKeptWhole)
{
    const std::string folder = std::string(50000, 'f') + "/" + std::string(50000, 'g') + "/";
    const std::string file = std::string(100000, 'n') + ".xml";
    EXPECT_EQ(Utf8(GetRelsPartName(W((folder + file).c_str()))), folder + "_rels/" + file + ".rels");
}

struct RelativeCase {
    const char* text;
    int relative;
};

TEST(IsRelativeReference, Table)
{
    const RelativeCase cases[] = {
        {"media/a.png", 1}, {"a/b:c", 1}, {"", 1},        {"a", 1},         {"\\x", 1},
        {"a\\b:c", 1},      {"a\\b/c:d", 1}, {"s://h/x", 0}, {"s:x", 0},    {"c:\\x", 0},
        {"/a", 0},          {"//h/x", 0}, {"a:b\\c", 0},   {"x:a\\b/c", 0}, {":", 0},
    };
    for (const RelativeCase& c : cases)
        EXPECT_EQ(IsRelativeReference(W(c.text).c_str()), c.relative) << c.text;
    EXPECT_EQ(IsRelativeReference(nullptr), 1);
}

struct ResolveCase {
    const char* source;
    const char* target;
    const char* resolved;
};

TEST(ResolveTarget, Table)
{
    const ResolveCase cases[] = {
        // Package relationships: the base is the package's root.
        {"", "word/document.xml", "word/document.xml"},
        {"", "/word/document.xml", "word/document.xml"},
        {"", "./word/document.xml", "word/document.xml"},
        {"", "word/./media/../document.xml", "word/document.xml"},
        {"", "../x", "x"},
        {"", "/3D/3dmodel.model", "3D/3dmodel.model"},
        // Only a fragment: the package itself, which is no part.
        {"", "#frag", ""},
        {"", "", ""},
        // Relative targets.
        {"word/document.xml", "media/image1.png", "word/media/image1.png"},
        {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
        {"word/document.xml", "\\x", "word/\\x"},
        {"word/document.xml", "media/a..b.png", "word/media/a..b.png"},
        {"word/document.xml", "a/b:c", "word/a/b:c"},
        {"word/sub/doc.xml", "../x.xml", "word/x.xml"},
        {"word/sub/doc.xml", "../../x.xml", "x.xml"},
        {"word/sub/doc.xml", "../../../x.xml", "x.xml"},
        {"word/sub/doc.xml", "...x", "word/sub/...x"},
        {"word/sub/doc.xml", "..../x", "word/sub/..../x"},
        {"/word/sub/doc.xml", "../../x.xml", "x.xml"},
        {"/word/doc.xml", "../x.xml", "x.xml"},
        {"document.xml", "media/a.png", "media/a.png"},
        {"/document.xml", "media/a.png", "media/a.png"},
        {"document.xml", "\\x", "\\x"},
        {"word\\sub\\doc.xml", "../x.xml", "word/x.xml"},
        {"word\\doc.xml", "a\\b.xml", "word/a\\b.xml"},
        {"word/document.xml", "..\\media\\x.png", "media\\x.png"},
        {"c:word/doc.xml", "a.xml", "word/a.xml"},
        {"é/doc.xml", "ü.xml", "é/ü.xml"},
        // Dot segments go wherever they stand.
        {"xl/workbook.xml", "./styles.xml", "xl/styles.xml"},
        {"word/document.xml", "media/./image1.png", "word/media/image1.png"},
        {"word/document.xml", "a/./b/../c.xml", "word/a/c.xml"},
        {"word/document.xml", "media/../../x.png", "x.png"},
        {"word/document.xml", "media/.", "word/media/"},
        {"word/document.xml", "media/", "word/media/"},
        {"word/document.xml", "media//a.png", "word/media//a.png"},
        // A fragment is no part of the name; only a fragment names the
        // source part itself.
        {"xl/drawings/drawing1.xml", "#Sheet1!A1", "xl/drawings/drawing1.xml"},
        {"word/document.xml", "#_Toc1", "word/document.xml"},
        {"/word/document.xml", "#_Toc1", "word/document.xml"},
        {"ppt/slides/slide1.xml", "#_ftn1", "ppt/slides/slide1.xml"},
        {"word/document.xml", "", "word/document.xml"},
        {"word/document.xml", "media/image1.png#frag", "word/media/image1.png"},
        {"word/document.xml", "./x.xml#a#b", "word/x.xml"},
        {"word/document.xml", "x.xml?q#f", "word/x.xml?q"},
        // Absolute targets.
        {"word/document.xml", "/docProps/app.xml", "docProps/app.xml"},
        {"word/document.xml", "/a/../b.xml#f", "b.xml"},
        {"word/document.xml", "//h/x", "//h/x"},
        {"word/document.xml", "s://h/x", "s://h/x"},
        {"word/document.xml", "s://h/x#f", "s://h/x#f"},
        {"word/document.xml", "s:x", "s:x"},
        {"word/document.xml", "c:\\x", "c:\\x"},
        {"word/document.xml", "s:/../x", "s:/../x"},
        // Nothing left: the package's root.
        {"word/document.xml", "..", ""},
        {"word/document.xml", "../..", ""},
        {"word/document.xml", "../", ""},
        {"document.xml", "..", ""},
    };
    for (const ResolveCase& c : cases)
        EXPECT_EQ(Utf8(ResolveTarget(W(c.source), W(c.target))), c.resolved) << c.source << " + " << c.target;
}

std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A source 10000 folders deep, d0/d1/.../d9999/doc.xml.
std::string DeepSource()
{
    std::string source;
    for (int i = 0; i < 10000; ++i)
        source += "d" + std::to_string(i) + "/";
    return source + "doc.xml";
}

TEST(ResolveTarget, ClimbsThousandsOfFolders)
{
    const zel_wstring source = W(DeepSource().c_str());
    EXPECT_EQ(Utf8(ResolveTarget(source, W((Repeat("../", 9998) + "x.xml").c_str()))), "d0/d1/x.xml");
    EXPECT_EQ(Utf8(ResolveTarget(source, W((Repeat("../", 9999) + "x.xml").c_str()))), "d0/x.xml");
    EXPECT_EQ(Utf8(ResolveTarget(source, W((Repeat("../", 10000) + "x.xml").c_str()))), "x.xml");

    std::string expected = DeepSource();
    expected.resize(expected.size() - std::string("d9999/doc.xml").size());
    EXPECT_EQ(Utf8(ResolveTarget(source, W("../x.xml"))), expected + "x.xml");
}

TEST(ResolveTarget, ManyDotDotsAgainstAShallowSource)
{
    const std::string target = Repeat("../", 10000) + "x.xml";
    EXPECT_EQ(Utf8(ResolveTarget(W("word/document.xml"), W(target.c_str()))), "x.xml");
    // One segment of dots is a name, not a climb.
    EXPECT_EQ(Utf8(ResolveTarget(W("word/document.xml"), W(Repeat("..", 50000).c_str()))),
              "word/" + Repeat("..", 50000));
}

TEST(ResolveTarget, LongNamesAreKeptWhole)
{
    const std::string folder(100000, 'f');
    const std::string target = std::string(100000, 't') + ".xml";
    EXPECT_EQ(Utf8(ResolveTarget(W((folder + "/doc.xml").c_str()), W(target.c_str()))), folder + "/" + target);
}

} // namespace
