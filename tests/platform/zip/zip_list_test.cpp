#include "ZipCalls.h"
#include "platform/ZipMethods.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <string>

using namespace zedivi_test;
using zedivi_test::Entry;
using zip_calls::List;
using zip_fixture::BuildZip;
using zip_fixture::Deflated;
using zip_fixture::Stored;

namespace {

std::string Repeated(const std::string& unit, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

} // namespace

TEST(ZipListing, ReportsEveryEntryInArchiveOrder)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    const std::string text = Repeated("compressible text ", 200);
    const long long when = LocalTime(2019, 3, 12, 14, 37, 50);
    MakeZip(path, {Entry("stored.txt", "plain", true, "", when),
                   Entry("word/document.xml", text, false, "", when),
                   Entry("media/", "", false, "", when),
                   Entry("empty.bin", "", true, "", when),
                   Entry("caf\xc3\xa9/na\xc3\xafve.xml", "x", true, "", when),
                   Entry("[Content_Types].xml", "<Types/>", false, "", when),
                   Entry("secret.txt", "hidden words", true, "pw", when)});

    const zip_calls::Listing listing = List(path);
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 7u);
    const char* names[] = {"stored.txt", "word/document.xml", "media/", "empty.bin", "caf\xc3\xa9/na\xc3\xafve.xml",
                           "[Content_Types].xml", "secret.txt"};
    for (std::size_t i = 0; i < 7; ++i) {
        const zip_calls::Message& m = listing.entries[i];
        EXPECT_EQ(m.name, names[i]);
        EXPECT_EQ(m.year, 19u) << m.name;
        EXPECT_EQ(m.month, 3u);
        EXPECT_EQ(m.day, 12u);
        EXPECT_EQ(m.hour, 14u);
        EXPECT_EQ(m.minute, 37u);
        EXPECT_EQ(m.flag, ' ');
    }

    const zip_calls::Message& stored = listing.entries[0];
    EXPECT_EQ(stored.method, "Stored");
    EXPECT_EQ(stored.size, 5u);
    EXPECT_EQ(stored.compressedSize, 5u);
    EXPECT_EQ(stored.factor, 0u);
    EXPECT_EQ(stored.crc, zip_fixture::Crc32("plain"));
    EXPECT_EQ(stored.encrypted, ' ');

    const zip_calls::Message& deflated = listing.entries[1];
    EXPECT_EQ(deflated.method.substr(0, 5), "Defl:");
    EXPECT_EQ(deflated.size, text.size());
    EXPECT_LT(deflated.compressedSize, deflated.size / 10);
    EXPECT_GT(deflated.factor, 90u);
    EXPECT_LE(deflated.factor, 100u);
    EXPECT_EQ(deflated.crc, zip_fixture::Crc32(text));

    EXPECT_EQ(listing.entries[3].size, 0u);
    EXPECT_EQ(listing.entries[3].factor, 0u);

    // The 12-byte encryption header is not part of the data's size.
    const zip_calls::Message& secret = listing.entries[6];
    EXPECT_EQ(secret.encrypted, 'E');
    EXPECT_EQ(secret.method, "Stored");
    EXPECT_EQ(secret.compressedSize, secret.size);
    EXPECT_EQ(secret.crc, zip_fixture::Crc32("hidden words"));

    EXPECT_EQ(listing.totals.NumMembers, 7u);
    EXPECT_EQ(listing.totals.TotalSize, 5u + text.size() + 0 + 0 + 1 + 8 + 12);
}

TEST(ZipListing, DateAndTimeComeFromTheStoredDosFields)
{
    TempDir dir;
    const std::string path = dir.File("dos.zip");
    zip_fixture::RawEntry e1995 = Stored("a", "1");
    e1995.dosDate = ((1995u - 1980u) << 9) | (12u << 5) | 31u;
    e1995.dosTime = (23u << 11) | (59u << 5) | 29u;
    zip_fixture::RawEntry e2069 = Stored("b", "2");
    e2069.dosDate = ((2069u - 1980u) << 9) | (1u << 5) | 2u;
    e2069.dosTime = 0;
    WriteFile(path, BuildZip({Stored("c", "0"), e1995, e2069}));

    const zip_calls::Listing listing = List(path);
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 3u);
    const unsigned expected[3][5] = {{6, 5, 4, 10, 20}, {95, 12, 31, 23, 59}, {69, 1, 2, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const zip_calls::Message& m = listing.entries[i];
        EXPECT_EQ(m.year, expected[i][0]) << i;
        EXPECT_EQ(m.month, expected[i][1]) << i;
        EXPECT_EQ(m.day, expected[i][2]) << i;
        EXPECT_EQ(m.hour, expected[i][3]) << i;
        EXPECT_EQ(m.minute, expected[i][4]) << i;
    }
}

