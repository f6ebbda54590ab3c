// zedivi scan --report: the page holds the scan's own records and the
// summary's numbers, with every untrusted text kept inside its data; and
// the producer that the records take from docProps/app.xml.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using zedivi_test::Entries;
using zedivi_test::MakeZip;
using zedivi_test::ReadFile;
using zedivi_test::Rel;
using zedivi_test::RelsXml;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;

namespace {

// The relationship type that leads from a package to its app.xml. The producer cases vary what
// stands behind it, or leave the relationship out.
const char* const kAppRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";

// A package whose package relationships add rels to the main document's.
Entries WithPackageRels(const std::vector<Rel>& rels, Entries more = {})
{
    // rId1 is taken here by the main document, so callers number theirs from rId2 on: ids within
    // one relationships part must be unique.
    std::vector<Rel> all = {{"rId1", DOC_REL "officeDocument", "word/document.xml"}};
    all.insert(all.end(), rels.begin(), rels.end());
    Entries entries = zedivi_test::MinimalPackage(std::move(more));
    // The entry is replaced whole, not added to, which is why the list above repeats the
    // officeDocument relationship. Without it the package would have no way to its main document.
    for (auto& entry : entries) {
        if (entry.name == "_rels/.rels")
            entry.data = RelsXml(all);
    }
    return entries;
}

// inner goes in as markup, not as text: callers may nest elements or add comments, and must escape
// any "<" or "&" that is meant as text. The default namespace declared here covers the inner
// elements too.
std::string AppXml(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
           "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
        + inner + "</Properties>";
}

// Splits the tool's stdout at its newlines and parses each line. Empty lines are skipped, and a
// last line without a newline still counts. A line that is not a JSON object comes back as an
// empty object, so it shows up in the caller's comparison and not here.
std::vector<QJsonObject> Records(const std::string& out)
{
    std::vector<QJsonObject> records;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        // The case without a newline has to be told apart: npos + 1 wraps to 0, and the loop would
        // start over at the first line.
        at = end == std::string::npos ? out.size() : end + 1;
        if (!line.empty())
            records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return records;
}

// The text of the page's data element of that id.
std::string Embedded(const std::string& html, const std::string& id)
{
    // The tag must match to the letter, attribute order included. A page that writes it otherwise
    // gives an empty text here, which then fails to parse as JSON.
    const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
    const std::size_t from = html.find(open);
    if (from == std::string::npos)
        return {};
    const std::size_t start = from + open.size();
    // The data ends at the first closing tag, as it does for a browser. A raw closing tag inside
    // the data would therefore cut it short and break the parse.
    return html.substr(start, html.find("</script>", start) - start);
}

// A parse error fails the test but does not stop it: the caller gets an empty object and goes on.
QJsonObject EmbeddedObject(const std::string& html, const std::string& id)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Embedded(html, id)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << id;
    return document.object();
}

