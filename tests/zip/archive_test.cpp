// Opening, listing and looking up entries.

#include "ZipDoubles.h"
#include "ZipFixtures.h"

#include "platform/Vudo.h"
#include "support/TestSupport.h"
#include "zip/UnZipArchive.h"
#include "zip/ZipCallbacks.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace rvn;
using namespace rvn::Compression::Zip;
using zedivi_test::MakeZip;
using zedivi_test::Entry;
using zedivi_test::TempDir;
using zedivi_test::W;

namespace {

double OleDate(int year, int month, int day, int hour, int minute)
{
    double date = -1.0;
    EXPECT_EQ(_XDateFromTm(year, month, day, hour, minute, 0, &date), S_OK);
    return date;
}

bool SameInfo(const ZipEntryInfo& a, const ZipEntryInfo& b)
{
    return a.uncompressedSize == b.uncompressedSize && a.compressedSize == b.compressedSize &&
           a.compressionFactor == b.compressionFactor && a.modified == b.modified && a.crc32 == b.crc32 &&
           a.encrypted == b.encrypted && a.isDirectory == b.isDirectory;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

class ArchiveLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.File("package.zip");
        MakeZip(path_, {Entry("[Content_Types].xml", "<Types/>", true),
                       Entry("word/document.xml", Repeated("<w:p>text</w:p>", 200), false),
                       Entry("media/", ""),
                       Entry("stra\xc3\x9f" "e/\xc3\xbc.xml", "umlaut", true),
                       Entry("secret.txt", "hidden words", true, "pw")});
        ASSERT_EQ(archive_.Open(W(path_.c_str()).c_str()), S_OK);
        zip_doubles::Reset();
    }

    TempDir dir_;
    std::string path_;
    UnZipArchive archive_;
};

TEST_F(ArchiveLookup, NamesMatchExactlyWithBackslashReadAsSlash)
{
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"word/document.xml", 1},      {"word\\document.xml", 1},      {"Word/Document.xml", 0},
        {"/word/document.xml", 0},     {"\\word\\document.xml", 0},    {"word/document.xml ", 0},
        {"word%2Fdocument.xml", 0},    {"word//document.xml", 0},      {"word/", 0},
        {"media/", 1},                 {"media\\", 1},                 {"media", 0},
        {"[Content_Types].xml", 1},    {"\\[Content_Types\\].xml", 0}, {"", 0},
        {"stra\xc3\x9f" "e/\xc3\xbc.xml", 1}, {"strasse/\xc3\xbc.xml", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive_.HasEntry(W(c.name).c_str()), c.expected) << c.name;
    EXPECT_EQ(archive_.HasEntry(nullptr), 0);
    EXPECT_EQ(zip_doubles::ThreadCalls().listings, 1) << "a listed archive is not listed again";
}

