// Extraction of entries into memory and into global memory blocks.

#include "ZipDoubles.h"
#include "ZipFixtures.h"

#include "platform/Vudo.h"
#include "support/TestSupport.h"
#include "zip/UnZipArchive.h"
#include "zip/ZipCallbacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace rvn;
using namespace rvn::Compression::Zip;
using zedivi_test::MakeZip;
using zedivi_test::Entry;
using zedivi_test::TempDir;
using zedivi_test::W;

namespace {

// Gives an empty string for a null block, so a failed extraction and an empty entry look the same
// here and only the status tells them apart. The length comes from _XGblSize, so comparing with
// the source data also checks that the block is exactly as large as the entry.
std::string BlockBytes(HGLOBAL block)
{
    if (!block)
        return std::string();
    const auto* bytes = static_cast<const char*>(_XGblLock(block));
    std::string s(bytes, _XGblSize(block));
    _XGblUnlock(block);
    return s;
}

// Bytes that deflate well but not trivially, with every byte value.
std::string SampleData(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same data on every run. Every seventh
        // byte takes the low eight bits of x >> 16, the rest cycle through 'a' to 'm': i = 14 is
        // pseudo-random, i = 15 gives 15 % 13 = 2, a 'c'.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(i % 7 == 0 ? (x >> 16) : 'a' + (i % 13));
    }
    return s;
}

// The status starts at a code that no test expects, so a result that was never filled in cannot
// pass for a real answer.
struct Extracted {
    HRESULT status = E_NOTIMPL;
    HGLOBAL block = nullptr;
    std::string bytes;
};

// Copies the block and frees it before returning. The block member keeps the old handle value, so
// tests may compare it with null but must not lock or free it.
Extracted ExtractGlobal(UnZipArchive& archive, const char* name, const zel_char* password = nullptr)
{
    Extracted result;
    result.status = archive.ExtractToGlobal(W(name).c_str(), &result.block, password);
    result.bytes = BlockBytes(result.block);
    if (result.block)
        _XGblFree(result.block);
    return result;
}

class Extraction : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The counters are reset last, so that
    // each test counts only its own calls and not the opening of the archive.
    void SetUp() override
    {
        stored_ = SampleData(5000, 1);
        deflated_ = SampleData(70000, 2);
        path_ = dir_.File("package.zip");
        MakeZip(path_, {Entry("[Content_Types].xml", "<Types/>", true),
                       Entry("word/document.xml", deflated_, false),
                       Entry("media/image.bin", stored_, true),
                       Entry("empty.txt", "", false),
                       Entry("media/", ""),
                       Entry("secret.txt", "hidden words", false, "open sesame")});
        ASSERT_EQ(archive_.Open(W(path_.c_str()).c_str()), S_OK);
        zip_doubles::Reset();
    }

    TempDir dir_;
    std::string path_;
    std::string stored_;
    std::string deflated_;
    UnZipArchive archive_;
};

TEST_F(Extraction, StoredAndDeflatedEntriesComeOutByteForByte)
{
    const Extracted d = ExtractGlobal(archive_, "word/document.xml");
    EXPECT_EQ(d.status, S_OK);
    EXPECT_TRUE(d.bytes == deflated_);
    const Extracted s = ExtractGlobal(archive_, "media/image.bin");
    EXPECT_EQ(s.status, S_OK);
    EXPECT_TRUE(s.bytes == stored_);
    // One library extraction for each ExtractGlobal above, counted from the reset in SetUp.
    EXPECT_EQ(zip_doubles::ThreadCalls().extractions, 2);
    EXPECT_EQ(archive_.GetData()->entries.size(), 0u) << "extraction does not list the archive";
}

TEST_F(Extraction, ExtractToMemoryFillsTheBufferTheCallerFrees)
{
    UzpBuffer buffer {0, nullptr};
    ASSERT_EQ(archive_.ExtractToMemory(W("word/document.xml").c_str(), nullptr, &buffer), S_OK);
    ASSERT_NE(buffer.strptr, nullptr);
    // The length has to come from strlength: the sample can hold zero bytes, and a string built
    // from the pointer alone would end at the first of them.
    EXPECT_TRUE(std::string(buffer.strptr, buffer.strlength) == deflated_);
    std::free(buffer.strptr);
}

// A null block together with S_OK is a valid result, so callers have to look at the status before
// they take null for a failure.
TEST_F(Extraction, EmptyEntrySucceedsAndLeavesTheBlockAtZero)
{
    HGLOBAL block = nullptr;
    EXPECT_EQ(archive_.ExtractToGlobal(W("empty.txt").c_str(), &block, nullptr), S_OK);
    EXPECT_EQ(block, nullptr);
}

