// What the reader says about an archive beyond its HRESULT, and the lookups
// that must agree with extraction.

#include "ZipFixtures.h"

#include "platform/Vudo.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"
#include "text/Text.h"
#include "zip/UnZipArchive.h"
#include <zedivi/opc/OpenStatus.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace rvn;
using namespace rvn::Compression::Zip;
using zedivi_test::TempDir;
using zedivi_test::W;
using zedivi_test::WriteFile;
using zip_fixture::BuildZip;
using zip_fixture::Deflated;
using zip_fixture::RawEntry;
using zip_fixture::Stored;

namespace {

// The bytes of an entry through ExtractToGlobal, or the failure.
struct Block {
    HRESULT status = E_FAIL;
    std::string bytes;
};

Block Extract(UnZipArchive& archive, const char* pattern, const char* password = nullptr)
{
    Block result;
    HGLOBAL block = nullptr;
    const zel_wstring pw = password ? W(password) : zel_wstring();
    result.status = archive.ExtractToGlobal(W(pattern).c_str(), &block, password ? pw.c_str() : nullptr);
    if (block) {
        const auto* bytes = static_cast<const char*>(_XGblLock(block));
        result.bytes.assign(bytes, _XGblSize(block));
        _XGblUnlock(block);
        _XGblFree(block);
    }
    return result;
}

std::string CutDirectory(const std::string& zip)
{
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(zip[i])); };
    const std::size_t end = zip.size() - 22;
    const std::size_t directory = at(end + 16) | at(end + 17) << 8 | at(end + 18) << 16 | at(end + 19) << 24;
    return zip.substr(0, directory);
}

} // namespace

TEST(ZipDetail, EachReasonIsReportedWhereTheArchiveFails)
{
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> make;
        HRESULT open;
        HRESULT list;
        ArchiveDetail detail; // after listing
    };
    const std::vector<Case> cases = {
        {"sound", [](const TempDir& d) { std::string p = d.File("ok.zip"); WriteFile(p, BuildZip({Stored("a", "b")})); return p; },
         S_OK, S_OK, ArchiveDetail::Ok},
        {"missing", [](const TempDir& d) { return d.File("missing.zip"); }, E_FAIL, S_OK, ArchiveDetail::NoSuchFile},
        {"FIFO",
         [](const TempDir& d) {
             std::string p = d.File("fifo.zip");
             EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         E_FAIL, E_FAIL, ArchiveDetail::CannotRead},
        {"text", [](const TempDir& d) { std::string p = d.File("t.zip"); WriteFile(p, "hello\n"); return p; }, S_OK,
         E_FAIL, ArchiveDetail::NotZip},
        {"no directory",
         [](const TempDir& d) {
             std::string p = d.File("nodir.zip");
             WriteFile(p, CutDirectory(BuildZip({Stored("a.txt", "alpha"), Deflated("b.xml", std::string(500, 'b'))})));
             return p;
         },
         S_OK, S_OK, ArchiveDetail::Recovered},
        {"overlap",
         [](const TempDir& d) {
             RawEntry a = Stored("a", "aaaa");
             RawEntry b = a;
             b.name = "b";
             b.sharesHeaderOf = 0;
             std::string p = d.File("overlap.zip");
             WriteFile(p, BuildZip({a, b}));
             return p;
         },
         S_OK, E_FAIL, ArchiveDetail::OverlappingEntries},
        {"spoof",
         [](const TempDir& d) {
             RawEntry a = Stored("word/document.xml", "x");
             a.extra = zip_fixture::UnicodePathField("word/document.xml", "word/evil.xml");
             std::string p = d.File("spoof.zip");
             WriteFile(p, BuildZip({a}));
             return p;
         },
         S_OK, E_FAIL, ArchiveDetail::NameConfusion},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = c.make(dir);
        UnZipArchive archive;
        EXPECT_EQ(archive.Open(W(path.c_str()).c_str()), c.open) << c.what;
        EXPECT_EQ(archive.ListEntries(), c.list) << c.what;
        EXPECT_EQ(archive.GetDetail(), c.detail) << c.what << ": " << ruv::opc::Describe(archive.GetDetail());
    }
}

TEST(ZipDetail, RecoveredArchiveOpensAndStaysRecovered)
{
    TempDir dir;
    const std::string path = dir.File("nodir.docx");
    const std::string document(5000, 'd');
    WriteFile(path, CutDirectory(BuildZip({Stored("[Content_Types].xml", "<Types/>"), Deflated("word/document.xml", document)})));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::Recovered);
    EXPECT_EQ(archive.HasEntry(W("word/document.xml").c_str()), 1);
    EXPECT_EQ(archive.GetEntryInfo(W("word/document.xml").c_str()).uncompressedSize, document.size());
    EXPECT_EQ(Extract(archive, "word/document.xml").bytes, document);
    EXPECT_EQ(Extract(archive, "\\[Content_Types\\].xml").bytes, "<Types/>");
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::Recovered);
}

