// Documents saved in the Strict form: under OpenStrict their relationship
// types get the codes of their transitional twins; without it nothing
// changes. The Strict packages are small transitional ones rewritten to
// the Strict URIs (ISO/IEC 29500-1), and the corpus's Strict files from
// other producers are checked the same way.

#include "PackageFixture.h"

#include <fstream>
#include <sstream>

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

#define EXT_REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The transitional URIs of the entries replaced by their Strict twins.
Entries ToStrict(Entries entries)
{
    for (Entry& e : entries) {
        std::string& data = e.data;
        ReplaceAll(data, EXT_REL, "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties");
        ReplaceAll(data, DOC_REL, "http://purl.oclc.org/ooxml/officeDocument/relationships/");
        for (const char* vocabulary : {"wordprocessingml", "spreadsheetml", "presentationml", "drawingml"}) {
            ReplaceAll(data, std::string("http://schemas.openxmlformats.org/") + vocabulary + "/2006/main",
                       std::string("http://purl.oclc.org/ooxml/") + vocabulary + "/main");
        }
    }
    return entries;
}

struct Document {
    const char* kind;
    const char* main;            // the officeDocument target
    const char* styles;          // the target of its styles relationship
    Entries entries;
};

Entries Common(const std::string& main, const std::string& mainXml, const std::string& styles)
{
    const std::string folder = main.substr(0, main.find('/') + 1);
    const std::string relsName = folder + "_rels/" + main.substr(folder.size()) + ".rels";
    return {
        {"[Content_Types].xml", ContentTypesXml()},
        {"_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", main.c_str()},
                                 {"rId2", EXT_REL, "docProps/app.xml"}})},
        {main, mainXml},
        {relsName, RelsXml({{"rId1", DOC_REL "styles", styles.c_str()}})},
        {folder + styles, "<styles/>"},
        {"docProps/app.xml", "<Properties/>"},
    };
}

