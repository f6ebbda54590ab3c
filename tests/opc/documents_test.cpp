// A small Word, Excel and PowerPoint document each, written as their
// producers write them, opened end to end: the main part by its type code,
// the parts behind it through resolved targets, shared parts opened once.

#include "PackageFixture.h"

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

#define OFFICE_CT "application/vnd.openxmlformats-officedocument."

// The content types Word, Excel and PowerPoint write: Defaults for the
// thumbnail's and the images' extensions too.
std::string Types(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    return ContentTypesXml(overrides, {{"png", "image/png"}, {"jpeg", "image/jpeg"}});
}

std::string PackageRels(const char* main)
{
    return RelsXml({{"rId3", DOC_REL "extended-properties", "docProps/app.xml"},
                    {"rId2", PKG_REL "core-properties", "docProps/core.xml"},
                    {"rId4", PKG_REL "thumbnail", "docProps/thumbnail.jpeg"},
                    {"rId1", DOC_REL "officeDocument", main}});
}

Entries CommonParts()
{
    return {
        {"docProps/app.xml", "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"/>"},
        {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"/>"},
        {"docProps/thumbnail.jpeg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, 'j'), true},
    };
}

const std::vector<std::pair<std::string, std::string>> kCommonTypes = {
    {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
    {"/docProps/app.xml", OFFICE_CT "extended-properties+xml"},
};

std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> more)
{
    more.insert(more.end(), kCommonTypes.begin(), kCommonTypes.end());
    return more;
}

class Documents : public PackageTest {
protected:
    Part* Follow(Part& from, RelationshipType code)
    {
        Relationship* r = from.GetRelationshipByType(code, nullptr);
        return r ? package_->GetPart(r->GetResolvedTarget()) : nullptr;
    }

    Part* Main()
    {
        Relationship* r = package_->GetRelationshipByType(RelOfficeDocument, nullptr);
        return r ? package_->GetPart(r->GetResolvedTarget()) : nullptr;
    }

    rvn::OwnerPtr<Package> package_;
};

TEST_F(Documents, Word)
{
    Entries entries = {
        {"[Content_Types].xml",
         Types(With({{"/word/document.xml", OFFICE_CT "wordprocessingml.document.main+xml"},
                     {"/word/styles.xml", OFFICE_CT "wordprocessingml.styles+xml"},
                     {"/word/settings.xml", OFFICE_CT "wordprocessingml.settings+xml"},
                     {"/word/header1.xml", OFFICE_CT "wordprocessingml.header+xml"},
                     {"/word/theme/theme1.xml", OFFICE_CT "theme+xml"},
                     {"/word/fontTable.xml", OFFICE_CT "wordprocessingml.fontTable+xml"}}))},
        {"_rels/.rels", PackageRels("word/document.xml")},
        {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
        {"word/_rels/document.xml.rels",
         RelsXml({{"rId1", DOC_REL "styles", "styles.xml"},
                  {"rId2", DOC_REL "settings", "settings.xml"},
                  {"rId3", DOC_REL "header", "header1.xml"},
                  {"rId4", DOC_REL "image", "media/image1.png"},
                  {"rId5", DOC_REL "hyperlink", "https://example.com/a%20b?q=1#top", "External"},
                  {"rId6", DOC_REL "theme", "theme/theme1.xml"},
                  {"rId7", DOC_REL "fontTable", "fontTable.xml"}})},
        {"word/styles.xml", "<w:styles/>"},
        {"word/settings.xml", "<w:settings/>"},
        {"word/header1.xml", "<w:hdr/>"},
        {"word/_rels/header1.xml.rels", RelsXml({{"rId1", DOC_REL "image", "media/image1.png"}})},
        {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, 'p'), true},
        {"word/theme/theme1.xml", "<a:theme/>"},
        {"word/fontTable.xml", "<w:fonts/>"},
    };
    for (Entry& e : CommonParts())
        entries.push_back(std::move(e));
    package_ = Open(entries, "small.docx");
    ASSERT_TRUE(package_);

    Part* document = Main();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Utf8(document->GetName().text), "word/document.xml");
    EXPECT_EQ(Utf8(document->GetContentType()), OFFICE_CT "wordprocessingml.document.main+xml");
    EXPECT_EQ(document->GetRelationships().size(), 7u);

    Part* header = Follow(*document, RelHeader);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(Utf8(header->GetContentType()), OFFICE_CT "wordprocessingml.header+xml");
    Part* image = Follow(*document, RelImage);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Follow(*header, RelImage), image) << "one part, however many relationships reach it";
    EXPECT_EQ(Utf8(image->GetContentType()), "image/png");
    EXPECT_EQ(image->GetSize(), 1008u);
    EXPECT_EQ(ReadPart(image).substr(1, 3), "PNG");

    Relationship* link = document->GetRelationshipByType(RelHyperlink, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->IsExternal(), 1);
    EXPECT_EQ(Utf8(link->GetResolvedTarget().text), "https://example.com/a%20b?q=1#top");
    EXPECT_EQ(Utf8(link->GetTarget().host), "example.com");
    EXPECT_EQ(Utf8(link->GetTarget().path), "/a b");
    EXPECT_EQ(Utf8(link->GetTarget().fragment), "top");

    Part* thumbnail = package_->GetPart(package_->GetRelationshipByType(RelThumbnail, nullptr)->GetResolvedTarget());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(Utf8(thumbnail->GetContentType()), "image/jpeg");
    EXPECT_EQ(Utf8(Follow(*document, RelTheme)->GetContentType()), OFFICE_CT "theme+xml");

    const Walk walk = WalkPackage(*package_);
    EXPECT_EQ(walk.parts.size(), 10u);
    EXPECT_TRUE(walk.missing.empty());
    EXPECT_TRUE(walk.unreadable.empty());
}

