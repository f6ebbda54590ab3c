#include "ZipCalls.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zedivi_test;
using zedivi_test::Entry;
using zip_calls::Extract;
using zip_calls::PasswordAnswer;
using zip_fixture::BuildZip;
using zip_fixture::Deflated;
using zip_fixture::RawEntry;
using zip_fixture::Stored;

namespace {

std::string Sample(std::size_t size)
{
    std::string s;
    s.reserve(size);
    for (std::size_t i = 0; s.size() < size; ++i)
        s += "<w:p w:rsid=\"" + std::to_string(i * 7919 % 1000) + "\"/>";
    s.resize(size);
    return s;
}

class PackageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.File("package.zip");
        MakeZip(path_, {Entry("[Content_Types].xml", "<Types/>"),
                       Entry("_rels/.rels", "<Relationships/>", true),
                       Entry("word/document.xml", document_),
                       Entry("word/media/", ""),
                       Entry("word/empty.xml", "", true),
                       Entry("caf\xc3\xa9.xml", "accent"),
                       Entry("word/styles.xml", "<styles/>")});
    }

    TempDir dir_;
    std::string path_;
    const std::string document_ = Sample(100000);
};

} // namespace

TEST_F(PackageFixture, ExtractsStoredAndDeflatedEntriesWhole)
{
    const zip_calls::Extraction stored = Extract(path_, "_rels/.rels");
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.data, "<Relationships/>");
    EXPECT_TRUE(stored.terminated);

    const zip_calls::Extraction deflated = Extract(path_, "word/document.xml");
    ASSERT_TRUE(deflated.ok);
    EXPECT_EQ(deflated.data, document_);

    EXPECT_EQ(Extract(path_, "caf\xc3\xa9.xml").data, "accent");
}

TEST_F(PackageFixture, EmptyEntriesAndDirectoriesGiveNoBytes)
{
    for (const char* name : {"word/empty.xml", "word/media/"}) {
        const zip_calls::Extraction e = Extract(path_, name);
        EXPECT_TRUE(e.ok) << name;
        EXPECT_EQ(e.data, "") << name;
        EXPECT_TRUE(e.terminated) << name; // a buffer, not null

    }
}

TEST_F(PackageFixture, PatternsFollowInfoZipRules)
{
    struct Case {
        const char* pattern;
        bool ok;
        const char* data; // null: not checked
    };
    const Case cases[] = {
        {"\\[Content_Types\\].xml", true, "<Types/>"},
        {"[Content_Types].xml", false, nullptr}, // a class of one character, not the brackets
        {"[[]Content_Types].xml", true, "<Types/>"},
        {"[[]Content_Types[]].xml", false, nullptr}, // "[]" is an empty class
        {"word/styles.xml", true, "<styles/>"},
        {"word\\/styles.xml", true, "<styles/>"},
        {"word\\styles.xml", false, nullptr}, // "\" quotes "s": "wordstyles.xml"
        {"Word/Styles.xml", false, nullptr},
        {"/word/styles.xml", false, nullptr},
        {"word/sty*", true, "<styles/>"},
        {"*/styles.?ml", true, "<styles/>"},
        {"word/[r-t]tyles.xml", true, "<styles/>"},
        {"word/[!s]tyles.xml", false, nullptr},
        {"*.rels", true, "<Relationships/>"},
        {"word/document.xm", false, nullptr},
        {"", false, nullptr},
        {"nothing*", false, nullptr},
    };
    for (const Case& c : cases) {
        const zip_calls::Extraction e = Extract(path_, c.pattern);
        EXPECT_EQ(e.ok, c.ok) << c.pattern;
        if (c.data) {
            EXPECT_EQ(e.data, c.data) << c.pattern;
        }
        if (!c.ok) {
            EXPECT_TRUE(e.data.empty()) << c.pattern;
        }
    }
}

