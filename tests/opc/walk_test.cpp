// The library's walk of reachable parts and its listings of entries.

#include "PackageFixture.h"

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

class WalkTest : public PackageTest {};

std::vector<std::string> Names(const ReachableParts& walk)
{
    std::vector<std::string> names;
    for (Part* part : walk.parts)
        names.push_back(Utf8(part->GetName().text));
    return names;
}

// Breadth first from the package, each owner's relationships in Id order
// (rId10 before rId2), each part once however often it is targeted, a
// cycle followed no further, external targets left out.
TEST_F(WalkTest, BreadthFirstInIdOrderEachPartOnce)
{
    auto package = Open({
        {"[Content_Types].xml", ContentTypesXml()},
        {"_rels/.rels", RelsXml({{"rId2", DOC_REL "image", "b.xml"},
                                 {"rId10", DOC_REL "image", "a.xml"},
                                 {"rId3", DOC_REL "hyperlink", "https://example.com/", "External"},
                                 {"rId4", DOC_REL "image", "gone.xml"}})},
        {"a.xml", "<a/>"},
        {"_rels/a.xml.rels", RelsXml({{"r1", DOC_REL "image", "c.xml"}, {"r2", DOC_REL "image", "b.xml"}})},
        {"b.xml", "<b/>"},
        {"_rels/b.xml.rels", RelsXml({{"r1", DOC_REL "image", "d/e.xml"}, {"r2", DOC_REL "image", "gone.xml"}})},
        {"c.xml", "<c/>"},
        {"d/e.xml", "<e/>"},
        {"d/_rels/e.xml.rels", RelsXml({{"back", DOC_REL "image", "../a.xml"}, {"x", DOC_REL "image", "f.xml"}})},
        {"unreached.xml", "<u/>"},
        {"d/", ""},
    });
    ASSERT_TRUE(package);
    const ReachableParts walk = WalkReachableParts(*package);
    EXPECT_EQ(Names(walk), (std::vector<std::string> {"a.xml", "b.xml", "c.xml", "d/e.xml"}));
    for (Part* part : walk.parts)
        EXPECT_EQ(PartNameText(*part), part->GetName().text);
    std::vector<std::string> missing;
    for (const zel_wstring& m : walk.missing)
        missing.push_back(Utf8(m));
    EXPECT_EQ(missing, (std::vector<std::string> {"gone.xml", "d/f.xml"}));

    const ArchiveListing listing = ListPackageEntries(*package);
    EXPECT_EQ(listing.result, 0);
    std::vector<std::string> unreached;
    std::vector<std::string> bookkeeping;
    for (const ArchiveEntry& entry : listing.entries) {
        if (entry.bookkeeping)
            bookkeeping.push_back(entry.name.empty() ? "" : Utf8(entry.name));
        else if (!entry.reached)
            unreached.push_back(Utf8(entry.name));
    }
    EXPECT_EQ(unreached, std::vector<std::string> {"unreached.xml"});
    EXPECT_EQ(bookkeeping, (std::vector<std::string> {"[Content_Types].xml", "_rels/.rels", "_rels/a.xml.rels",
                                                      "_rels/b.xml.rels", "d/_rels/e.xml.rels", "d/"}));

    // Given the walk already made, the listing marks the same entries.
    const ArchiveListing given = ListPackageEntries(*package, walk.parts);
    ASSERT_EQ(given.entries.size(), listing.entries.size());
    for (std::size_t i = 0; i < given.entries.size(); ++i)
        EXPECT_EQ(given.entries[i].reached, listing.entries[i].reached) << Utf8(given.entries[i].name);
}

// The listing matches parts to entries as the archive matches names: an
// entry stored in another letter case or with "\\" is its part's, every
// entry of a repeated name is reached with the first, and the package's
// bookkeeping is told apart in any letter case.
TEST_F(WalkTest, ListingMatchesPartsToEntriesAsTheArchiveDoes)
{
    using zip_fixture::Deflated;
    const std::string path = dir_.File("names.zip");
    zedivi_test::WriteFile(
        path, zip_fixture::BuildZip({
                  Deflated("[Content_Types].xml", ContentTypesXml()),
                  Deflated("_rels/.rels", RelsXml({{"rId1", DOC_REL "image", "word/doc.xml"},
                                                   {"rId2", DOC_REL "image", "media/pic.xml"},
                                                   {"rId3", DOC_REL "image", "twice.xml"}})),
                  Deflated("Word/Doc.xml", "<d/>"),
                  Deflated("media\\pic.xml", "<p/>"),
                  Deflated("twice.xml", "<t/>"),
                  Deflated("twice.xml", "<t2/>"),
                  Deflated("Word/_RELS/Doc.xml.RELS", RelsXml({})),
                  Deflated("notes.rels", "<x/>"),
                  Deflated("other.xml", "<o/>"),
              }));
    auto package = OpenPath(path);
    ASSERT_TRUE(package);
    const ReachableParts walk = WalkReachableParts(*package);
    ASSERT_EQ(walk.parts.size(), 3u);
    const ArchiveListing listing = ListPackageEntries(*package, walk.parts);
    std::vector<std::string> reached;
    std::vector<std::string> bookkeeping;
    std::vector<std::string> neither;
    for (const ArchiveEntry& entry : listing.entries)
        (entry.bookkeeping ? bookkeeping : entry.reached ? reached : neither).push_back(Utf8(entry.name));
    EXPECT_EQ(reached, (std::vector<std::string> {"Word/Doc.xml", "media\\pic.xml", "twice.xml", "twice.xml"}));
    EXPECT_EQ(bookkeeping, (std::vector<std::string> {"[Content_Types].xml", "_rels/.rels", "Word/_RELS/Doc.xml.RELS"}));
    EXPECT_EQ(neither, (std::vector<std::string> {"notes.rels", "other.xml"}));
}

