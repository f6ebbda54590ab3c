// Package::Open and the package object: the part cache, HasPart, the
// package relationships and Close.

#include "PackageFixture.h"

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

// Builds small archives from MinimalPackage, opens them and checks how names become parts. The
// entry list puts the content types at index 0, the package relationships at 1 and
// word/document.xml at 2, and the tests overwrite those slots to set up a case. Opening already
// creates the parts that the package relationships target, so a package starts with a filled
// cache, and GetPart adds to it or returns the object already there. Pointer equality therefore
// stands for "same part", and the list of opened parts shows what a call added. The last tests
// cover Close, the shared file handle and use from several threads.
class PackageObject : public PackageTest {};

// Reads the cache through the implementation class, because nothing is requested this way: a
// GetPart call would itself open parts and change the result. The names keep the order in which
// OpenedParts returns them, and some tests compare that order.
std::vector<std::string> OpenedNames(Package& package)
{
    std::vector<std::string> names;
    for (PartImpl* part : static_cast<PackageImpl&>(package).OpenedParts())
        names.push_back(Utf8(part->GetName().text));
    return names;
}

TEST_F(PackageObject, NoPathOrNoFileGivesNoPackage)
{
    // A null path and an empty one both give an empty result; neither may be dereferenced or
    // opened.
    EXPECT_FALSE(Package::Open(nullptr, 0));
    EXPECT_FALSE(Package::Open(""_zw, 0));
    EXPECT_FALSE(OpenPath(dir_.File("absent.docx")));
    EXPECT_FALSE(OpenPath(dir_.Path())) << "a directory";
}

TEST_F(PackageObject, FlagsHaveNoEffect)
{
    const std::string path = dir_.File("flags.docx");
    Write(MinimalPackage(), "flags.docx");
    // No bits, the lowest bit, the highest bit and all bits together; the opened parts must be the
    // same for each.
    for (unsigned flags : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        auto package = Package::Open(W(path.c_str()).c_str(), flags);
        ASSERT_TRUE(package) << flags;
        // No part has been asked for yet: the document is listed because the package relationship
        // targets it.
        EXPECT_EQ(OpenedNames(*package), std::vector<std::string> {"word/document.xml"});
    }
}

TEST_F(PackageObject, LeadingSeparatorsAreStrippedAndThePartIsOpenedOnce)
{
    auto package = Open(MinimalPackage({{"word/styles.xml", "<s/>"}}));
    ASSERT_TRUE(package);
    Part* part = package->GetPart(U("word/styles.xml"));
    ASSERT_NE(part, nullptr);
    // Forward slashes, backslashes and mixed runs at the front all reduce to word/styles.xml, so
    // each spelling must return the pointer already held, not a second part.
    for (const char* name : {"/word/styles.xml", "//word/styles.xml", "\\word/styles.xml", "/\\/word/styles.xml"})
        EXPECT_EQ(package->GetPart(U(name)), part) << name;
    EXPECT_EQ(Utf8(part->GetName().text), "word/styles.xml");
    const auto opened = OpenedNames(*package);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "word/styles.xml"), 1);
    EXPECT_EQ(package->GetPart(U("Word/Styles.xml")), part) << "one entry matches ignoring case";
    EXPECT_EQ(package->GetPart(U("word/absent.xml")), nullptr);
    EXPECT_EQ(package->GetPart(U("")), nullptr);
    // Once the separators are stripped nothing is left, so this is the same miss as the empty
    // name.
    EXPECT_EQ(package->GetPart(U("///")), nullptr);
    // The two are word/document.xml, opened with the package, and word/styles.xml; the three
    // failed lookups above added no entry.
    EXPECT_EQ(OpenedNames(*package).size(), 2u) << "a miss records nothing";
}