TEST_F(PackageFixture, WildcardTakesTheFirstMatchInArchiveOrder)
{
    const zip_calls::Extraction e = Extract(path_, "word/*.xml");
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.data, document_);
}

TEST_F(PackageFixture, RewrittenArchiveIsReadAfresh)
{
    ASSERT_EQ(Extract(path_, "word/styles.xml").data, "<styles/>");
    MakeZip(path_, {Entry("word/styles.xml", "<styles version=\"2\"/>")});
    EXPECT_EQ(Extract(path_, "word/styles.xml").data, "<styles version=\"2\"/>");
    EXPECT_FALSE(Extract(path_, "word/document.xml").ok);

    // Replaced under the same name by a rename: a new file.
    const std::string other = dir_.File("other.zip");
    MakeZip(other, {Entry("word/styles.xml", "<renamed/>")});
    ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
    EXPECT_EQ(Extract(path_, "word/styles.xml").data, "<renamed/>");

    ASSERT_EQ(std::remove(path_.c_str()), 0);
    EXPECT_FALSE(Extract(path_, "word/styles.xml").ok);
}

TEST(ZipExtraction, MoreArchivesThanTheCacheHoldsStayCorrect)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back(dir.File(std::to_string(i) + "p.zip"));
        MakeZip(paths.back(), {Entry("n.txt", "archive " + std::to_string(i))});
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(Extract(paths[static_cast<std::size_t>(i)], "n.txt").data, "archive " + std::to_string(i));
    }
}

TEST(ZipExtraction, BackslashNamesAreFoundUnderSlashes)
{
    TempDir dir;
    const std::string path = dir.File("win.zip");
    WriteFile(path, BuildZip({Deflated("word\\document.xml", "<w:document/>"), Stored("a\\b\\c.txt", "abc")}));
    EXPECT_EQ(Extract(path, "word/document.xml").data, "<w:document/>");
    EXPECT_EQ(Extract(path, "a/b/c.txt").data, "abc");
    // Patterns match the names as listed, that is as stored.
    EXPECT_EQ(Extract(path, "a?b?c.txt").data, "abc");
    EXPECT_FALSE(Extract(path, "a/*/c.txt").ok);
    // "\" quotes in a pattern; quoted, it names the stored entry itself.
    EXPECT_FALSE(Extract(path, "word\\document.xml").ok);
    EXPECT_EQ(Extract(path, "word\\\\document.xml").data, "<w:document/>");
}

TEST(ZipExtraction, RepeatedNameGivesTheFirstEntry)
{
    TempDir dir;
    const std::string path = dir.File("dup.zip");
    WriteFile(path, BuildZip({Stored("a.xml", "first"), Deflated("a.xml", "second")}));
    EXPECT_EQ(Extract(path, "a.xml").data, "first");
    EXPECT_EQ(Extract(path, "a.x?l").data, "first");
}

TEST(ZipExtraction, NamesWithoutTheUtf8FlagAreCodePage437)
{
    TempDir dir;
    const std::string path = dir.File("cp437.zip");
    // "\x81" is u-umlaut in CP437 and no valid UTF-8.
    WriteFile(path, BuildZip({Stored("m\x81nchen.txt", "city")}));
    const zip_calls::Listing listing = zip_calls::List(path);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "m\xc3\xbcnchen.txt");
    EXPECT_EQ(Extract(path, "m\xc3\xbcnchen.txt").data, "city");
    EXPECT_FALSE(Extract(path, "m\x81nchen.txt").ok);
}

