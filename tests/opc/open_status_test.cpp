// Package::Open with a status record: every way a package fails to open
// has its step and reason (the table the tool's test shares), and a
// package that opens says so.

#include "PackageFixture.h"
#include "support/OpenFailures.h"

#include <zedivi/opc/PartData.h>

#include <set>

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

class OpenStatusTest : public PackageTest {};

TEST_F(OpenStatusTest, EveryFailureHasItsStepAndReason)
{
    for (const zedivi_test::OpenFailureCase& c : zedivi_test::MakeOpenFailureCases(dir_)) {
        const zel_wstring path = zedivi_test::W(c.path.c_str());
        OpenStatus status;
        status.line = 99; // overwritten
        EXPECT_FALSE(Package::Open(path.c_str(), 0, &status)) << c.what;
        EXPECT_EQ(status.step, c.step) << c.what;
        EXPECT_EQ(status.reason, c.reason) << c.what;
        EXPECT_LT(status.result, 0) << c.what;
        if (c.step == OpenStep::ContentTypes || c.step == OpenStep::PackageRelationships) {
            EXPECT_EQ(Utf8(status.entry), c.step == OpenStep::ContentTypes ? "[Content_Types].xml" : "_rels/.rels")
                << c.what;
        }
        const bool placed = c.reason == OpenReason::MalformedXml || c.reason == OpenReason::BadEncoding ||
                            c.reason == OpenReason::TooDeep || c.reason == OpenReason::TooManyEntries;
        EXPECT_EQ(status.line != 0, placed) << c.what;
        // The open without a record refuses the same files.
        EXPECT_FALSE(Package::Open(path.c_str(), 0)) << c.what;
    }
}

TEST_F(OpenStatusTest, AnOpenedPackageSaysNothingFailed)
{
    OpenStatus status;
    status.reason = OpenReason::MalformedXml;
    const std::string path = Write(MinimalPackage());
    auto package = Package::Open(zedivi_test::W(path.c_str()).c_str(), 0, &status);
    ASSERT_TRUE(package);
    EXPECT_EQ(status.reason, OpenReason::Ok);
    EXPECT_EQ(status.step, OpenStep::Ok);
    EXPECT_EQ(status.result, 0);
    EXPECT_TRUE(status.entry.empty());
    EXPECT_EQ(Package::Open(zedivi_test::W(path.c_str()).c_str(), 0, nullptr).Get() != nullptr, true);
}

TEST_F(OpenStatusTest, EntriesInAnotherCaseAreNamedAsTheArchiveNamesThem)
{
    Entries entries = MinimalPackage();
    entries[0].name = "[content_types].xml";
    entries[0].data = "<Types><Default";
    OpenStatus status;
    EXPECT_FALSE(Package::Open(zedivi_test::W(Write(entries).c_str()).c_str(), 0, &status));
    EXPECT_EQ(status.reason, OpenReason::MalformedXml);
    EXPECT_EQ(Utf8(status.entry), "[content_types].xml");
}

// A part's relationship part beyond a bound leaves the part without
// relationships; the package still opens.
TEST_F(OpenStatusTest, APartsRelationshipsBeyondTheBoundsFailAlone)
{
    std::string deep = "<Relationships>";
    for (int i = 0; i < 40; ++i)
        deep += "<x>";
    deep += "<Relationship Id=\"a\" Type=\"t\" Target=\"b.xml\"/>";
    for (int i = 0; i < 40; ++i)
        deep += "</x>";
    auto package = Open(MinimalPackage({{"word/_rels/document.xml.rels", deep + "</Relationships>"}}));
    ASSERT_TRUE(package);
    auto* part = static_cast<PartImpl*>(package->GetPart(U("word/document.xml")));
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->GetRelationships().empty());
    EXPECT_EQ(part->RelationshipsStatus().reason, OpenReason::TooDeep);
}