TEST_F(Documents, Excel)
{
    Entries entries = {
        {"[Content_Types].xml",
         Types(With({{"/xl/workbook.xml", OFFICE_CT "spreadsheetml.sheet.main+xml"},
                     {"/xl/worksheets/sheet1.xml", OFFICE_CT "spreadsheetml.worksheet+xml"},
                     {"/xl/worksheets/sheet2.xml", OFFICE_CT "spreadsheetml.worksheet+xml"},
                     {"/xl/sharedStrings.xml", OFFICE_CT "spreadsheetml.sharedStrings+xml"},
                     {"/xl/styles.xml", OFFICE_CT "spreadsheetml.styles+xml"},
                     {"/xl/theme/theme1.xml", OFFICE_CT "theme+xml"},
                     {"/xl/drawings/drawing1.xml", OFFICE_CT "drawing+xml"},
                     {"/xl/charts/chart1.xml", OFFICE_CT "drawingml.chart+xml"}}))},
        {"_rels/.rels", PackageRels("xl/workbook.xml")},
        {"xl/workbook.xml", "<workbook/>"},
        {"xl/_rels/workbook.xml.rels",
         RelsXml({{"rId3", DOC_REL "theme", "theme/theme1.xml"},
                  {"rId2", DOC_REL "worksheet", "worksheets/sheet2.xml"},
                  {"rId1", DOC_REL "worksheet", "worksheets/sheet1.xml"},
                  {"rId5", DOC_REL "sharedStrings", "sharedStrings.xml"},
                  {"rId4", DOC_REL "styles", "styles.xml"}})},
        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", RelsXml({{"rId1", DOC_REL "drawing", "../drawings/drawing1.xml"}})},
        {"xl/worksheets/sheet2.xml", "<worksheet/>"},
        {"xl/sharedStrings.xml", "<sst/>"},
        {"xl/styles.xml", "<styleSheet/>"},
        {"xl/theme/theme1.xml", "<a:theme/>"},
        {"xl/drawings/drawing1.xml", "<xdr:wsDr/>"},
        {"xl/drawings/_rels/drawing1.xml.rels",
         RelsXml({{"rId2", DOC_REL "image", "../media/image1.png"}, {"rId1", DOC_REL "chart", "../charts/chart1.xml"}})},
        {"xl/charts/chart1.xml", "<c:chartSpace/>"},
        {"xl/media/image1.png", "\x89PNG"},
    };
    for (Entry& e : CommonParts())
        entries.push_back(std::move(e));
    package_ = Open(entries, "small.xlsx");
    ASSERT_TRUE(package_);

    Part* workbook = Main();
    ASSERT_NE(workbook, nullptr);
    EXPECT_EQ(Utf8(workbook->GetContentType()), OFFICE_CT "spreadsheetml.sheet.main+xml");
    // Worksheets are not among the known types: found by their type text.
    const RelationshipRange sheets = workbook->GetRelationshipsByType(
        W("http://schemas.openxmlformats.org/officedocument/2006/relationships/worksheet").c_str());
    ASSERT_NE(sheets.first, nullptr);
    EXPECT_EQ(Utf8(sheets.first->GetId()), "rId2") << "the first of the type in reading order";
    EXPECT_EQ(sheets.first->GetTypeCode(), -1);
    Part* sheet1 = package_->GetPart(workbook->GetRelationshipById("rId1"_zw)->GetResolvedTarget());
    ASSERT_NE(sheet1, nullptr);
    Relationship* drawingRel = sheet1->GetRelationshipById("rId1"_zw);
    ASSERT_NE(drawingRel, nullptr);
    EXPECT_EQ(Utf8(drawingRel->GetResolvedTarget().text), "xl/drawings/drawing1.xml");
    Part* drawing = package_->GetPart(drawingRel->GetResolvedTarget());
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(Utf8(drawing->GetContentType()), OFFICE_CT "drawing+xml");
    // The chart relationship type is not the DrawingML chart namespace of
    // the known types: found by its text.
    EXPECT_EQ(drawing->GetRelationshipByType(RelChart, nullptr), nullptr);
    const RelationshipRange charts = drawing->GetRelationshipsByType(
        W("http://schemas.openxmlformats.org/officedocument/2006/relationships/chart").c_str());
    ASSERT_NE(charts.first, nullptr);
    Part* chart = package_->GetPart(charts.first->GetResolvedTarget());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(Utf8(chart->GetName().text), "xl/charts/chart1.xml");
    EXPECT_EQ(Utf8(chart->GetContentType()), OFFICE_CT "drawingml.chart+xml");
    EXPECT_EQ(Utf8(Follow(*drawing, RelImage)->GetName().text), "xl/media/image1.png");

    const Walk walk = WalkPackage(*package_);
    EXPECT_EQ(walk.parts.size(), 12u);
    EXPECT_TRUE(walk.missing.empty());
}

