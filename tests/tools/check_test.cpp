// zedivi check: the findings a damaged package gets, each on the part or
// entry it concerns, the exit status they give, and the report's shapes.

#include "support/CompoundBuilder.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"
#include "tools/ToolPackages.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <string>
#include <vector>

using zedivi_test::Rel;
using zedivi_test::RelsXml;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;
using tool_test::kRel;
using zip_fixture::BuildZip;
using zip_fixture::Deflated;
using zip_fixture::RawEntry;
using zip_fixture::Stored;

namespace {

const std::string kTypes =
    zedivi_test::ContentTypesXml({}, {{"bin", "application/vnd.openxmlformats-officedocument.oleObject"}});

const std::string kDocument = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

const std::string kPackageRels = RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}});

// A package's entries, all stored, as raw entries a test may then damage.
std::vector<RawEntry> SoundEntries(const std::string& documentRels)
{
    return {Stored("[Content_Types].xml", kTypes), Stored("_rels/.rels", kPackageRels),
            Stored("word/document.xml", kDocument), Stored("word/_rels/document.xml.rels", documentRels)};
}

struct Expected {
    std::string id;
    std::string severity;
    std::string part;
    std::string messagePart; // found in the message
    std::string requirement = ""; // the package format's, where the finding breaches one
};

struct Case {
    std::string name;
    std::string bytes; // the package
    int status;
    std::vector<Expected> findings; // exactly these, in this order
};

std::string Zip(const std::vector<RawEntry>& entries)
{
    return BuildZip(entries);
}

std::string WithDocumentRels(const std::vector<Rel>& rels, std::vector<RawEntry> extra = {})
{
    std::vector<RawEntry> entries = SoundEntries(RelsXml(rels));
    entries.insert(entries.end(), extra.begin(), extra.end());
    return Zip(entries);
}