// Ill-formed UTF-16 no longer loses a unit: the Id "rId1" + lone
// surrogate used to become "rId1" and displace the real relationship.
TEST_F(OpenStatusTest, ALoneSurrogateFailsThePartsRelationships)
{
    std::string rels("\xFF\xFE", 2);
    for (const char* p = "<Relationships><Relationship Id=\"rId1\x01\" Type=\"t\" Target=\"x.xml\"/></Relationships>"; *p;
         ++p) {
        if (*p == '\x01') {
            rels += std::string("\x00\xDC", 2);
        } else {
            rels.push_back(*p);
            rels.push_back('\0');
        }
    }
    auto package = Open(MinimalPackage({{"word/_rels/document.xml.rels", rels}}));
    ASSERT_TRUE(package);
    auto* part = static_cast<PartImpl*>(package->GetPart(U("word/document.xml")));
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->GetRelationships().empty());
    EXPECT_EQ(part->RelationshipsStatus().reason, OpenReason::BadEncoding);
}

// A relationship part in windows-1252 keeps its accented target, which
// then names the entry.
TEST_F(OpenStatusTest, DeclaredEncodingsReachThePartNames)
{
    const std::string rels = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Relationships>"
                             "<Relationship Id=\"r\" Type=\"" DOC_REL "image\" Target=\"r\xE9sum\xE9.xml\"/></Relationships>";
    auto package = Open(MinimalPackage({{"word/_rels/document.xml.rels", rels}, {"word/r\u00e9sum\u00e9.xml", "<r/>"}}));
    ASSERT_TRUE(package);
    Part* document = package->GetPart(U("word/document.xml"));
    ASSERT_NE(document, nullptr);
    Relationship* r = document->GetRelationshipById(zedivi_test::W("r").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Utf8(r->GetResolvedTarget().text), "word/r\u00e9sum\u00e9.xml");
    EXPECT_NE(package->GetPart(r->GetResolvedTarget()), nullptr);
}

// Every reason and every archive detail has a phrase of its own, so that
// no two failures read alike; a value from a newer library still reads.
TEST(OpenStatusText, EachReasonAndDetailHasAPhraseOfItsOwn)
{
    std::set<std::string> details;
    for (int d = 0; d <= static_cast<int>(ArchiveDetail::UnsupportedEncryption); ++d) {
        const std::string text = Describe(static_cast<ArchiveDetail>(d));
        EXPECT_NE(text, Describe(static_cast<ArchiveDetail>(999))) << d;
        EXPECT_TRUE(details.insert(text).second) << d << ": " << text;
    }
    std::set<std::string> reasons;
    for (int r = 0; r <= static_cast<int>(OpenReason::OverlappingEntries); ++r) {
        const std::string text = Describe(static_cast<OpenReason>(r));
        EXPECT_NE(text, Describe(static_cast<OpenReason>(999))) << r;
        EXPECT_TRUE(reasons.insert(text).second) << r << ": " << text;
    }
}