std::vector<Document> Documents()
{
    return {
        {"docx", "word/document.xml", "styles.xml",
         Common("word/document.xml",
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>", "styles.xml")},
        {"xlsx", "xl/workbook.xml", "styles.xml",
         Common("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>",
                "styles.xml")},
        {"pptx", "ppt/presentation.xml", "theme/theme1.xml",
         Common("ppt/presentation.xml",
                "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>",
                "theme/theme1.xml")},
    };
}

class Strict : public PackageTest {};

TEST_F(Strict, StrictTypesReadAsTheirTransitionalTwinsUnderTheFlag)
{
    for (const Document& d : Documents()) {
        const std::string path = Write(ToStrict(d.entries), std::string("strict.") + d.kind);
        const zel_wstring wide = zedivi_test::W(path.c_str());

        auto strict = Package::Open(wide.c_str(), OpenStrict);
        ASSERT_TRUE(strict) << d.kind;
        Relationship* main = strict->GetRelationshipByType(RelOfficeDocument, nullptr);
        ASSERT_NE(main, nullptr) << d.kind;
        EXPECT_EQ(main->GetTypeCode(), RelOfficeDocument);
        EXPECT_EQ(Utf8(main->GetType()), "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument")
            << "the type text stays as read";
        Relationship* app = strict->GetRelationshipByType(RelExtendedProperties, nullptr);
        ASSERT_NE(app, nullptr) << d.kind;
        EXPECT_EQ(app->GetTypeCode(), RelExtendedProperties);
        Part* part = strict->GetPart(main->GetResolvedTarget());
        ASSERT_NE(part, nullptr) << d.kind;
        Relationship* styles = part->GetRelationshipByType(RelStyles, nullptr);
        ASSERT_NE(styles, nullptr) << d.kind;
        EXPECT_EQ(Utf8(styles->GetTarget().text), d.styles);

        // Without the flag the same package reads as it always did.
        auto plain = Package::Open(wide.c_str(), 0);
        ASSERT_TRUE(plain) << d.kind;
        EXPECT_EQ(plain->GetRelationshipByType(RelOfficeDocument, nullptr), nullptr) << d.kind;
        for (const auto& [id, r] : plain->GetRelationships())
            EXPECT_EQ(r->GetTypeCode(), -1) << d.kind << " " << Utf8(id);

        // The transitional original reads the same with the flag or not.
        auto transitional = Package::Open(zedivi_test::W(Write(d.entries, std::string("t.") + d.kind).c_str()).c_str(),
                                          OpenStrict);
        ASSERT_TRUE(transitional);
        EXPECT_NE(transitional->GetRelationshipByType(RelOfficeDocument, nullptr), nullptr);
    }
}

// The flags of Open on a Strict package and on its transitional original:
// only OpenStrict changes anything, and under it the by-type lookups take
// the Strict and the transitional URI of a type alike.
TEST_F(Strict, OnlyTheStrictFlagChangesTypeLookupsAndThenBothUrisFindTheType)
{
    const char* const strictMain = "http://purl.oclc.org/ooxml/officedocument/relationships/officedocument";
    const char* const transitionalMain = "http://schemas.openxmlformats.org/officedocument/2006/relationships/officedocument";
    const char* const strictStyles = "http://purl.oclc.org/ooxml/officedocument/relationships/styles";
    const char* const transitionalStyles = "http://schemas.openxmlformats.org/officedocument/2006/relationships/styles";
    const std::vector<Document> documents = Documents();
    const Document& d = documents.front();
    struct Form {
        const char* name;
        bool strictForm;
        std::string path;
    };
    const Form packages[] = {{"strict", true, Write(ToStrict(d.entries), "flags-strict.docx")},
                                {"transitional", false, Write(d.entries, "flags-transitional.docx")}};
    const unsigned flagCases[] = {0u, OpenStrict, 0x2u, 0x80000000u, 0x80000000u | OpenStrict, 0xFFFFFFFFu};
    // A range that holds a relationship of the type asked for.
    const auto finds = [](const RelationshipRange& range, Relationship* r) {
        return r && range.first == r && range.first != range.second;
    };
    for (const Form& p : packages) {
        for (const unsigned flags : flagCases) {
            SCOPED_TRACE(std::string(p.name) + " flags " + std::to_string(flags));
            const bool underStrict = (flags & OpenStrict) != 0;
            auto package = Package::Open(zedivi_test::W(p.path.c_str()).c_str(), flags);
            ASSERT_TRUE(package);
            Relationship* main = package->GetRelationshipById("rId1"_zw);
            ASSERT_NE(main, nullptr);
            EXPECT_EQ(package->GetRelationshipByType(RelOfficeDocument, nullptr) == main, underStrict || !p.strictForm);
            EXPECT_EQ(finds(package->GetRelationshipsByType(zedivi_test::W(strictMain).c_str()), main),
                      underStrict || p.strictForm);
            EXPECT_EQ(finds(package->GetRelationshipsByType(zedivi_test::W(transitionalMain).c_str()), main),
                      underStrict || !p.strictForm);

            Part* part = package->GetPart(main->GetResolvedTarget());
            ASSERT_NE(part, nullptr);
            Relationship* styles = part->GetRelationshipById("rId1"_zw);
            ASSERT_NE(styles, nullptr);
            EXPECT_EQ(finds(part->GetRelationshipsByType(zedivi_test::W(strictStyles).c_str()), styles),
                      underStrict || p.strictForm);
            EXPECT_EQ(finds(part->GetRelationshipsByType(zedivi_test::W(transitionalStyles).c_str()), styles),
                      underStrict || !p.strictForm);
            EXPECT_EQ(Utf8(styles->GetTarget().text), d.styles);
        }
    }
}

TEST(StrictNamespaces, StrictUrisHaveTransitionalTwins)
{
    struct Case {
        const char* uri;
        const char* twin; // null: none
    };
    const Case cases[] = {
        {"http://purl.oclc.org/ooxml/wordprocessingml/main", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
        {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
        {"http://purl.oclc.org/ooxml/presentationml/main", "http://schemas.openxmlformats.org/presentationml/2006/main"},
        {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
        {"http://purl.oclc.org/ooxml/officeDocument/relationships",
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
        {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
         "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
        {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", nullptr},
        {"http://purl.oclc.org/ooxml/WordprocessingML/main", nullptr},
        {"urn:other", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const rvn::zel_char* twin = TransitionalNamespace(zedivi_test::W(c.uri).c_str());
        if (c.twin) {
            ASSERT_NE(twin, nullptr) << c.uri;
            EXPECT_EQ(Utf8(twin), c.twin);
        } else {
            EXPECT_EQ(twin, nullptr) << c.uri;
        }
    }
    EXPECT_EQ(TransitionalNamespace(nullptr), nullptr);
}

// The corpus's Strict workbooks, written by other producers: under the
// flag their workbook is found by its type code and the walk reaches their
// sheets.
TEST(StrictCorpus, StrictFilesFromOtherProducersFindTheirMainPart)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    std::ifstream index(corpus + "/INDEX.tsv");
    std::string line;
    int checked = 0;
    while (std::getline(index, line)) {
        if (line.find("strict namespaces") == std::string::npos)
            continue;
        const std::string file = line.substr(0, line.find('\t'));
        const zel_wstring path = zedivi_test::W((corpus + "/" + file).c_str());
        auto package = Package::Open(path.c_str(), OpenStrict);
        ASSERT_TRUE(package) << file;
        Relationship* main = package->GetRelationshipByType(RelOfficeDocument, nullptr);
        ASSERT_NE(main, nullptr) << file;
        EXPECT_NE(package->GetPart(main->GetResolvedTarget()), nullptr) << file;
        EXPECT_GE(WalkReachableParts(*package).parts.size(), 3u) << file;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