// Readers turn the listing's method text back into the method's number:
// every number and level comes back, named ones under Info-ZIP's names.
TEST(ZipListing, EveryMethodTextGivesBackItsNumber)
{
    for (unsigned method = 0; method <= 0xFFFE; ++method) {
        for (std::uint16_t flags : {0x0000, 0x0002, 0x0004, 0x0006}) {
            const std::string text = vudo::ZipMethodListingText(static_cast<std::uint16_t>(method), flags);
            ASSERT_EQ(vudo::ZipMethodFromListingText(text.c_str()), method) << text;
        }
    }
    const struct {
        std::uint16_t method;
        const char* text;
    } named[] = {{0, "Stored"}, {8, "Defl:N"}, {9, "Def64N"}, {12, "BZip2"}, {14, "LZMA"},
                 {93, "Zstd"},  {95, "XZ"},    {98, "PPMd"},  {77, "Unk:077"}};
    for (const auto& n : named)
        EXPECT_EQ(vudo::ZipMethodListingText(n.method, 0), n.text);
    EXPECT_EQ(vudo::ZipMethodFromListingText("no such method"), 0xFFFF);
}

TEST(ZipListing, DeflateLevelShowsInTheMethodText)
{
    TempDir dir;
    WriteFile(dir.File("data.txt"), Repeated("zip level hint ", 500));
    struct Case {
        const char* level;
        const char* method;
    };
    const Case cases[] = {{"-9", "Defl:X"}, {"-6", "Defl:N"}, {"-1", "Defl:F"}, {"-0", "Stored"}};
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string("l") + c.level + ".zip");
        const std::string cmd = "cd '" + dir.Path() + "' && zip -q " + c.level + " '" + path + "' data.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const zip_calls::Listing listing = List(path);
        ASSERT_EQ(listing.result, 0);
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].method, c.method) << c.level;
    }
}

TEST(ZipListing, BackslashSeparatorsAreReportedAsStored)
{
    TempDir dir;
    const std::string path = dir.File("win.zip");
    WriteFile(path, BuildZip({Deflated("word\\document.xml", "<w/>"), Stored("docProps\\app.xml", "<a/>")}));
    const zip_calls::Listing listing = List(path);
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, "word\\document.xml");
    EXPECT_EQ(listing.entries[1].name, "docProps\\app.xml");
}

TEST(ZipListing, RepeatedNamesAreAllListed)
{
    TempDir dir;
    const std::string path = dir.File("dup.zip");
    WriteFile(path, BuildZip({Stored("a.xml", "first"), Stored("a.xml", "second!")}));
    const zip_calls::Listing listing = List(path);
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].size, 5u);
    EXPECT_EQ(listing.entries[1].size, 7u);
}

TEST(ZipListing, SizesBeyondFourGigabytesArriveWhole)
{
    TempDir dir;
    const std::string path = dir.File("big.zip");
    zip_fixture::RawEntry big = Deflated("big.bin", std::string(1000, 'z'));
    big.size = 5'000'000'000ull;
    WriteFile(path, BuildZip({big}));
    const zip_calls::Listing listing = List(path);
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].size, 5'000'000'000ull);
    EXPECT_EQ(listing.entries[0].compressedSize, big.compressedSize);
}