// Describe says the reason, the entry, the place and what the zip reader
// adds, and leaves out a detail that repeats the reason.
TEST(OpenStatusText, DescribeSaysTheWholeStatusInOneLine)
{
    struct Case {
        OpenStep step;
        OpenReason reason;
        const char* entry;
        ArchiveDetail archive;
        std::uint32_t line, column;
        const char* text;
    };
    const Case cases[] = {
        {OpenStep::Ok, OpenReason::Ok, "", ArchiveDetail::Recovered, 0, 0, "opened"},
        {OpenStep::Archive, OpenReason::FileNotFound, "", ArchiveDetail::NoSuchFile, 0, 0, "no such file"},
        {OpenStep::Archive, OpenReason::NotZip, "", ArchiveDetail::NotZip, 0, 0, "not a zip archive"},
        {OpenStep::Archive, OpenReason::NotZip, "", ArchiveDetail::EncryptedDocument, 0, 0,
         "not a zip archive: a password-protected document"},
        {OpenStep::Archive, OpenReason::NameConfusion, "", ArchiveDetail::NameConfusion, 0, 0,
         "refused: entry names that readers would see differently"},
        {OpenStep::Archive, OpenReason::DamagedArchive, "", ArchiveDetail::DamagedDirectory, 0, 0,
         "the zip directory is damaged"},
        {OpenStep::ContentTypes, OpenReason::EntryMissing, "", ArchiveDetail::Ok, 0, 0,
         "missing entry [Content_Types].xml"},
        {OpenStep::ContentTypes, OpenReason::MalformedXml, "[content_types].xml", ArchiveDetail::Ok, 1, 32,
         "malformed XML in [content_types].xml at 1:32"},
        {OpenStep::PackageRelationships, OpenReason::EntryUnreadable, "_rels/.rels", ArchiveDetail::CrcMismatch, 0, 0,
         "cannot extract _rels/.rels: its data does not match its CRC or size"},
        {OpenStep::ContentTypes, OpenReason::EntryUnreadable, "[Content_Types].xml", ArchiveDetail::PasswordRequired,
         0, 0, "cannot extract [Content_Types].xml: encrypted, and no password was given"},
    };
    for (const Case& c : cases) {
        OpenStatus status;
        status.step = c.step;
        status.reason = c.reason;
        status.entry = zedivi_test::W(c.entry);
        status.archive = c.archive;
        status.line = c.line;
        status.column = c.column;
        EXPECT_EQ(Describe(status), c.text);
    }
}

// A local header that disagrees with its directory record on size, method
// or CRC fails that part alone, with its own reason; the package opens.
TEST_F(OpenStatusTest, ALocalHeaderThatDisagreesFailsItsPartAlone)
{
    const zip_fixture::RawEntry image = zip_fixture::Stored("word/media/image1.png", std::string(300, 'p'));
    const std::string path = WriteRawPackage(dir_.Path(), "local.docx", {image, zip_fixture::Stored("word/b.xml", "<b/>")});
    std::string zip = zedivi_test::ReadFile(path);
    const std::size_t header = zip.find("word/media/image1.png") - 30;
    zip[header + 22] = 7; // the local header's size
    zedivi_test::WriteFile(path, zip);

    OpenStatus status;
    auto package = Package::Open(W(path.c_str()).c_str(), 0, &status);
    ASSERT_TRUE(package) << Describe(status);
    EXPECT_EQ(status.archive, ArchiveDetail::Ok);
    auto reader = PartDataReader::Create(*package);
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(reader->Read(U("word/media/image1.png"), &data, &size), E_FAIL);
    EXPECT_EQ(reader->GetDetail(), ArchiveDetail::HeaderMismatch);
    ASSERT_EQ(reader->Read(U("word/b.xml"), &data, &size), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "<b/>");
    EXPECT_EQ(ReadPart(package->GetPart(U("word/document.xml"))), MinimalPackage()[2].data);
}

// A name stored as UTF-8 without the UTF-8 flag is read as UTF-8, so the
// relationship that names it finds its part.
TEST_F(OpenStatusTest, UnflaggedUtf8EntryNamesReachThePartNames)
{
    zip_fixture::RawEntry rels = zip_fixture::Stored(
        "word/_rels/document.xml.rels",
        RelsXml({{"rImage", DOC_REL "image", "media/d\u00e9j\u00e0.png"}}));
    const std::string path = WriteRawPackage(
        dir_.Path(), "utf8.docx", {rels, zip_fixture::Stored("word/media/d\u00e9j\u00e0.png", "png bytes")});
    auto package = OpenPath(path);
    ASSERT_TRUE(package);
    const ReachableParts walk = WalkReachableParts(*package);
    EXPECT_TRUE(walk.missing.empty()) << Utf8(walk.missing.front());
    Part* image = package->GetPart(U("word/media/d\u00e9j\u00e0.png"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ReadPart(image), "png bytes");
}

} // namespace