TEST_F(ArchiveLookup, ListsEveryEntryInArchiveOrderWithItsFacts)
{
    ASSERT_EQ(archive_.ListEntries(), S_OK);
    const UnZipArchiveData* data = archive_.GetData();
    ASSERT_NE(data, nullptr);

    int error = 0;
    zip_t* z = zip_open(path_.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    const auto count = static_cast<std::size_t>(zip_get_num_entries(z, 0));
    ASSERT_EQ(data->entries.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
        const ZipEntry& e = data->entries[i];
        SCOPED_TRACE(st.name);
        EXPECT_EQ(e.name, W(st.name));
        EXPECT_EQ(e.info.uncompressedSize, st.size);
        // Like Info-ZIP, the listing leaves traditional encryption's 12-byte
        // header out of the compressed size.
        const bool encrypted = st.encryption_method != ZIP_EM_NONE;
        EXPECT_EQ(e.info.compressedSize, st.comp_size - (encrypted ? 12 : 0));
        EXPECT_EQ(e.info.crc32, st.crc);
        EXPECT_EQ(e.info.encrypted, encrypted ? 1 : 0);
        EXPECT_EQ(e.info.isDirectory, e.name.back() == '/' ? 1 : 0);
        EXPECT_GT(e.info.modified, 0.0);
        EXPECT_EQ(data->entryIndex.at(e.name), i);
    }
    zip_close(z);

    EXPECT_EQ(archive_.GetEntryInfo(W("media/").c_str()).isDirectory, 1);
    EXPECT_EQ(archive_.GetEntryInfo(W("word/document.xml").c_str()).isDirectory, 0);
    EXPECT_EQ(archive_.GetEntryInfo(W("secret.txt").c_str()).encrypted, 1);
    EXPECT_EQ(archive_.GetEntryInfo(W("word/document.xml").c_str()).encrypted, 0);
    EXPECT_GT(archive_.GetEntryInfo(W("word/document.xml").c_str()).compressionFactor, 0u);
}

TEST_F(ArchiveLookup, EntryInfoIsTheSameRecordForEitherSeparator)
{
    const ZipEntryInfo slash = archive_.GetEntryInfo(W("word/document.xml").c_str());
    const ZipEntryInfo backslash = archive_.GetEntryInfo(W("word\\document.xml").c_str());
    EXPECT_EQ(slash.uncompressedSize, 3000u);
    EXPECT_TRUE(SameInfo(slash, backslash));
}

TEST_F(ArchiveLookup, MissingEntryGivesTheEmptyRecord)
{
    const ZipEntryInfo info = archive_.GetEntryInfo(W("Word/document.xml").c_str());
    EXPECT_TRUE(SameInfo(info, ZipEntryInfo {}));
}

TEST(ArchiveListing, FirstOfARepeatedNameKeepsTheKey)
{
    TempDir dir;
    const std::string path = dir.File("dup.zip");
    zip_fixtures::WriteDuplicateZip(path, "first", "the second one");
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);

    EXPECT_EQ(archive.HasEntry(W("dup/one.txt").c_str()), 1);
    EXPECT_EQ(archive.HasEntry(W("dup/two.txt").c_str()), 0);
    EXPECT_EQ(archive.GetEntryInfo(W("dup/one.txt").c_str()).uncompressedSize, 5u);

    const UnZipArchiveData* data = archive.GetData();
    ASSERT_EQ(data->entries.size(), 3u);
    EXPECT_EQ(data->entries[0].name, W("dup/one.txt"));
    EXPECT_EQ(data->entries[1].name, W("dup/one.txt"));
    EXPECT_EQ(data->entries[1].info.uncompressedSize, 14u);
    EXPECT_EQ(data->entryIndex.size(), 2u);
    EXPECT_EQ(data->entryIndex.at(W("dup/one.txt")), 0u);
    EXPECT_EQ(data->entryIndex.at(W("other.txt")), 2u);
}

TEST(ArchiveListing, TwoDigitYearsOfRealArchivesAreRead)
{
    struct Case {
        int year, month, day, hour, minute;
    };
    const Case cases[] = {{2006, 5, 4, 10, 20}, {1995, 12, 31, 23, 58}, {2069, 1, 2, 3, 4}, {1980, 1, 1, 0, 0},
                          {2000, 2, 29, 12, 0}};
    TempDir dir;
    const std::string path = dir.File("dates.zip");
    zedivi_test::Entries entries;
    for (const Case& c : cases)
        entries.emplace_back(std::to_string(c.year) + ".txt", "x", false, "",
                             zip_fixtures::LocalTime(c.year, c.month, c.day, c.hour, c.minute));
    MakeZip(path, entries);
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.year) + ".txt";
        EXPECT_EQ(archive.GetEntryInfo(W(name.c_str()).c_str()).modified,
                  OleDate(c.year, c.month, c.day, c.hour, c.minute))
            << name;
    }
    EXPECT_NEAR(archive.GetEntryInfo(W("2006.txt").c_str()).modified, 38841.430555, 1e-6);
}

