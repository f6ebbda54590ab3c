// Damaged and hostile packages: every one fails cleanly (an empty owner, a
// null part, E_FAIL) or opens with what can be read; none crashes, hangs or
// takes memory out of proportion to its data.

#include "PackageFixture.h"
#include "support/RawZip.h"

#include <functional>
#include <new>

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

class Hostile : public PackageTest {
protected:
    // The minimal package with its entry named name replaced by data (or
    // removed when data is null).
    Entries Replacing(const std::string& name, const char* data, std::size_t size = std::string::npos)
    {
        Entries out;
        for (Entry& e : MinimalPackage()) {
            if (e.name != name)
                out.push_back(std::move(e));
            else if (data)
                out.emplace_back(name, size == std::string::npos ? std::string(data) : std::string(data, size));
        }
        return out;
    }

    rvn::OwnerPtr<Package> OpenBytes(const std::string& bytes, const std::string& file = "raw.zip")
    {
        const std::string path = dir_.File(file);
        zedivi_test::WriteFile(path, bytes);
        return OpenPath(path);
    }
};

TEST_F(Hostile, PackagesWithoutTheirXmlPartsDoNotOpen)
{
    struct Case {
        const char* what;
        Entries entries;
    };
    const std::string relsXml = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}});
    Case cases[] = {
        {"no content types", Replacing("[Content_Types].xml", nullptr)},
        {"empty content types", Replacing("[Content_Types].xml", "")},
        {"content types not XML", Replacing("[Content_Types].xml", "<Types><Default")},
        {"content types binary", Replacing("[Content_Types].xml", "\x00\x01\x02", 3)},
        {"content types with two roots", Replacing("[Content_Types].xml", "<Types/><Types/>")},
        {"no package relationships", Replacing("_rels/.rels", nullptr)},
        {"empty package relationships", Replacing("_rels/.rels", "")},
        {"package relationships not XML", Replacing("_rels/.rels", "<Relationships><Relationship Id=")},
        {"package relationships truncated", Replacing("_rels/.rels", relsXml.substr(0, relsXml.size() - 5).c_str())},
        {"encrypted content types", Replacing("[Content_Types].xml", nullptr)},
        {"encrypted package relationships", Replacing("_rels/.rels", nullptr)},
    };
    cases[9].entries.emplace_back("[Content_Types].xml", ContentTypesXml(), false, "pw");
    cases[10].entries.emplace_back("_rels/.rels", relsXml, false, "pw");
    int n = 0;
    for (const Case& c : cases)
        EXPECT_FALSE(Open(c.entries, "case" + std::to_string(n++) + ".zip")) << c.what;
    // And the control: the same package whole opens, also with its
    // required entries named in another letter case, as some producers do.
    EXPECT_TRUE(Open(MinimalPackage(), "whole.zip"));
    Entries lower = Replacing("[Content_Types].xml", nullptr);
    lower.emplace_back("[content_types].xml", ContentTypesXml());
    EXPECT_TRUE(Open(lower, "lower.zip"));
    Entries upper = Replacing("_rels/.rels", nullptr);
    upper.emplace_back("_RELS/.rels", relsXml);
    EXPECT_TRUE(Open(upper, "upper.zip"));
    // Two candidates in other cases: neither is taken.
    Entries twice = Replacing("[Content_Types].xml", nullptr);
    twice.emplace_back("[content_types].xml", ContentTypesXml());
    twice.emplace_back("[CONTENT_TYPES].XML", ContentTypesXml());
    EXPECT_FALSE(Open(twice, "twice.zip"));
}