TEST_F(Extraction, NamesArePatternsOfTheZipLibrary)
{
    struct Case {
        const char* pattern;
        HRESULT status;
        const char* content; // null: compare with the deflated sample
    };
    // Unescaped brackets are a character class: "[Content_Types].xml" asks for one character of
    // the set followed by ".xml", which no entry has. A backslash escapes the next character and
    // is no separator, so "word\document.xml" asks for "worddocument.xml". Case counts, and a
    // leading slash is not dropped.
    const Case cases[] = {
        {"\\[Content_Types\\].xml", S_OK, "<Types/>"},
        {"[Content_Types].xml", E_FAIL, ""},
        {"word\\document.xml", E_FAIL, ""},
        {"word/document.xml", S_OK, nullptr},
        {"Word/Document.xml", E_FAIL, ""},
        {"/word/document.xml", E_FAIL, ""},
        {"word/*.xml", S_OK, nullptr},
        {"word/documen?.xml", S_OK, nullptr},
        {"missing.xml", E_FAIL, ""},
        {"", E_FAIL, ""},
    };
    for (const Case& c : cases) {
        const Extracted e = ExtractGlobal(archive_, c.pattern);
        EXPECT_EQ(e.status, c.status) << c.pattern;
        EXPECT_TRUE(e.bytes == (c.content ? std::string(c.content) : deflated_)) << c.pattern;
    }
    // A null name must fail like an unknown one and leave the caller's handle as it was.
    HGLOBAL block = nullptr;
    EXPECT_EQ(archive_.ExtractToGlobal(nullptr, &block, nullptr), E_FAIL);
    EXPECT_EQ(block, nullptr);
}

TEST_F(Extraction, EncryptedEntryFailsWhenTheQueryRefuses)
{
    const Extracted e = ExtractGlobal(archive_, "secret.txt");
    EXPECT_EQ(e.status, E_FAIL);
    EXPECT_EQ(e.block, nullptr);
    // At least one, because how often the library asks again after a refusal is its own affair.
    EXPECT_GE(zip_doubles::ThreadCalls().passwordPrompts, 1);
    EXPECT_EQ(zip_doubles::ThreadCalls().lastPasswordAnswer, -1);

    // Resetting the record first means that the -1 below has to come from this second extraction.
    zip_doubles::Reset();
    EXPECT_EQ(ExtractGlobal(archive_, "secret.txt", W("").c_str()).status, E_FAIL);
    EXPECT_EQ(zip_doubles::ThreadCalls().lastPasswordAnswer, -1);
}

TEST_F(Extraction, EncryptedEntryOpensWithItsPassword)
{
    UzpBuffer buffer {0, nullptr};
    ASSERT_EQ(archive_.ExtractToMemory(W("secret.txt").c_str(), W("open sesame").c_str(), &buffer), S_OK);
    EXPECT_EQ(std::string(buffer.strptr, buffer.strlength), "hidden words");
    std::free(buffer.strptr);
    EXPECT_EQ(zip_doubles::ThreadCalls().lastPasswordAnswer, 0);

    // A wrong password must not hand out a block with badly decrypted bytes; the handle stays null
    // along with the failure.
    const Extracted wrong = ExtractGlobal(archive_, "secret.txt", W("open says me").c_str());
    EXPECT_EQ(wrong.status, E_FAIL);
    EXPECT_EQ(wrong.block, nullptr);
}

TEST_F(Extraction, NoBlockMeansOutOfMemoryAndTheExtractedBytesAreReleased)
{
    HGLOBAL block = nullptr;
    zip_doubles::FailBlockAllocation(true);
    const HRESULT status = archive_.ExtractToGlobal(W("word/document.xml").c_str(), &block, nullptr);
    // Switched off right after the call, before anything is checked, so that no other allocation
    // runs into the forced failure.
    zip_doubles::FailBlockAllocation(false);
    EXPECT_EQ(status, E_OUTOFMEMORY);
    EXPECT_EQ(block, nullptr);
    // The sanitizer build's leak check sees the zip library's buffer if it
    // were kept.
}

