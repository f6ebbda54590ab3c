// zedivi entries, run as a program.

#include "zip/ZipFixtures.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <sys/stat.h>

#include <string>

using zedivi_test::Entry;
using zedivi_test::LocalTime;
using zedivi_test::MakeZip;
using zedivi_test::RunTool;
using zedivi_test::TempDir;

namespace {

// Splits the tool's output at newlines and parses each piece as its own JSON document. The checks
// are EXPECT because ASSERT needs a void function; a line that fails to parse still adds an empty
// object, so the list length equals the number of non-empty lines and callers can assert it.
QList<QJsonObject> JsonLines(const std::string& out)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        // Output ending in a newline yields an empty last piece, which would fail to parse. Blank
        // lines elsewhere are skipped as well, so this helper doesn't detect them.
        if (line.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        objects << doc.object();
    }
    return objects;
}

// Each test gets a freshly built archive with four kinds of entry: plain, directory, encrypted and
// empty. The two tests below check the same data as text and as JSON, so a change to an entry here
// has to be carried into both.
class EntriesTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.File("sample.zip");
        const long long when = LocalTime(2006, 5, 4, 10, 20);
        // Stored entries, so that sizes and CRCs are known in advance
        // (CRC-32 of "hello" is 3610a686).
        MakeZip(path_, {Entry("hello.txt", "hello", true, "", when),
                       Entry("media/", "", false, "", LocalTime(1995, 12, 31, 23, 58)),
                       Entry("locked.txt", "hello", true, "pw", LocalTime(2069, 1, 2, 3, 4)),
                       Entry("name with spaces.txt", "", true, "", when)});
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(EntriesTool, ListsOneTabSeparatedLinePerEntry)
{
    const auto r = RunTool({"entries", path_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The columns are name, size, compressed size, CRC-32, modification time and flags, with a
    // dash when no flag applies. The encrypted entry is expected to show 5 compressed bytes, the
    // length of "hello", so that figure leaves out any bytes the encryption adds.
    EXPECT_EQ(r.out, "hello.txt\t5\t5\t3610a686\t2006-05-04 10:20\t-\n"
                     "media/\t0\t0\t00000000\t1995-12-31 23:58\tdirectory\n"
                     "locked.txt\t5\t5\t3610a686\t2069-01-02 03:04\tencrypted\n"
                     "name with spaces.txt\t0\t0\t00000000\t2006-05-04 10:20\t-\n");
}

TEST_F(EntriesTool, JsonGivesOneObjectPerLine)
{
    const auto r = RunTool({"entries", "--json", path_});
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<QJsonObject> objects = JsonLines(r.out);
    // A fatal check, since the lines below index up to objects[3] and a shorter list would be read
    // out of range.
    ASSERT_EQ(objects.size(), 4);

    const QJsonObject& hello = objects[0];
    // Pins the exact number of keys, so adding a field to the JSON output fails here even when the
    // named values are still right.
    EXPECT_EQ(hello.size(), 7);
    EXPECT_EQ(hello.value("name").toString(), "hello.txt");
    EXPECT_EQ(hello.value("size").toInteger(), 5);
    EXPECT_EQ(hello.value("compressedSize").toInteger(), 5);
    EXPECT_EQ(hello.value("crc32").toString(), "3610a686");
    EXPECT_EQ(hello.value("modified").toString(), "2006-05-04 10:20");
    // toBool() returns false for a missing or non-boolean value too, so the type is checked before
    // the false value means anything.
    EXPECT_TRUE(hello.value("directory").isBool());
    EXPECT_FALSE(hello.value("directory").toBool());
    EXPECT_FALSE(hello.value("encrypted").toBool());

    EXPECT_TRUE(objects[1].value("directory").toBool());
    EXPECT_EQ(objects[1].value("crc32").toString(), "00000000");
    EXPECT_TRUE(objects[2].value("encrypted").toBool());
    EXPECT_EQ(objects[2].value("compressedSize").toInteger(), 5);
    EXPECT_EQ(objects[2].value("modified").toString(), "2069-01-02 03:04");
    EXPECT_EQ(objects[3].value("name").toString(), "name with spaces.txt");
}

TEST(EntriesToolCases, RepeatedNamesAreListedInArchiveOrder)
{
    TempDir dir;
    const std::string path = dir.File("dup.zip");
    // The two contents differ in length, 5 and 14 bytes, so the size tells which of the equally
    // named entries a line describes.
    zip_fixtures::WriteDuplicateZip(path, "first", "the second one");

    const auto text = RunTool({"entries", path});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("dup/one.txt\t5\t"), 0u);
    // The leading newline ties the match to the start of a later line; the check before it ties
    // the 5-byte entry to position 0. Together they prove the order.
    EXPECT_NE(text.out.find("\ndup/one.txt\t14\t"), std::string::npos);

    const auto json = RunTool({"entries", "--json", path});
    ASSERT_EQ(json.status, 0) << json.err;
    const QList<QJsonObject> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0].value("name").toString(), "dup/one.txt");
    EXPECT_EQ(objects[0].value("size").toInteger(), 5);
    EXPECT_EQ(objects[1].value("name").toString(), "dup/one.txt");
    EXPECT_EQ(objects[1].value("size").toInteger(), 14);
    EXPECT_EQ(objects[2].value("name").toString(), "other.txt");
}