TEST_F(Documents, PowerPoint)
{
    Entries entries = {
        {"[Content_Types].xml",
         Types(With({{"/ppt/presentation.xml", OFFICE_CT "presentationml.presentation.main+xml"},
                     {"/ppt/slides/slide1.xml", OFFICE_CT "presentationml.slide+xml"},
                     {"/ppt/slideLayouts/slideLayout1.xml", OFFICE_CT "presentationml.slideLayout+xml"},
                     {"/ppt/slideMasters/slideMaster1.xml", OFFICE_CT "presentationml.slideMaster+xml"},
                     {"/ppt/notesSlides/notesSlide1.xml", OFFICE_CT "presentationml.notesSlide+xml"},
                     {"/ppt/theme/theme1.xml", OFFICE_CT "theme+xml"},
                     {"/ppt/presProps.xml", OFFICE_CT "presentationml.presProps+xml"},
                     {"/ppt/viewProps.xml", OFFICE_CT "presentationml.viewProps+xml"},
                     {"/ppt/tableStyles.xml", OFFICE_CT "presentationml.tableStyles+xml"}}))},
        {"_rels/.rels", PackageRels("ppt/presentation.xml")},
        {"ppt/presentation.xml", "<p:presentation/>"},
        {"ppt/_rels/presentation.xml.rels",
         RelsXml({{"rId1", DOC_REL "slideMaster", "slideMasters/slideMaster1.xml"},
                  {"rId2", DOC_REL "slide", "slides/slide1.xml"},
                  {"rId3", DOC_REL "presProps", "presProps.xml"},
                  {"rId4", DOC_REL "viewProps", "viewProps.xml"},
                  {"rId5", DOC_REL "theme", "theme/theme1.xml"},
                  {"rId6", DOC_REL "tableStyles", "tableStyles.xml"}})},
        {"ppt/slides/slide1.xml", "<p:sld/>"},
        {"ppt/slides/_rels/slide1.xml.rels",
         RelsXml({{"rId1", DOC_REL "slideLayout", "../slideLayouts/slideLayout1.xml"},
                  {"rId2", DOC_REL "notesSlide", "../notesSlides/notesSlide1.xml"},
                  {"rId3", DOC_REL "hyperlink", "#slide2", "External"}})},
        {"ppt/notesSlides/notesSlide1.xml", "<p:notes/>"},
        {"ppt/notesSlides/_rels/notesSlide1.xml.rels", RelsXml({{"rId1", DOC_REL "slide", "../slides/slide1.xml"}})},
        {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout/>"},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         RelsXml({{"rId1", DOC_REL "slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/slideMasters/slideMaster1.xml", "<p:sldMaster/>"},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         RelsXml({{"rId1", DOC_REL "slideLayout", "../slideLayouts/slideLayout1.xml"},
                  {"rId2", DOC_REL "theme", "../theme/theme1.xml"}})},
        {"ppt/theme/theme1.xml", "<a:theme/>"},
        {"ppt/presProps.xml", "<p:presentationPr/>"},
        {"ppt/viewProps.xml", "<p:viewPr/>"},
        {"ppt/tableStyles.xml", "<a:tblStyleLst/>"},
    };
    for (Entry& e : CommonParts())
        entries.push_back(std::move(e));
    package_ = Open(entries, "small.pptx");
    ASSERT_TRUE(package_);

    Part* presentation = Main();
    ASSERT_NE(presentation, nullptr);
    Part* master = Follow(*presentation, RelSlideMaster);
    ASSERT_NE(master, nullptr);
    Part* slide = package_->GetPart(presentation->GetRelationshipById("rId2"_zw)->GetResolvedTarget());
    ASSERT_NE(slide, nullptr);
    Part* layout = Follow(*slide, RelSlideLayout);
    ASSERT_NE(layout, nullptr);
    // The layout and master point at each other; both are opened once.
    EXPECT_EQ(Follow(*layout, RelSlideMaster), master);
    EXPECT_EQ(Follow(*master, RelSlideLayout), layout);
    EXPECT_EQ(Follow(*master, RelTheme), Follow(*presentation, RelTheme));
    EXPECT_EQ(Utf8(Follow(*slide, RelNotesSlide)->GetContentType()), OFFICE_CT "presentationml.notesSlide+xml");
    EXPECT_EQ(Utf8(Follow(*presentation, RelPresProps)->GetContentType()), OFFICE_CT "presentationml.presProps+xml");

    const Walk walk = WalkPackage(*package_);
    EXPECT_EQ(walk.parts.size(), 12u);
    EXPECT_TRUE(walk.missing.empty());
}

} // namespace