// Damaged and hostile entries, each made consistent and then broken in one
// field.
TEST(ZipExtraction, DamagedEntriesFail)
{
    const std::string text = Sample(5000);
    struct Case {
        const char* what;
        RawEntry entry;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, RawEntry e) { cases.push_back({what, std::move(e)}); };

    RawEntry e = Stored("x", text);
    e.crc ^= 1;
    add("stored, CRC does not match", e);
    e = Deflated("x", text);
    e.crc ^= 0x80000000u;
    add("deflated, CRC does not match", e);
    e = Deflated("x", text);
    e.size += 1;
    add("deflated, declares one byte more", e);
    e = Deflated("x", text);
    e.size -= 1;
    add("deflated, declares one byte less", e);
    e = Deflated("x", text);
    e.size = 0;
    add("deflated, declares nothing", e);
    e = Stored("x", text);
    e.size += 1;
    add("stored, declares one byte more", e);
    e = Stored("x", text);
    e.size -= 1;
    add("stored, declares one byte less", e);
    e = Deflated("x", text);
    e.payload[e.payload.size() / 2] ^= 0x55;
    add("deflated, corrupt stream", e);
    e = Deflated("x", text);
    e.payload.resize(e.payload.size() / 2);
    e.compressedSize = e.payload.size();
    add("deflated, stream cut short", e);
    e = Deflated("x", std::string(100000, 'a'));
    e.size = 0xF0000000u; // far beyond deflate's reach from ~100 bytes
    add("declared size no deflate stream of this length can produce", e);
    e = Deflated("x", text);
    e.size = 5'000'000'000ull;
    e.compressedSize = e.payload.size();
    add("declared size beyond 32 bits", e);
    e = Stored("x", text);
    e.compressedSize = 1ull << 40;
    e.size = 1ull << 40;
    add("compressed size beyond the file", e);
    e = Stored("x", text);
    e.method = 6; // implode: not supported
    add("unsupported method", e);

    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.zip");
        WriteFile(path, BuildZip({Stored("before", "ok"), c.entry}));
        const zip_calls::Extraction x = Extract(path, "x");
        EXPECT_FALSE(x.ok) << c.what;
        EXPECT_TRUE(x.data.empty()) << c.what;
        // The archive itself stays usable.
        EXPECT_EQ(Extract(path, "before").data, "ok") << c.what;
    }
}

TEST(ZipExtraction, EmptyDeflatedEntryWithoutDataIsEmpty)
{
    TempDir dir;
    const std::string path = dir.File("e.zip");
    RawEntry e = Deflated("e", "");
    e.payload.clear();
    e.compressedSize = 0;
    WriteFile(path, BuildZip({e}));
    const zip_calls::Extraction x = Extract(path, "e");
    EXPECT_TRUE(x.ok);
    EXPECT_EQ(x.data, "");
}

TEST(ZipExtraction, EncryptedEntryAsksForItsPassword)
{
    TempDir dir;
    const std::string path = dir.File("enc.zip");
    const std::string secret = Sample(3000);
    MakeZip(path, {Entry("plain.txt", "open"), Entry("secret.xml", secret, false, "letmein"), Entry("s2", "short", true, "pw2")});

    struct Case {
        const char* what;
        std::optional<PasswordAnswer> answer;
        bool ok;
    };
    const Case cases[] = {
        {"right password", PasswordAnswer {"letmein", 0}, true},
        {"wrong password", PasswordAnswer {"letmeout", 0}, false},
        {"empty password", PasswordAnswer {"", 0}, false},
        {"skipped", PasswordAnswer {"", -1}, false},
        {"cancelled", PasswordAnswer {"letmein", -2}, false},
        {"no password callback", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const zip_calls::Extraction x = Extract(path, "secret.xml", c.answer);
        EXPECT_EQ(x.ok, c.ok) << c.what;
        EXPECT_EQ(x.data, c.ok ? secret : "") << c.what;
        if (c.answer) {
            ASSERT_EQ(x.requests.size(), 1u) << c.what;
            EXPECT_EQ(x.requests[0].entryName, "secret.xml");
            EXPECT_GE(x.requests[0].size, 81);
        }
    }
    EXPECT_EQ(Extract(path, "s2", PasswordAnswer {"pw2", 0}).data, "short");
    // An entry without encryption never asks.
    const zip_calls::Extraction plain = Extract(path, "plain.txt", PasswordAnswer {"x", 0});
    EXPECT_EQ(plain.data, "open");
    EXPECT_TRUE(plain.requests.empty());
}

TEST(ZipExtraction, ZipToolEncryptionIsRead)
{
    TempDir dir;
    const std::string secret = Sample(20000);
    WriteFile(dir.File("doc.xml"), secret);
    const std::string path = dir.File("tool.zip");
    const std::string cmd = "cd '" + dir.Path() + "' && zip -q -P 'tool pass' '" + path + "' doc.xml";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Extract(path, "doc.xml", PasswordAnswer {"tool pass", 0}).data, secret);
    EXPECT_FALSE(Extract(path, "doc.xml", PasswordAnswer {"tool", 0}).ok);
}

