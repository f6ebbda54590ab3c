// Golden tests of diff, extract, cat --xml and the graph options: each case
// is the arguments, the exit status, and the exact standard output and
// error. {A}, {B}, {DIR} and {OUT} in a case stand for the fixture paths.

#include "support/RawZip.h"
#include "support/TestSupport.h"
#include "tools/ToolPackages.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using zedivi_test::Entry;
using zedivi_test::MakeZip;
using zedivi_test::ReadFile;
using zedivi_test::RelsXml;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;
using tool_test::kDocumentTypes;
using tool_test::kRel;

namespace {


// Builds the main part of the fixture packages: two paragraphs, the first holding the text given.
// The text goes in unescaped, so it must hold no "<" or "&". The exact bytes matter: with "Hello"
// the result is 174 bytes, with "Goodbye", two letters longer, 176, and DiffGoldens holds both
// sizes and CRCs, so even one more space here means new goldens.
std::string Document(const std::string& first)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document xmlns:w=\"urn:w\"><w:body>"
           "<w:p><w:r><w:t>" + first + "</w:t></w:r></w:p>"
           "<w:p><w:r><w:t>Second</w:t></w:r></w:p></w:body></w:document>";
}

// The document before and after an edit: a word changed, a picture
// replaced (so one part removed, one added, and a relationship retargeted),
// a header added with its relationship, and an external link moved.
void MakeBefore(const std::string& path)
{
    // Other tests rely on the number and order of these entries: extracting them gives "7 of 7",
    // and the graph goldens number document.xml, styles.xml, footer1.xml and a.png p0 to p3, the
    // order they have here. The footer's id is rId10 because a plain text sort would put it before
    // rId2, while the graph goldens list styles, image, footer.
    MakeZip(path, {Entry("[Content_Types].xml", kDocumentTypes),
                   Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                                 {"rId2", DOC_REL "hyperlink", "https://example.com/a", "External"}})),
                   Entry("word/document.xml", Document("Hello")),
                   Entry("word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"},
                                                                  {"rId2", DOC_REL "image", "media/a.png"},
                                                                  {"rId10", DOC_REL "footer", "footer1.xml"}})),
                   Entry("word/styles.xml", "<w:styles xmlns:w=\"urn:w\"/>"),
                   Entry("word/footer1.xml", "<w:ftr xmlns:w=\"urn:w\"/>"),
                   Entry("word/media/a.png", "PNG1")});
}

void MakeAfter(const std::string& path)
{
    // Whatever should not show up in the diff must stay byte for byte as in MakeBefore: the
    // content types, styles.xml, footer1.xml and the relationships rId1 and rId10. An accidental
    // difference there would add lines to the diff goldens.
    MakeZip(path, {Entry("[Content_Types].xml", kDocumentTypes),
                   Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                                 {"rId2", DOC_REL "hyperlink", "https://example.com/b", "External"}})),
                   Entry("word/document.xml", Document("Goodbye")),
                   Entry("word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"},
                                                                  {"rId2", DOC_REL "image", "media/b.png"},
                                                                  {"rId10", DOC_REL "footer", "footer1.xml"},
                                                                  {"rId11", DOC_REL "header", "header1.xml"}})),
                   Entry("word/styles.xml", "<w:styles xmlns:w=\"urn:w\"/>"),
                   Entry("word/footer1.xml", "<w:ftr xmlns:w=\"urn:w\"/>"),
                   Entry("word/header1.xml", "<w:hdr xmlns:w=\"urn:w\"/>"),
                   Entry("word/media/b.png", "PNG2")});
}

