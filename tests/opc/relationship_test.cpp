// Relationship parts as the package and its parts read them: the first-wins
// maps, the lookups and their ranges, the relationship's own texts.

#include "PackageFixture.h"
#include "opc/RelationshipImpl.h"

#include <map>

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

constexpr const char* kDocRels = "word/_rels/document.xml.rels";

class RelationshipTest : public PackageTest {
protected:
    // The main document part of a minimal package whose relationship part
    // holds exactly relsXml.
    Part* DocumentWith(const std::string& relsXml)
    {
        package_ = Open(MinimalPackage({{kDocRels, relsXml}}));
        if (!package_)
            return nullptr;
        return package_->GetPart(U("word/document.xml"));
    }

    // A minimal package whose package relationship part holds exactly
    // relsXml, opened into package (false when it does not open).
    bool OpenWithPackageRelationships(const std::string& relsXml)
    {
        Entries entries = MinimalPackage();
        entries[1].data = relsXml;
        package_ = Open(entries);
        return static_cast<bool>(package_);
    }

    rvn::OwnerPtr<Package> package_;
};

std::string Id(const Relationship* r)
{
    return r ? Utf8(r->GetId()) : std::string("(none)");
}

TEST_F(RelationshipTest, MissingIdsShareTheEmptyKeyAndTheFirstWins)
{
    Part* part = DocumentWith(RelsXml({{nullptr, DOC_REL "styles", "styles.xml"},
                                       {nullptr, DOC_REL "theme", "theme/theme1.xml"},
                                       {"", DOC_REL "settings", "settings.xml"}}));
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetRelationships().size(), 1u);
    Relationship* first = part->GetRelationshipById(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, part->GetRelationshipById(""_zw));
    EXPECT_EQ(first->GetTypeCode(), RelStyles);
    EXPECT_EQ(Utf8(first->GetId()), "");
    EXPECT_EQ(part->HasRelationship(nullptr), 1);
    EXPECT_EQ(part->HasRelationship(""_zw), 1);
    // The later two are kept out of the Id map but still reachable by type,
    // which shows they were created (and, under the sanitizer, owned).
    EXPECT_NE(part->GetRelationshipByType(RelTheme, nullptr), nullptr);
    EXPECT_NE(part->GetRelationshipByType(RelSettings, nullptr), nullptr);
}

TEST_F(RelationshipTest, DuplicateIdKeepsTheFirstButTheSecondIsFoundByItsType)
{
    Part* part = DocumentWith(RelsXml({{"rId1", DOC_REL "styles", "styles.xml"},
                                       {"rId1", DOC_REL "numbering", "numbering.xml"}}));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetRelationships().size(), 1u);
    Relationship* byId = part->GetRelationshipById("rId1"_zw);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->GetTypeCode(), RelStyles);
    Relationship* numbering = part->GetRelationshipByType(RelNumbering, nullptr);
    ASSERT_NE(numbering, nullptr);
    EXPECT_NE(numbering, byId);
    EXPECT_EQ(Utf8(numbering->GetTarget().text), "numbering.xml");
}

TEST_F(RelationshipTest, TheFirstOfTwoRelationshipsOfOneTypeIsTheOneFound)
{
    Part* part = DocumentWith(RelsXml({{"rId9", DOC_REL "image", "media/image2.png"},
                                       {"rId2", DOC_REL "image", "media/image1.png"}}));
    ASSERT_NE(part, nullptr);
    RelationshipRange out {reinterpret_cast<Relationship*>(1), reinterpret_cast<Relationship*>(1)};
    Relationship* image = part->GetRelationshipByType(RelImage, &out);
    EXPECT_EQ(Id(image), "rId9") << "reading order, not Id order";
    EXPECT_EQ(out.first, image);
    EXPECT_EQ(out.second, nullptr);
    const RelationshipRange range =
        part->GetRelationshipsByType(W("http://schemas.openxmlformats.org/officedocument/2006/relationships/image").c_str());
    EXPECT_EQ(range.first, image);
}