TEST(ZipExtraction, AesEncryptedEntryIsRead)
{
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        GTEST_SKIP() << "libzip built without AES";
    TempDir dir;
    const std::string path = dir.File("aes.zip");
    const std::string secret = Sample(10000);
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    zip_source_t* src = zip_source_buffer(za, secret.data(), secret.size(), 0);
    const zip_int64_t index = zip_file_add(za, "aes.xml", src, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "aes secret"), 0);
    ASSERT_EQ(zip_close(za), 0);

    EXPECT_EQ(Extract(path, "aes.xml", PasswordAnswer {"aes secret", 0}).data, secret);
    EXPECT_FALSE(Extract(path, "aes.xml", PasswordAnswer {"aes secrets", 0}).ok);
    const zip_calls::Listing listing = zip_calls::List(path);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].encrypted, 'E');
}

TEST(ZipExtraction, RefusesBadArguments)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    MakeZip(path, {Entry("a", "b")});
    UzpBuffer buffer {};
    EXPECT_EQ(Wiz_UnzipToMemory(nullptr, "a", nullptr, &buffer), 0);
    EXPECT_EQ(Wiz_UnzipToMemory(path.c_str(), nullptr, nullptr, &buffer), 0);
    EXPECT_EQ(Wiz_UnzipToMemory(path.c_str(), "a", nullptr, nullptr), 0);
    EXPECT_EQ(buffer.strptr, nullptr);
    ASSERT_NE(Wiz_UnzipToMemory(path.c_str(), "a", nullptr, &buffer), 0);
    EXPECT_EQ(std::string(buffer.strptr, buffer.strlength), "b");
    std::free(buffer.strptr);
}

namespace {

// Paths the password callback below extracts from before it answers.
std::vector<std::string>* otherArchives = nullptr;

int ExtractElsewhereThenAnswer(LPSTR buffer, int size, LPCSTR, LPCSTR)
{
    for (const std::string& other : *otherArchives) {
        if (Extract(other, "n.txt").data != "other")
            return -1;
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "pw");
    return 0;
}

} // namespace

// A callback may use the runtime itself, on as many other archives as it
// likes, without pulling the archive being read away from under the call.
TEST(ZipExtraction, CallbackMayUseOtherArchives)
{
    TempDir dir;
    const std::string path = dir.File("main.zip");
    MakeZip(path, {Entry("secret.txt", "inner", false, "pw")});
    std::vector<std::string> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(dir.File(std::to_string(i) + "o.zip"));
        MakeZip(others.back(), {Entry("n.txt", "other")});
    }
    otherArchives = &others;
    USERFUNCTIONS callbacks {};
    callbacks.password = &ExtractElsewhereThenAnswer;
    UzpBuffer buffer {};
    ASSERT_NE(Wiz_UnzipToMemory(path.c_str(), "secret.txt", &callbacks, &buffer), 0);
    EXPECT_EQ(std::string(buffer.strptr, buffer.strlength), "inner");
    std::free(buffer.strptr);
    otherArchives = nullptr;
}