// One run of the tool. Both streams are compared whole, so an unexpected warning on standard error
// fails a case even when its status and output are right; why is printed with a failure to tell
// the cases apart.
struct Golden {
    std::string why;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Replaces each key wherever it occurs in the text. A key must not be empty, since an empty string
// is found at each position and the loop would never end.
std::string Substitute(std::string text, const std::map<std::string, std::string>& values)
{
    // Keys are taken in the map's sorted order, and a later key is also replaced inside text that
    // an earlier value brought in, so no value should contain another key.
    for (const auto& [key, value] : values) {
        // The search goes on behind the inserted value, not at its start, so a value that contains
        // its own key is not expanded again.
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Runs the cases in order, putting the values into the arguments as well as into both expected
// streams, so that a path the tool echoes is compared exactly. The checks are EXPECT, not ASSERT:
// a failing case does not hide those after it. Cases of one call share their files, so one that
// writes can affect the next.
void RunGoldens(const std::vector<Golden>& cases, const std::map<std::string, std::string>& values)
{
    for (const Golden& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(Substitute(a, values));
        const ToolResult r = RunTool(args);
        // A wrong status prints the tool's standard error too, which usually holds the cause.
        EXPECT_EQ(r.status, c.status) << c.why << "\n" << r.err;
        EXPECT_EQ(r.out, Substitute(c.out, values)) << c.why;
        EXPECT_EQ(r.err, Substitute(c.err, values)) << c.why;
    }
}

// Gives each test its own before and after packages and the placeholder values for them.
// GoogleTest makes a new fixture object for each test, so what one test writes into the directory
// is not seen by another.
class Fixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeBefore(a_);
        MakeAfter(b_);
        // {OUT} is given a name but no directory is made for it here; tests that use it leave that
        // to the extract command.
        values_ = {{"{A}", a_}, {"{B}", b_}, {"{DIR}", dir_.Path()}, {"{OUT}", dir_.File("out")}};
    }

    // Must stay the first member: the initialisers of a_ and b_ call dir_.File(), and members are
    // initialised in the order of their declaration.
    TempDir dir_;
    std::string a_ = dir_.File("before.docx");
    std::string b_ = dir_.File("after.docx");
    std::map<std::string, std::string> values_;
};

// ------------------------------------------------------------------- diff

TEST_F(Fixtures, DiffGoldens)
{
    const std::string hunk =
        "--- {A}:word/document.xml\n"
        "+++ {B}:word/document.xml\n"
        "@@ -3,7 +3,7 @@\n"
        "   <w:body>\n"
        "     <w:p>\n"
        "       <w:r>\n"
        "-        <w:t>Hello</w:t>\n"
        "+        <w:t>Goodbye</w:t>\n"
        "       </w:r>\n"
        "     </w:p>\n"
        "     <w:p>\n";
    // The relationship files of the package and of the document differ as well, but they are not
    // counted under "parts changed": their differences appear as relationships, by id, in the
    // sections below.
    const std::string changes =
        "parts added (2):\n"
        "  + word/header1.xml  application/xml, 24 bytes\n"
        "  + word/media/b.png  image/png, 4 bytes\n"
        "parts removed (1):\n"
        "  - word/media/a.png  image/png, 4 bytes\n"
        "parts changed (1):\n"
        "  ~ word/document.xml  size 174 -> 176, CRC f96f1a84 -> 53fc50af\n"
        "relationships of the package:\n"
        "  ~ rId2  hyperlink  target https://example.com/a (external) -> https://example.com/b (external)\n"
        "relationships of word/document.xml:\n"
        "  + rId11  header -> header1.xml\n"
        "  ~ rId2  image  target media/a.png -> media/b.png\n";
    // The statuses are 0 for equal, 1 for different and 2 for trouble or bad usage, so a script
    // can tell a difference from a failed run. The -v case derives its text from the short one;
    // its keys take in the neighbouring words because "header" alone would also match inside
    // header1.xml.
    const std::vector<Golden> cases = {
        {"a package equals itself", {"diff", "{A}", "{A}"}, 0, "", ""},
        {"every kind of change", {"diff", "{A}", "{B}"}, 1, changes + hunk, ""},
        {"-v names types in full", {"diff", "-v", "{A}", "{B}"}, 1,
         Substitute(changes, {{"  + rId11  header", "  + rId11  " + kRel + "header"},
                              {"rId2  hyperlink  target", "rId2  " + kRel + "hyperlink  target"},
                              {"rId2  image  target", "rId2  " + kRel + "image  target"}})
             + hunk,
         ""},
        {"a missing file is trouble, not a difference", {"diff", "{A}", "{DIR}/none.docx"}, 2, "",
         "zedivi diff: cannot read {DIR}/none.docx: no such file\n"},
        {"one file is bad usage", {"diff", "{A}"}, 2, "",
         "zedivi diff: expected two FILEs (see 'zedivi diff --help')\n"},
        {"unknown option", {"diff", "--color", "{A}", "{B}"}, 2, "",
         "zedivi diff: unknown option '--color' (see 'zedivi diff --help')\n"},
    };
    RunGoldens(cases, values_);
}

TEST_F(Fixtures, DiffJsonIsOneObjectWithEveryChange)
{
    // Status 1 is the answer "different" here, not a failure, so it is asserted before the output
    // is parsed.
    const ToolResult r = RunTool({"diff", "--json", a_, b_});
    ASSERT_EQ(r.status, 1) << r.err;
    QJsonParseError error {};
    // The parse error is checked because a failed parse yields an empty object, whose missing
    // members would read as false, 0 or "" in the checks below.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_FALSE(root.value(QStringLiteral("equal")).toBool());
    const QJsonObject parts = root.value(QStringLiteral("parts")).toObject();
    EXPECT_EQ(parts.value(QStringLiteral("added")).toArray().size(), 2);
    EXPECT_EQ(parts.value(QStringLiteral("removed")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("word/media/a.png"));
    // The two sizes are those of Document("Hello") and Document("Goodbye"), as in the text golden.
    const QJsonObject changed = parts.value(QStringLiteral("changed")).toArray().at(0).toObject();
    EXPECT_EQ(changed.value(QStringLiteral("a")).toObject().value(QStringLiteral("size")).toInt(), 174);
    EXPECT_EQ(changed.value(QStringLiteral("b")).toObject().value(QStringLiteral("size")).toInt(), 176);
    // Types in full in JSON; sources "" for the package.
    const QJsonArray relationships = root.value(QStringLiteral("relationships")).toArray();
    // Two groups, in the order of the text output: first the package, whose hyperlink moved, then
    // word/document.xml with its new header. The size is asserted because the lines below index
    // into the array.
    ASSERT_EQ(relationships.size(), 2);
    EXPECT_EQ(relationships.at(0).toObject().value(QStringLiteral("source")).toString(), QString());
    const QJsonObject added = relationships.at(1).toObject().value(QStringLiteral("added")).toArray().at(0).toObject();
    EXPECT_EQ(added.value(QStringLiteral("type")).toString().toStdString(), kRel + "header");
    // The content member carries the same unified diff as the text output, as one string with its
    // line breaks.
    EXPECT_EQ(root.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("diff")).toString().toStdString(),
              Substitute("--- {A}:word/document.xml\n", values_) + Substitute("+++ {B}:word/document.xml\n", values_)
                  + "@@ -3,7 +3,7 @@\n   <w:body>\n     <w:p>\n       <w:r>\n-        <w:t>Hello</w:t>\n"
                    "+        <w:t>Goodbye</w:t>\n       </w:r>\n     </w:p>\n     <w:p>\n");
    const ToolResult same = RunTool({"diff", "--json", a_, a_});
    EXPECT_EQ(same.status, 0);
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(same.out)).object().value(QStringLiteral("equal")).toBool());
}

// Hunks far apart stay apart, a change at either end has no context on
// that side, and an insertion names the line before it.
TEST(DiffHunks, SeparateHunksAndEdges)
{
    TempDir dir;
    // Both sides have l1 to l20. The right one gains <new/> before l2, loses l15 and gains <end/>
    // after l20, which makes one change near the start, one in the later middle and one at the
    // end.
    std::string left = "<r>";
    std::string right = "<r>";
    for (int i = 1; i <= 20; ++i) {
        left += "<l" + std::to_string(i) + "/>";
        // Has to come before l2 itself is appended, so that the new element lands between l1 and
        // l2.
        if (i == 2)
            right += "<new/>";
        if (i != 15)
            right += "<l" + std::to_string(i) + "/>";
    }
    left += "</r>";
    right += "<end/></r>";
    // Packs the XML as the single main part of a package, under the same part name on both sides,
    // so that diff compares the two contents instead of reporting a part removed and a part added.
    const auto make = [&dir](const std::string& name, const std::string& xml) {
        MakeZip(dir.File(name), {Entry("[Content_Types].xml", kDocumentTypes),
                                 Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "r.xml"}})),
                                 Entry("r.xml", xml)});
        return dir.File(name);
    };
    const std::string x = make("x.zip", left);
    const std::string y = make("y.zip", right);
    const ToolResult r = RunTool({"diff", x, y});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string expected = "--- " + x + ":r.xml\n+++ " + y + ":r.xml\n"
        "@@ -1,5 +1,6 @@\n <r>\n   <l1 />\n+  <new />\n   <l2 />\n   <l3 />\n   <l4 />\n"
        "@@ -13,10 +14,10 @@\n   <l12 />\n   <l13 />\n   <l14 />\n-  <l15 />\n   <l16 />\n   <l17 />\n"
        "   <l18 />\n   <l19 />\n   <l20 />\n+  <end />\n </r>\n";
    // The summary of changed parts comes first and holds sizes and CRCs; comparing from the first
    // "--- " on keeps this test to the hunks.
    const std::size_t at = r.out.find("--- ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), expected);
}