TEST_F(WalkTest, ArchivesAreListedWhetherPackagesOrNot)
{
    const std::string path = Write({{"one.txt", "12345"}, {"two/", ""}, {"two/three.bin", std::string(1000, 'x')}});
    const ArchiveListing listing = ListArchiveEntries(zedivi_test::W(path.c_str()).c_str());
    EXPECT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(Utf8(listing.entries[0].name), "one.txt");
    EXPECT_EQ(listing.entries[0].size, 5u);
    EXPECT_FALSE(listing.entries[0].directory);
    EXPECT_TRUE(listing.entries[1].directory);
    EXPECT_EQ(listing.entries[2].size, 1000u);
    EXPECT_LT(listing.entries[2].compressedSize, 1000u);
    EXPECT_FALSE(listing.entries[2].reached) << "only a package's listing says what is reached";

    const ArchiveListing none = ListArchiveEntries(zedivi_test::W(dir_.File("absent.zip").c_str()).c_str());
    EXPECT_LT(none.result, 0);
    EXPECT_TRUE(none.entries.empty());
    zedivi_test::WriteFile(dir_.File("text.zip"), "not a zip");
    const ArchiveListing text = ListArchiveEntries(zedivi_test::W(dir_.File("text.zip").c_str()).c_str());
    EXPECT_LT(text.result, 0);
    EXPECT_TRUE(text.entries.empty());
}

// The visitor is told each relationship where it is met (package first,
// then each part at its depth), each part once at the depth of its
// shortest chain, and every relationship whose target is not there, the
// second one to the same target included; external ones are told of and
// followed no further, a relationship to the package itself leads nowhere.
TEST_F(WalkTest, VisitorIsToldEveryRelationshipPartAndMissingTargetWithItsDepth)
{
    auto package = Open({
        {"[Content_Types].xml", ContentTypesXml()},
        {"_rels/.rels", RelsXml({{"r1", DOC_REL "image", "a.xml"},
                                 {"r2", DOC_REL "hyperlink", "https://example.com/", "External"},
                                 {"r3", DOC_REL "image", "gone.xml"},
                                 {"r4", DOC_REL "image", "#here"}})},
        {"a.xml", "<a/>"},
        {"_rels/a.xml.rels", RelsXml({{"s1", DOC_REL "image", "sub/b.xml"}, {"s2", DOC_REL "image", "gone.xml"}})},
        {"sub/b.xml", "<b/>"},
        {"sub/_rels/b.xml.rels", RelsXml({{"t1", DOC_REL "image", "../a.xml"}})},
    });
    ASSERT_TRUE(package);
    class Log final : public PackageVisitor {
    public:
        void OnRelationship(Part* source, const Relationship& relationship, int depth) override
        {
            Add("rel", source, Utf8(relationship.GetId()), depth);
        }
        void OnPart(Part& part, int depth) override { Add("part", &part, "", depth); }
        void OnMissingTarget(Part* source, const Relationship& relationship, const zel_wstring& target,
                             int depth) override
        {
            Add("missing", source, Utf8(relationship.GetId()) + ">" + Utf8(target), depth);
        }
        std::vector<std::string> events;

    private:
        void Add(const char* what, Part* part, const std::string& detail, int depth)
        {
            events.push_back(std::string(what) + " " + (part ? Utf8(part->GetName().text) : "package") + " " +
                             detail + " " + std::to_string(depth));
        }
    } log;
    WalkPackage(*package, log);
    EXPECT_EQ(log.events, (std::vector<std::string> {
                              "rel package r1 0",
                              "part a.xml  1",
                              "rel package r2 0",
                              "rel package r3 0",
                              "missing package r3>gone.xml 0",
                              "rel package r4 0",
                              "rel a.xml s1 1",
                              "part sub/b.xml  2",
                              "rel a.xml s2 1",
                              "missing a.xml s2>gone.xml 1",
                              "rel sub/b.xml t1 2",
                          }));
}

} // namespace
