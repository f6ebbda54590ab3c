// Hostile packages through the tool, each run as a user runs it but under
// an address-space and time bound (support/Bounded.h): a command that held
// every part, or took time with the square of its input, ends in the bound
// and the row fails with how it ended, its time and its peak memory.
//
// One row per hostile input: the file is built by the test, the command
// runs on it, and the row checks its status and a piece of its output.

#include "support/Bounded.h"
#include "support/DeflatedZeros.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zedivi_test::Rel;
using zedivi_test::RelsXml;
using zip_fixture::Deflated;
using zip_fixture::RawEntry;

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::size_t kMiB = std::size_t(1) << 20;
// What the tool takes before it reads anything (its libraries, Qt, thread
// stacks), with room: the bounds below are this plus what a row may hold.
constexpr std::size_t kToolBase = 384 * kMiB;

struct ToolRow {
    const char* name;
    // Writes the file into the folder; returns its path.
    std::function<std::string(const std::string& folder)> build;
    // The command's arguments, the path last.
    std::vector<std::string> args;
    int status;
    std::string output; // found in standard output, or in standard error when empty there
    bounded::Limits limits;
    bool skipUnderValgrind = false;
};

void PrintTo(const ToolRow& row, std::ostream* os)
{
    *os << row.name;
}

const std::string kTypes = zedivi_test::ContentTypesXml({}, {{"png", "image/png"}});

// The minimal package's own entries deflated, with the document's
// relationship part and more entries after them.
std::string WritePackage(const std::string& path, const std::string& packageRels, const std::string& documentRels,
                         std::vector<RawEntry> more)
{
    std::vector<RawEntry> entries {
        Deflated("[Content_Types].xml", kTypes), Deflated("_rels/.rels", packageRels),
        Deflated("word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>")};
    if (!documentRels.empty())
        entries.push_back(Deflated("word/_rels/document.xml.rels", documentRels));
    for (RawEntry& e : more)
        entries.push_back(std::move(e));
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(entries));
    return path;
}

const std::string kPackageRels = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}});

// Eight images of a GiB of zeros each (52 MB on disk), all reached from
// the document.
std::string EightGibImages(const std::string& folder)
{
    std::vector<Rel> rels;
    std::vector<std::string> ids, targets;
    for (int i = 0; i < 8; ++i) {
        ids.push_back("rId" + std::to_string(i + 1));
        targets.push_back("media/zeros" + std::to_string(i) + ".png");
    }
    std::vector<RawEntry> images;
    for (int i = 0; i < 8; ++i) {
        rels.push_back({ids[i].c_str(), DOC_REL "image", targets[i].c_str()});
        images.push_back(zip_fixture::DeflatedZerosEntry("word/" + targets[i], kGiB));
    }
    return WritePackage(folder + "/images.docx", kPackageRels, RelsXml(rels), std::move(images));
}

std::string ManyAttributes(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"x\"";
    return out;
}

// One package relationship of 200,000 attributes (463 KB of them), and a
// document element of as many.
std::string WideElements(const std::string& folder)
{
    const std::string attributes = ManyAttributes(200000);
    const std::string rels = std::string("<Relationships xmlns=\"") + zedivi_test::kRelationshipsNs +
                             "\"><Relationship Id=\"rId1\" Type=\"" DOC_REL "officeDocument\" "
                             "Target=\"word/document.xml\"" + attributes + "/></Relationships>";
    std::vector<RawEntry> entries {Deflated("[Content_Types].xml", kTypes), Deflated("_rels/.rels", rels),
                                   Deflated("word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                                                 "wordprocessingml/2006/main\"><w:body" + attributes +
                                                                     "/></w:document>")};
    const std::string path = folder + "/wide.docx";
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(entries));
    return path;
}

// The document part as count zeros (about 2 MB on disk for 300 MiB).
std::function<std::string(const std::string&)> PartOfZeros(std::uint64_t count)
{
    return [count](const std::string& folder) {
        const std::vector<RawEntry> entries {Deflated("[Content_Types].xml", kTypes), Deflated("_rels/.rels", kPackageRels),
                                             zip_fixture::DeflatedZerosEntry("word/document.xml", count)};
        const std::string path = folder + "/zeros.docx";
        zedivi_test::WriteFile(path, zip_fixture::BuildZip(entries));
        return path;
    };
}

// The document relates to a part 4,000 folders deep (17 KB on disk).
std::string DeepFolders(const std::string& folder)
{
    std::string target;
    for (int i = 0; i < 4000; ++i)
        target += "f/";
    target += "x.xml";
    const std::string rels = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                      {"rId2", DOC_REL "customXml", target.c_str()}});
    return WritePackage(folder + "/deep.docx", rels, std::string(), {Deflated(target, "<a/>")});
}