// Exact names first; another letter case only when exactly one entry has
// it, and then the part is named as the archive names it.
TEST_F(PackageObject, LetterCaseFallsBackToTheOneEntryThatMatches)
{
    // One part is spelt three ways: SharedStrings.xml as the entry, sharedstrings.xml in its
    // relationship part and sharedStrings.xml in the override and the request. All three have to
    // meet in one part.
    Entries entries = MinimalPackage({{"xl/SharedStrings.xml", "<sst/>"},
                                        {"xl/_rels/sharedstrings.xml.rels", RelsXml({{"r", DOC_REL "image", "x.png"}})},
                                        {"xl/Twin.xml", "<upper/>"},
                                        {"xl/twin.xml", "<lower/>"}});
    // The override names the part as the relationship does, not as the
    // archive does.
    entries[0].data = ContentTypesXml({{"/xl/sharedStrings.xml", "application/sst"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    Part* shared = package->GetPart(U("/xl/sharedStrings.xml"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Utf8(shared->GetName().text), "xl/SharedStrings.xml");
    EXPECT_EQ(Utf8(shared->GetContentType()), "application/sst");
    EXPECT_EQ(ReadPart(shared), "<sst/>");
    EXPECT_EQ(shared->GetRelationships().size(), 1u) << "its relationship part in another case";
    EXPECT_EQ(package->GetPart(U("xl/SharedStrings.xml")), shared);
    // HasPart drops the slash and then uses the same fallback: XL/SHAREDSTRINGS.XML matches a
    // single entry when case is ignored.
    EXPECT_EQ(package->HasPart(U("/XL/SHAREDSTRINGS.XML")), 1);

    // Two entries differing only in case: only exact names find them.
    EXPECT_EQ(ReadPart(package->GetPart(U("xl/Twin.xml"))), "<upper/>");
    EXPECT_EQ(ReadPart(package->GetPart(U("xl/twin.xml"))), "<lower/>");
    // TWIN.xml equals neither name exactly and matches both ignoring case, so the lookup gives
    // nothing instead of picking one.
    EXPECT_EQ(package->GetPart(U("xl/TWIN.xml")), nullptr);
    EXPECT_EQ(package->HasPart(U("/xl/TWIN.xml")), 0);
}

// Part names are URIs and archives store the characters their escapes
// stand for; a stored name that holds "%XX" itself is still found exactly.
struct EncodedNameCase {
    // Shown through SCOPED_TRACE, so a failing row can be told from the others.
    const char* why;
    const char* asked;
    const char* found; // the entry's name, or null for none
};

// The rows depend on the order of lookup: the exact name, then the decoded one, then another
// letter case. For example %C3%A9T%C3%A9.PNG has no exact entry, decodes to the octets C3 A9, T,
// C3 A9 and .PNG, and only then matches the stored lower-case name.
const EncodedNameCase kEncodedNameCases[] = {
    {"UTF-8 octets", "word/media/%E6%97%A5%E6%9C%AC.png", "word/media/\xE6\x97\xA5\xE6\x9C\xAC.png"},
    {"lower-case hex digits", "word/media/%e6%97%a5%e6%9c%ac.png", "word/media/\xE6\x97\xA5\xE6\x9C\xAC.png"},
    {"an encoded space", "word/media/a%20b.png", "word/media/a b.png"},
    {"decoded, then another letter case", "word/media/%C3%A9T%C3%A9.PNG", "word/media/\xC3\xA9t\xC3\xA9.png"},
    {"a stored name with an escape, exactly", "word/media/a%41.png", "word/media/a%41.png"},
    {"the same escape decoded would be another entry", "word/media/b%41.png", "word/media/bA.png"},
    {"octets that are no UTF-8 decode to nothing", "word/media/%FF.png", nullptr},
    {"an encoded slash stays a character", "word/media/c%2Fd.png", nullptr},
    {"an escape cut short", "word/media/%E6%97.png", nullptr},
    {"a lone percent sign", "word/media/%", nullptr},
};

TEST_F(PackageObject, PercentEncodedNamesFindTheEntriesTheyStandFor)
{
    // Three entries are decoys that no row may reach. aA.png would be found if a%41 were decoded
    // before the exact try, since 41 is the letter A. The C3 BF name would be found if %FF were
    // taken as the character U+00FF, and c/d.png if %2F became a separator.
    auto package = Open(MinimalPackage({{"word/media/\xE6\x97\xA5\xE6\x9C\xAC.png", "nihon"},
                                        {"word/media/a b.png", "space"},
                                        {"word/media/\xC3\xA9t\xC3\xA9.png", "ete"},
                                        {"word/media/a%41.png", "literal"},
                                        {"word/media/aA.png", "decoded"},
                                        {"word/media/bA.png", "b"},
                                        {"word/media/\xC3\xBF.png", "latin"},
                                        {"word/media/c/d.png", "folder"}}));
    ASSERT_TRUE(package);
    for (const EncodedNameCase& c : kEncodedNameCases) {
        SCOPED_TRACE(c.why);
        Part* part = package->GetPart(U(c.asked));
        if (!c.found) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(Utf8(part->GetName().text), c.found);
        // Asking by the stored name must reach the cached object, so an escaped and a plain
        // request never yield two parts for one entry.
        EXPECT_EQ(package->GetPart(U(c.found)), part) << "one part, whichever name asked";
    }
}

// The first character goes whatever it is, unlike GetPart, which strips a run of separators. So
// xword/document.xml is found, word/document.xml becomes ord/document.xml and is not, and
// //word/document.xml keeps one slash and misses.
TEST_F(PackageObject, HasPartDropsExactlyOneCharacter)
{
    auto package = Open(MinimalPackage());
    ASSERT_TRUE(package);
    EXPECT_EQ(package->HasPart(U("/word/document.xml")), 1);
    EXPECT_EQ(package->HasPart(U("xword/document.xml")), 1);
    EXPECT_EQ(package->HasPart(U("word/document.xml")), 0);
    EXPECT_EQ(package->HasPart(U("//word/document.xml")), 0);
    EXPECT_EQ(package->HasPart(U("")), 0);
    EXPECT_EQ(package->HasPart(U("/")), 0);
}

TEST_F(PackageObject, TargetedPartsAreOpenedWithThePackage)
{
    auto entries = MinimalPackage({{"docProps/core.xml", "<c/>"}, {"docProps/app.xml", "<a/>"}});
    // The ids run rId3, rId1, rId2 so that reading order differs from id order; a cache filled
    // from a sorted list would fail the comparison below.
    entries[1].data = RelsXml({{"rId3", DOC_REL "extended-properties", "docProps/app.xml"},
                               {"rId1", DOC_REL "officeDocument", "word/document.xml"},
                               {"rId2", PKG_REL "core-properties", "/docProps/core.xml"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    // In reading order of the relationships, before any request.
    EXPECT_EQ(OpenedNames(*package),
              (std::vector<std::string> {"docProps/app.xml", "word/document.xml", "docProps/core.xml"}));
    Relationship* main = package->GetRelationshipByType(RelOfficeDocument, nullptr);
    ASSERT_NE(main, nullptr);
    // Index 1 is the second relationship read, the main document; resolving its target must lead
    // to the part opened earlier.
    EXPECT_EQ(package->GetPart(main->GetResolvedTarget()), static_cast<PackageImpl&>(*package).OpenedParts()[1]);
}

TEST_F(PackageObject, ExternalAndMissingTargetsDoNotFailTheOpen)
{
    auto entries = MinimalPackage({{"docProps/app.xml", "<a/>"}});
    // The last relationship, once the only one that counted, names a part
    // the archive lacks; an external target that happens to spell an entry
    // name is not a part of the package.
    entries[1].data = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                               {"rId2", DOC_REL "extended-properties", "docProps/app.xml", "External"},
                               {"rId3", DOC_REL "hyperlink", "http://example.com/", "External"},
                               {"rId4", DOC_REL "theme", "missing/theme1.xml"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    EXPECT_EQ(OpenedNames(*package), std::vector<std::string> {"word/document.xml"});
    // Relationships whose targets were not opened are still kept: one opened part, four
    // relationships.
    EXPECT_EQ(package->GetRelationships().size(), 4u);
    EXPECT_NE(package->GetPart(U("docProps/app.xml")), nullptr) << "still a part when asked for";

    // Even a missing main document does not stop the open, and neither does an empty relationship
    // list.
    entries[1].data = RelsXml({{"rId1", DOC_REL "officeDocument", "absent.xml"}});
    EXPECT_TRUE(Open(entries, "only-missing.docx"));
    entries[1].data = RelsXml({});
    EXPECT_TRUE(Open(entries, "no-relationships.docx"));
}

TEST_F(PackageObject, DuplicateIdsKeepTheFirst)
{
    auto entries = MinimalPackage({{"docProps/app.xml", "<a/>"}});
    entries[1].data = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                               {"rId1", DOC_REL "extended-properties", "docProps/app.xml"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    ASSERT_EQ(package->GetRelationships().size(), 1u);
    EXPECT_EQ(package->GetRelationshipById("rId1"_zw)->GetTypeCode(), RelOfficeDocument);
    // The collection holds one relationship, yet a lookup by type still finds the second one, so
    // dropping a duplicate id does not remove it from the type lookup.
    EXPECT_NE(package->GetRelationshipByType(RelExtendedProperties, nullptr), nullptr);
    // The duplicate's target was opened all the same.
    EXPECT_EQ(OpenedNames(*package).size(), 2u);
}

TEST_F(PackageObject, TypeTextsAreUsedAsTheyStandCodesAreNormalised)
{
    auto entries = MinimalPackage();
    // Capitals and surrounding blanks are in the stored type on purpose: the type code must be
    // recognised in spite of them.
    entries[1].data = RelsXml({{"rId1", "  HTTP://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument ",
                                "word/document.xml"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    RelationshipRange out;
    Relationship* main = package->GetRelationshipByType(RelOfficeDocument, &out);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(out.first, main);
    // A range is empty when first equals second, so with a single match second has to differ from
    // first; here it is null.
    EXPECT_EQ(out.second, nullptr);
    const std::string lower = "http://schemas.openxmlformats.org/officedocument/2006/relationships/officedocument";
    EXPECT_EQ(package->GetRelationshipsByType(W(lower.c_str()).c_str()).first, main);
    // The stored text was trimmed and lower-cased, but the text asked for is not. Capitals, a
    // leading blank or a trailing blank each make the query miss.
    for (const std::string& text : {std::string("HTTP://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"),
                                    " " + lower, lower + " "}) {
        const RelationshipRange range = package->GetRelationshipsByType(W(text.c_str()).c_str());
        EXPECT_EQ(range.first, range.second) << text;
    }
    // The range still holds the match from the earlier call, so a miss has to clear it.
    EXPECT_EQ(package->GetRelationshipByType(RelStyles, &out), nullptr);
    EXPECT_EQ(out.first, nullptr);
}

TEST_F(PackageObject, FindPartByNameAndShallowCloneGiveNothing)
{
    auto package = Open(MinimalPackage());
    ASSERT_TRUE(package);
    // The part is opened first, so the null results below cannot be put down to a part that was
    // not yet in the cache.
    ASSERT_NE(package->GetPart(U("word/document.xml")), nullptr);
    for (const char* name : {"word/document.xml", "/word/document.xml", ""})
        EXPECT_EQ(package->FindPartByName(W(name).c_str()), nullptr) << name;
    EXPECT_EQ(package->FindPartByName(nullptr), nullptr);
    EXPECT_FALSE(package->ShallowClone());
    EXPECT_NE(package->GetPart(U("word/document.xml")), nullptr) << "the package is still whole";
}

TEST_F(PackageObject, TheEmptyIdExistsOnlyWhenARelationshipHadNone)
{
    auto entries = MinimalPackage();
    auto package = Open(entries);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->HasRelationship(""_zw), 0);
    EXPECT_EQ(package->HasRelationship(nullptr), 0);
    EXPECT_EQ(package->HasRelationship("rId1"_zw), 1);

    // A null id stands for a relationship without one. It is filed under the empty id, and a null
    // query is treated like an empty one, so both find it here and neither does in the package
    // above.
    entries[1].data = RelsXml({{nullptr, DOC_REL "officeDocument", "word/document.xml"}});
    auto anonymous = Open(entries, "anonymous.docx");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->HasRelationship(""_zw), 1);
    EXPECT_EQ(anonymous->HasRelationship(nullptr), 1);
}

TEST_F(PackageObject, AfterCloseNothingIsFound)
{
    auto package = Open(MinimalPackage());
    ASSERT_TRUE(package);
    ASSERT_NE(package->GetPart(U("word/document.xml")), nullptr);
    package->Close();
    // This part was in the cache before Close, so the miss shows that the cache was emptied as
    // well as the archive released.
    EXPECT_EQ(package->GetPart(U("word/document.xml")), nullptr);
    EXPECT_EQ(package->HasPart(U("/word/document.xml")), 0);
    EXPECT_TRUE(package->GetRelationships().empty());
    EXPECT_EQ(package->GetRelationshipById("rId1"_zw), nullptr);
    EXPECT_EQ(package->GetRelationshipByType(RelOfficeDocument, nullptr), nullptr);
    const RelationshipRange range = package->GetRelationshipsByType(u""_zw);
    EXPECT_EQ(range.first, nullptr);
    EXPECT_EQ(range.second, nullptr);
    EXPECT_TRUE(OpenedNames(*package).empty());
    package->Close(); // twice is harmless
}

// Close lets go of the file as soon as no other package open on the thread
// reads it: a service that closes a document and deletes it gets the disk
// space back then, not when the thread ends.
TEST_F(PackageObject, CloseLetsGoOfTheFileOnceNoOtherPackageOnTheThreadReadsIt)
{
    const std::string path = Write(MinimalPackage({{"word/styles.xml", "<s/>"}}), "held.docx");
    auto first = OpenPath(path);
    auto second = OpenPath(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(ReadPart(first->GetPart(U("word/styles.xml"))), "<s/>");
    // Two packages on the same path and thread share one descriptor, which is why closing the
    // first must not close the file.
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 1) << "one archive for both";

    first->Close();
    first.Reset();
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 1) << "the second package still reads the file";
    // Removes the name while the file is open. On POSIX systems the data stays readable through
    // the open descriptor, so the next read, of a part the second package has not read before,
    // still works.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(ReadPart(second->GetPart(U("word/styles.xml"))), "<s/>");

    second->Close();
    // Checked before Reset, so it is Close that lets go of the file and not the destruction of the
    // package object.
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 0) << "closed and deleted: nothing holds it";
    second.Reset();
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 0);
}

TEST_F(PackageObject, PartsFromDifferentPackagesAreIndependent)
{
    auto entries = MinimalPackage();
    auto a = Open(entries, "a.docx");
    // Same entry name, other content: a cache shared between packages would return the wrong text
    // or the same pointer.
    entries[2].data = "<other/>";
    auto b = Open(entries, "b.docx");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    Part* inA = a->GetPart(U("word/document.xml"));
    Part* inB = b->GetPart(U("word/document.xml"));
    EXPECT_NE(inA, inB);
    // Parts belong to their package, so inA must not be used from here on; inB has to survive the
    // end of the other package.
    a.Reset();
    EXPECT_EQ(ReadPart(inB), "<other/>");
}

TEST_F(PackageObject, DifferentPackagesOnDifferentThreads)
{
    // Nothing of the package model is shared between packages but the
    // read-only type tables, so hosts may read one package per thread.
    constexpr int threads = 6;
    std::vector<std::string> paths;
    for (int t = 0; t < threads; ++t) {
        // Each file gets an image of its own length, 100000 to 100005 bytes, so data read from
        // another thread's archive shows up as a wrong size. The target media/image1.png is
        // resolved against the folder word.
        auto entries = MinimalPackage({{"word/media/image1.png", std::string(100000 + t, 'i')},
                                       {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "image", "media/image1.png"}})}});
        paths.push_back(Write(entries, "thread" + std::to_string(t) + ".docx"));
    }
    // Sized before the threads start, so the vector never reallocates; each worker writes only its
    // own element and needs no lock.
    std::vector<std::size_t> sizes(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop goes on changing it; the vectors are
        // captured by reference and outlive the workers, which are joined below.
        workers.emplace_back([&, t] {
            // The package is local to the round, so each thread opens and releases its file
            // repeatedly while the others do the same.
            for (int round = 0; round < 20; ++round) {
                auto package = OpenPath(paths[static_cast<std::size_t>(t)]);
                if (!package)
                    return;
                Part* document = package->GetPart(package->GetRelationshipByType(RelOfficeDocument, nullptr)->GetResolvedTarget());
                Relationship* image = document ? document->GetRelationshipByType(RelImage, nullptr) : nullptr;
                if (!image)
                    return;
                sizes[static_cast<std::size_t>(t)] = ReadPart(package->GetPart(image->GetResolvedTarget())).size();
            }
        });
    }
    // The sizes may be read only after the joins, which order the workers' writes before the
    // checks.
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(sizes[static_cast<std::size_t>(t)], static_cast<std::size_t>(100000 + t)) << t;
}

} // namespace