TEST(ArchiveListing, EntryWithoutADateGetsZero)
{
    TempDir dir;
    const std::string path = dir.File("nodate.zip");
    MakeZip(path, {Entry("a.txt", "a", true)});
    zedivi_test::WriteFile(path, zip_fixtures::ClearDosDates(zedivi_test::ReadFile(path)));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    ASSERT_EQ(archive.HasEntry(W("a.txt").c_str()), 1);
    EXPECT_EQ(archive.GetEntryInfo(W("a.txt").c_str()).modified, 0.0);
}

TEST(ArchiveListing, ZeroEntryArchiveIsListedAgainOnEveryLookup)
{
    TempDir dir;
    const std::string path = dir.File("empty.zip");
    zedivi_test::WriteFile(path, zip_fixtures::EmptyZipBytes());
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    zip_doubles::Reset();

    EXPECT_EQ(archive.ListEntries(), S_OK);
    EXPECT_EQ(archive.HasEntry(W("a").c_str()), 0);
    EXPECT_EQ(archive.HasEntry(W("").c_str()), 0);
    EXPECT_TRUE(SameInfo(archive.GetEntryInfo(W("a").c_str()), ZipEntryInfo {}));
    EXPECT_EQ(zip_doubles::ThreadCalls().listings, 4);
    EXPECT_TRUE(archive.GetData()->entries.empty());
}

TEST(ArchiveListing, FileThatIsNotAZipFailsTheListingAndFindsNothing)
{
    TempDir dir;
    const std::string path = dir.File("text.zip");
    zedivi_test::WriteFile(path, "this is plain text, not an archive\n");
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    EXPECT_EQ(archive.ListEntries(), E_FAIL);
    EXPECT_EQ(archive.HasEntry(W("this").c_str()), 0);
    EXPECT_TRUE(archive.GetData()->entries.empty());
}

TEST(ArchiveOpen, MissingFileKeepsThePathAndNeverReachesTheZipLibrary)
{
    TempDir dir;
    const zel_wstring path = W(dir.File("missing.zip").c_str());
    UnZipArchive archive;
    zip_doubles::Reset();
    EXPECT_EQ(archive.Open(path.c_str()), E_FAIL);
    ASSERT_NE(archive.GetData(), nullptr);
    EXPECT_EQ(archive.GetData()->path, path);
    EXPECT_EQ(archive.ListEntries(), S_OK);
    EXPECT_EQ(archive.HasEntry(W("a").c_str()), 0);
    EXPECT_TRUE(SameInfo(archive.GetEntryInfo(W("a").c_str()), ZipEntryInfo {}));
    EXPECT_EQ(zip_doubles::ThreadCalls().listings, 0);
}

TEST(ArchiveOpen, NullPathIsTheEmptyPath)
{
    UnZipArchive archive;
    EXPECT_EQ(archive.Open(nullptr), E_FAIL);
    ASSERT_NE(archive.GetData(), nullptr);
    EXPECT_TRUE(archive.GetData()->path.empty());
}

TEST(ArchiveOpen, SecondOpenIsRefusedWhileAttachedToAReadableFile)
{
    TempDir dir;
    const zel_wstring first = W(dir.File("first.zip").c_str());
    const zel_wstring second = W(dir.File("second.zip").c_str());
    MakeZip(zedivi_test::Utf8(first), {Entry("one.txt", "1")});
    MakeZip(zedivi_test::Utf8(second), {Entry("two.txt", "2")});

    UnZipArchive archive;
    ASSERT_EQ(archive.Open(first.c_str()), S_OK);
    ASSERT_EQ(archive.HasEntry(W("one.txt").c_str()), 1);
    const UnZipArchiveData* before = archive.GetData();
    EXPECT_EQ(archive.Open(second.c_str()), E_ACCESSDENIED);
    EXPECT_EQ(archive.GetData(), before);
    EXPECT_EQ(archive.GetData()->path, first);
    EXPECT_EQ(archive.HasEntry(W("one.txt").c_str()), 1);
}