// The records the page holds, put together from its columns as the page does.
std::vector<QJsonObject> PageRecords(const std::string& html)
{
    // Two objects hold the columns, and index i means the same file in both of them.
    const QJsonObject files = EmbeddedObject(html, "scan-files");
    const QJsonObject details = EmbeddedObject(html, "scan-details");
    const QJsonArray texts = details.value(QStringLiteral("texts")).toArray();
    // One cell of a column. Null there means that the file's line does not have the member, so the
    // loops below leave it out and do not insert a null, which would make the records differ.
    const auto column = [](const QJsonObject& blob, const char* name, qsizetype i) {
        return blob.value(QLatin1String(name)).toArray().at(i);
    };
    std::vector<QJsonObject> records;
    const QJsonArray names = files.value(QStringLiteral("name")).toArray();
    // The name column sets the number of records; the other columns are read at the same index.
    for (qsizetype i = 0; i < names.size(); ++i) {
        QJsonObject r;
        // The folder column holds an index into the folders list. The two texts are joined with
        // nothing between them, so a folder carries its own final slash: folders ["docs/"], folder
        // 0 and name "a.docx" give "docs/a.docx".
        const QJsonArray folders = files.value(QStringLiteral("folders")).toArray();
        r.insert(QStringLiteral("path"), folders.at(column(files, "folder", i).toInteger()).toString()
                                             + names.at(i).toString());
        for (const char* name : {"parts", "bytes"})
            if (!column(files, name, i).isNull())
                r.insert(QLatin1String(name), column(files, name, i));
        for (const char* name :
             {"opened", "strict", "relationships", "missing", "unreferenced", "findingsLeftOff", "ms"})
            if (!column(details, name, i).isNull())
                r.insert(QLatin1String(name), column(details, name, i));
        // The error is an index into texts, the same table that the findings' members point to.
        if (!column(details, "error", i).isNull())
            r.insert(QStringLiteral("error"), texts.at(column(details, "error", i).toInteger()));
        // The producer is an index into makers, where each pair holds the application first and
        // the version second.
        if (!column(details, "producer", i).isNull()) {
            const QJsonArray pair = details.value(QStringLiteral("makers")).toArray().at(
                column(details, "producer", i).toInteger()).toArray();
            r.insert(QStringLiteral("producer"), QJsonObject {{QStringLiteral("application"), pair.at(0)},
                                                              {QStringLiteral("appVersion"), pair.at(1)}});
        }
        // A file's findings lie flat in one array, six slots each: five indexes into texts, then
        // an object with further members. Twelve slots give k = 0 and k = 6, so the second finding
        // has its id index at 6, its message index at 10 and its object at 11.
        const QJsonArray numbers = column(details, "findings", i).toArray();
        QJsonArray findings;
        for (qsizetype k = 0; k + 5 < numbers.size(); k += 6) {
            QJsonObject f = numbers.at(k + 5).toObject();
            // The order is that of the five slots: slot m of a finding belongs to members[m].
            const char* const members[] = {"id", "requirement", "severity", "part", "message"};
            // A negative index stands for a member that this finding lacks, such as a requirement.
            for (qsizetype m = 0; m < 5; ++m)
                if (numbers.at(k + m).toInteger() >= 0)
                    f.insert(QLatin1String(members[m]), texts.at(numbers.at(k + m).toInteger()));
            findings.append(f);
        }
        // A null cell and an empty array differ: the first leaves the member out, the second gives
        // an empty findings list as in the line.
        if (!column(details, "findings", i).isNull())
            r.insert(QStringLiteral("findings"), findings);
        // Members without a column of their own are kept by file, under the index written as text:
        // file 3 has its members at "3". A file without such an entry gives an empty object and
        // adds nothing.
        const QJsonObject more = details.value(QStringLiteral("more")).toObject().value(QString::number(i)).toObject();
        for (auto it = more.begin(); it != more.end(); ++it)
            r.insert(it.key(), it.value());
        records.push_back(r);
    }
    return records;
}

// Steps on by one character after each match, so overlapping matches count as well: "aa" is found
// twice in "aaa".
long long Count(const std::string& text, const std::string& what)
{
    long long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One scan seen from both sides: run has the JSON lines on stdout and the summary on stderr, html
// has the page that the same scan wrote.
struct ScannedPage {
    ToolResult run;
    std::string html;
};

// The page is written directly under dir while the callers scan a folder below it, so the report
// is not among the scanned files. It can be read only once the tool has ended.
ScannedPage ScanWithReport(const TempDir& dir, const std::string& folder)
{
    const std::string page = dir.File("report.html");
    ScannedPage scanned {RunTool({"scan", "--quiet", "--report", page, folder}), {}};
    scanned.html = ReadFile(page);
    return scanned;
}

// Takes the first group of the pattern as a number. Without a match the test fails and the result
// is -1, which no count equals, and stoll is not given an empty text.
long long SummaryNumber(const std::string& summary, const std::string& pattern)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(summary, match, std::regex(pattern))) << pattern << " in " << summary;
    return match.empty() ? -1 : std::stoll(match[1].str());
}