std::string CompoundFile()
{
    using zedivi_test::CompoundStorage;
    using zedivi_test::CompoundStream;
    return zedivi_test::WriteCompoundFile({CompoundStream("Contents", std::string(5000, 'c')),
                                           CompoundStream("\x01Ole", "ole"),
                                           CompoundStorage("Sub", {CompoundStream("Inner", "inner data")})});
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"sound", WithDocumentRels({}), 0, {}});
    cases.push_back({"missing target names the part that points to it",
                     WithDocumentRels({{"rId7", DOC_REL "footer", "footer1.xml"}}), 1,
                     {{"missing-target", "error", "word/document.xml", "\"rId7\" (footer) targets \"/word/footer1.xml\""}}});
    cases.push_back({"missing package target", Zip({Stored("[Content_Types].xml", kTypes),
                                                    Stored("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument",
                                                                                    "word/gone.xml"}}))}),
                     1, {{"missing-target", "error", "/", "\"rId1\" (officeDocument) targets \"/word/gone.xml\""}}});
    cases.push_back({"part without content type", WithDocumentRels({{"rId1", DOC_REL "image", "media/a.png"}},
                                                                   {Stored("word/media/a.png", "png")}),
                     1,
                     {{"no-content-type", "error", "word/media/a.png", "no content type", "M2.4"}}});
    cases.push_back({"external target is a warning",
                     WithDocumentRels({{"rId1", DOC_REL "hyperlink", "https://example.com/", "External"}}), 0,
                     {{"external-target", "warning", "word/document.xml", "https://example.com/"}}});
    cases.push_back({"unreferenced entry is a warning", WithDocumentRels({}, {Stored("customXml/item1.xml", "<a/>")}),
                     0, {{"unreferenced-entry", "warning", "customXml/item1.xml", "No relationship"}}});
    {
        std::vector<RawEntry> entries = SoundEntries(RelsXml({}));
        entries.push_back(Stored("word/document.xml", "<second/>"));
        cases.push_back({"duplicate entry name", Zip(entries), 1,
                         {{"duplicate-entry", "error", "word/document.xml", "more than one item", "M3.3"}}});
    }
    cases.push_back({"duplicate relationship Id names the dropped one",
                     WithDocumentRels({{"rId1", DOC_REL "styles", "styles.xml"},
                                       {"rId1", DOC_REL "footer", "footer9.xml"}},
                                      {Stored("word/styles.xml", "<s/>")}),
                     1,
                     {{"relationship-id", "error", "word/_rels/document.xml.rels",
                       "\"rId1\" repeats an Id used before in the part, so the relationship to \"footer9.xml\" is "
                       "dropped",
                       "M1.26"}}});
    {
        RawEntry styles = Deflated("word/styles.xml", std::string(3000, 's'));
        styles.crc ^= 0x1234;
        cases.push_back({"CRC mismatch in a part",
                         WithDocumentRels({{"rId1", DOC_REL "styles", "styles.xml"}}, {styles}), 1,
                         {{"crc-mismatch", "error", "word/styles.xml", "CRC"}}});
    }
    {
        RawEntry orphan = Stored("extra/orphan.xml", "<orphan/>");
        orphan.crc ^= 1;
        cases.push_back({"CRC mismatch in an entry nothing reaches", WithDocumentRels({}, {orphan}), 1,
                         {{"crc-mismatch", "error", "extra/orphan.xml", "CRC"},
                          {"unreferenced-entry", "warning", "extra/orphan.xml", ""}}});
    }
    {
        // Deflated data that does not inflate.
        RawEntry styles = Deflated("word/styles.xml", std::string(500, 's'));
        std::fill(styles.payload.begin(), styles.payload.end(), '\xff');
        cases.push_back({"entry that cannot be extracted",
                         WithDocumentRels({{"rId1", DOC_REL "styles", "styles.xml"}}, {styles}), 1,
                         {{"unreadable-entry", "error", "word/styles.xml", "cannot be extracted"}}});
    }
    cases.push_back({"compound file read stream by stream",
                     WithDocumentRels({{"rId1", DOC_REL "oleObject", "embeddings/oleObject1.bin"}},
                                      {Stored("word/embeddings/oleObject1.bin", CompoundFile())}),
                     0, {}});
    {
        std::string broken = CompoundFile().substr(0, 600);
        cases.push_back({"compound file that does not open",
                         WithDocumentRels({{"rId1", DOC_REL "oleObject", "embeddings/oleObject1.bin"}},
                                          {Stored("word/embeddings/oleObject1.bin", broken)}),
                         1, {{"bad-storage", "error", "word/embeddings/oleObject1.bin", "compound file"}}});
    }
    {
        std::vector<RawEntry> entries = SoundEntries(RelsXml({}));
        entries[3] = Stored("word/_rels/document.xml.rels", "<Relationships><Relationship Id=\"a\"></Relationships>");
        cases.push_back({"malformed relationship part", Zip(entries), 1,
                         {{"malformed-package-xml", "error", "word/_rels/document.xml.rels", "not well-formed", "M1.20"}}});
    }
    {
        // The entry data as the traditional PKWARE cipher leaves it: any
        // bytes do, the reader needs no more than the flag to refuse it.
        RawEntry styles = Stored("word/styles.xml", "<s/>");
        styles.flags |= 1;
        cases.push_back({"encrypted entry", WithDocumentRels({{"rId1", DOC_REL "styles", "styles.xml"}}, {styles}), 1,
                         {{"unreadable-entry", "error", "word/styles.xml", "encrypted"},
                          {"encrypted-entry", "error", "word/styles.xml", "encrypted", "M3.9"}}});
    }
    {
        const std::string types =
            kTypes.substr(0, kTypes.size() - std::string("</Types>").size()) +
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
        const std::string rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" + kRel + "officeDocument\" Target=\"word/document.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
            "metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
        const std::string core =
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title xml:lang=\"en\">t</dc:title>"
            "</cp:coreProperties>";
        cases.push_back({"a breach of the package rules comes with its requirement",
                         Zip({Stored("[Content_Types].xml", types), Stored("_rels/.rels", rels),
                              Stored("word/document.xml", kDocument), Stored("docProps/core.xml", core)}),
                         1,
                         {{"core-properties-lang", "error", "docProps/core.xml", "xml:lang", "M4.4"}}});
    }
    cases.push_back({"names that differ only in letter case",
                     WithDocumentRels({}, {Stored("word/Document.xml", "<x/>")}), 1,
                     {{"part-name-case", "error", "word/Document.xml", "letter case", "M1.12"},
                      {"unreferenced-entry", "warning", "word/Document.xml", ""}}});
    {
        // A download cut short: the entries are recovered from their local
        // headers, and the archive is reported as damaged.
        const std::string whole = Zip(SoundEntries(RelsXml({})));
        cases.push_back({"cut before its central directory", whole.substr(0, whole.find("PK\x01\x02")), 1,
                         {{"damaged-directory", "error", "/", "recovered from local headers"}}});
    }
    cases.push_back({"a target in another letter case reaches its entry",
                     WithDocumentRels({{"rId1", DOC_REL "styles", "Styles.xml"}}, {Stored("word/styles.xml", "<s/>")}),
                     0, {}});
    cases.push_back({"an XPS package reaches its pages through markup",
                     Zip({Stored("[Content_Types].xml", kTypes),
                          Stored("_rels/.rels", RelsXml({{"rId1", "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation",
                                                          "FixedDocumentSequence.xml"}})),
                          Stored("FixedDocumentSequence.xml", "<FixedDocumentSequence/>"),
                          Stored("Documents/1/FixedDocument.xml", "<FixedDocument/>"),
                          Stored("Documents/1/Pages/1.xml", "<FixedPage/>")}),
                     0, {}});
    return cases;
}