// ---------------------------------------------------------------- extract

// An archive made to attack whoever unpacks it, next to a directory that
// already holds a symlink to a folder outside, a symlink to a file outside,
// and a file of its own.
class Extract : public ::testing::Test {
protected:
    // The directory is prepared before the tool runs because several refusals depend on what is
    // already there: link/through.txt and leaf.txt meet symlinks, and exists.txt meets an ordinary
    // file.
    void SetUp() override
    {
        // Raw bytes: zip libraries refuse to write some of these names.
        std::vector<zip_fixture::RawEntry> entries;
        // The order is part of the test. ok/a.txt must come before ok/a.txt/inner.txt, which then
        // meets a file where it needs a directory, and before its own duplicate. Likewise ok/b.txt
        // precedes ok/./b.txt, the same file under another spelling. The contents tell the
        // outcomes apart: a duplicate that won would leave "second" instead of "A" or "B".
        for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>> {
                 {"ok/a.txt", "A"},
                 {"../escape.txt", "X"},
                 {"ok/../../escape2.txt", "X"},
                 {"/abs.txt", "X"},
                 {"\\abs2.txt", "X"},
                 {"C:/drive.txt", "X"},
                 {"c:drive2.txt", "X"},
                 {"link/through.txt", "X"},
                 {"leaf.txt", "X"},
                 {"exists.txt", "new"},
                 {"bad\x01name.txt", "X"},
                 {"win\\path.txt", "W"},
                 {"ok/a.txt/inner.txt", "X"},
                 {std::string(300, 'n') + ".txt", "X"},
                 {"folder/", ""},
                 {"ok/b.txt", "B"},
                 {"ok/a.txt", "second"},
                 {"ok/./b.txt", "second"}})
            entries.push_back(zip_fixture::Stored(name, data));
        WriteFile(archive_, zip_fixture::BuildZip(entries));
        std::filesystem::create_directories(outside_);
        std::filesystem::create_directories(out_);
        WriteFile(outsideFile_, "outside");
        // An entry written through this link would land in outside_, which has to stay empty; one
        // written through leaf.txt below would replace the text of outsideFile_.
        std::filesystem::create_directory_symlink(outside_, out_ + "/link");
        std::filesystem::create_symlink(outsideFile_, out_ + "/leaf.txt");
        WriteFile(out_ + "/exists.txt", "old");
    }

    // The lines expected on standard error, in archive order, which the tests compare as a whole.
    // Of the 18 entries 14 are refused, or 13 with --force, which leaves 4 or 5 extracted. A new
    // entry in SetUp needs its line here, or else a higher extracted count; either way the totals
    // in the tests change.
    std::vector<std::string> Refusals(bool force) const
    {
        std::vector<std::string> lines = {
            "zedivi extract: refused '../escape.txt': the name climbs out with \"..\"",
            "zedivi extract: refused 'ok/../../escape2.txt': the name climbs out with \"..\"",
            "zedivi extract: refused '/abs.txt': the name is absolute",
            // The zip reader lists "\\" as "/".
            "zedivi extract: refused '\\abs2.txt': the name is absolute",
            "zedivi extract: refused 'C:/drive.txt': the name starts with a drive letter",
            "zedivi extract: refused 'c:drive2.txt': the name starts with a drive letter",
            "zedivi extract: refused 'link/through.txt': a symlink is in the way at link",
            "zedivi extract: refused 'leaf.txt': a symlink is in the way at leaf.txt",
        };
        // This is the one refusal that --force lifts. The symlink at leaf.txt is refused with it
        // and without it.
        if (!force)
            lines.push_back("zedivi extract: refused 'exists.txt': exists.txt exists (--force replaces it)");
        // The message shows the control character as the four characters \x01, so that a name
        // cannot send raw control bytes to a terminal.
        lines.push_back("zedivi extract: refused 'bad\\x01name.txt': the name holds a control character");
        lines.push_back("zedivi extract: refused 'ok/a.txt/inner.txt': ok/a.txt exists and is not a directory");
        // The limit applies to one segment between slashes, not to the whole path; this one has
        // 300 + 4 = 304 bytes.
        lines.push_back("zedivi extract: refused '" + std::string(300, 'n')
                        + ".txt': a segment of the name is longer than 255 bytes");
        // Within one run a repeated name is reported as a duplicate of an earlier entry, not as a
        // file that exists, and --force does not let the later entry win. The line after it shows
        // that names are compared once "." segments are gone.
        lines.push_back("zedivi extract: refused 'ok/a.txt': an earlier entry names the same file, ok/a.txt");
        lines.push_back("zedivi extract: refused 'ok/./b.txt': an earlier entry names the same file, ok/b.txt");
        return lines;
    }

    // Checks that the places the symlinks point to are as SetUp left them; called after a run with
    // --force and after one without.
    void ExpectNothingOutsideChanged() const
    {
        EXPECT_TRUE(std::filesystem::is_empty(outside_));
        EXPECT_EQ(ReadFile(outsideFile_), "outside");
        // is_symlink looks at the link itself and does not follow it, so this also fails if the
        // link was replaced by an ordinary file, a change the content of outsideFile_ would not
        // show.
        EXPECT_TRUE(std::filesystem::is_symlink(out_ + "/leaf.txt"));
        for (const char* name : {"escape.txt", "escape2.txt", "abs.txt", "abs2.txt", "drive.txt"})
            EXPECT_FALSE(std::filesystem::exists(dir_.File(name))) << name;
        EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    }

    // Declared first because the paths below are built from it.
    TempDir dir_;
    std::string archive_ = dir_.File("hostile.zip");
    std::string outside_ = dir_.File("outside");
    std::string outsideFile_ = dir_.File("outside.txt");
    std::string out_ = dir_.File("sub/out");
};