TEST(ArchiveOpen, ReaderAttachedToAnUnreadableFileMayBeOpenedAgain)
{
    TempDir dir;
    const zel_wstring missing = W(dir.File("missing.zip").c_str());
    const zel_wstring real = W(dir.File("real.zip").c_str());
    MakeZip(zedivi_test::Utf8(real), {Entry("one.txt", "1")});

    UnZipArchive archive;
    ASSERT_EQ(archive.Open(missing.c_str()), E_FAIL);
    ASSERT_EQ(archive.Open(real.c_str()), S_OK);
    EXPECT_EQ(archive.GetData()->path, real);
    EXPECT_EQ(archive.HasEntry(W("one.txt").c_str()), 1);
}

// Each reader attaches to the runtime's archive; Close (and the destructor)
// let go of it, and the file is closed once no reader on the thread is left.
TEST(ArchiveOpen, CloseReleasesTheFileOnceNoOtherReaderOnTheThreadHoldsIt)
{
    TempDir dir;
    const std::string path = dir.File("held.zip");
    MakeZip(path, {Entry("one.txt", "1")});
    const zel_wstring wide = W(path.c_str());
    auto second = std::make_unique<UnZipArchive>();
    UnZipArchive first;
    ASSERT_EQ(first.Open(wide.c_str()), S_OK);
    ASSERT_EQ(second->Open(wide.c_str()), S_OK);
    ASSERT_EQ(first.HasEntry(W("one.txt").c_str()), 1);
    ASSERT_EQ(second->HasEntry(W("one.txt").c_str()), 1);
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 1);

    first.Close();
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 1) << "the second reader holds it";
    first.Close(); // twice: the second reader's attachment stays
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 1);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    UzpBuffer buffer {};
    ASSERT_EQ(second->ExtractToMemory(W("one.txt").c_str(), nullptr, &buffer), S_OK) << "deleted, still read";
    EXPECT_EQ(std::string(buffer.strptr, buffer.strlength), "1");
    std::free(buffer.strptr);
    second.reset(); // the destructor closes
    EXPECT_EQ(zedivi_test::DescriptorsOn(path), 0);
}

TEST(ArchiveOpen, CloseDropsTheStateAndReopeningListsAfresh)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    MakeZip(path, {Entry("one.txt", "1")});
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    ASSERT_EQ(archive.HasEntry(W("one.txt").c_str()), 1);

    archive.Close();
    EXPECT_EQ(archive.GetData(), nullptr);
    zip_doubles::Reset();
    EXPECT_EQ(archive.HasEntry(W("one.txt").c_str()), 0);
    EXPECT_TRUE(SameInfo(archive.GetEntryInfo(W("one.txt").c_str()), ZipEntryInfo {}));
    EXPECT_EQ(archive.ListEntries(), S_OK);
    EXPECT_EQ(zip_doubles::ThreadCalls().listings, 0);

    MakeZip(path, {Entry("two.txt", "2")});
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    EXPECT_EQ(archive.HasEntry(W("one.txt").c_str()), 0);
    EXPECT_EQ(archive.HasEntry(W("two.txt").c_str()), 1);
}

// The message callback on its own, with the arguments a listing passes.
class ListingMessageRule : public ::testing::Test {
protected:
    void Report(unsigned year, unsigned month, unsigned day, const char* name, char encrypted = ' ',
                std::uint64_t size = 10, std::uint64_t compressed = 8)
    {
        detail::ListingMessage(size, compressed, 20, year, month, day, 10, 20, ' ', name, "Defl:N", 0x1234abcdUL,
                               encrypted);
    }

    UnZipArchiveData data_;
};