TEST_F(Hostile, FilesThatAreNoZipArchiveDoNotOpen)
{
    EXPECT_FALSE(OpenBytes("", "empty.docx"));
    EXPECT_FALSE(OpenBytes("PK", "pk.docx"));
    EXPECT_FALSE(OpenBytes("PK\x03\x04 this is not really a zip archive", "fake.docx"));
    EXPECT_FALSE(OpenBytes(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0'), "ole.docx"));
    EXPECT_FALSE(OpenBytes("<?xml version=\"1.0\"?><w:document/>", "flat.docx"));
}

TEST_F(Hostile, TruncatedArchivesFailCleanly)
{
    const std::string whole = zedivi_test::ReadFile(Write(MinimalPackage(), "whole.zip"));
    ASSERT_GT(whole.size(), 100u);
    ASSERT_TRUE(OpenBytes(whole, "control.zip"));
    // Every cut loses the end-of-central-directory record.
    for (std::size_t keep : {std::size_t(4), std::size_t(30), whole.size() / 3, whole.size() / 2, whole.size() - 23,
                             whole.size() - 1}) {
        auto package = OpenBytes(whole.substr(0, keep), "cut" + std::to_string(keep) + ".zip");
        if (package) {
            // Whatever a lenient reader recovers must at least be readable.
            Part* part = package->GetPart(U("word/document.xml"));
            if (part)
                ReadPart(part);
        }
    }
}

TEST_F(Hostile, AnEntryWithABadChecksumIsAPartWhoseDataCannotBeRead)
{
    const std::string document = "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>";
    std::vector<zip_fixture::RawEntry> raw;
    for (const Entry& e : MinimalPackage())
        raw.push_back(zip_fixture::Deflated(e.name, e.data));
    raw[2] = zip_fixture::Stored("word/document.xml", document);
    raw[2].payload[5] = 'X'; // the recorded CRC no longer matches
    auto package = OpenBytes(zip_fixture::BuildZip(raw));
    ASSERT_TRUE(package);
    Part* part = package->GetPart(U("word/document.xml"));
    ASSERT_NE(part, nullptr);
    IStream* stream = nullptr;
    EXPECT_EQ(part->GetStream(&stream), E_FAIL);
    EXPECT_EQ(stream, nullptr);
}

TEST_F(Hostile, AZipBombPartIsReadAsItsDeclaredSizeOrRefused)
{
    constexpr std::size_t bombSize = 64u << 20;
    const std::string zeros(bombSize, '\0');
    std::vector<zip_fixture::RawEntry> raw;
    for (const Entry& e : MinimalPackage())
        raw.push_back(zip_fixture::Deflated(e.name, e.data));
    // Honest: 64 MiB from about 64 KiB.
    raw.push_back(zip_fixture::Deflated("word/media/honest.bin", zeros));
    // Lying: the same data declared as 1000 bytes.
    raw.push_back(zip_fixture::Deflated("word/media/small-claim.bin", zeros));
    raw.back().size = 1000;
    // Lying the other way: a few bytes declared as 3 GiB.
    raw.push_back(zip_fixture::Deflated("word/media/huge-claim.bin", "tiny"));
    raw.back().size = 3ull << 30;
    auto package = OpenBytes(zip_fixture::BuildZip(raw), "bomb.zip");
    ASSERT_TRUE(package);

    Part* honest = package->GetPart(U("word/media/honest.bin"));
    ASSERT_NE(honest, nullptr);
    EXPECT_EQ(honest->GetSize(), bombSize);
    EXPECT_EQ(ReadPart(honest).size(), bombSize);

    Part* small = package->GetPart(U("word/media/small-claim.bin"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetSize(), 1000u);
    IStream* stream = nullptr;
    EXPECT_EQ(small->GetStream(&stream), E_FAIL) << "more data than declared";

    Part* huge = package->GetPart(U("word/media/huge-claim.bin"));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->GetStream(&stream), E_FAIL) << "less data than declared";
    IStorage* storage = nullptr;
    EXPECT_EQ(huge->GetStorage(&storage), E_FAIL);
}

TEST_F(Hostile, HugeRelationshipCountsStayProportionate)
{
    constexpr int count = 50000;
    std::string rels = "<Relationships>";
    for (int i = 0; i < count; ++i) {
        rels += "<Relationship Id=\"r" + std::to_string(i) + "\" Type=\"" DOC_REL "officeDocument\" Target=\"" +
                (i % 2 ? "word/document.xml" : "missing" + std::to_string(i) + ".xml") + "\"/>";
    }
    rels += "</Relationships>";
    auto entries = MinimalPackage({{"word/_rels/document.xml.rels", rels}});
    entries[1].data = rels;
    auto package = Open(entries);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->GetRelationships().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(Impl(*package).OpenedParts().size(), 1u) << "one part, opened once, however often targeted";
    Part* part = package->GetPart(U("word/document.xml"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetRelationships().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(Utf8(part->GetRelationshipByType(RelOfficeDocument, nullptr)->GetId()), "r0");
}

TEST_F(Hostile, EntityTricksInRelationshipPartsExpandNothing)
{
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Relationships [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    char prev = 'a';
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + prev + ";";
        laughs += "\">\n";
        prev = c;
    }
    laughs += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n<Relationships>"
              "<Relationship Id=\"rId1\" Type=\"&k;\" Target=\"word/document.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"&ext;\" Target=\"word/document.xml\"/></Relationships>";
    auto entries = MinimalPackage({{"word/_rels/document.xml.rels", laughs}});
    entries[1].data = laughs;
    auto package = Open(entries);
    if (!package)
        return; // refusing the document is as good as ignoring its DTD
    for (const auto& [id, r] : package->GetRelationships()) {
        EXPECT_LT(zel_wstring(r->GetType()).size(), 100u) << Utf8(id);
        EXPECT_EQ(Utf8(r->GetType()).find("root:"), std::string::npos);
    }
    Part* part = package->GetPart(U("word/document.xml"));
    ASSERT_NE(part, nullptr);
    for (const auto& [id, r] : part->GetRelationships())
        EXPECT_LT(zel_wstring(r->GetType()).size(), 100u) << Utf8(id);
}

TEST_F(Hostile, DeeplyNestedAndLongTextsAreHandled)
{
    constexpr int depth = 100000;
    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    nested += "<Relationship Id=\"deep\" Type=\"" DOC_REL "styles\" Target=\"styles.xml\"/>";
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    const std::string longTarget(200000, 'x');
    const std::string longRels =
        RelsXml({{"long", DOC_REL "image", longTarget.c_str()}, {"climb", DOC_REL "image", std::string(30000, '.').c_str()}});
    auto package = Open(MinimalPackage({{"word/_rels/document.xml.rels", nested},
                                        {"word/other.xml", "<o/>"},
                                        {"word/_rels/other.xml.rels", longRels}}));
    ASSERT_TRUE(package);
    Part* document = package->GetPart(U("word/document.xml"));
    ASSERT_NE(document, nullptr);
    if (!document->GetRelationships().empty()) {
        EXPECT_EQ(Utf8(document->GetRelationshipByType(RelStyles, nullptr)->GetId()), "deep");
    }
    Part* other = package->GetPart(U("word/other.xml"));
    ASSERT_NE(other, nullptr);
    Relationship* r = other->GetRelationshipById("long"_zw);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetTarget().text.size(), longTarget.size());
    EXPECT_EQ(package->GetPart(r->GetResolvedTarget()), nullptr);
    ASSERT_NE(other->GetRelationshipById("climb"_zw), nullptr);
    EXPECT_EQ(package->GetPart(other->GetRelationshipById("climb"_zw)->GetResolvedTarget()), nullptr);
}

TEST_F(Hostile, RepeatedAndBackslashEntryNames)
{
    // Some writers store "\" separators; the archive shows them as "/".
    // A name stored twice is the first of them.
    std::vector<zip_fixture::RawEntry> raw = {
        zip_fixture::Deflated("[Content_Types].xml", ContentTypesXml()),
        zip_fixture::Deflated("_rels\\.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}})),
        zip_fixture::Deflated("word\\document.xml", "<first/>"),
        zip_fixture::Deflated("word\\_rels\\document.xml.rels", RelsXml({{"s", DOC_REL "styles", "styles.xml"}})),
        zip_fixture::Deflated("word/styles.xml", "<styles-first/>"),
        zip_fixture::Deflated("word/styles.xml", "<styles-second/>"),
    };
    auto package = OpenBytes(zip_fixture::BuildZip(raw), "backslash.zip");
    ASSERT_TRUE(package);
    Part* document = package->GetPart(U("word/document.xml"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(ReadPart(document), "<first/>");
    EXPECT_EQ(document->GetRelationships().size(), 1u);
    EXPECT_EQ(ReadPart(package->GetPart(U("word/styles.xml"))), "<styles-first/>");
}

// A part's relationship part is found in the spellings its name is:
// another letter case, "\\" for "/", its percent-encoded octets decoded.
TEST_F(Hostile, RelationshipPartsInOtherSpellings)
{
    std::vector<zip_fixture::RawEntry> raw = {
        zip_fixture::Deflated("[Content_Types].xml", ContentTypesXml()),
        zip_fixture::Deflated("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                                      {"rId2", DOC_REL "image", "x%20y.xml"},
                                                      {"rId3", DOC_REL "image", "z.xml"}})),
        zip_fixture::Deflated("word/document.xml", "<d/>"),
        zip_fixture::Deflated("word/_RELS/Document.xml.RELS", RelsXml({{"s", DOC_REL "styles", "styles.xml"}})),
        zip_fixture::Deflated("word/styles.xml", "<s/>"),
        zip_fixture::Deflated("x%20y.xml", "<x/>"),
        zip_fixture::Deflated("_rels/x y.xml.rels", RelsXml({{"c", DOC_REL "image", "c.xml"}})),
        zip_fixture::Deflated("c.xml", "<c/>"),
        zip_fixture::Deflated("z.xml", "<z/>"),
        zip_fixture::Deflated("_rels\\z.xml.rels", RelsXml({{"c", DOC_REL "image", "c.xml"}})),
    };
    auto package = OpenBytes(zip_fixture::BuildZip(raw), "spellings.zip");
    ASSERT_TRUE(package);
    for (const char* name : {"word/document.xml", "x%20y.xml", "z.xml"}) {
        Part* part = package->GetPart(U(name));
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(part->GetRelationships().size(), 1u) << name;
    }
    EXPECT_TRUE(package->GetPart(U("c.xml"))->GetRelationships().empty());
}

TEST_F(Hostile, RelationshipsThatPointAtThePackagesOwnMachinery)
{
    auto entries = MinimalPackage();
    entries[1].data = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                    {"self", DOC_REL "package", "_rels/.rels"},
                                    {"types", DOC_REL "package", "[Content_Types].xml"},
                                    {"dir", DOC_REL "package", "word/"},
                                    {"up", DOC_REL "package", "../../../etc/passwd"},
                                    {"empty", DOC_REL "package", ""}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    for (const auto& [id, r] : package->GetRelationships()) {
        Part* part = package->GetPart(r->GetResolvedTarget());
        if (part)
            ReadPart(part);
    }
    EXPECT_NE(package->GetPart(U("_rels/.rels")), nullptr);
    EXPECT_EQ(package->GetPart(U("../../../etc/passwd")), nullptr);
}

} // namespace