// Ends each line with a newline, the last one too, as the tool's standard error does; an empty
// list gives an empty string.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(Extract, RefusesHostileNamesAndWritesTheRest)
{
    // Refused entries do not stop the run: the others are still written, and status 1 says that
    // something was left out.
    const ToolResult r = RunTool({"extract", archive_, out_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines(Refusals(false)));
    // The four are ok/a.txt, win\path.txt, folder/ and ok/b.txt.
    EXPECT_EQ(r.out, "extracted 4 of 18 entries to " + out_ + "\n");
    EXPECT_EQ(ReadFile(out_ + "/ok/a.txt"), "A");
    EXPECT_EQ(ReadFile(out_ + "/ok/b.txt"), "B");
    // The backslash in the entry's name win\path.txt works as a separator, so a directory win is
    // made.
    EXPECT_EQ(ReadFile(out_ + "/win/path.txt"), "W");
    EXPECT_TRUE(std::filesystem::is_directory(out_ + "/folder"));
    EXPECT_EQ(ReadFile(out_ + "/exists.txt"), "old");
    ExpectNothingOutsideChanged();

    // Again: everything written the first time is there now.
    const ToolResult again = RunTool({"extract", archive_, out_});
    EXPECT_EQ(again.status, 1);
    // A search, not a whole comparison: on a second run ok/a.txt is refused for being there
    // already, so the list no longer matches Refusals(false).
    EXPECT_NE(again.err.find("refused 'ok/a.txt': ok/a.txt exists (--force replaces it)\n"), std::string::npos)
        << again.err;
    EXPECT_EQ(again.out, "extracted 1 of 18 entries to " + out_ + "\n"); // the folder entry
}

TEST_F(Extract, ForceReplacesFilesButNeverFollowsASymlink)
{
    // Five entries now, with exists.txt added to the four of a plain run.
    const ToolResult r = RunTool({"extract", "--force", archive_, out_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines(Refusals(true)));
    EXPECT_EQ(r.out, "extracted 5 of 18 entries to " + out_ + "\n");
    // "old" became "new", which shows that the file was really replaced and not just counted.
    EXPECT_EQ(ReadFile(out_ + "/exists.txt"), "new");
    ExpectNothingOutsideChanged();
    // No temporary file is left beside the replaced one.
    for (const auto& entry : std::filesystem::directory_iterator(out_))
        EXPECT_EQ(entry.path().filename().string().rfind(".zedivi", 0), std::string::npos) << entry.path();
}

TEST_F(Extract, JsonListsWrittenAndRefused)
{
    // Run without --force, so the counts are those of the plain text run: 4 written and 14
    // refused, together the 18 entries.
    const ToolResult r = RunTool({"extract", "--json", archive_, out_});
    EXPECT_EQ(r.status, 1);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(root.value(QStringLiteral("written")).toArray().size(), 4);
    const QJsonArray refused = root.value(QStringLiteral("refused")).toArray();
    // Asserted, since the next lines read the first element. Refusals are listed in archive order,
    // which puts ../escape.txt first.
    ASSERT_EQ(refused.size(), 14);
    EXPECT_EQ(refused.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("../escape.txt"));
    EXPECT_EQ(refused.at(0).toObject().value(QStringLiteral("reason")).toString(),
              QStringLiteral("the name climbs out with \"..\""));
}

TEST_F(Fixtures, ExtractWritesEveryEntryByteForByte)
{
    // The target does not exist yet. Extract makes this last directory itself because its parent
    // is there; ExtractFailures has the case where the parent is missing too.
    const std::string target = dir_.File("x");
    const ToolResult r = RunTool({"extract", a_, target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "extracted 7 of 7 entries to " + target + "\n");
    // Compared with the same call that built the entry, so the stored bytes must come back
    // unindented and with nothing added.
    EXPECT_EQ(ReadFile(target + "/word/document.xml"), Document("Hello"));
    EXPECT_EQ(ReadFile(target + "/[Content_Types].xml"), kDocumentTypes);
    EXPECT_EQ(ReadFile(target + "/word/media/a.png"), "PNG1");
    struct stat st {};
    ASSERT_EQ(::stat((target + "/word/media/a.png").c_str(), &st), 0);
    // 0111 covers the execute bits of owner, group and others; one of them being set is enough to
    // fail.
    EXPECT_EQ(st.st_mode & 0111, 0u); // never executable
}

TEST_F(Fixtures, ExtractFailures)
{
    // An existing ordinary file that serves two cases: as an archive that is no zip, and as a
    // target that is no directory.
    WriteFile(dir_.File("file"), "x");
    // An unreadable input gives status 1 here but 2 in diff, where 1 already means "different".
    // Bad usage is 2 in both.
    const std::vector<Golden> cases = {
        {"no such archive", {"extract", "{DIR}/none.zip", "{OUT}"}, 1, "",
         "zedivi extract: cannot read {DIR}/none.zip: no such file\n"},
        {"no zip", {"extract", "{DIR}/file", "{OUT}"}, 1, "", "zedivi extract: {DIR}/file is not a zip archive\n"},
        {"the target is a file", {"extract", "{A}", "{DIR}/file"}, 1, "",
         "zedivi extract: cannot use {DIR}/file as the output directory: Not a directory\n"},
        {"the target's parent is missing", {"extract", "{A}", "{DIR}/no/such"}, 1, "",
         "zedivi extract: cannot create {DIR}/no/such: No such file or directory\n"},
        {"one operand", {"extract", "{A}"}, 2, "", "zedivi extract: expected FILE DIR (see 'zedivi extract --help')\n"},
    };
    RunGoldens(cases, values_);
}

// Entries that cannot be read or written each name their reason, in cat
// and extract alike; "\" is a character of the name cat is given.
TEST(EntryRefusals, CatAndExtractSayWhy)
{
    TempDir dir;
    std::vector<zip_fixture::RawEntry> raw;
    // The entries of a minimal package come first, so that the file opens as a package and the
    // commands get as far as the single odd entries.
    for (const Entry& e : zedivi_test::MinimalPackage())
        raw.push_back(zip_fixture::Deflated(e.name, e.data));
    // Only the method number is changed; the data stay stored bytes. The tool has to refuse on the
    // number alone, with a name for 98 and "unknown" for 77.
    zip_fixture::RawEntry ppmd = zip_fixture::Stored("word/ppmd.bin", "payload");
    ppmd.method = 98;
    zip_fixture::RawEntry unknown = zip_fixture::Stored("word/m77.bin", "payload");
    unknown.method = 77;
    zip_fixture::RawEntry crc = zip_fixture::Deflated("word/crc.xml", "<crc/>");
    // One flipped bit in the recorded CRC: the data still inflate to <crc/>, so the mismatch shows
    // up only when the checksum is compared.
    crc.crc ^= 1;
    zip_fixture::RawEntry locked = zip_fixture::Stored("word/locked.xml", std::string(12, 'k') + "<locked/>");
    locked.flags = 0x0001; // traditional encryption: a 12-byte header, then the data
    // The length 13 is given because a string built from a plain literal would end at the NUL, as
    // "word/nul". The names a\b.txt and a/b.txt have different contents, so cat shows which of the
    // two it found.
    raw.insert(raw.end(), {ppmd, unknown, crc, locked, zip_fixture::Stored(std::string("word/nul\0.xml", 13), "<n/>"),
                           zip_fixture::Stored("a\\b.txt", "back"), zip_fixture::Stored("a/b.txt", "forward"),
                           zip_fixture::Lzma("word/lzma.xml", "<lzma/>"), zip_fixture::Xz("word/xz.xml", "<xz/>"),
                           zip_fixture::Zstd("word/zstd.xml", "<zstd/>")});
    const std::string package = dir.File("refusals.docx");
    WriteFile(package, zip_fixture::BuildZip(raw));

    // A case either has bytes or a reason. An empty reason means that cat must succeed, and the
    // extract loop further down skips the case.
    struct Case {
        std::string part;
        std::string bytes;  // what cat writes when it reads the part
        std::string reason; // why neither cat nor extract can give it
    };
    // The entry with the NUL byte is not in this table: a command-line argument ends at its first
    // NUL, so cat cannot be given that name. It is checked after the loop, in the output of
    // extract.
    const std::vector<Case> cases = {
        {"word/ppmd.bin", "", "compression method 98 (PPMd) is not supported"},
        {"word/m77.bin", "", "compression method 77 (unknown) is not supported"},
        {"word/crc.xml", "", "its data does not match its CRC or size"},
        {"word/locked.xml", "", "encrypted, and no password was given"},
        {"a\\b.txt", "back", ""},
        {"a/b.txt", "forward", ""},
        {"word/lzma.xml", "<lzma/>", ""},
        {"word/xz.xml", "<xz/>", ""},
        {"word/zstd.xml", "<zstd/>", ""},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool({"cat", package, c.part});
        if (c.reason.empty()) {
            EXPECT_EQ(r.status, 0) << c.part << ": " << r.err;
            EXPECT_EQ(r.out, c.bytes) << c.part;
        } else {
            EXPECT_EQ(r.status, 1) << c.part;
            EXPECT_EQ(r.err, "zedivi cat: cannot read part " + c.part + " of " + package + ": " + c.reason + "\n");
        }
    }

    const std::string out = dir.File("out");
    const ToolResult r = RunTool({"extract", package, out});
    EXPECT_EQ(r.status, 1);
    for (const Case& c : cases) {
        if (c.reason.empty())
            continue;
        // Extract gives the reason of an encrypted entry as it stands but puts "cannot extract it:
        // " before the others. rfind with position 0 tests whether the text starts with the word.
        const std::string because = c.reason.rfind("encrypted", 0) == 0 ? c.reason : "cannot extract it: " + c.reason;
        EXPECT_NE(r.err.find("zedivi extract: refused '" + c.part + "': " + because + "\n"), std::string::npos)
            << r.err;
    }
    // The bytes ef bf bd are U+FFFD in UTF-8, the character that stands for the NUL in the listed
    // name.
    EXPECT_NE(r.err.find("zedivi extract: refused 'word/nul\xef\xbf\xbd.xml': the name cannot be written as a file "
                         "name: it holds a NUL byte or a byte that decodes to no character (listed as U+FFFD)\n"),
              std::string::npos)
        << r.err;
    // The refusals before it did not keep the last entry, zstd.xml, from being written.
    EXPECT_EQ(ReadFile(out + "/word/zstd.xml"), "<zstd/>");
}

// ------------------------------------------------------------ cat --xml

TEST(CatXml, IndentsInUtf8WhateverTheDeclaredEncoding)
{
    TempDir dir;
    const std::string path = dir.File("enc.docx");
    // The bytes ff fe are the byte-order mark of little-endian UTF-16, so in the loop each
    // character's low byte goes first and a zero byte follows. \xe9 becomes e9 00, the letter é.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><s>\xe9</s></r>")) {
        utf16 += c; // Latin-1 text, so each byte is one UTF-16 code unit
        utf16 += '\0';
    }
    // Each part sets one problem. cp1252.xml has the byte 80, which is the euro sign in
    // windows-1252 but a control character in ISO-8859-1, so treating the two encodings as one
    // would fail. utf8.xml has a CRLF and white space between elements, neither of which appears
    // in the expected output.
    MakeZip(path, {Entry("[Content_Types].xml", kDocumentTypes),
                   Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "utf8.xml"}})),
                   Entry("utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                 "<a><b x=\"1\">t &amp; u</b><!--c--><c/>\n  <d><e/></d></a>"),
                   Entry("none.xml", "<a><b/></a>"),
                   Entry("cp1252.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>caf\xe9 \x80</r>"),
                   Entry("latin1.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xfc</r>"),
                   Entry("utf16.xml", utf16),
                   Entry("bad.xml", "<a>\n<b></a>"),
                   Entry("badbytes.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xff</r>"),
                   Entry("unknown.xml", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><r/>"),
                   Entry("image.png", "\x89PNG\r\n"),
                   Entry("deep.xml", [] {
                       // 10,000 nested elements take only 70,000 bytes. Indented by two spaces a
                       // level, the opening and the closing tags each need about 2 x (0 + 1 + ...
                       // + 9,999), roughly 100 million spaces; both together, divided by
                       // 1,048,576, give the 190 MB of the message.
                       std::string xml;
                       for (int i = 0; i < 10000; ++i)
                           xml += "<a>";
                       for (int i = 0; i < 10000; ++i)
                           xml += "</a>";
                       return xml;
                   }())});
    // Converted output declares UTF-8, since the old name would no longer fit the bytes. Positions
    // in messages have two bases: byte offsets count from 0, so in badbytes.xml the 38 bytes of
    // the declaration and the 3 of <r> put \xff at byte 41, while lines and columns count from 1,
    // so in bad.xml column 6 of "<b></a>" is the "a" of the end tag.
    const std::vector<Golden> cases = {
        {"UTF-8, comment kept, white space between elements dropped", {"cat", "--xml", "{P}", "utf8.xml"}, 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a>\n  <b x=\"1\">t &amp; u</b>\n"
         "  <!--c-->\n  <c />\n  <d>\n    <e />\n  </d>\n</a>\n",
         ""},
        {"no declaration: none is added", {"cat", "--xml", "{P}", "/none.xml"}, 0, "<a>\n  <b />\n</a>\n", ""},
        {"windows-1252 made UTF-8", {"cat", "--xml", "{P}", "cp1252.xml"}, 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>caf\xc3\xa9 \xe2\x82\xac</r>\n", ""},
        {"ISO-8859-1 in single quotes", {"cat", "--xml", "{P}", "latin1.xml"}, 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xc3\xbc</r>\n", ""},
        {"UTF-16 with a byte-order mark", {"cat", "--xml", "{P}", "utf16.xml"}, 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <s>\xc3\xa9</s>\n</r>\n", ""},
        {"not well-formed: the position", {"cat", "--xml", "{P}", "bad.xml"}, 1, "",
         "zedivi cat: {P}:bad.xml: not well-formed XML (line 2, column 6: Start-end tags mismatch)\n"},
        {"bytes not valid in the encoding are refused, not replaced", {"cat", "--xml", "{P}", "badbytes.xml"}, 1, "",
         "zedivi cat: {P}:badbytes.xml: byte 41 is not valid UTF-8\n"},
        {"an encoding nobody knows", {"cat", "--xml", "{P}", "unknown.xml"}, 1, "",
         "zedivi cat: {P}:unknown.xml: unknown encoding 'x-no-such'\n"},
        {"no XML at all", {"cat", "--xml", "{P}", "image.png"}, 1, "",
         "zedivi cat: {P}:image.png: byte 0 is not valid UTF-8\n"},
        {"indentation that would grow with the square of the depth", {"cat", "--xml", "{P}", "deep.xml"}, 1, "",
         "zedivi cat: {P}:deep.xml: nested too deep to indent (190 MB of indentation)\n"},
        {"without --xml the bytes are unchanged", {"cat", "{P}", "cp1252.xml"}, 0,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>caf\xe9 \x80</r>", ""},
        {"unknown option", {"cat", "--pretty", "{P}", "utf8.xml"}, 2, "",
         "zedivi cat: unknown option '--pretty' (see 'zedivi cat --help')\n"},
    };
    // This test has its own package, so {P} is its one placeholder; {A} and the others are not
    // replaced here.
    RunGoldens(cases, {{"{P}", path}});
}

// ------------------------------------------------------------------ graph

const std::string kGraphHead =
    "digraph package {\n"
    "  rankdir=LR;\n"
    "  graph [fontname=\"Helvetica\", fontsize=10];\n"
    "  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
    "  edge [fontname=\"Helvetica\", fontsize=9];\n"
    "  root [label=\"package\\nbefore.docx\", shape=folder, style=bold];\n";

// The box around targets outside the package. Its e0 is the hyperlink of MakeBefore, so it belongs
// in a golden only if the options leave that relationship in.
const std::string kExternal =
    "  subgraph cluster_external {\n"
    "    label=\"external\";\n"
    "    style=dashed;\n"
    "    e0 [label=\"https://example.com/a\", shape=note];\n"
    "  }\n";

TEST_F(Fixtures, GraphOptionGoldens)
{
    // Filters do not renumber: with --type IMAGE the nodes are p0 and p3, the ids they have in the
    // full graph. Nodes are listed by name, which puts p2 (footer1.xml) before p1 (styles.xml),
    // while edges follow the relationship ids. A type filter keeps the source part of a matching
    // edge even though the edge from the package to that part is dropped.
    const std::vector<Golden> cases = {
        {"folders as nested clusters, names in natural order, no content types",
         {"graph", "--cluster", "--no-content-types", "{A}"}, 0,
         kGraphHead +
             "  subgraph cluster_0 {\n"
             "    label=\"word/\";\n"
             "    style=rounded;\n"
             "    p0 [label=\"document.xml\"];\n"
             "    p2 [label=\"footer1.xml\"];\n"
             "    p1 [label=\"styles.xml\"];\n"
             "    subgraph cluster_1 {\n"
             "      label=\"media/\";\n"
             "      style=rounded;\n"
             "      p3 [label=\"a.png\"];\n"
             "    }\n"
             "  }\n"
             + kExternal +
             "  root -> p0 [label=\"officeDocument\"];\n"
             "  root -> e0 [label=\"hyperlink\", style=dashed];\n"
             "  p0 -> p1 [label=\"styles\"];\n"
             "  p0 -> p3 [label=\"image\"];\n"
             "  p0 -> p2 [label=\"footer\"];\n"
             "}\n",
         ""},
        {"depth 1: the package's own targets", {"graph", "--depth", "1", "{A}"}, 0,
         kGraphHead + "  p0 [label=\"word/document.xml\\napplication/vnd.test.document+xml\"];\n" + kExternal
             + "  root -> p0 [label=\"officeDocument\"];\n"
               "  root -> e0 [label=\"hyperlink\", style=dashed];\n"
               "}\n",
         ""},
        {"depth 0: the package alone", {"graph", "--depth=0", "{A}"}, 0, kGraphHead + "}\n", ""},
        {"one type, by its last segment in any case", {"graph", "--type", "IMAGE", "--no-content-types", "{A}"}, 0,
         kGraphHead + "  p0 [label=\"word/document.xml\"];\n  p3 [label=\"word/media/a.png\"];\n"
             "  p0 -> p3 [label=\"image\"];\n}\n",
         ""},
        {"a type by its URI, twice", {"graph", "--type", kRel + "styles", "--type=footer", "--no-content-types", "{A}"}, 0,
         kGraphHead + "  p0 [label=\"word/document.xml\"];\n  p2 [label=\"word/footer1.xml\"];\n"
             "  p1 [label=\"word/styles.xml\"];\n"
             "  p0 -> p1 [label=\"styles\"];\n  p0 -> p2 [label=\"footer\"];\n}\n",
         ""},
        {"depth is a number", {"graph", "--depth", "x", "{A}"}, 2, "",
         "zedivi graph: --depth takes a number of steps, 0 or more (see 'zedivi graph --help')\n"},
        {"depth without a value", {"graph", "{A}", "--depth"}, 2, "",
         "zedivi graph: option '--depth' needs a value (see 'zedivi graph --help')\n"},
        {"formats", {"graph", "--format", "jpg", "{A}"}, 2, "",
         "zedivi graph: --format takes dot, svg or png (see 'zedivi graph --help')\n"},
        {"type without a value", {"graph", "{A}", "--type"}, 2, "",
         "zedivi graph: option '--type' needs a value (see 'zedivi graph --help')\n"},
    };
    RunGoldens(cases, values_);
}

// The graph as data: the nodes drawn (the package, parts in walk order,
// missing and external targets) and the edges, types in full; the filters
// apply as they do to the drawing.
TEST_F(Fixtures, GraphJsonGoldens)
{
    // Writes one node exactly as the tool prints it, with the indentation it has inside the nodes
    // array. Without a content type the member is left out, not printed empty; that is the case
    // for the package and for external targets.
    const auto node = [](const std::string& id, const std::string& kind, const std::string& name,
                         const std::string& contentType = "") {
        std::string text = "    {\n      \"id\": \"" + id + "\",\n      \"kind\": \"" + kind + "\",\n      \"name\": \""
            + name + "\"";
        if (!contentType.empty())
            text += ",\n      \"contentType\": \"" + contentType + "\"";
        return text + "\n    }";
    };
    // Takes the last segment of the type and puts kRel before it, since the JSON has types in full
    // where the drawing shows "image".
    const auto edge = [](const std::string& from, const std::string& to, const std::string& id,
                         const std::string& type) {
        return "    {\n      \"from\": \"" + from + "\",\n      \"to\": \"" + to + "\",\n      \"id\": \"" + id
            + "\",\n      \"type\": \"" + kRel + type + "\"\n    }";
    };
    const std::string root = node("root", "package", "/");
    const std::string head = "{\n  \"path\": \"{A}\",\n  \"nodes\": [\n";
    // The commas between nodes and edges are written out in each case, as the helpers add none. An
    // empty list prints as [] on one line, which the depth 0 case covers. Asking for a picture
    // together with --json is bad usage, not an option to ignore, unlike --cluster and
    // --no-content-types.
    const std::vector<Golden> cases = {
        {"depth 1", {"graph", "--json", "--depth", "1", "{A}"}, 0,
         head + root + ",\n" + node("p0", "part", "word/document.xml", "application/vnd.test.document+xml") + ",\n"
             + node("e0", "external", "https://example.com/a") + "\n  ],\n  \"edges\": [\n"
             + edge("root", "p0", "rId1", "officeDocument") + ",\n" + edge("root", "e0", "rId2", "hyperlink")
             + "\n  ]\n}\n",
         ""},
        {"one type; the drawing options change nothing",
         {"graph", "--json", "--type", "image", "--cluster", "--no-content-types", "{A}"}, 0,
         head + root + ",\n" + node("p0", "part", "word/document.xml", "application/vnd.test.document+xml") + ",\n"
             + node("p3", "part", "word/media/a.png", "image/png") + "\n  ],\n  \"edges\": [\n"
             + edge("p0", "p3", "rId2", "image") + "\n  ]\n}\n",
         ""},
        {"depth 0", {"graph", "--json", "--depth=0", "{A}"}, 0, head + root + "\n  ],\n  \"edges\": []\n}\n", ""},
        {"data is not drawn", {"graph", "--json", "--format", "png", "{A}"}, 2, "",
         "zedivi graph: --json is the graph as data; it cannot be drawn as png (see 'zedivi graph --help')\n"},
    };
    RunGoldens(cases, values_);
}

// Every command about one input prints one object indented by two spaces,
// its members in the order its help gives them.
TEST_F(Fixtures, OneFileCommandsPrintOnePrettyObjectInTheirOrder)
{
    // The members are expected in this order, not just to be present.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> members;
    };
    const std::vector<Case> cases = {
        {{"inspect", "--json", "{A}"}, {"path", "relationships", "parts", "missing", "unreferenced"}},
        {{"check", "--json", "{A}"},
         {"path", "opened", "strict", "parts", "relationships", "missing", "unreferenced", "findings", "bytes", "ms"}},
        {{"diff", "--json", "{A}", "{B}"}, {"a", "b", "equal", "parts", "relationships", "content"}},
        {{"extract", "--json", "{A}", "{OUT}"}, {"path", "dir", "written", "refused"}},
        {{"graph", "--json", "{A}"}, {"path", "nodes", "edges"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(Substitute(a, values_));
        // Names the command in each failure of this round, as the checks themselves do not say
        // which case they belong to.
        SCOPED_TRACE(args[0]);
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.out.rfind("{\n  \"", 0), 0u) << r.out;
        // Guards the next line: for an output shorter than three bytes the unsigned subtraction
        // would wrap and substr would throw.
        ASSERT_GE(r.out.size(), 3u);
        EXPECT_EQ(r.out.substr(r.out.size() - 3), "\n}\n");
        QJsonParseError error {};
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
        // The names are read from the text because QJsonObject sorts its keys, which would lose
        // the printed order.
        std::vector<std::string> members;
        // The pattern is a newline, exactly two spaces and a quote, so deeper members, indented
        // further, do not match. In "{\n  \"path\"" it is found at 1, the name starts at 1 + 4 =
        // 5, the closing quote is at 9, and 9 - 1 - 4 = 4 letters are taken.
        for (std::size_t at = 0; (at = r.out.find("\n  \"", at)) != std::string::npos; ++at)
            members.push_back(r.out.substr(at + 4, r.out.find('"', at + 4) - at - 4));
        EXPECT_EQ(members, c.members) << r.out;
    }
}

// The tool run with PATH set to path only, so that it finds no Graphviz.
ToolResult RunToolWithPath(const std::string& path, const std::vector<std::string>& args)
{
    // The output goes to files, not pipes: the parent can simply wait for the child and read
    // afterwards, with no pipe that could fill up and block both.
    TempDir dir;
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    ToolResult result;
    // PATH is changed in the child alone, so the tests that follow in this process still find
    // their programs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves by _exit because exit would run the exit handlers and flush the stdio
        // buffers it copied from the test process. 127 is what a shell returns for a command it
        // cannot run.
        if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr))
            _exit(127);
        ::setenv("PATH", path.c_str(), 1);
        // The child must not get past this call, or it would go on as a second copy of the test.
        zedivi_test::ExecTool(args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run ended by a signal gives 128 plus the signal number, as in a shell, so a crash (139 for
    // signal 11) cannot pass for an ordinary status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// Without Graphviz the reason says how to get it; with it, the picture.
TEST_F(Fixtures, GraphFormatRunsGraphvizOrSaysHowToInstallIt)
{
    // The fixture directory serves as PATH: it exists but holds just the two packages, so no dot
    // is found there even on a machine that has Graphviz.
    const ToolResult missing = RunToolWithPath(dir_.Path(), {"graph", "--format", "svg", a_});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "zedivi graph: Graphviz's 'dot' is not installed (Debian and Ubuntu: apt-get install graphviz; "
              "others: https://graphviz.org/download/); without --format the graph is printed as DOT\n");

    // Comes after the check above, so the message for a missing Graphviz is tested everywhere and
    // only the drawing is skipped.
    if (std::system("command -v dot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Graphviz is not installed";
    // --cluster matters to the check below: it shortens the label to document.xml, where the plain
    // graph has word/document.xml and no ">" directly before the file name.
    const ToolResult svg = RunTool({"graph", "--cluster", "--format", "svg", a_});
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(svg.out.find("<svg"), std::string::npos);
    EXPECT_NE(svg.out.find(">document.xml</text>"), std::string::npos);
    const std::string file = dir_.File("g.png");
    const ToolResult png = RunTool({"graph", "--format", "png", "-o", file, a_});
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out, "");
    // The eight bytes are the signature that starts a PNG file. With -o the picture goes to the
    // file, and standard output stays empty.
    EXPECT_EQ(ReadFile(file).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// --------------------------------------------------------- 100 columns

// Long names and targets are shortened in the middle in text output; the
// JSON keeps them whole.
TEST(Readable, TextFitsOneHundredColumns)
{
    TempDir dir;
    const std::string path = dir.File("long.docx");
    // The part name is 71 + 64 = 135 characters and the link 20 + 120 = 140, each too long for a
    // line by itself. The footer's 94 would fit alone but leave little room for the rest of its
    // line; no such part is in the package, so its target is missing.
    const std::string folder = std::string(70, 'f') + "/";
    const std::string longPart = folder + std::string(60, 'p') + ".xml";
    const std::string link = "https://example.com/" + std::string(120, 'q');
    const std::string footer = std::string(90, 'm') + ".xml";
    MakeZip(path, {Entry("[Content_Types].xml", kDocumentTypes),
                   Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", longPart.c_str()},
                                                 {"rId2", DOC_REL "hyperlink", link.c_str(), "External"},
                                                 {"rId3", DOC_REL "footer", footer.c_str()}})),
                   Entry(longPart, "<x/>")});
    for (const std::vector<std::string>& args : {std::vector<std::string> {"inspect", path},
                                                 std::vector<std::string> {"diff", path, dir.File("other.docx")}}) {
        // The second package is made just before diff needs it. It has no relationships and no
        // parts of its own, so the long names come up as differences.
        if (args[0] == "diff")
            MakeZip(dir.File("other.docx"),
                    {Entry("[Content_Types].xml", kDocumentTypes), Entry("_rels/.rels", RelsXml({}))});
        const ToolResult r = RunTool(args);
        // Asserted so that an error message is not measured in place of the output; for diff, 1 is
        // the expected answer.
        ASSERT_LE(r.status, 1) << r.err;
        std::size_t start = 0;
        // Measures each line without its newline. Lengths are in bytes, which equal columns for
        // the ASCII names used here.
        for (std::size_t end = r.out.find('\n'); end != std::string::npos; end = r.out.find('\n', start)) {
            EXPECT_LE(end - start, 100u) << r.out.substr(start, end - start);
            start = end + 1;
        }
        // Shows that something was shortened; without this, leaving the long names out would pass
        // as well.
        EXPECT_NE(r.out.find("..."), std::string::npos) << r.out;
    }
    const ToolResult json = RunTool({"inspect", "--json", path});
    EXPECT_NE(json.out.find(longPart), std::string::npos);
}

// ------------------------------------------------------- real documents

// Documents from other producers: every entry extracted byte for byte,
// every XML part indented, each document equal to itself and different
// from another.
TEST(RealDocuments, ExtractCatAndDiff)
{
    if (zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a test of scale; minutes under valgrind";
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus";
    const std::vector<std::string> files = {
        corpus + "/poi/test-data__slideshow__SmartArt.pptx",
        corpus + "/poi/test-data__document__52449.docx",
        corpus + "/calamine/tests__any_sheets.xlsx",
    };
    std::vector<std::string> present;
    for (const std::string& file : files) {
        if (std::filesystem::exists(file))
            present.push_back(file);
    }
    // Two documents are needed because the last check compares present[0] with present[1]; one
    // missing file of the three is tolerated.
    if (present.size() < 2)
        GTEST_SKIP() << "corpus files missing";
    TempDir dir;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const std::string& file = present[i];
        // Each document gets a directory of its own, so files with the same name in two packages,
        // such as [Content_Types].xml, do not collide.
        const std::string out = dir.File("x" + std::to_string(i));
        const ToolResult extracted = RunTool({"extract", file, out});
        EXPECT_EQ(extracted.status, 0) << file << ": " << extracted.err;
        const ToolResult entries = RunTool({"entries", file});
        ASSERT_EQ(entries.status, 0) << entries.err;
        std::size_t xmlParts = 0;
        // Goes through the lines of the entry list; the name is what stands before the first tab.
        // The search sits in the loop condition, so end is set before the body uses it.
        for (std::size_t start = 0, end; (end = entries.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = entries.out.substr(start, end - start);
            const std::string name = line.substr(0, line.find('\t'));
            // A name ending in "/" is a folder and has no bytes to compare.
            if (name.empty() || name.back() == '/')
                continue;
            const ToolResult bytes = RunTool({"cat", file, name});
            // Checks two commands against each other: the file that extract wrote and what cat
            // prints must be the same bytes.
            EXPECT_EQ(ReadFile(out + "/" + name), bytes.out) << file << ": " << name;
            // The test for more than 4 characters protects both subtractions: with at least 5,
            // neither size - 4 nor size - 5 can wrap below zero.
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".xml" || name.substr(name.size() - 5) == ".rels")) {
                const ToolResult xml = RunTool({"cat", "--xml", file, name});
                EXPECT_EQ(xml.status, 0) << file << ": " << name << ": " << xml.err;
                // The first byte must be "<", so a byte-order mark in the source does not come out
                // in front of the XML.
                EXPECT_EQ(xml.out.rfind("<", 0), 0u) << name;
                ++xmlParts;
            }
        }
        // Guards against an empty pass: if the listing changed its form and no names were
        // recognised, the loop would check nothing and still succeed.
        EXPECT_GT(xmlParts, 5u) << file;
        EXPECT_EQ(RunTool({"diff", file, file}).status, 0) << file;
    }
    // Two different documents must give status 1, not 2, so the comparison itself worked, and the
    // text must name parts that just the second one has.
    const ToolResult differ = RunTool({"diff", present[0], present[1]});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_NE(differ.out.find("parts added"), std::string::npos);
}

} // namespace