QJsonObject ParseObject(const std::string& text)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    return doc.object();
}

std::string S(const QJsonValue& v)
{
    return v.toString().toStdString();
}

TEST(Check, EachDamageIsAFindingOnItsPart)
{
    TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("p.docx");
        WriteFile(path, c.bytes);
        const ToolResult r = RunTool({"check", "--json", path});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const QJsonObject report = ParseObject(r.out);
        EXPECT_TRUE(report.value(QStringLiteral("opened")).toBool());
        const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
        ASSERT_EQ(findings.size(), static_cast<qsizetype>(c.findings.size())) << r.out;
        for (std::size_t i = 0; i < c.findings.size(); ++i) {
            const QJsonObject f = findings.at(static_cast<qsizetype>(i)).toObject();
            const Expected& e = c.findings[i];
            EXPECT_EQ(S(f.value(QStringLiteral("id"))), e.id);
            EXPECT_EQ(S(f.value(QStringLiteral("severity"))), e.severity);
            EXPECT_EQ(S(f.value(QStringLiteral("part"))), e.part);
            EXPECT_EQ(S(f.value(QStringLiteral("requirement"))), e.requirement);
            EXPECT_NE(S(f.value(QStringLiteral("message"))).find(e.messagePart), std::string::npos)
                << S(f.value(QStringLiteral("message")));
        }
        // Text and JSON agree on the status and on the findings.
        const ToolResult text = RunTool({"check", path});
        EXPECT_EQ(text.status, c.status);
        for (const Expected& e : c.findings)
            EXPECT_NE(text.out.find("  " + e.severity + ": " + e.part + ": "), std::string::npos) << text.out;
    }
}