TEST(EntriesToolCases, NamesAreTextNotEscapes)
{
    TempDir dir;
    const std::string path = dir.File("names.zip");
    // The literal is split after \x9f because a hex escape takes every hex digit that follows, and
    // the "e" would be read as part of it. The bytes c3 9f are one UTF-8 letter; the quotes and
    // the tab need escaping in JSON and must come back unchanged.
    MakeZip(path, {Entry("stra\xc3\x9f" "e/\"quoted\"\ttab.txt", "x", true)});
    const auto json = RunTool({"entries", "--json", path});
    ASSERT_EQ(json.status, 0) << json.err;
    const QList<QJsonObject> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].value("name").toString(), QString::fromUtf8("stra\xc3\x9f" "e/\"quoted\"\ttab.txt"));
}

TEST(EntriesToolCases, EntryWithoutADateShowsNone)
{
    TempDir dir;
    const std::string path = dir.File("nodate.zip");
    MakeZip(path, {Entry("a.txt", "hello", true)});
    // The dates are cleared in the bytes of the finished archive, so this has to follow MakeZip.
    zedivi_test::WriteFile(path, zip_fixtures::ClearDosDates(zedivi_test::ReadFile(path)));

    const auto text = RunTool({"entries", path});
    EXPECT_EQ(text.status, 0) << text.err;
    // The first dash stands for the absent date, the second for no flags.
    EXPECT_EQ(text.out, "a.txt\t5\t5\t3610a686\t-\t-\n");
    const auto json = RunTool({"entries", "--json", path});
    const QList<QJsonObject> objects = JsonLines(json.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_TRUE(objects[0].contains("modified"));
    // The key stays present with a JSON null. A missing key would give an undefined value, for
    // which isNull() is false.
    EXPECT_TRUE(objects[0].value("modified").isNull());
}

TEST(EntriesToolCases, EmptyArchiveListsNothingAndSucceeds)
{
    TempDir dir;
    const std::string path = dir.File("empty.zip");
    zedivi_test::WriteFile(path, zip_fixtures::EmptyZipBytes());
    // The empty string means "no option" and is never passed on, as it would count as an extra
    // argument.
    for (const char* option : {"", "--json"}) {
        std::vector<std::string> args {"entries"};
        if (*option)
            args.push_back(option);
        args.push_back(path);
        const auto r = RunTool(args);
        EXPECT_EQ(r.status, 0) << option;
        // With --json an empty archive also prints nothing at all, not an empty array, in keeping
        // with one object per line.
        EXPECT_EQ(r.out, "") << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

TEST(EntriesToolCases, UnreadableAndForeignFilesFailWithOneLine)
{
    TempDir dir;
    const std::string missing = dir.File("missing.zip");
    const std::string text = dir.File("notes.zip");
    zedivi_test::WriteFile(text, "plain text\n");
    const std::string truncated = dir.File("truncated.zip");
    // The fixed part of a local header is 30 bytes and the name takes 5, so the 40 bytes kept
    // below hold at most 5 bytes of anything after the name.
    MakeZip(truncated, {Entry("a.txt", std::string(1000, 'a'))});
    const std::string whole = zedivi_test::ReadFile(truncated);
    // Cut inside the only entry: nothing complete is left to recover.
    zedivi_test::WriteFile(truncated, whole.substr(0, 40));

    struct Case {
        std::string file;
        std::string err;
    };
    const Case cases[] = {
        {missing, "zedivi entries: cannot read '" + missing + "'\n"},
        {dir.Path(), "zedivi entries: cannot read '" + dir.Path() + "': it is a directory\n"},
        {text, "zedivi entries: '" + text + "' is not a zip archive\n"},
        {truncated, "zedivi entries: '" + truncated + "': the zip directory is damaged or cut short\n"},
    };
    for (const Case& c : cases) {
        for (const char* option : {"", "--json"}) {
            std::vector<std::string> args {"entries"};
            if (*option)
                args.push_back(option);
            args.push_back(c.file);
            const auto r = RunTool(args);
            // Status 1 means the file could not be used; wrong arguments give 2, as the next test
            // checks.
            EXPECT_EQ(r.status, 1) << c.file << " " << option;
            EXPECT_EQ(r.out, "") << c.file;
            EXPECT_EQ(r.err, c.err) << option;
        }
    }
}

TEST(EntriesToolCases, BadUsageExitsWithTwo)
{
    // No file, an option without a file, an unknown option, and two files. The test creates none
    // of the named archives, so status 2 rather than 1 shows that the arguments were refused
    // before any read error was reported.
    const std::vector<std::vector<std::string>> cases = {
        {"entries"}, {"entries", "--json"}, {"entries", "--list", "a.zip"}, {"entries", "a.zip", "b.zip"}};
    for (const auto& args : cases) {
        const auto r = RunTool(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zedivi entries: ", 0), 0u) << r.err;
        // The first newline must be the last character, which means exactly one line. For empty
        // output both sides would equal npos, so the prefix check above is what rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    const auto help = RunTool({"entries", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: zedivi entries", 0), 0u);
}

} // namespace

TEST(EntriesToolCases, FileNamesThatAreNotUtf8OpenAndPrintAsTheirBytes)
{
    TempDir dir;
    // A lone e9 byte before a dot is not valid UTF-8. The path must reach the file system and the
    // messages byte for byte, so the test needs a file system that accepts such names.
    const std::string path = dir.File("caf\xe9.zip");
    MakeZip(path, {Entry("a.txt", "alpha", true)});
    const auto listed = RunTool({"entries", path});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("a.txt\t5\t", 0), 0u) << listed.out;

    const std::string package = dir.File("caf\xe9.docx");
    zedivi_test::WriteFile(package, zedivi_test::ReadFile(std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx"));
    const auto inspected = RunTool({"inspect", package});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    // The report's first line repeats the path, compared here as raw bytes.
    EXPECT_EQ(inspected.out.rfind("package " + package + "\n", 0), 0u) << inspected.out.substr(0, 200);

    const std::string text = dir.File("r\xe9sum\xe9.zip");
    zedivi_test::WriteFile(text, "plain text\n");
    const auto refused = RunTool({"entries", text});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zedivi entries: '" + text + "' is not a zip archive\n");
}

TEST(EntriesToolCases, RecoveredArchiveSaysSo)
{
    TempDir dir;
    const std::string path = dir.File("nodir.zip");
    MakeZip(path, {Entry("a.txt", "alpha", true), Entry("b.txt", std::string(300, 'b'))});
    const std::string whole = zedivi_test::ReadFile(path);
    // Finds the end-of-central-directory signature, searching backwards because the record sits at
    // the end and the same bytes could occur earlier in entry data.
    const std::size_t end = whole.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Goes through unsigned char because plain char may be signed, and a byte of 80 hex or more
    // would then set all the upper bits of the offset.
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(whole[i])); };
    // Bytes 16 to 19 of the end record hold the directory's start, lowest byte first. For example
    // 2c 01 00 00 gives 44 + 256 = 300.
    const std::size_t directory = byte(end + 16) | byte(end + 17) << 8 | byte(end + 18) << 16 | byte(end + 19) << 24;
    // Keeps the local headers and data, and drops both the central directory and the end record.
    zedivi_test::WriteFile(path, whole.substr(0, directory));
    const auto r = RunTool({"entries", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("a.txt\t5\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nb.txt\t300\t"), std::string::npos) << r.out;
    // Recovery counts as success: the status stays 0, the listing goes to standard output and this
    // notice only to standard error.
    EXPECT_EQ(r.err, "zedivi entries: '" + path + "': recovered 2 entries from local headers (no central directory)\n");
}

// A package whose directory was cut off opens through the recovery, with
// every part it had.
TEST(EntriesToolCases, PackageWithoutItsDirectoryOpens)
{
    TempDir dir;
    const std::string whole = zedivi_test::ReadFile(std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx");
    const std::size_t end = whole.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(whole[i])); };
    const std::size_t directory = byte(end + 16) | byte(end + 17) << 8 | byte(end + 18) << 16 | byte(end + 19) << 24;
    const std::string cut = dir.File("cut.docx");
    zedivi_test::WriteFile(cut, whole.substr(0, directory));
    const std::string intact = dir.File("intact.docx");
    zedivi_test::WriteFile(intact, whole);
    const auto a = RunTool({"inspect", "--json", intact});
    const auto b = RunTool({"inspect", "--json", cut});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // The same report but for the path.
    std::string expected = a.out;
    // Replaces just the first occurrence, so the comparison relies on the report naming its path
    // once. If the path were absent, replace() would throw.
    expected.replace(expected.find(intact), intact.size(), cut);
    EXPECT_EQ(b.out, expected);
}

// The commands refuse a FIFO at once instead of waiting for a writer.
TEST(EntriesToolCases, SpecialFilesAreRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.docx");
    // Mode 0600 lets the owner read the FIFO, so the refusals below come from the file type, not
    // from permissions. Nothing opens it for writing, so an ordinary blocking open for reading
    // would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto entries = RunTool({"entries", fifo});
    EXPECT_EQ(entries.status, 1);
    EXPECT_EQ(entries.err, "zedivi entries: cannot read '" + fifo + "'\n");
    for (const char* command : {"inspect", "graph"}) {
        const auto r = RunTool({command, fifo});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, std::string("zedivi ") + command + ": cannot read " + fifo + ": not a regular file\n");
    }
    // These commands also take a part name. It completes the arguments, so that the failure is
    // status 1 for the file.
    for (const char* command : {"cat", "tokens"}) {
        const auto r = RunTool({command, fifo, "word/document.xml"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, std::string("zedivi ") + command + ": cannot read " + fifo + ": not a regular file\n");
    }
}