TEST_F(Extraction, ReaderWithoutStateFailsWithoutCallingTheZipLibrary)
{
    // Covers both ways to have no state: an archive that was never opened and one that was closed.
    // The same buffer and handle go through the failing calls, so one check at the end shows that
    // none of them wrote to either.
    UnZipArchive never;
    UzpBuffer buffer {0, nullptr};
    HGLOBAL block = nullptr;
    EXPECT_EQ(never.ExtractToMemory(W("word/document.xml").c_str(), nullptr, &buffer), E_FAIL);
    EXPECT_EQ(never.ExtractToGlobal(W("word/document.xml").c_str(), &block, nullptr), E_FAIL);

    archive_.Close();
    EXPECT_EQ(archive_.ExtractToMemory(W("word/document.xml").c_str(), nullptr, &buffer), E_FAIL);
    EXPECT_EQ(archive_.ExtractToGlobal(W("word/document.xml").c_str(), &block, nullptr), E_FAIL);

    EXPECT_EQ(buffer.strptr, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(zip_doubles::ThreadCalls().extractions, 0);
}

// A missing file already fails in Open, but a file that exists and is no archive opens with S_OK
// and fails only on extraction. Success from Open therefore says nothing about the contents.
TEST(ExtractionPaths, UnreadableFileFails)
{
    TempDir dir;
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(dir.File("missing.zip").c_str()).c_str()), E_FAIL);
    EXPECT_EQ(ExtractGlobal(archive, "a.txt").status, E_FAIL);

    const std::string text = dir.File("text.zip");
    zedivi_test::WriteFile(text, "no archive here");
    UnZipArchive plain;
    ASSERT_EQ(plain.Open(W(text.c_str()).c_str()), S_OK);
    EXPECT_EQ(ExtractGlobal(plain, "a.txt").status, E_FAIL);
}

// The two contents differ in length as well as in text, so taking the size of one entry and the
// data of the other would show.
TEST(ExtractionPaths, FirstOfARepeatedNameIsExtracted)
{
    TempDir dir;
    const std::string path = dir.File("dup.zip");
    zip_fixtures::WriteDuplicateZip(path, "first", "the second one");
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);
    const Extracted e = ExtractGlobal(archive, "dup/one.txt");
    EXPECT_EQ(e.status, S_OK);
    EXPECT_EQ(e.bytes, "first");
}

// The password callback on its own.
class PasswordPromptRule : public ::testing::Test {
protected:
    // Fills the whole buffer with 'X' before each call, so that a test can tell which bytes the
    // callback wrote. The size may be smaller than the buffer, to look at the byte after the end,
    // but never larger than 16.
    int Prompt(int size)
    {
        std::memset(buffer_, 'X', sizeof buffer_);
        return detail::PasswordPrompt(buffer_, size, "prompt", "entry.txt");
    }

    char buffer_[16];
};

// The answer differs from the -1 given for a buffer of size 0, and the buffer is left untouched.
TEST_F(PasswordPromptRule, WithoutAQueryEveryPromptIsCancelled)
{
    EXPECT_EQ(Prompt(16), -2);
    EXPECT_EQ(buffer_[0], 'X');
}

TEST_F(PasswordPromptRule, PasswordIsCutToTheBufferAndZeroPadded)
{
    __PasswdQuerySimpleImpl query(W("0123456789abcdefXYZ").c_str());
    // Makes the query current for as long as this object lives. The query is declared first, so it
    // is destroyed last and the callback cannot meet a dead one.
    const detail::ScopedPasswordQuery current(&query);

    // One byte of the size is kept for the terminator: 16 leaves 15 characters, 8 leaves 7 with
    // the 'X' behind them intact, and 1 leaves only the zero. A size of 0 has no room even for
    // that, so it gives -1 and writes nothing. The expected strings carry explicit lengths because
    // of the zeros inside them.
    EXPECT_EQ(Prompt(16), 0);
    EXPECT_EQ(std::string(buffer_, 16), std::string("0123456789abcde\0", 16));
    EXPECT_EQ(Prompt(8), 0);
    EXPECT_EQ(std::string(buffer_, 9), std::string("0123456\0X", 9));
    EXPECT_EQ(Prompt(1), 0);
    EXPECT_EQ(std::string(buffer_, 2), std::string("\0X", 2));
    EXPECT_EQ(Prompt(0), -1);
    EXPECT_EQ(buffer_[0], 'X');
}

TEST_F(PasswordPromptRule, ShortPasswordFillsTheRestWithZeros)
{
    __PasswdQuerySimpleImpl query(W("pw").c_str());
    const detail::ScopedPasswordQuery current(&query);
    EXPECT_EQ(Prompt(16), 0);
    // Two characters and 14 zeros make up the 16 bytes, so nothing of the old contents remains
    // behind a short password.
    EXPECT_EQ(std::string(buffer_, 16), std::string("pw") + std::string(14, '\0'));
}