TEST(ZipListing, IncludeAndExcludePatternsSelectEntries)
{
    TempDir dir;
    const std::string path = dir.File("sel.zip");
    MakeZip(path, {Entry("word/document.xml", "d"), Entry("word/styles.xml", "s"), Entry("xl/workbook.xml", "w")});
    struct Case {
        std::vector<std::string> include;
        std::vector<std::string> exclude;
        std::vector<std::string> names;
        int result;
    };
    const Case cases[] = {
        {{}, {}, {"word/document.xml", "word/styles.xml", "xl/workbook.xml"}, 0},
        {{"word/*"}, {}, {"word/document.xml", "word/styles.xml"}, 0},
        {{"word/*"}, {"*styles*"}, {"word/document.xml"}, 0},
        {{}, {"word/*"}, {"xl/workbook.xml"}, 0},
        {{"ppt/*"}, {}, {}, 11},
    };
    for (const Case& c : cases) {
        const zip_calls::Listing listing = List(path, c.include, c.exclude);
        EXPECT_EQ(listing.result, c.result);
        std::vector<std::string> names;
        for (const zip_calls::Message& m : listing.entries)
            names.push_back(m.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST(ZipListing, WhatIsNoArchiveFailsWithoutMessages)
{
    TempDir dir;
    WriteFile(dir.File("text.zip"), "this is not a zip archive at all, just text\n");
    WriteFile(dir.File("empty.zip"), "");
    const char* paths[] = {"text.zip", "empty.zip", "missing.zip", ""};
    for (const char* p : paths) {
        const zip_calls::Listing listing = List(dir.File(p));
        EXPECT_NE(listing.result, 0) << p;
        EXPECT_TRUE(listing.entries.empty()) << p;
    }
    const zip_calls::Listing ofDirectory = List(dir.Path());
    EXPECT_NE(ofDirectory.result, 0);
}

// A cut archive either fails cleanly or is recovered from its local
// headers with exactly its complete entries, each extracting whole.
TEST(ZipListing, EveryTruncationFailsCleanlyOrRecoversCompleteEntries)
{
    TempDir dir;
    const std::string types = "<Types/>";
    const std::string document = Repeated("<p/>", 50);
    const std::string whole =
        BuildZip({Stored("[Content_Types].xml", types), Deflated("word/document.xml", document)});
    const std::size_t secondHeader = 30 + 19 + types.size();
    const std::string path = dir.File("cut.zip");
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteFile(path, whole.substr(0, length));
        const zip_calls::Listing listing = List(path);
        const auto detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
        const zip_calls::Extraction types_ = zip_calls::Extract(path, "\\[Content_Types\\].xml");
        const zip_calls::Extraction doc = zip_calls::Extract(path, "word/document.xml");
        if (listing.result != 0) {
            EXPECT_TRUE(listing.entries.empty()) << "length " << length;
            EXPECT_FALSE(doc.ok) << "length " << length;
            continue;
        }
        EXPECT_EQ(detail, ArchiveDetail::Recovered) << "length " << length;
        ASSERT_GE(listing.entries.size(), 1u) << "length " << length;
        EXPECT_EQ(types_.data, types) << "length " << length;
        EXPECT_GE(length, secondHeader) << "a cut entry is never listed";
        if (listing.entries.size() == 2)
            EXPECT_EQ(doc.data, document) << "length " << length;
        else
            EXPECT_FALSE(doc.ok) << "length " << length;
    }
    WriteFile(path, whole);
    EXPECT_EQ(List(path).entries.size(), 2u);
}

TEST(ZipListing, ZeroEntryArchiveListsNothing)
{
    TempDir dir;
    const std::string path = dir.File("none.zip");
    WriteFile(path, BuildZip({}));
    const zip_calls::Listing listing = List(path);
    EXPECT_EQ(listing.result, 0);
    EXPECT_TRUE(listing.entries.empty());
}

TEST(ZipListing, RefusesBadArguments)
{
    USERFUNCTIONS callbacks {};
    DCL options {};
    options.nvflag = 1;
    EXPECT_NE(Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks), 0); // no file name
    EXPECT_NE(Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, nullptr, &callbacks), 0);
    TempDir dir;
    std::string path = dir.File("a.zip");
    MakeZip(path, {Entry("a", "b")});
    options.lpszZipFN = path.data();
    EXPECT_NE(Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, nullptr), 0);
    options.nvflag = 0; // extraction to disk is not offered
    EXPECT_NE(Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks), 0);
}