TEST_F(RelationshipTest, TypeIsKeptAsReadAndFiledNormalised)
{
    const char* written = "  HTTP://Schemas.OpenXmlFormats.org/officeDocument/2006/relationships/Header \r\n";
    Part* part = DocumentWith(RelsXml({{"rId1", written, "header1.xml"}}));
    ASSERT_NE(part, nullptr);
    Relationship* header = part->GetRelationshipById("rId1"_zw);
    ASSERT_NE(header, nullptr);
    // The DOM normalises attribute white space (CR LF become blanks), so
    // compare with what it reports rather than with the literal.
    EXPECT_EQ(NormalizeRelationshipType(header->GetType()),
              W("http://schemas.openxmlformats.org/officedocument/2006/relationships/header"));
    EXPECT_NE(Utf8(header->GetType()).find("Schemas.OpenXmlFormats.org"), std::string::npos);
    EXPECT_EQ(Utf8(header->GetType()).substr(0, 2), "  ");
    EXPECT_EQ(header->GetTypeCode(), RelHeader);
    EXPECT_EQ(part->GetRelationshipByType(RelHeader, nullptr), header);
    const RelationshipRange found = part->GetRelationshipsByType(
        W("http://schemas.openxmlformats.org/officedocument/2006/relationships/header").c_str());
    EXPECT_EQ(found.first, header);
    EXPECT_EQ(found.second, nullptr);
    // The range lookup takes its text as it stands: any other writing misses.
    for (const char* miss : {written, "HTTP://SCHEMAS.OPENXMLFORMATS.ORG/OFFICEDOCUMENT/2006/RELATIONSHIPS/HEADER",
                             " http://schemas.openxmlformats.org/officedocument/2006/relationships/header"}) {
        const RelationshipRange range = part->GetRelationshipsByType(W(miss).c_str());
        EXPECT_EQ(range.first, range.second) << miss;
    }
}

TEST_F(RelationshipTest, TargetModeExternalInAnyCaseOnly)
{
    struct Case {
        const char* mode;
        int external;
    };
    const Case cases[] = {
        {"external", 1}, {"External", 1}, {"EXTERNAL", 1}, {"eXtErNaL", 1},
        {"Internal", 0}, {"ext", 0},      {"", 0},         {nullptr, 0},
        {" External", 0}, {"External ", 0}, {"externals", 0}, {"extern", 0},
    };
    std::vector<Rel> rels;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ids.push_back("r" + std::to_string(i));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rels.push_back({ids[i].c_str(), DOC_REL "hyperlink", "http://example.com/", cases[i].mode});
    Part* part = DocumentWith(RelsXml(rels));
    ASSERT_NE(part, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Relationship* r = part->GetRelationshipById(W(ids[i].c_str()).c_str());
        ASSERT_NE(r, nullptr) << ids[i];
        EXPECT_EQ(r->IsExternal(), cases[i].external) << (cases[i].mode ? cases[i].mode : "(absent)");
    }
}

TEST_F(RelationshipTest, CaseInsensitiveComparisonFoldsAsciiOnly)
{
    EXPECT_EQ(EqualsIgnoringAsciiCase("EXTERNAL"_zw, "external"_zw), 1);
    EXPECT_EQ(EqualsIgnoringAsciiCase("externa"_zw, "external"_zw), 0);
    EXPECT_EQ(EqualsIgnoringAsciiCase(""_zw, ""_zw), 1);
    // U+0130 (capital I with dot) lower-cases to "i" in some locales; the
    // result must not depend on the host's locale.
    EXPECT_EQ(EqualsIgnoringAsciiCase(u"EXTERNAL\u0130"_zw, u"externali"_zw), 0);
    EXPECT_EQ(EqualsIgnoringAsciiCase(u"ext\u0130rnal"_zw, u"external"_zw), 0);
}