TEST(ScanReport, PageHoldsTheRecordsAndTheSummarysNumbers)
{
    TempDir dir;
    const std::string folder = dir.File("docs");
    std::filesystem::create_directory(folder);
    const std::string sample = ReadFile(std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx");
    WriteFile(folder + "/a.docx", sample);
    // A zip archive has its central directory at the end, so the first third of the sample lacks
    // it.
    WriteFile(folder + "/b.docx", sample.substr(0, sample.size() / 3));
    WriteFile(folder + "/c.xlsx", "not a zip");
    // The relationship names an image for which the test adds no entry, so that the scan has
    // something to report in a file that is a whole zip.
    MakeZip(folder + "/d.docx", WithPackageRels({{"rId9", DOC_REL "image", "media/none.png"}}));

    const ScannedPage scanned = ScanWithReport(dir, folder);
    ASSERT_EQ(scanned.run.status, 1) << scanned.run.err;
    const std::vector<QJsonObject> lines = Records(scanned.run.out);
    ASSERT_EQ(lines.size(), 4u);
    // Compares whole records in the order of the lines. The order of members inside a record does
    // not matter, as QJsonObject compares them by name.
    EXPECT_EQ(PageRecords(scanned.html), lines);

    const QJsonObject run = EmbeddedObject(scanned.html, "scan-run");
    const QJsonObject totals = run.value(QStringLiteral("totals")).toObject();
    const std::string& summary = scanned.run.err;
    EXPECT_EQ(totals.value(QStringLiteral("files")).toInteger(), SummaryNumber(summary, R"(scanned (\d+) of)"));
    EXPECT_EQ(totals.value(QStringLiteral("opened")).toInteger(), SummaryNumber(summary, R"((\d+) opened)"));
    // The comma ties the pattern to the line of totals. In the lines by reason the number comes
    // after the word "failed".
    EXPECT_EQ(totals.value(QStringLiteral("failed")).toInteger(), SummaryNumber(summary, R"((\d+) failed,)"));
    EXPECT_EQ(totals.value(QStringLiteral("withErrors")).toInteger(), SummaryNumber(summary, R"((\d+) with errors)"));
    EXPECT_EQ(totals.value(QStringLiteral("bytes")).toInteger(), SummaryNumber(summary, R"(bytes read: (\d+))"));
    // Without a failed file there would be no reason lines for the loop below to look for.
    EXPECT_GE(totals.value(QStringLiteral("failed")).toInteger(), 1);
    // Each reason of the summary, with its count.
    for (const QJsonValue reason : run.value(QStringLiteral("reasons")).toArray()) {
        const QJsonObject r = reason.toObject();
        // The newline at the end makes the whole reason count: a summary line that went on after
        // it would not match.
        const std::string line = "  failed " + std::to_string(r.value(QStringLiteral("count")).toInteger()) + ": "
            + r.value(QStringLiteral("reason")).toString().toStdString() + "\n";
        EXPECT_NE(summary.find(line), std::string::npos) << line << " in " << summary;
    }
    for (const QJsonValue finding : run.value(QStringLiteral("findings")).toArray()) {
        const QJsonObject f = finding.toObject();
        // This one has no newline, since more text follows the id in the summary's line.
        const std::string line = "  finding " + std::to_string(f.value(QStringLiteral("count")).toInteger()) + ": "
            + f.value(QStringLiteral("id")).toString().toStdString();
        EXPECT_NE(summary.find(line), std::string::npos) << line << " in " << summary;
        EXPECT_FALSE(f.value(QStringLiteral("title")).toString().isEmpty());
    }
    // Nothing is fetched: no address outside the page but the namespaces it names.
    EXPECT_EQ(Count(scanned.html, "src="), 0);
    // Style sheets come in through link elements, so the page may have none.
    EXPECT_EQ(Count(scanned.html, "<link"), 0);
}

TEST(ScanReport, HostileNamesAndMessagesStayInsideTheData)
{
    TempDir dir;
    const std::string folder = dir.File("docs");
    // A file name cannot hold a slash, so the closing tag is spread over the path: the folder's
    // name ends in "<", the separator is the tag's slash, and the file's name starts with
    // "script>".
    std::filesystem::create_directories(folder + "/<script>alert(1)<");
    // A line separator that JSON allows raw, an entity that must not turn into a plain "&", and a
    // comment opener, which inside a script element changes where HTML sees its end.
    const std::string hostile = "\xE2\x80\xA8&amp;<!--";
    // The path ends in "<script>alert(1)</script>...docx".
    MakeZip(folder + "/<script>alert(1)</script>" + hostile + ".docx",
            WithPackageRels({{"rId2", DOC_REL "hyperlink", "http://x/&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;\xE2\x80\xA9",
                              "External"}}));
    // The producer's text reaches the page through a table of its own, so it needs a hostile value
    // too. The XML entities decode to a real closing tag.
    MakeZip(folder + "/app.docx", WithPackageRels({{"rId2", kAppRel, "docProps/app.xml"}},
                                                  {{"docProps/app.xml", AppXml("<Application>&lt;/script&gt;"
                                                                               "</Application>")}}));

    const ScannedPage scanned = ScanWithReport(dir, folder);
    // Which of the two it is depends on the findings, which are not the matter here; a usage error
    // would be 2.
    ASSERT_TRUE(scanned.run.status == 0 || scanned.run.status == 1) << scanned.run.err;
    // The page's own four scripts, however the data reads.
    EXPECT_EQ(Count(scanned.html, "<script"), 4);
    // Three of these are the data elements checked below.
    EXPECT_EQ(Count(scanned.html, "</script>"), 4);
    for (const char* id : {"scan-run", "scan-files", "scan-details"}) {
        const std::string data = Embedded(scanned.html, id);
        // An empty text would pass the searches below without showing anything.
        ASSERT_FALSE(data.empty()) << id;
        for (const std::string raw : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"})
            EXPECT_EQ(data.find(raw), std::string::npos) << raw << " in " << id;
    }
    // Unescaped, the data says what the lines say.
    EXPECT_EQ(PageRecords(scanned.html), Records(scanned.run.out));
    // Shows that the hostile target did reach the output, and that the lines carry it as it is:
    // only the page has to escape it.
    EXPECT_NE(scanned.run.out.find("</script><script>alert(2)"), std::string::npos) << "the message names the target";
}

// One package and the producer its record should name. The name becomes part of the test's name,
// so it may hold only letters and digits and must differ from the others.
struct ProducerCase {
    std::string name;
    Entries entries;
    std::string application; // "" with version "": no producer member
    std::string version;
};

// Without it gtest prints a case as its bytes, padding included.
void PrintTo(const ProducerCase& c, std::ostream* os)
{
    *os << c.name;
}

class Producer : public ::testing::TestWithParam<ProducerCase> {};

TEST_P(Producer, RecordNamesTheProducerOfAppXml)
{
    const ProducerCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("p.docx");
    MakeZip(file, c.entries);
    // Reading the producer leaves the check's reading whole: every entry's
    // bytes count, on one thread as on many.
    long long entryBytes = 0;
    // The sum is of the entries' contents, without the zip's own headers.
    for (const auto& entry : c.entries)
        entryBytes += static_cast<long long>(entry.data.size());
    QJsonObject record;
    // Both runs must give the same count. The record kept for the producer checks is that of the
    // last run, the one on four threads.
    for (const char* jobs : {"1", "4"}) {
        const ToolResult r = RunTool({"scan", "--quiet", "-j", jobs, file});
        const std::vector<QJsonObject> records = Records(r.out);
        ASSERT_EQ(records.size(), 1u) << r.out << r.err;
        record = records.front();
        EXPECT_TRUE(record.value(QStringLiteral("opened")).toBool()) << r.out;
        EXPECT_EQ(record.value(QStringLiteral("bytes")).toInteger(), entryBytes) << "-j " << jobs << ": " << r.out;
    }
    // With nothing to tell, the whole member must be missing, not present with empty texts.
    if (c.application.empty() && c.version.empty()) {
        EXPECT_FALSE(record.contains(QStringLiteral("producer")));
        return;
    }
    const QJsonObject producer = record.value(QStringLiteral("producer")).toObject();
    // A missing member reads as an empty text, so a case with one empty value accepts it left out
    // or empty.
    EXPECT_EQ(producer.value(QStringLiteral("application")).toString().toStdString(), c.application);
    EXPECT_EQ(producer.value(QStringLiteral("appVersion")).toString().toStdString(), c.version);
}

const std::vector<Rel> kAppRels = {{"rId2", kAppRel, "docProps/app.xml"}};

// White space around a value is trimmed. A text of 5,000 letters is cut to 199 and an ellipsis,
// 200 characters in all. Values read before an XML error do not count, so the malformed case has
// no producer even though its Application is complete. The comment of 2 << 20 spaces, 2 MB, makes
// the part too large, although the Application stands before it. In each case the package still
// opens and the bytes must add up.
INSTANTIATE_TEST_SUITE_P(
    AppXml, Producer,
    ::testing::Values(
        ProducerCase {"Both", WithPackageRels(kAppRels, {{"docProps/app.xml", AppXml(
            "<Template>Normal</Template><Application>Microsoft Office Word</Application><DocSecurity>0</DocSecurity>"
            "<AppVersion>16.0000</AppVersion>")}}), "Microsoft Office Word", "16.0000"},
        ProducerCase {"ApplicationOnly", WithPackageRels(kAppRels, {{"docProps/app.xml", AppXml(
            "<Application>  LibreOffice/7.4\n  </Application>")}}), "LibreOffice/7.4", ""},
        // An Application deeper down is another element's, not the package's.
        ProducerCase {"NestedIsIgnored", WithPackageRels(kAppRels, {{"docProps/app.xml", AppXml(
            "<HeadingPairs><Application>inner</Application></HeadingPairs><AppVersion>1.0</AppVersion>")}}),
            "", "1.0"},
        ProducerCase {"LongTextIsCut", WithPackageRels(kAppRels, {{"docProps/app.xml", AppXml(
            "<Application>" + std::string(5000, 'a') + "</Application>")}}),
            std::string(199, 'a') + "\xE2\x80\xA6", ""},
        ProducerCase {"MalformedXml", WithPackageRels(kAppRels, {{"docProps/app.xml",
            "<Properties><Application>X</Application><AppVersion>1</Oops></Properties>"}}), "", ""},
        ProducerCase {"PartTooLarge", WithPackageRels(kAppRels, {{"docProps/app.xml", AppXml(
            "<Application>Big</Application><!--" + std::string(2 << 20, ' ') + "-->")}}), "", ""},
        ProducerCase {"NoPart", WithPackageRels(kAppRels), "", ""},
        ProducerCase {"NoRelationship", WithPackageRels({}, {{"docProps/app.xml", AppXml(
            "<Application>Unreached</Application>")}}), "", ""},
        ProducerCase {"External", WithPackageRels({{"rId2", kAppRel, "http://x/app.xml", "External"}}), "", ""}),
    [](const ::testing::TestParamInfo<ProducerCase>& param) { return param.param.name; });

TEST(ScanReport, UnwritablePageFailsInOneLineAfterTheScan)
{
    TempDir dir;
    const std::string file = dir.File("a.docx");
    MakeZip(file, zedivi_test::MinimalPackage());
    // The parent folders do not exist, so the page cannot be created.
    const std::string page = dir.File("no/such/folder/r.html");
    const ToolResult r = RunTool({"scan", "--quiet", "--report", page, file});
    // The document itself is good: the status comes from the page alone.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Records(r.out).size(), 1u) << "the records are written all the same";
    // Starting two from the end steps over the final newline, so rfind finds the one before the
    // last line: in "ab\ncd\n" it looks from index 4, finds 2, and the line starts at 3.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    // rfind from position 0 tests for a prefix. The system's reason after the colon is left open.
    EXPECT_EQ(last.rfind("zedivi scan: cannot write " + page + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST(ScanReport, EmptyFileNameIsAUsageError)
{
    const ToolResult r = RunTool({"scan", "--report", "", "x.docx"});
    // Status 2 sets a wrong command line apart from a scan with failures, which gives 1. The file
    // named here is not created, yet it is the option that is complained about.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--report needs a file name"), std::string::npos) << r.err;
}

} // namespace