// The document body of count empty paragraphs, "<w:p/>" each.
std::string Paragraphs(int count)
{
    std::string body;
    body.reserve(6 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        body += "<w:p/>";
    return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
           "</w:body></w:document>";
}

// The document of count paragraphs (6 bytes each, about 1.5 KB a million on
// disk); a second file beside it with ten of them changed.
std::function<std::string(const std::string&)> ManyParagraphs(int count)
{
    return [count](const std::string& folder) {
        std::string document = Paragraphs(count);
        const std::vector<RawEntry> first {Deflated("[Content_Types].xml", kTypes), Deflated("_rels/.rels", kPackageRels),
                                           Deflated("word/document.xml", document)};
        zedivi_test::WriteFile(folder + "/paragraphs.docx", zip_fixture::BuildZip(first));
        for (std::size_t at = 0, n = 0; n < 10; ++n) {
            at = document.find("<w:p/>", at + 1);
            document.replace(at, 6, "<w:r/>");
        }
        const std::vector<RawEntry> second {Deflated("[Content_Types].xml", kTypes), Deflated("_rels/.rels", kPackageRels),
                                            Deflated("word/document.xml", document)};
        zedivi_test::WriteFile(folder + "/changed.docx", zip_fixture::BuildZip(second));
        return folder + "/paragraphs.docx";
    };
}

constexpr int kParagraphs = 4000000; // a part of 24 MB
constexpr std::size_t kParagraphsPart = 6 * std::size_t(kParagraphs);

std::vector<ToolRow> ToolRows()
{
    return {
        // 8.4 GB before: every part kept its stream until the package
        // closed. One part at a time on each reading thread now.
        {"CheckOfEightImagesOfAGib", EightGibImages, {"check", "-j", "1"}, 0, ": 9 parts",
         {kToolBase + kGiB, 180s}, true},
        {"CheckOfEightImagesOfAGibOnTwoThreads", EightGibImages, {"check", "-j", "2"}, 0, ": 9 parts",
         {kToolBase + 2 * kGiB, 180s}, true},
        {"ScanOfEightImagesOfAGib", EightGibImages, {"scan", "--json", "-j", "1"}, 0, "\"parts\":9",
         {kToolBase + kGiB, 180s}, true},
        // 64 s in check and as long in tokens: Qt's reader compares each
        // attribute with every other of its element.
        {"CheckOfARelationshipOf200000Attributes", WideElements, {"check", "-j", "1"}, 0, "0 errors, 0 warnings",
         {kToolBase, 20s}},
        {"TokensOfAnElementOf200000Attributes", WideElements, {"tokens", "@", "word/document.xml"}, 1,
         "line 1, column 0: an element with more than 1024 attributes", {kToolBase, 20s}},
        // 11.6 GB for a part of 780 KB: the token tree was built whole, and
        // its text too. Now printed as it is read: within four times the part.
        {"TokensOfFourMillionElements", ManyParagraphs(kParagraphs), {"tokens", "@", "word/document.xml"}, 0, "",
         {kToolBase + 4 * kParagraphsPart, 120s}, true},
        {"TokensAsJsonOfFourMillionElements", ManyParagraphs(kParagraphs), {"tokens", "--json", "@", "word/document.xml"},
         0, "", {kToolBase + 4 * kParagraphsPart, 120s}, true},
        // 407 MB and 730 MB before (pugixml's tree, and every line of the
        // indented text a string of its own); now read as a stream, holding
        // the text once, and the lines of a diff as offsets.
        {"CatXmlOfFourMillionElements", ManyParagraphs(kParagraphs), {"cat", "--xml", "@", "word/document.xml"}, 0, "",
         {kToolBase + 2 * kParagraphsPart, 60s}, true},
        {"DiffOfFourMillionElementsEach", ManyParagraphs(kParagraphs), {"diff", "@", "<changed>"}, 1, "",
         {kToolBase + 2 * 3 * kParagraphsPart + 16 * kMiB, 60s}, true},
        {"CatXmlOfAnElementOf200000Attributes", WideElements, {"cat", "--xml", "@", "word/document.xml"}, 0,
         "a199999=\"x\" />", {kToolBase, 20s}},
        // Refused once the bytes read pass the bound; what was read is
        // held until then, in a buffer grown by halves.
        {"CatXmlOfAPartPastTheFormattersBound", PartOfZeros(300 * kMiB), {"cat", "--xml", "@", "word/document.xml"}, 1,
         "larger than 256 MiB, the most XML that is indented", {kToolBase + 1200 * kMiB, 60s}, true},
        // Past 120 s before: each folder looked for its parent among all.
        {"GraphClustersOfAPart4000FoldersDeep", DeepFolders, {"graph", "--cluster"}, 0, "subgraph cluster_4000 {",
         {kToolBase, 20s}},
    };
}

class HostileToolRun : public ::testing::TestWithParam<ToolRow> {
protected:
    zedivi_test::TempDir dir_;
};

TEST_P(HostileToolRun, EndsWithinItsBounds)
{
    const ToolRow& row = GetParam();
    if (row.skipUnderValgrind && zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a row about gigabytes of memory or millions of elements";
    const std::string path = row.build(dir_.Path());
    // "@" is the file, "<name>" a file of that name beside it.
    std::vector<std::string> argv {ZEDIVI_TOOL_PATH};
    bool placed = false;
    for (const std::string& arg : row.args) {
        placed = placed || arg == "@";
        if (arg == "@")
            argv.push_back(path);
        else if (arg.size() > 2 && arg.front() == '<' && arg.back() == '>')
            argv.push_back(dir_.File(arg.substr(1, arg.size() - 2) + ".docx"));
        else
            argv.push_back(arg);
    }
    if (!placed)
        argv.push_back(path);
    // Rows that look at no output send it nowhere: it can be large.
    std::string out, err;
    const bounded::Outcome outcome =
        bounded::RunProgramBounded(argv, row.limits, row.output.empty() ? nullptr : &out, &err);
    RecordProperty("seconds", std::to_string(outcome.seconds));
    RecordProperty("peak_kib", std::to_string(outcome.peakKib));
    ASSERT_TRUE(outcome.exited && !outcome.timedOut) << outcome.Describe() << "\n" << err;
    EXPECT_EQ(outcome.exitCode, row.status) << outcome.Describe() << "\n" << out << err;
    const std::string& shown = out.empty() ? err : out;
    if (row.output.empty())
        EXPECT_EQ(err, "") << outcome.Describe();
    else
        EXPECT_NE(shown.find(row.output), std::string::npos) << outcome.Describe() << "\n" << shown.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileToolRun, ::testing::ValuesIn(ToolRows()),
                         [](const ::testing::TestParamInfo<ToolRow>& row) { return std::string(row.param.name); });

} // namespace