TEST_F(RelationshipTest, TargetsAreKeptAndResolvedAgainstTheSource)
{
    struct Case {
        const char* target;
        const char* mode;
        const char* resolved;
    };
    const Case cases[] = {
        {"media/image1.png", nullptr, "word/media/image1.png"},
        {"../customXml/item1.xml", nullptr, "customXml/item1.xml"},
        {"/docProps/app.xml", nullptr, "docProps/app.xml"},
        {"http://example.com/a/../b", "External", "http://example.com/a/../b"},
        {"file:///C:/docs/other.docx", "External", "file:///C:/docs/other.docx"},
        {"../media/image1.png", "External", "media/image1.png"},
    };
    std::vector<Rel> rels;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ids.push_back("r" + std::to_string(i));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rels.push_back({ids[i].c_str(), DOC_REL "image", cases[i].target, cases[i].mode});
    Part* part = DocumentWith(RelsXml(rels));
    ASSERT_NE(part, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Relationship* r = part->GetRelationshipById(W(ids[i].c_str()).c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Utf8(r->GetTarget().text), cases[i].target);
        EXPECT_EQ(Utf8(r->GetResolvedTarget().text), cases[i].resolved) << cases[i].target;
        EXPECT_EQ(Utf8(r->GetSource().text), "word/document.xml");
    }
}

TEST_F(RelationshipTest, PackageRelationshipsHaveAnEmptySourceAndTargetsResolvedAgainstTheRoot)
{
    ASSERT_TRUE(OpenWithPackageRelationships(RelsXml({{"rId1", DOC_REL "officeDocument", "/word/document.xml"},
                                                      {"rId2", DOC_REL "extended-properties", "docProps/../app.xml"}})));
    const std::map<std::string, std::string> resolved = {{"rId1", "word/document.xml"}, {"rId2", "app.xml"}};
    for (const auto& [id, r] : package_->GetRelationships()) {
        EXPECT_TRUE(r->GetSource().text.empty());
        EXPECT_EQ(Utf8(r->GetResolvedTarget().text), resolved.at(Utf8(id))) << Utf8(id);
    }
    EXPECT_EQ(Utf8(package_->GetRelationshipById(W("rId1").c_str())->GetTarget().text), "/word/document.xml");
}

TEST_F(RelationshipTest, RelationshipsAreListedInCodeUnitOrderOfTheirIds)
{
    Part* part = DocumentWith(RelsXml({{"rId2", DOC_REL "styles", "a.xml"},
                                       {"rId10", DOC_REL "theme", "b.xml"},
                                       {"RId3", DOC_REL "settings", "c.xml"},
                                       {"rId1", DOC_REL "footer", "d.xml"}}));
    ASSERT_NE(part, nullptr);
    std::vector<std::string> ids;
    for (const auto& [id, r] : part->GetRelationships()) {
        EXPECT_EQ(W(Id(r).c_str()), id);
        ids.push_back(Utf8(id));
    }
    EXPECT_EQ(ids, (std::vector<std::string> {"RId3", "rId1", "rId10", "rId2"}));
    EXPECT_EQ(part->GetRelationshipById("rid1"_zw), nullptr);
    EXPECT_EQ(part->HasRelationship("RID2"_zw), 0);
    EXPECT_EQ(part->HasRelationship("rId2"_zw), 1);
}

TEST_F(RelationshipTest, ElementsAreFoundUnderAnyRootAndWithoutNamespace)
{
    Part* part = DocumentWith("<Other><x><Relationship Id=\"a\" Type=\"" DOC_REL "styles\" Target=\"s.xml\"/></x>"
                              "<Relationship Id=\"b\" Type=\"" DOC_REL "theme\" Target=\"t.xml\"/></Other>");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetRelationships().size(), 2u);
    EXPECT_EQ(Id(part->GetRelationshipByType(RelStyles, nullptr)), "a");
}