TEST_F(ListingMessageRule, TwoDigitYearsBelowSeventyAreThisCentury)
{
    struct Case {
        unsigned twoDigits;
        int year;
    };
    const Case cases[] = {{6, 2006}, {95, 1995}, {69, 2069}, {70, 1970}, {0, 2000}, {80, 1980}, {99, 1999}};
    {
        const detail::ScopedListingTarget target(&data_);
        for (const Case& c : cases)
            Report(c.twoDigits, 5, 4, std::to_string(c.twoDigits).c_str());
    }
    ASSERT_EQ(data_.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(data_.entries[i].info.modified, OleDate(cases[i].year, 5, 4, 10, 20)) << cases[i].twoDigits;
}

TEST_F(ListingMessageRule, RecordsSizesFlagsAndNames)
{
    {
        const detail::ScopedListingTarget target(&data_);
        Report(6, 5, 4, "dir/", ' ');
        Report(6, 5, 4, "locked.bin", 'E', 0x100000005ULL, 0x200000007ULL);
        Report(6, 5, 4, nullptr);
        Report(80, 0, 0, "baddate.txt");
        Report(6, 5, 4, "dir/");
    }
    ASSERT_EQ(data_.entries.size(), 5u);
    EXPECT_EQ(data_.entries[0].info.isDirectory, 1);
    EXPECT_EQ(data_.entries[0].info.encrypted, 0);
    EXPECT_EQ(data_.entries[0].info.crc32, 0x1234abcdu);
    EXPECT_EQ(data_.entries[0].info.compressionFactor, 20u);

    EXPECT_EQ(data_.entries[1].info.encrypted, 1);
    EXPECT_EQ(data_.entries[1].info.isDirectory, 0);
    EXPECT_EQ(data_.entries[1].info.uncompressedSize, 5u);
    EXPECT_EQ(data_.entries[1].info.compressedSize, 7u);

    EXPECT_TRUE(data_.entries[2].name.empty());
    EXPECT_EQ(data_.entries[2].info.isDirectory, 0);

    EXPECT_EQ(data_.entries[3].info.modified, 0.0);

    EXPECT_EQ(data_.entryIndex.size(), 4u);
    EXPECT_EQ(data_.entryIndex.at(W("dir/")), 0u);
}

TEST_F(ListingMessageRule, WithoutATargetNothingIsRecorded)
{
    Report(6, 5, 4, "stray.txt");
    EXPECT_TRUE(data_.entries.empty());
}

TEST_F(ListingMessageRule, ListingRestoresTheTargetItFound)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    MakeZip(path, {Entry("one.txt", "1")});
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);

    const detail::ScopedListingTarget outer(&data_);
    ASSERT_EQ(archive.ListEntries(), S_OK);
    EXPECT_EQ(archive.GetData()->entries.size(), 1u);
    EXPECT_TRUE(data_.entries.empty());
    Report(6, 5, 4, "after.txt");
    ASSERT_EQ(data_.entries.size(), 1u);
    EXPECT_EQ(data_.entries[0].name, W("after.txt"));
}

TEST(PasswdQuerySimple, RefusesWhenEmptyAndAnswersEveryEntryOtherwise)
{
    zel_wstring out = W("untouched");
    __PasswdQuerySimpleImpl none(nullptr);
    EXPECT_EQ(none.Query(W("a").c_str(), out), -1);
    __PasswdQuerySimpleImpl empty(W("").c_str());
    EXPECT_EQ(empty.Query(W("a").c_str(), out), -1);
    EXPECT_EQ(out, W("untouched"));

    __PasswdQuerySimpleImpl secret(W("s\xc3\xa9same").c_str());
    EXPECT_EQ(secret.Query(W("a").c_str(), out), 0);
    EXPECT_EQ(out, W("s\xc3\xa9same"));
    EXPECT_EQ(secret.Query(nullptr, out), 0);
}

} // namespace