TEST_F(PasswordPromptRule, RefusalComesBackAsTheQueryGaveIt)
{
    // Answers 7, a value the callback does not produce by itself in the other tests, so seeing it
    // come back proves that it is passed through unchanged. The recorded name shows that the query
    // is told which entry is being opened.
    struct Refusing final : UnZipPasswdQuery {
        int Query(const zel_char* entryName, zel_wstring&) override
        {
            seen = zedivi_test::Utf8(entryName);
            return 7;
        }
        std::string seen;
    } query;
    const detail::ScopedPasswordQuery current(&query);
    EXPECT_EQ(Prompt(16), 7);
    EXPECT_EQ(query.seen, "entry.txt");
    EXPECT_EQ(buffer_[0], 'X');
}

TEST_F(PasswordPromptRule, ExtractionRestoresTheQueryItFound)
{
    TempDir dir;
    const std::string path = dir.File("a.zip");
    MakeZip(path, {Entry("one.txt", "1")});
    UnZipArchive archive;
    ASSERT_EQ(archive.Open(W(path.c_str()).c_str()), S_OK);

    // Installed before the extraction, which works with a query of its own. The prompt afterwards
    // must again be answered with "outer", so the extraction has to put back what it found rather
    // than clear it.
    __PasswdQuerySimpleImpl outer(W("outer").c_str());
    const detail::ScopedPasswordQuery current(&outer);
    EXPECT_EQ(ExtractGlobal(archive, "one.txt").status, S_OK);
    EXPECT_EQ(Prompt(16), 0);
    EXPECT_EQ(std::string(buffer_), "outer");
}

TEST(ExtractionThreads, TwoArchivesOnTwoThreadsGiveTheirOwnBytes)
{
    TempDir dir;
    // Each thread works on its own Side and reports through ok, which the main thread reads only
    // after the joins, so no lock is needed.
    struct Side {
        std::string path;
        std::string data;
        std::string secret;
        std::string password;
        bool ok = true;
    } sides[2];
    for (unsigned i = 0; i < 2; ++i) {
        Side& s = sides[i];
        s.path = dir.File("side" + std::to_string(i) + ".zip");
        // Names are the same in both archives but sizes and contents differ: side 0 has 200000
        // bytes and a second entry of 777, side 1 has 201000 and 778. State shared between the
        // threads would show up as the other side's bytes.
        s.data = SampleData(200000 + 1000 * i, 10 + i);
        s.secret = "secret of side " + std::to_string(i);
        s.password = "password " + std::to_string(i);
        MakeZip(s.path, {Entry("word/document.xml", s.data),
                         Entry("same/name.bin", s.data.substr(0, 777 + i), true),
                         Entry("secret.txt", s.secret, false, s.password)});
    }

    auto work = [](Side& s) {
        for (int round = 0; round < 40 && s.ok; ++round) {
            UnZipArchive archive;
            // The order matters: Open alone leaves the entry list empty, and HasEntry is what
            // fills it before the count is checked.
            s.ok = archive.Open(W(s.path.c_str()).c_str()) == S_OK && archive.HasEntry(W("word/document.xml").c_str()) &&
                   archive.GetData()->entries.size() == 3;
            const Extracted d = ExtractGlobal(archive, "word/document.xml");
            const Extracted n = ExtractGlobal(archive, "same/name.bin");
            UzpBuffer buffer {0, nullptr};
            const HRESULT secret = archive.ExtractToMemory(W("secret.txt").c_str(), W(s.password.c_str()).c_str(), &buffer);
            // The expected size of the second entry is worked out from the data: for side 1, 777 +
            // (201000 - 200000) / 1000 = 778. A failure in any round stays in ok and ends the
            // loop.
            s.ok = s.ok && d.status == S_OK && d.bytes == s.data && n.status == S_OK &&
                   n.bytes == s.data.substr(0, n.bytes.size()) && n.bytes.size() == 777 + (s.data.size() - 200000) / 1000 &&
                   secret == S_OK && std::string(buffer.strptr ? buffer.strptr : "", buffer.strlength) == s.secret;
            std::free(buffer.strptr);
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the lambda to write ok into the
    // original Side.
    std::thread a(work, std::ref(sides[0]));
    std::thread b(work, std::ref(sides[1]));
    a.join();
    b.join();
    EXPECT_TRUE(sides[0].ok);
    EXPECT_TRUE(sides[1].ok);
}

} // namespace