TEST_F(RelationshipTest, RangesByTypeTextFollowTheMapOrder)
{
    // Keys in order: ".../footer" < ".../header" < ".../styles".
    Part* part = DocumentWith(RelsXml({{"s", DOC_REL "styles", "s.xml"},
                                       {"h", DOC_REL "header", "h.xml"},
                                       {"f", DOC_REL "footer", "f.xml"}}));
    ASSERT_NE(part, nullptr);
    const std::string base = "http://schemas.openxmlformats.org/officedocument/2006/relationships/";
    struct Case {
        std::string type;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {base + "footer", "f", "h"},
        {base + "header", "h", "s"},
        {base + "styles", "s", "(none)"},
        {base + "g-unregistered", "h", "h"},
        {base + "zzz", "(none)", "(none)"},
        {"", "f", "f"},
    };
    for (const Case& c : cases) {
        const RelationshipRange range = part->GetRelationshipsByType(W(c.type.c_str()).c_str());
        EXPECT_EQ(Id(range.first), c.first) << c.type;
        EXPECT_EQ(Id(range.second), c.second) << c.type;
    }
    const RelationshipRange null = part->GetRelationshipsByType(nullptr);
    EXPECT_EQ(Id(null.first), "f");
}

TEST_F(RelationshipTest, ACodeOutsideTheTableFindsAnEmptyType)
{
    Part* part = DocumentWith(RelsXml({{"typed", DOC_REL "styles", "s.xml"}, {"blank", "  \t ", "b.xml"}}));
    ASSERT_NE(part, nullptr);
    RelationshipRange out;
    EXPECT_EQ(Id(part->GetRelationshipByType(static_cast<RelationshipType>(60), &out)), "blank");
    EXPECT_EQ(Id(out.first), "blank");
    EXPECT_EQ(Id(part->GetRelationshipByType(static_cast<RelationshipType>(-1), nullptr)), "blank");
    EXPECT_EQ(part->GetRelationshipById("blank"_zw)->GetTypeCode(), -1);

    Part* other = DocumentWith(RelsXml({{"typed", DOC_REL "styles", "s.xml"}}));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetRelationshipByType(static_cast<RelationshipType>(60), &out), nullptr);
    EXPECT_EQ(out.first, nullptr);
}

TEST_F(RelationshipTest, AbsentAttributesGiveEmptyTextsNeverNull)
{
    Part* part = DocumentWith("<Relationships><Relationship/></Relationships>");
    ASSERT_NE(part, nullptr);
    Relationship* r = part->GetRelationshipById(nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->GetId(), nullptr);
    ASSERT_NE(r->GetType(), nullptr);
    EXPECT_EQ(Utf8(r->GetType()), "");
    EXPECT_EQ(r->GetTypeCode(), -1);
    EXPECT_TRUE(r->GetTarget().text.empty());
    EXPECT_EQ(r->IsExternal(), 0);
}

TEST_F(RelationshipTest, APartWithoutUsableRelationshipsHasNone)
{
    struct Case {
        const char* what;
        Entries extra;
    };
    const Case cases[] = {
        {"missing", {}},
        {"empty entry", {{kDocRels, ""}}},
        {"no elements", {{kDocRels, "<Relationships/>"}}},
        {"not XML", {{kDocRels, "this is not <xml"}}},
        {"truncated", {{kDocRels, RelsXml({{"a", DOC_REL "styles", "s.xml"}}).substr(0, 80)}}},
        {"binary", {{kDocRels, std::string("\0\x01\xff\xfe<", 5)}}},
        {"encrypted", {{kDocRels, RelsXml({{"a", DOC_REL "styles", "s.xml"}}), false, "secret"}}},
    };
    for (const Case& c : cases) {
        auto p = Open(MinimalPackage(c.extra));
        ASSERT_TRUE(p) << c.what;
        Part* part = p->GetPart(U("word/document.xml"));
        ASSERT_NE(part, nullptr) << c.what;
        EXPECT_TRUE(part->GetRelationships().empty()) << c.what;
        EXPECT_EQ(part->GetRelationshipByType(RelStyles, nullptr), nullptr) << c.what;
        EXPECT_EQ(ReadPart(part).substr(0, 11), "<w:document") << c.what;
    }
}