TEST(ZipDetail, ExtractionFailuresSayWhyAndAMissingEntryChangesNothing)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    RawEntry bad = Deflated("bad.xml", std::string(3000, 'x'));
    bad.crc ^= 1;
    RawEntry huge = Deflated("huge.bin", std::string(1000, '\0'));
    huge.size = 300000000; // far beyond what its 20-odd bytes can hold
    WriteFile(path, BuildZip({Stored("ok.txt", "fine"), bad, huge}));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    EXPECT_EQ(Extract(archive, "nothing.xml").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::Ok);
    EXPECT_EQ(Extract(archive, "bad.xml").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::CrcMismatch);
    EXPECT_EQ(Extract(archive, "huge.bin").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::EntryTooLarge);
    EXPECT_EQ(Extract(archive, "ok.txt").bytes, "fine");
}

// No password and a wrong one are reasons of their own.
TEST(ZipDetail, PasswordRefusalsSayWhetherAPasswordWasGiven)
{
    TempDir dir;
    const std::string path = dir.File("pw.zip");
    zedivi_test::MakeZip(path, {zedivi_test::Entry("s.txt", "secret words", false, "right")});
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    EXPECT_EQ(Extract(archive, "s.txt").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::PasswordRequired);
    EXPECT_EQ(Extract(archive, "s.txt", "not the password").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::WrongPassword);
    EXPECT_EQ(Extract(archive, "s.txt", "right").bytes, "secret words");
}

TEST(ZipLookup, HasEntryFindsWhatExtractionReads)
{
    TempDir dir;
    const std::string path = dir.File("seps.zip");
    WriteFile(path, BuildZip({Stored("a\\b.txt", "back"), Stored("a/b.txt", "forward"), Stored("xl\\styles.xml", "s"),
                              Stored("r\x82sum\x82.txt", "cp437")}));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    ASSERT_EQ(archive.ListEntries(), S_OK);
    std::vector<std::string> names;
    for (const ZipEntry& e : archive.GetData()->entries)
        names.push_back(zedivi_test::Utf8(e.name));
    EXPECT_EQ(names, (std::vector<std::string> {"a\\b.txt", "a/b.txt", "xl\\styles.xml", "r\xc3\xa9sum\xc3\xa9.txt"}));
    struct Case {
        const char* lookup;  // for HasEntry
        const char* pattern; // the same name for extraction
        const char* bytes;
    };
    const Case cases[] = {
        {"a\\b.txt", "a\\\\b.txt", "back"},
        {"a/b.txt", "a/b.txt", "forward"},
        {"xl/styles.xml", "xl/styles.xml", "s"},
        {"xl\\styles.xml", "xl\\\\styles.xml", "s"},
        {"r\xc3\xa9sum\xc3\xa9.txt", "r\xc3\xa9sum\xc3\xa9.txt", "cp437"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archive.HasEntry(W(c.lookup).c_str()), 1) << c.lookup;
        EXPECT_EQ(archive.GetEntryInfo(W(c.lookup).c_str()).uncompressedSize, std::strlen(c.bytes)) << c.lookup;
        EXPECT_EQ(Extract(archive, c.pattern).bytes, c.bytes) << c.pattern;
    }
}

TEST(ZipLookup, ListingCarriesSixtyFourBitSizes)
{
    TempDir dir;
    const std::string path = dir.File("zip64.zip");
    RawEntry big = Deflated("big.bin", std::string(100000, '\0'));
    big.size = 4831838208ull;
    WriteFile(path, BuildZip({big}));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    const ZipEntryInfo info = archive.GetEntryInfo(W("big.bin").c_str());
    EXPECT_EQ(info.size, 4831838208ull);
    EXPECT_EQ(info.uncompressedSize, static_cast<std::uint32_t>(4831838208ull)); // the low 32 bits
    EXPECT_EQ(Extract(archive, "big.bin").status, E_FAIL);
    EXPECT_EQ(archive.GetDetail(), ArchiveDetail::EntryTooLarge);
}

// A file name whose bytes are not UTF-8 reaches the reader as lone
// surrogates U+DC80..U+DCFF, one per such byte, and opens.
TEST(ZipPath, FileNameThatIsNotUtf8Opens)
{
    TempDir dir;
    const std::string path = dir.File("caf\xe9.docx");
    WriteFile(path, BuildZip({Stored("a.txt", "alpha")}));
    zel_wstring wide = W(dir.Path().c_str());
    for (const char* c = "/caf"; *c; ++c)
        wide.push_back(static_cast<zel_char>(*c));
    wide.push_back(static_cast<zel_char>(0xDCE9));
    for (const char* c = ".docx"; *c; ++c)
        wide.push_back(static_cast<zel_char>(*c));
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(wide.c_str()), S_OK);
    EXPECT_EQ(archive.HasEntry(W("a.txt").c_str()), 1);
    EXPECT_EQ(Extract(archive, "a.txt").bytes, "alpha");

    std::string native;
    ASSERT_TRUE(zedivi::text::PathFromUtf16(wide, native));
    EXPECT_EQ(native, path);
    const zel_char lone[] = {'a', 0xD800, 'b', 0};
    EXPECT_FALSE(zedivi::text::PathFromUtf16(lone, native));
}