// Every byte is read: the parts, each stream of an embedded storage, and
// the entries outside the walk (content types, relationship parts).
TEST(Check, CountsPartsRelationshipsAndEveryByteRead)
{
    TempDir dir;
    const std::string compound = CompoundFile();
    const std::string documentRels = RelsXml({{"rId1", DOC_REL "oleObject", "embeddings/oleObject1.bin"},
                                              {"rId2", DOC_REL "hyperlink", "http://x/", "External"}});
    std::vector<RawEntry> entries = SoundEntries(documentRels);
    entries.push_back(Deflated("word/embeddings/oleObject1.bin", compound));
    const std::string path = dir.File("ole.docx");
    WriteFile(path, BuildZip(entries));
    const ToolResult r = RunTool({"check", "--json", path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const QJsonObject report = ParseObject(r.out);
    EXPECT_EQ(report.value(QStringLiteral("parts")).toInteger(), 2);
    EXPECT_EQ(report.value(QStringLiteral("relationships")).toInteger(), 3);
    const long long entryBytes = static_cast<long long>(kTypes.size() + kPackageRels.size() + kDocument.size()
                                                        + documentRels.size() + compound.size());
    const long long streamBytes = 5000 + 3 + 10;
    EXPECT_EQ(report.value(QStringLiteral("bytes")).toInteger(), entryBytes + streamBytes);
}

// An entry that the package reaches through its fallbacks (another
// letter case, "\\" for "/") is a part like any other: read once, and not
// unreferenced.
TEST(Check, EntriesReachedThroughFallbacksAreReadOnce)
{
    struct Fallback {
        const char* entry;
        const char* target;
    };
    for (const Fallback& f : {Fallback {"word/Styles.xml", "styles.xml"}, Fallback {"word\\styles.xml", "styles.xml"},
                              Fallback {"word/styles.xml", "STYLES.XML"}}) {
        SCOPED_TRACE(f.entry);
        TempDir dir;
        const std::string rels = RelsXml({{"rId1", DOC_REL "styles", f.target}});
        const std::string path = dir.File("f.docx");
        WriteFile(path, WithDocumentRels({{"rId1", DOC_REL "styles", f.target}}, {Stored(f.entry, "<s/>")}));
        const ToolResult r = RunTool({"check", "--json", path});
        const QJsonObject report = ParseObject(r.out);
        EXPECT_EQ(report.value(QStringLiteral("parts")).toInteger(), 2);
        EXPECT_EQ(report.value(QStringLiteral("unreferenced")).toInteger(), 0) << r.out;
        EXPECT_EQ(report.value(QStringLiteral("missing")).toInteger(), 0) << r.out;
        EXPECT_EQ(report.value(QStringLiteral("bytes")).toInteger(),
                  static_cast<long long>(kTypes.size() + kPackageRels.size() + kDocument.size() + rels.size() + 4));
    }
}

// The linter's controls: which findings count for the totals and the exit
// status; the JSON keeps every finding and marks those left out.
TEST(Check, SelectIgnoreAndWarningsAsErrorsChooseWhatCounts)
{
    TempDir dir;
    const std::string path = dir.File("f.docx");
    WriteFile(path, WithDocumentRels({{"rId1", DOC_REL "hyperlink", "https://example.com/", "External"},
                                      {"rId2", DOC_REL "image", "media/a.png"},
                                      {"rId3", DOC_REL "footer", "gone.xml"}},
                                     {Stored("word/media/a.png", "png")}));
    struct Filtered {
        std::vector<std::string> options;
        int status;
        std::string counts;             // of the text's first line
        std::set<std::string> ignored;  // ids marked so in the JSON
    };
    const Filtered cases[] = {
        {{}, 1, "2 errors, 1 warning", {}},
        {{"--ignore", "missing-target"}, 1, "1 error, 1 warning (1 ignored)", {"missing-target"}},
        {{"--ignore", "missing-target,M2.4"}, 0, "0 errors, 1 warning (2 ignored)", {"missing-target", "no-content-type"}},
        {{"--ignore=missing-target", "--ignore=no-content-type", "--warnings-as-errors"}, 1, "0 errors, 1 warning (2 ignored)",
         {"missing-target", "no-content-type"}},
        {{"--select", "external-target"}, 0, "0 errors, 1 warning (2 ignored)", {"missing-target", "no-content-type"}},
        {{"--select", "external-target,no-content-type", "--ignore", "M2.4"}, 0, "0 errors, 1 warning (2 ignored)",
         {"missing-target", "no-content-type"}},
    };
    for (const Filtered& c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace;
        for (const std::string& o : c.options)
            trace += o + " ";
        SCOPED_TRACE(trace);
        args.push_back(path);
        const ToolResult text = RunTool(args);
        EXPECT_EQ(text.status, c.status) << text.out << text.err;
        EXPECT_NE(text.out.substr(0, text.out.find('\n')).find(c.counts), std::string::npos) << text.out;
        for (const std::string& id : c.ignored)
            EXPECT_EQ(text.out.find("[" + id + "]"), std::string::npos) << text.out;
        args.insert(args.begin() + 1, "--json");
        const ToolResult json = RunTool(args);
        EXPECT_EQ(json.status, c.status);
        const QJsonArray findings = ParseObject(json.out).value(QStringLiteral("findings")).toArray();
        EXPECT_EQ(findings.size(), 3) << json.out;
        for (const QJsonValue f : findings) {
            const std::string id = S(f.toObject().value(QStringLiteral("id")));
            EXPECT_EQ(f.toObject().value(QStringLiteral("ignored")).toBool(), c.ignored.count(id) > 0) << id;
        }
    }
    const ToolResult unknown = RunTool({"check", "--select", "missing-target,no-such-id", path});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zedivi check: no finding has the id 'no-such-id' (see 'zedivi check --help')\n");
    const ToolResult scan = RunTool({"scan", "-q", "--ignore", "missing-target,no-content-type", path});
    EXPECT_EQ(scan.status, 0) << scan.err;
}

// A damaged archive fails check and scan alike, while the commands that
// read a package only warn of it.
TEST(Check, DamagedArchiveFailsCheckAndScanButOnlyWarnsReaders)
{
    TempDir dir;
    const std::string whole = Zip(SoundEntries(RelsXml({})));
    const std::string path = dir.File("cut.docx");
    WriteFile(path, whole.substr(0, whole.find("PK\x01\x02")));
    const ToolResult check = RunTool({"check", path});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("  error: /: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("[damaged-directory]"), std::string::npos) << check.out;
    const ToolResult scan = RunTool({"scan", "-q", path});
    EXPECT_EQ(scan.status, 1);
    const std::string damaged = "\"id\":\"damaged-directory\",\"requirement\":\"\",\"severity\":\"error\"";
    EXPECT_NE(scan.out.find(damaged), std::string::npos) << scan.out;
    EXPECT_NE(scan.err.find("1 with errors"), std::string::npos) << scan.err;
    for (const std::vector<std::string>& reader : {std::vector<std::string> {"inspect", path},
                                                   std::vector<std::string> {"cat", path, "word/document.xml"}}) {
        const ToolResult r = RunTool(reader);
        EXPECT_EQ(r.status, 0) << reader[0] << ": " << r.err;
        EXPECT_EQ(r.err, "zedivi " + reader[0] + ": warning: " + path + " was recovered from its local headers (no usable zip directory)\n");
    }
}

// Every kind of finding with its requirement and title, one a line.
TEST(Check, ListNamesEveryKindOfFinding)
{
    const ToolResult r = RunTool({"check", "--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nno-content-type                M2.4   part without a content type\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nmissing-target                 -      "), std::string::npos) << r.out;
}

TEST(Check, TextReportIsALineOfCountsThenOneLinePerFinding)
{
    TempDir dir;
    const std::string path = dir.File("t.docx");
    WriteFile(path, WithDocumentRels({{"rId2", DOC_REL "footer", "f.xml"}}, {Stored("z.xml", "<z/>")}));
    const ToolResult r = RunTool({"check", path});
    EXPECT_EQ(r.status, 1);
    const std::string rels = RelsXml({{"rId2", DOC_REL "footer", "f.xml"}});
    const long long bytes = static_cast<long long>(kTypes.size() + kPackageRels.size() + kDocument.size()
                                                   + rels.size() + 4);
    // One line per finding into a pipe, however long; counts in the
    // singular where there is one.
    EXPECT_EQ(r.out, path + ": 1 part, 2 relationships, " + std::to_string(bytes)
                         + " bytes read, 1 error, 1 warning\n"
                           "  error: word/document.xml: The relationship \"rId2\" (footer) targets \"/word/f.xml\", "
                           "which the archive does not hold. [missing-target]\n"
                           "  warning: z.xml: No relationship reaches the part from the package. [unreferenced-entry]\n");
    EXPECT_EQ(r.err, "");
}

// For people on a terminal: errors before warnings, each kind by part in
// natural order (the package "/" first), long findings going on over
// indented lines, and no line past the terminal's width (or COLUMNS, when
// set), however long the names.
TEST(Check, TextFindingsComeByKindThenPartWithinTheWidth)
{
    TempDir dir;
    const std::string longName = std::string(150, 'f') + ".xml";
    const std::string longLink = "https://example.com/" + std::string(150, 'x');
    const std::string path = dir.File(std::string(60, 'p') + ".docx");
    std::vector<RawEntry> entries = SoundEntries(RelsXml({{"rId10", DOC_REL "image", "media/a.png"},
                                                          {"rId2", DOC_REL "hyperlink", longLink.c_str(), "External"},
                                                          {"rId3", DOC_REL "footer", longName.c_str()}}));
    entries[1] = Stored("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                                {"rId2", DOC_REL "custom", "gone.xml"}}));
    for (const char* extra : {"word/media/a.png", "slide10.xml", "slide2.xml", "a.xml"})
        entries.push_back(Stored(extra, "<x/>"));
    WriteFile(path, BuildZip(entries));
    EXPECT_EQ(RunTool({"check", path}).status, 1);
    struct Width {
        int terminal;
        std::vector<std::string> environment;
        std::size_t limit;
    };
    for (const Width& w : {Width {100, {}, 100}, Width {100, {"COLUMNS=60"}, 60}, Width {72, {"COLUMNS=x"}, 72}}) {
        SCOPED_TRACE(w.limit);
        const std::string out = zedivi_test::RunToolOnTerminal({"check", path}, w.terminal, "", w.environment);
        std::vector<std::string> order; // severity and part of each finding's first line
        std::size_t lines = 0;
        for (std::size_t at = 0; at < out.size(); ++lines) {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            EXPECT_LE(line.size(), w.limit) << line;
            if (lines > 0 && line.rfind("    ", 0) != 0) {
                EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
                const std::size_t second = line.find(": ", line.find(": ") + 2);
                order.push_back(line.substr(2, second - 2));
            }
            at = end + 1;
        }
        EXPECT_EQ(order, (std::vector<std::string> {"error: /", "error: word/document.xml", "error: word/media/a.png",
                                                     "warning: a.xml", "warning: slide2.xml", "warning: slide10.xml",
                                                     "warning: word/document.xml"}))
            << out;
        // A long name is cut over lines, and nothing of it is lost.
        const auto withoutSpace = [](std::string text) {
            text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
                       text.end());
            return text;
        };
        EXPECT_NE(withoutSpace(out).find(withoutSpace("targets \"/word/" + longName + "\", which")), std::string::npos);
        EXPECT_NE(withoutSpace(out).find(longLink), std::string::npos);
        // The counts go on over the next line rather than cut the path.
        if (w.limit > path.size() + 2) {
            EXPECT_EQ(out.rfind(path + ": ", 0), 0u) << out;
            EXPECT_EQ(out.find("\n    "), out.find('\n')) << out;
        }
    }
}

// Members in the documented order: one file's report pretty-printed,
// several files' as JSON Lines.
TEST(Check, JsonMembersComeInTheirOrder)
{
    TempDir dir;
    const std::string good = dir.File("good.docx");
    WriteFile(good, WithDocumentRels({}));
    const std::string bad = dir.File("bad.docx");
    WriteFile(bad, "not a zip");
    const std::vector<std::string> keys = {"path", "opened", "strict", "parts", "relationships", "missing",
                                           "unreferenced", "findings", "bytes", "ms"};
    const ToolResult one = RunTool({"check", "--json", good});
    EXPECT_EQ(one.status, 0);
    const std::string expectedStart = "{\n  \"path\": \"" + good + "\",\n  \"opened\": true,\n";
    EXPECT_EQ(one.out.rfind(expectedStart, 0), 0u) << one.out;
    std::size_t at = 0;
    for (const std::string& key : keys) {
        const std::size_t found = one.out.find("\n  \"" + key + "\": ", at);
        EXPECT_NE(found, std::string::npos) << key << " in " << one.out;
        at = found == std::string::npos ? at : found;
    }

    const ToolResult r = RunTool({"check", "--json", good, bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zedivi check: " + bad + " is not a zip archive\n");
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    const std::string firstLine = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(firstLine.rfind("{\"path\":", 0), 0u) << firstLine;
    at = 0;
    for (const std::string& key : keys) {
        const std::size_t found = firstLine.find("\"" + key + "\":", at);
        EXPECT_NE(found, std::string::npos) << key << " in " << firstLine;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_TRUE(ParseObject(firstLine).value(QStringLiteral("opened")).toBool());
    const QJsonObject failed = ParseObject(r.out.substr(firstLine.size() + 1));
    EXPECT_FALSE(failed.value(QStringLiteral("opened")).toBool());
    EXPECT_EQ(S(failed.value(QStringLiteral("error"))), bad + " is not a zip archive");
}

// The reports come in the order of the files, whatever the threads.
TEST(Check, ManyFilesOnManyThreadsKeepTheirOrder)
{
    TempDir dir;
    std::vector<std::string> args = {"check", "-j", "4"};
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string path = dir.File("f" + std::to_string(i) + ".docx");
        const bool broken = i % 7 == 3;
        WriteFile(path, broken ? std::string("broken") : WithDocumentRels({}));
        args.push_back(path);
        if (!broken)
            expected += path + ": 1 part, 1 relationship, ";
    }
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.status, 1);
    std::string firstLines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        firstLines += line.substr(0, line.find("relationship, ") + 14);
        at = end + 1;
    }
    EXPECT_EQ(firstLines, expected);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
}

std::string WithoutTime(const std::string& text)
{
    const std::size_t ms = text.find("\"ms\"");
    return ms == std::string::npos ? text : text.substr(0, ms);
}

// Several threads read a package's data through readers of their own
// while one thread walks it: every damage is found as one thread finds it,
// in the same order, with the same counts.
TEST(Check, EachDamageIsFoundTheSameOnEightThreads)
{
    TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("p.docx");
        WriteFile(path, c.bytes);
        const ToolResult one = RunTool({"check", "--json", "-j", "1", path});
        const ToolResult eight = RunTool({"check", "--json", "-j", "8", path});
        EXPECT_EQ(eight.status, one.status);
        EXPECT_EQ(WithoutTime(eight.out), WithoutTime(one.out));
        EXPECT_EQ(eight.err, one.err);
    }
}

// A package of many parts, with every kind of damage among them, is read
// by several readers at once and gives the report one thread gives.
TEST(Check, ThreadsOnOnePackageGiveTheSameReport)
{
    TempDir dir;
    std::deque<std::string> text; // what the relationships point into
    std::vector<Rel> rels;
    std::vector<RawEntry> parts;
    for (int i = 0; i < 300; ++i) {
        const bool embedded = i % 60 == 11;
        const std::string name = (embedded ? "embeddings/o" : "p") + std::to_string(i) + (embedded ? ".bin" : ".xml");
        const std::string& id = text.emplace_back("rId" + std::to_string(i));
        const std::string& target = text.emplace_back(name);
        rels.push_back({id.c_str(), embedded ? DOC_REL "oleObject" : DOC_REL "customXml", target.c_str()});
        if (i % 50 == 7)
            continue;
        if (embedded) {
            // Compound files, every other one cut short.
            const std::string compound = CompoundFile();
            parts.push_back(Deflated("word/" + name, i % 120 == 11 ? compound : compound.substr(0, 600)));
            continue;
        }
        RawEntry part = Deflated("word/" + name, "<p>" + std::string(static_cast<std::size_t>(i), 'x') + "</p>");
        if (i == 8 || i == 208)
            part.crc ^= 7;
        if (i == 9)
            part.flags |= 1;
        if (i == 10)
            std::fill(part.payload.begin(), part.payload.end(), '\xff');
        parts.push_back(part);
    }
    rels.push_back({"rId3", DOC_REL "styles", "styles.xml"});
    for (int i = 0; i < 40; ++i) {
        RawEntry orphan = Stored("extra/o" + std::to_string(i) + ".xml", "<o/>");
        if (i % 13 == 5)
            orphan.crc ^= 1;
        parts.push_back(orphan);
    }
    const std::string path = dir.File("many.docx");
    WriteFile(path, WithDocumentRels(rels, parts));
    const ToolResult one = RunTool({"check", "--json", "-j", "1", path});
    const QJsonObject report = ParseObject(one.out);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(report.value(QStringLiteral("parts")).toInteger(), 295);
    EXPECT_EQ(report.value(QStringLiteral("missing")).toInteger(), 6); // the repeated rId3 is dropped
    EXPECT_EQ(report.value(QStringLiteral("unreferenced")).toInteger(), 40);
    EXPECT_EQ(report.value(QStringLiteral("findingsLeftOff")).toInteger(), 0); // absent: nothing left off
    std::multiset<std::string> ids;
    for (const QJsonValue f : report.value(QStringLiteral("findings")).toArray())
        ids.insert(S(f.toObject().value(QStringLiteral("id"))));
    EXPECT_EQ(ids.count("crc-mismatch"), 2u + 3u);
    EXPECT_EQ(ids.count("unreadable-entry"), 2u);
    EXPECT_EQ(ids.count("bad-storage"), 2u);
    EXPECT_EQ(ids.count("relationship-id"), 1u);
    for (const char* jobs : {"2", "8", "32"}) {
        SCOPED_TRACE(jobs);
        const ToolResult many = RunTool({"check", "--json", "-j", jobs, path});
        EXPECT_EQ(many.status, 1);
        EXPECT_EQ(WithoutTime(many.out), WithoutTime(one.out));
    }
}

// Strict documents name their relationship types in other namespaces; the
// report says so, and the walk follows them like any other.
TEST(Check, StrictPackagesAreToldApart)
{
    TempDir dir;
    const std::string strictRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\""
        " Target=\"word/document.xml\"/></Relationships>";
    const std::string strict = dir.File("strict.docx");
    WriteFile(strict, BuildZip({Stored("[Content_Types].xml", kTypes), Stored("_rels/.rels", strictRels),
                                Stored("word/document.xml", kDocument)}));
    const std::string transitional = dir.File("transitional.docx");
    WriteFile(transitional, WithDocumentRels({}));
    for (const auto& [path, isStrict] : {std::pair {strict, true}, std::pair {transitional, false}}) {
        const ToolResult r = RunTool({"check", "--json", path});
        EXPECT_EQ(r.status, 0) << r.out;
        const QJsonObject report = ParseObject(r.out);
        EXPECT_EQ(report.value(QStringLiteral("strict")).toBool(), isStrict) << path;
        EXPECT_EQ(report.value(QStringLiteral("parts")).toInteger(), 1) << path;
    }
}

TEST(Check, RealDocumentsOpenAndRead)
{
    const std::string sample = std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx";
    const ToolResult r = RunTool({"check", "--json", sample});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const QJsonObject report = ParseObject(r.out);
    EXPECT_EQ(report.value(QStringLiteral("parts")).toInteger(), 6);
    EXPECT_GT(report.value(QStringLiteral("bytes")).toInteger(), 0);
}

} // namespace