TEST_F(RelationshipTest, RelationshipsOfAPartWhoseNameHoldsPatternCharacters)
{
    // The relationship part is extracted by its literal name: unquoted, the
    // brackets would be read as a character class and miss it.
    package_ = Open(MinimalPackage({{"word/[a]*.xml", "<x/>"},
                                   {"word/_rels/[a]*.xml.rels", RelsXml({{"r", DOC_REL "image", "m.png"}})}}));
    ASSERT_TRUE(package_);
    Part* part = package_->GetPart(U("word/[a]*.xml"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetRelationships().size(), 1u);
}

// Targets as producers write them, each beside the entry it names: the
// relationship keeps its text, resolves to that entry's part name, the part
// opens, and the walk finds nothing missing.
struct StoredTargetCase {
    const char* why;
    const char* relsEntry; // "_rels/.rels" for a package relationship
    const char* target;
    const char* entry;     // stored in the archive
    const char* resolved;
};

const StoredTargetCase kStoredTargetCases[] = {
    {"a package target with a dot segment", "_rels/.rels", "./word/document.xml", "word/document.xml", "word/document.xml"},
    {"a package target with a leading slash", "_rels/.rels", "/word/document.xml", "word/document.xml", "word/document.xml"},
    {"a package target through a folder and back", "_rels/.rels", "docProps/../word/document.xml", "word/document.xml", "word/document.xml"},
    {"Excel's place in a sheet", kDocRels, "#Sheet1!A1", "word/document.xml", "word/document.xml"},
    {"Word's bookmark", kDocRels, "#_Toc1", "word/document.xml", "word/document.xml"},
    {"a fragment after a part name", kDocRels, "media/image1.png#frag", "word/media/image1.png", "word/media/image1.png"},
    {"a dot segment before the name", kDocRels, "./styles.xml", "word/styles.xml", "word/styles.xml"},
    {"a dot segment inside the path", kDocRels, "media/./image1.png", "word/media/image1.png", "word/media/image1.png"},
    {"two dots inside a name", kDocRels, "media/a..b.png", "word/media/a..b.png", "word/media/a..b.png"},
    {"a climb past the root stops there", kDocRels, "../../../docProps/app.xml", "docProps/app.xml", "docProps/app.xml"},
    {"a percent-encoded name", kDocRels, "media/%E6%97%A5%E6%9C%AC.png", "word/media/\xE6\x97\xA5\xE6\x9C\xAC.png", "word/media/%E6%97%A5%E6%9C%AC.png"},
};

TEST_F(RelationshipTest, TargetsAsProducersWriteThemReachTheirEntries)
{
    for (const StoredTargetCase& c : kStoredTargetCases) {
        SCOPED_TRACE(c.why);
        Entries entries = MinimalPackage();
        const std::vector<Rel> rels = {{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                       {"rId9", DOC_REL "custom", c.target}};
        if (std::string(c.relsEntry) == "_rels/.rels")
            entries[1].data = RelsXml(rels);
        else
            entries.push_back({c.relsEntry, RelsXml({{"rId9", DOC_REL "custom", c.target}})});
        if (std::string(c.entry) != "word/document.xml")
            entries.push_back({c.entry, "<stored/>"});
        package_ = Open(entries);
        ASSERT_TRUE(package_);
        Part* source = package_->GetPart(U("word/document.xml"));
        ASSERT_NE(source, nullptr);
        const RelationshipMap& owner =
            std::string(c.relsEntry) == "_rels/.rels" ? package_->GetRelationships() : source->GetRelationships();
        const auto found = owner.find(W("rId9"));
        ASSERT_NE(found, owner.end());
        EXPECT_EQ(Utf8(found->second->GetTarget().text), c.target) << "the text as written";
        EXPECT_EQ(Utf8(found->second->GetResolvedTarget().text), c.resolved);
        Part* target = package_->GetPart(found->second->GetResolvedTarget());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(Utf8(target->GetName().text), c.entry);
        EXPECT_TRUE(WalkPackage(*package_).missing.empty());
        package_.Reset();
    }
}

// A package relationship to a place in no part names the package itself:
// nothing opens, and nothing is missing.
TEST_F(RelationshipTest, APackageRelationshipToAFragmentNamesNoPart)
{
    ASSERT_TRUE(OpenWithPackageRelationships(RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                                      {"rId2", DOC_REL "hyperlink", "#Start"}})));
    Relationship* fragment = package_->GetRelationshipById(W("rId2").c_str());
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(Utf8(fragment->GetTarget().text), "#Start");
    EXPECT_EQ(Utf8(fragment->GetTarget().fragment), "Start");
    EXPECT_EQ(Utf8(fragment->GetResolvedTarget().text), "");
    EXPECT_EQ(package_->GetPart(fragment->GetResolvedTarget()), nullptr);
    const Walk walk = WalkPackage(*package_);
    EXPECT_TRUE(walk.missing.empty());
    EXPECT_EQ(walk.parts, std::vector<std::string> {"word/document.xml"});
}

// The relationship elements a part's relationships are read from: in the
// package's namespace whatever the prefix, or unprefixed whatever the
// namespace.
struct NamespaceCase {
    const char* why;
    const char* xml;
    std::vector<std::string> ids;
};

#define OPC_RELS_NS "http://schemas.openxmlformats.org/package/2006/relationships"

const NamespaceCase kNamespaceCases[] = {
    {"the prefix r (docx4j)", "<r:Relationships xmlns:r=\"" OPC_RELS_NS "\"><r:Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></r:Relationships>", {"a"}},
    {"the prefix ns0 (ElementTree)", "<ns0:Relationships xmlns:ns0=\"" OPC_RELS_NS "\"><ns0:Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/><ns0:Relationship Id=\"b\" Type=\"t\" Target=\"y.xml\"/></ns0:Relationships>", {"a", "b"}},
    {"a prefix declared on the element itself", "<Relationships xmlns=\"" OPC_RELS_NS "\"><p:Relationship xmlns:p=\"" OPC_RELS_NS "\" Id=\"a\" Type=\"t\" Target=\"x.xml\"/></Relationships>", {"a"}},
    {"unprefixed in another namespace", "<Relationships xmlns=\"urn:not-opc\"><Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></Relationships>", {"a"}},
    {"unprefixed in no namespace", "<Relationships><Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></Relationships>", {"a"}},
    {"a prefix of another namespace", "<r:Relationships xmlns:r=\"urn:not-opc\"><r:Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></r:Relationships>", {}},
    {"a prefix bound to none", "<Relationships xmlns=\"" OPC_RELS_NS "\"><q:Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></Relationships>", {}},
    {"a prefix bound again nearer", "<r:Relationships xmlns:r=\"" OPC_RELS_NS "\"><r:Relationship xmlns:r=\"urn:x\" Id=\"a\" Type=\"t\" Target=\"x.xml\"/><r:Relationship Id=\"b\" Type=\"t\" Target=\"y.xml\"/></r:Relationships>", {"b"}},
    {"a foreign element beside", "<Relationships xmlns=\"" OPC_RELS_NS "\"><x:Relationship xmlns:x=\"urn:x\" Id=\"a\" Type=\"t\" Target=\"x.xml\"/><Relationship Id=\"b\" Type=\"t\" Target=\"y.xml\"/></Relationships>", {"b"}},
};

TEST_F(RelationshipTest, RelationshipElementsCountByNamespaceWhenPrefixed)
{
    for (const NamespaceCase& c : kNamespaceCases) {
        SCOPED_TRACE(c.why);
        Part* part = DocumentWith(c.xml);
        ASSERT_NE(part, nullptr);
        std::vector<std::string> ids;
        for (const auto& [id, r] : part->GetRelationships())
            ids.push_back(Utf8(id));
        EXPECT_EQ(ids, c.ids);
    }
}

// The package's own relationships under a prefix: the package opens and
// finds its main part.
TEST_F(RelationshipTest, PrefixedPackageRelationshipsOpenThePackage)
{
    ASSERT_TRUE(OpenWithPackageRelationships(
        "<?xml version=\"1.0\"?><ns0:Relationships xmlns:ns0=\"" OPC_RELS_NS "\">"
        "<ns0:Relationship Id=\"rId1\" Type=\"" DOC_REL "officeDocument\" Target=\"word/document.xml\"/>"
        "</ns0:Relationships>"));
    Relationship* main = package_->GetRelationshipByType(RelOfficeDocument, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(WalkPackage(*package_).parts, std::vector<std::string> {"word/document.xml"});
}

} // namespace
