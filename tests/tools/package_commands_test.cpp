// The package subcommands of the zedivi tool, run as a user runs them:
// inspect (text and JSON), cat, tokens FILE PART, graph, reltype, and the
// one-line reasons when a package does not open.

#include "support/OpenFailures.h"
#include "support/TestSupport.h"
#include "tools/ToolPackages.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using zedivi_test::Entry;
using zedivi_test::MakeZip;
using zedivi_test::RelsXml;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;
using tool_test::kDocumentTypes;
using tool_test::kRel;

namespace {

// A type the tool has no code for. Inspect shows it by its last segment, custom, with -v it is
// called an unknown type, and in JSON its code is -1.
const std::string kCustomRel = "urn:zedivi:test/custom";

// The length of this text appears as the part's size in the inspect tests, and cat must return the
// same bytes, so those expectations are taken from the constant and follow when it changes.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>";

const std::string kStyles = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

// Bytes no text conversion survives: NUL, 0xFF, CR LF, a lone high byte.
const std::string kImage = std::string("\x89PNG\r\n\x1a\n\0\xff\x00\xfe\r\nend", 17);

// The package every test below reads. Its shape is what the walk must get
// right: a missing package target, an external one, Ids whose code-unit
// order differs from document order (rId10 before rId2), one part reached
// twice, a cycle back to the document, a part without content type and of
// zero bytes, a missing part target, and entries no relationship reaches.
void MakeMiniPackage(const std::string& path)
{
    // Entries can be present without being listed anywhere. The expected output below shows that
    // the folder entry word/, the content types and the .rels entries, even the one belonging to
    // the orphan, are not counted as unreferenced. rId1 and rId3 of the document name the same
    // part in two spellings, which must give two relationships but one part.
    MakeZip(path, {
        Entry("[Content_Types].xml", kDocumentTypes),
        Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                                      {"rId2", PKG_REL "core-properties", "docProps/missing.xml"},
                                      {"rId3", DOC_REL "hyperlink", "https://example.com/", "External"}})),
        Entry("word/", ""),
        Entry("word/document.xml", kDocument),
        Entry("word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"},
                                                       {"rId2", DOC_REL "image", "media/a.png"},
                                                       {"rId3", DOC_REL "styles", "../word/styles.xml"},
                                                       {"rId4", DOC_REL "footer", "missing.xml"},
                                                       {"rId10", kCustomRel.c_str(), "embeddings/blob.bin"}})),
        Entry("word/styles.xml", kStyles),
        Entry("word/_rels/styles.xml.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "document.xml"}})),
        Entry("word/media/a.png", kImage, true),
        Entry("word/embeddings/blob.bin", ""),
        Entry("word/orphan.xml", "<orphan/>"),
        Entry("word/_rels/orphan.xml.rels", RelsXml({})),
        Entry("customXml/item1.xml", "<item/>"),
    });
}

// Each test gets a new fixture object and so a newly written package in its own temporary folder.
// A test may add files beside it without disturbing the others.
class PackageCommands : public ::testing::Test {
protected:
    void SetUp() override { MakeMiniPackage(package_); }

    // dir_ must stay declared before package_: members are initialized in the order of their
    // declaration, and package_ asks dir_ for its path.
    TempDir dir_;
    std::string package_ = dir_.File("mini.docx");
};

std::string SamplePath()
{
    return std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx";
}

// Failures are recorded but do not stop the caller, since a function returning a value cannot use
// the ASSERT macros. The caller then works on an empty object and its own comparisons fail too.
QJsonObject ParseJson(const std::string& text)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

// Returned as a set so that comparing it with a list of names finds both a missing member and an
// extra one, whatever their order.
std::set<std::string> Keys(const QJsonObject& o)
{
    std::set<std::string> keys;
    for (const QString& k : o.keys())
        keys.insert(k.toStdString());
    return keys;
}

// A member that is absent or no array gives an empty list, the same as an empty array does. A test
// that must tell these apart has to check the keys as well.
std::vector<std::string> Strings(const QJsonValue& v)
{
    std::vector<std::string> out;
    for (const QJsonValue& item : v.toArray())
        out.push_back(item.toString().toStdString());
    return out;
}

// The names keep the order of the array, because that order is the order of the walk and is itself
// under test.
std::vector<std::string> PartNames(const QJsonObject& root)
{
    std::vector<std::string> names;
    for (const QJsonValue& p : root.value(QStringLiteral("parts")).toArray())
        names.push_back(p.toObject().value(QStringLiteral("name")).toString().toStdString());
    return names;
}

const std::set<std::string> kRelationshipKeys = {"id", "type", "typeCode", "target", "resolvedTarget", "external"};

// The entry's bytes as the zip library reads them, for comparisons with cat.
std::string ZipEntryBytes(const std::string& path, const std::string& name)
{
    // Reads the entry without the tool, so that the two can be compared. An archive that does not
    // open gives the marker text, and an entry that is missing gives an empty string.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return "(cannot open)";
    std::string bytes;
    zip_stat_t st;
    zip_file_t* f = nullptr;
    // The entry is opened only after zip_stat has found it, so st.size is filled in before it is
    // used for the buffer.
    if (zip_stat(archive, name.c_str(), 0, &st) == 0 && (f = zip_fopen(archive, name.c_str(), 0))) {
        bytes.resize(static_cast<std::size_t>(st.size));
        // zip_fread returns the number of bytes it read, or -1 on an error. The string is cut to
        // what was really read, and to nothing on an error, so no padding of zeros takes part in a
        // comparison.
        const zip_int64_t n = zip_fread(f, bytes.data(), st.size);
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    // Nothing was changed, so the archive is closed by discarding it, which writes nothing back.
    zip_discard(archive);
    return bytes;
}

// ---------------------------------------------------------------- inspect

// Relationship Ids in natural order (rId10 last), types by their last
// segment, columns aligned per map, an external target as written, and each
// missing target with the relationships that point to it.
TEST_F(PackageCommands, InspectTextShowsRelationshipsPartsMissingAndUnreferenced)
{
    const ToolResult r = RunTool({"inspect", package_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Two orders meet in this text. The relationships are listed with rId10 last, but the parts
    // follow the walk, which takes Ids by code unit: rId1, rId10, rId2. That is why blob.bin comes
    // before a.png. The columns are as wide as the longest entry of their own list, so the
    // document's list, with its rId10, has wider Ids than the package's. Targets of a part also
    // show the resolved name in parentheses.
    const std::string expected =
        "package " + package_ + "\n\n"
        "package relationships (3):\n"
        "  rId1  officeDocument   -> word/document.xml\n"
        "  rId2  core-properties  -> docProps/missing.xml  (missing)\n"
        "  rId3  hyperlink        -> https://example.com/  (external)\n"
        "\nparts (4):\n"
        "  word/document.xml\n"
        "    content type: application/vnd.test.document+xml\n"
        "    size: " + std::to_string(kDocument.size()) + " bytes\n"
        "    relationships (5):\n"
        "      rId1   styles  -> styles.xml (= word/styles.xml)\n"
        "      rId2   image   -> media/a.png (= word/media/a.png)\n"
        "      rId3   styles  -> ../word/styles.xml (= word/styles.xml)\n"
        "      rId4   footer  -> missing.xml (= word/missing.xml)  (missing)\n"
        "      rId10  custom  -> embeddings/blob.bin (= word/embeddings/blob.bin)\n"
        "  word/styles.xml\n"
        "    content type: application/xml\n"
        "    size: " + std::to_string(kStyles.size()) + " bytes\n"
        "    relationships (1):\n"
        "      rId1  officeDocument  -> document.xml (= word/document.xml)\n"
        "  word/embeddings/blob.bin\n"
        "    content type: (none)\n"
        "    size: 0 bytes\n"
        "    relationships (0):\n"
        "      (none)\n"
        "  word/media/a.png\n"
        "    content type: image/png\n"
        "    size: " + std::to_string(kImage.size()) + " bytes\n"
        "    relationships (0):\n"
        "      (none)\n"
        "\nmissing targets (2):\n"
        "  docProps/missing.xml  (from the package rId2)\n"
        "  word/missing.xml  (from word/document.xml rId4)\n"
        "\nunreferenced entries (2):\n"
        "  word/orphan.xml\n"
        "  customXml/item1.xml\n";
    EXPECT_EQ(r.out, expected);
}

// -v adds each type's full URI and code under its relationship.
TEST_F(PackageCommands, InspectVerboseShowsFullTypeUris)
{
    const ToolResult r = RunTool({"inspect", "-v", package_});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each string spans two lines, so it is found only if the URI line comes directly after its
    // relationship. The URI is indented four spaces deeper than the relationship, at package level
    // and at part level alike.
    for (const std::string& lines : {
             "  rId1  officeDocument   -> word/document.xml\n"
             "      " + kRel + "officeDocument  (code 9)\n",
             "      rId10  custom  -> embeddings/blob.bin (= word/embeddings/blob.bin)\n"
             "          " + kCustomRel + "  (unknown type)\n"})
        EXPECT_NE(r.out.find(lines), std::string::npos) << lines << "in:\n" << r.out;
}

TEST_F(PackageCommands, InspectJsonHasExactlyTheListedMembers)
{
    const ToolResult r = RunTool({"inspect", "--json", package_});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject root = ParseJson(r.out);
    // Comparing whole key sets makes this test fail for a new member too, so a member added to the
    // output has to be added here.
    EXPECT_EQ(Keys(root), (std::set<std::string> {"path", "relationships", "parts", "missing", "unreferenced"}));
    EXPECT_EQ(root.value(QStringLiteral("path")).toString().toStdString(), package_);

    const QJsonArray packageRels = root.value(QStringLiteral("relationships")).toArray();
    ASSERT_EQ(packageRels.size(), 3);
    for (const QJsonValue& v : packageRels)
        EXPECT_EQ(Keys(v.toObject()), kRelationshipKeys);
    const QJsonObject hyperlink = packageRels.at(2).toObject();
    EXPECT_EQ(hyperlink.value(QStringLiteral("id")).toString(), QStringLiteral("rId3"));
    EXPECT_EQ(hyperlink.value(QStringLiteral("type")).toString().toStdString(), kRel + "hyperlink");
    EXPECT_EQ(hyperlink.value(QStringLiteral("typeCode")).toInt(), 21);
    EXPECT_EQ(hyperlink.value(QStringLiteral("target")).toString(), QStringLiteral("https://example.com/"));
    // An external target is not resolved against the package: both members hold the address as it
    // was written.
    EXPECT_EQ(hyperlink.value(QStringLiteral("resolvedTarget")).toString(), QStringLiteral("https://example.com/"));
    EXPECT_TRUE(hyperlink.value(QStringLiteral("external")).isBool());
    EXPECT_TRUE(hyperlink.value(QStringLiteral("external")).toBool());
    EXPECT_FALSE(packageRels.at(0).toObject().value(QStringLiteral("external")).toBool());

    // The same walk as in the text output. From the document, rId1 leads to the styles, rId10 to
    // blob.bin and rId2 to the image. rId3 leads to the styles again and adds nothing.
    EXPECT_EQ(PartNames(root), (std::vector<std::string> {"word/document.xml", "word/styles.xml",
                                                           "word/embeddings/blob.bin", "word/media/a.png"}));
    const QJsonArray parts = root.value(QStringLiteral("parts")).toArray();
    for (const QJsonValue& v : parts)
        EXPECT_EQ(Keys(v.toObject()), (std::set<std::string> {"name", "contentType", "size", "relationships"}));
    const QJsonObject document = parts.at(0).toObject();
    EXPECT_EQ(document.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/vnd.test.document+xml"));
    EXPECT_EQ(document.value(QStringLiteral("size")).toInteger(), static_cast<qint64>(kDocument.size()));
    const QJsonArray documentRels = document.value(QStringLiteral("relationships")).toArray();
    ASSERT_EQ(documentRels.size(), 5);
    QStringList ids;
    for (const QJsonValue& v : documentRels) {
        EXPECT_EQ(Keys(v.toObject()), kRelationshipKeys);
        ids << v.toObject().value(QStringLiteral("id")).toString();
    }
    // In JSON the relationships come in code-unit order. rId10 sorts before rId2 because the
    // fourth character decides, and 1 is less than 2. The text output puts rId10 last instead.
    EXPECT_EQ(ids.join(u' ').toStdString(), "rId1 rId10 rId2 rId3 rId4");
    const QJsonObject custom = documentRels.at(1).toObject();
    EXPECT_EQ(custom.value(QStringLiteral("typeCode")).toInt(), -1);
    EXPECT_EQ(custom.value(QStringLiteral("resolvedTarget")).toString(), QStringLiteral("word/embeddings/blob.bin"));
    // blob.bin has no content type. toString() gives a null QString for a JSON null, and Qt treats
    // null and empty strings as equal, so this line accepts either form.
    EXPECT_EQ(parts.at(2).toObject().value(QStringLiteral("contentType")).toString(), QString());
    EXPECT_EQ(parts.at(2).toObject().value(QStringLiteral("size")).toInteger(), 0);

    // Missing names come in the order the walk meets them, the package's own before the
    // document's. Both are full names from the package root, although the document's relationship
    // says just missing.xml.
    EXPECT_EQ(Strings(root.value(QStringLiteral("missing"))),
              (std::vector<std::string> {"docProps/missing.xml", "word/missing.xml"}));
    EXPECT_EQ(Strings(root.value(QStringLiteral("unreferenced"))),
              (std::vector<std::string> {"word/orphan.xml", "customXml/item1.xml"}));
}

// Package relationships written with a leading "/" or dot segments (3MF
// writers, NuGet): JSON part names never start with "/", resolved or
// missing, and each is the name the part is listed under.
TEST(InspectJson, PackageLevelNamesHaveNoLeadingSlash)
{
    TempDir dir;
    const std::string path = dir.File("model.3mf");
    // The third target shows each step of resolving: in ./docProps/../Metadata/./notes.xml the
    // single dots drop out and .. cancels docProps, which leaves Metadata/notes.xml. No docProps
    // folder exists in the package, so the segments are resolved as text. The second target has no
    // entry, so it must turn up as missing, also without its slash.
    MakeZip(path, {
        Entry("[Content_Types].xml", kDocumentTypes),
        Entry("_rels/.rels", RelsXml({{"rId1", "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel", "/3D/3dmodel.model"},
                                      {"rId2", DOC_REL "custom", "/Metadata/thumbnail.png"},
                                      {"rId3", DOC_REL "custom", "./docProps/../Metadata/./notes.xml"}})),
        Entry("3D/3dmodel.model", "<model/>"),
        Entry("Metadata/notes.xml", "<notes/>"),
    });
    const ToolResult r = RunTool({"inspect", "--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject root = ParseJson(r.out);
    std::vector<std::string> resolved;
    for (const QJsonValue& v : root.value(QStringLiteral("relationships")).toArray())
        resolved.push_back(v.toObject().value(QStringLiteral("resolvedTarget")).toString().toStdString());
    EXPECT_EQ(resolved, (std::vector<std::string> {"3D/3dmodel.model", "Metadata/thumbnail.png", "Metadata/notes.xml"}));
    EXPECT_EQ(PartNames(root), (std::vector<std::string> {"3D/3dmodel.model", "Metadata/notes.xml"}));
    EXPECT_EQ(Strings(root.value(QStringLiteral("missing"))), (std::vector<std::string> {"Metadata/thumbnail.png"}));
}

// A part reached from several parts, and parts reached only through
// others, come out once each in breadth-first order: all parts one step
// from the package before any two steps away.
TEST(InspectWalk, BreadthFirstEachPartOnce)
{
    TempDir dir;
    const std::string path = dir.File("bfs.zip");
    // From the package the walk gets one/a.xml and two/b.xml. The first adds one/deep.xml and
    // names two/b.xml again; the second names one/deep.xml again and adds shared.xml. Going depth
    // first would put one/deep.xml before two/b.xml, so the expected order tells the two walks
    // apart.
    MakeZip(path, {
        Entry("[Content_Types].xml", kDocumentTypes),
        Entry("_rels/.rels", RelsXml({{"a", DOC_REL "officeDocument", "one/a.xml"},
                                      {"b", DOC_REL "officeDocument", "/two/b.xml"}})),
        Entry("one/a.xml", "<a/>"),
        Entry("one/_rels/a.xml.rels", RelsXml({{"x", DOC_REL "styles", "deep.xml"},
                                               {"y", DOC_REL "styles", "/two/b.xml"}})),
        Entry("two/b.xml", "<b/>"),
        Entry("two/_rels/b.xml.rels", RelsXml({{"x", DOC_REL "styles", "../one/deep.xml"},
                                               {"y", DOC_REL "styles", "../shared.xml"}})),
        Entry("one/deep.xml", "<deep/>"),
        Entry("shared.xml", "<shared/>"),
    });
    const ToolResult r = RunTool({"inspect", "--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject root = ParseJson(r.out);
    EXPECT_EQ(PartNames(root), (std::vector<std::string> {"one/a.xml", "two/b.xml", "one/deep.xml", "shared.xml"}));
    EXPECT_TRUE(root.value(QStringLiteral("missing")).toArray().isEmpty());
    // shared.xml can be reached through two/b.xml alone. An empty unreferenced list shows that the
    // walk went on from parts that were themselves found through relationships.
    EXPECT_TRUE(root.value(QStringLiteral("unreferenced")).toArray().isEmpty());
}

TEST(SamplePackage, InspectShowsTheWholeDocument)
{
    const ToolResult r = RunTool({"inspect", "--json", SamplePath()});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject root = ParseJson(r.out);
    // The two docProps parts are targets of the package, so they come before the styles, the
    // header and the image, which are one step further away behind the document.
    EXPECT_EQ(PartNames(root),
              (std::vector<std::string> {"word/document.xml", "docProps/core.xml", "docProps/app.xml",
                                         "word/styles.xml", "word/header1.xml", "word/media/image1.png"}));
    EXPECT_TRUE(root.value(QStringLiteral("missing")).toArray().isEmpty());
    EXPECT_TRUE(root.value(QStringLiteral("unreferenced")).toArray().isEmpty());

    const QJsonObject document = root.value(QStringLiteral("parts")).toArray().at(0).toObject();
    EXPECT_EQ(document.value(QStringLiteral("contentType")).toString().toStdString(),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    std::vector<int> codes;
    int external = 0;
    for (const QJsonValue& v : document.value(QStringLiteral("relationships")).toArray()) {
        codes.push_back(v.toObject().value(QStringLiteral("typeCode")).toInt());
        external += v.toObject().value(QStringLiteral("external")).toBool() ? 1 : 0;
    }
    // Four relationships but three parts: the hyperlink leads outside the package, so it is
    // counted as external and is not among the parts listed above.
    EXPECT_EQ(codes, (std::vector<int> {11, 8, 19, 21})); // styles, header, image, hyperlink
    EXPECT_EQ(external, 1);

    const ToolResult text = RunTool({"inspect", SamplePath()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  word/header1.xml\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("-> https://example.com/zedivi  (external)\n"),
              std::string::npos)
        << text.out;
}

// -------------------------------------------------------------------- cat

TEST_F(PackageCommands, CatWritesThePartByteForByte)
{
    struct Case {
        std::string part;
        std::string bytes;
    };
    // A leading slash names the same part as the name without it. The part of zero bytes must
    // succeed with empty output, so empty output alone is no sign of failure. The image holds NUL
    // and line-end bytes, which would show a stream that is cut or translated.
    const std::vector<Case> cases = {
        {"word/media/a.png", kImage},
        {"/word/media/a.png", kImage},
        {"word/document.xml", kDocument},
        {"word/embeddings/blob.bin", ""},
        {"word/orphan.xml", "<orphan/>"}, // reached by no relationship, still a part
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool({"cat", package_, c.part});
        EXPECT_EQ(r.status, 0) << c.part << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.part;
        EXPECT_EQ(r.out, c.bytes) << c.part;
    }
}

TEST(SamplePackage, CatGivesTheArchiveBytes)
{
    // The reference bytes come from the zip library and not from the tool. The two parts cover
    // binary and XML content.
    for (const std::string part : {"word/media/image1.png", "word/document.xml"}) {
        const ToolResult r = RunTool({"cat", SamplePath(), part});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, ZipEntryBytes(SamplePath(), part)) << part;
    }
}

TEST_F(PackageCommands, CatOfAMissingPartFailsWithOneLine)
{
    // The last name shows that a part must be given with its folders: document.xml does not stand
    // for word/document.xml. The message repeats the name as it was typed, in capitals too.
    for (const std::string part : {"word/nope.xml", "WORD/NOPE.XML", "document.xml"}) {
        const ToolResult r = RunTool({"cat", package_, part});
        EXPECT_EQ(r.status, 1) << part;
        EXPECT_EQ(r.out, "") << part;
        EXPECT_EQ(r.err, "zedivi cat: " + package_ + " has no part " + part + "\n");
    }
}

// ----------------------------------------------------------------- tokens

// A part's token tree is the tree of the same bytes read from a file.
TEST_F(PackageCommands, TokensOfAPartMatchTheSameXmlAsAFile)
{
    const std::string file = dir_.File("document.xml");
    WriteFile(file, kDocument);
    // Runs once with the plain dump and once with --json. The option goes in before the operands
    // are added, so both command lines carry it in the same place.
    for (const std::vector<std::string>& format : {std::vector<std::string> {}, std::vector<std::string> {"--json"}}) {
        std::vector<std::string> fromFile = {"tokens"};
        fromFile.insert(fromFile.end(), format.begin(), format.end());
        std::vector<std::string> fromPart = fromFile;
        fromFile.push_back(file);
        fromPart.push_back(package_);
        // The slash in front is accepted here as it is in cat, and it must leave no trace in the
        // output, which is compared with that of the file.
        fromPart.push_back("/word/document.xml");
        const ToolResult expected = RunTool(fromFile);
        ASSERT_EQ(expected.status, 0) << expected.err;
        const ToolResult r = RunTool(fromPart);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
        // Without this line two empty outputs would count as equal and the test would prove
        // nothing.
        EXPECT_NE(r.out, "");
    }
}

TEST_F(PackageCommands, TokensOfAMissingOrMalformedPartFail)
{
    ToolResult r = RunTool({"tokens", package_, "word/nope.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zedivi tokens: " + package_ + " has no part word/nope.xml\n");

    // The image is no XML: the failure line names the part.
    r = RunTool({"tokens", package_, "word/media/a.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The beginning alone is compared, so the words for the XML fault can change without breaking
    // the test. The line check below still holds the message to one line.
    EXPECT_EQ(r.err.rfind("zedivi tokens: " + package_ + ":word/media/a.png: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// ------------------------------------------------------------------ graph

TEST_F(PackageCommands, GraphIsDotWithPartsEdgesAndExternalCluster)
{
    const ToolResult r = RunTool({"graph", package_});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& dot = r.out;
    EXPECT_EQ(dot.rfind("digraph package {\n", 0), 0u) << dot;
    // This stops the test on shorter output, for which size() - 2 would wrap round to a huge
    // number and substr would throw.
    ASSERT_GE(dot.size(), 2u);
    EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");
    // Nodes are numbered by kind: p for parts in the order of the walk, m for missing targets and
    // e for external ones. The \\n in these literals is a backslash and an n in the output, which
    // DOT reads as a line break within a label. A part without a content type keeps that break
    // with nothing after it, as p2 shows. The lines may come in any order, since each is just
    // searched for.
    const std::vector<std::string> lines = {
        "  root [label=\"package\\nmini.docx\", shape=folder, style=bold];\n",
        "  p0 [label=\"word/document.xml\\napplication/vnd.test.document+xml\"];\n",
        "  p1 [label=\"word/styles.xml\\napplication/xml\"];\n",
        "  p2 [label=\"word/embeddings/blob.bin\\n\"];\n",
        "  p3 [label=\"word/media/a.png\\nimage/png\"];\n",
        "  m0 [label=\"docProps/missing.xml\\n(missing)\", style=dotted];\n",
        "  m1 [label=\"word/missing.xml\\n(missing)\", style=dotted];\n",
        "  subgraph cluster_external {\n",
        "    e0 [label=\"https://example.com/\", shape=note];\n",
        "  root -> p0 [label=\"officeDocument\"];\n",
        "  root -> m0 [label=\"core-properties\"];\n",
        "  root -> e0 [label=\"hyperlink\", style=dashed];\n",
        "  p0 -> p1 [label=\"styles\"];\n",
        "  p0 -> p2 [label=\"custom\"];\n",
        "  p0 -> p3 [label=\"image\"];\n",
        "  p0 -> m1 [label=\"footer\"];\n",
        "  p1 -> p0 [label=\"officeDocument\"];\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(dot.find(line), std::string::npos) << "missing: " << line << "in:\n" << dot;
    // One edge per relationship: 3 of the package, 5 of the document, 1 of the styles.
    std::size_t edges = 0;
    // The search above shows that the expected edges are there. Counting the arrows shows that
    // there are no others.
    for (std::size_t at = dot.find(" -> "); at != std::string::npos; at = dot.find(" -> ", at + 1))
        ++edges;
    EXPECT_EQ(edges, 9u);
    // The unreferenced entries are not drawn.
    EXPECT_EQ(dot.find("orphan"), std::string::npos);
}

// Quotes and backslashes in names must not end or break a DOT string.
TEST(Graph, EscapesQuotesAndBackslashes)
{
    TempDir dir;
    const std::string path = dir.File("quote.zip");
    // In the relationships the quote is written as &quot; because it stands inside an XML
    // attribute. Once parsed, the target is a"b.xml, which matches the entry of that name, so it
    // is drawn as a part and not as missing.
    MakeZip(path, {
        Entry("[Content_Types].xml", kDocumentTypes),
        Entry("_rels/.rels", RelsXml({{"a", DOC_REL "officeDocument", "a&quot;b.xml"},
                                      {"b", DOC_REL "hyperlink", "http://x/\\&quot;y", "External"}})),
        Entry("a\"b.xml", "<a/>"),
    });
    const ToolResult r = RunTool({"graph", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[label=\"a\\\"b.xml\\napplication/xml\"]"), std::string::npos) << r.out;
    // Both characters need their own backslash. The target ends in \"y, and in the DOT text the
    // backslash becomes two and the quote becomes backslash and quote, three backslashes and a
    // quote in all.
    EXPECT_NE(r.out.find("[label=\"http://x/\\\\\\\"y\", shape=note]"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- reltype

TEST(Reltype, PrintsNormalisedTextAndCode)
{
    struct Case {
        std::string text;
        std::string out;
    };
    // The expected form is lower case throughout, so officeDocument turns into officedocument. The
    // first four cases are different spellings that must all lead to it.
    const std::string image = "http://schemas.openxmlformats.org/officedocument/2006/relationships/image";
    // The cases give the rules one by one: blanks around the text are removed, letters become
    // lower case, backslashes become slashes, and the text ends at the first blank inside it. An
    // unknown type is no error but a result, code -1 with status 0. Empty and blank texts give the
    // same, with nothing before the tab.
    const std::vector<Case> cases = {
        {kRel + "image", image + "\t19\n"},
        {" \t\r\nHTTP://SCHEMAS.OPENXMLFORMATS.ORG/OFFICEDOCUMENT/2006/RELATIONSHIPS/IMAGE \r\n", image + "\t19\n"},
        {"http:\\\\schemas.openxmlformats.org\\officeDocument\\2006\\relationships\\image", image + "\t19\n"},
        {kRel + "image trailing words", image + "\t19\n"},
        {"http://schemas.openxmlformats.org/drawingml/2006/picture",
         "http://schemas.openxmlformats.org/drawingml/2006/picture\t44\n"},
        {"http://schemas.microsoft.com/office/2006/relationships/attachedToolbars",
         "http://schemas.microsoft.com/office/2006/relationships/attachedtoolbars\t59\n"},
        {"urn:Not:Known", "urn:not:known\t-1\n"},
        {"", "\t-1\n"},
        {"   ", "\t-1\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool({"reltype", c.text});
        EXPECT_EQ(r.status, 0) << c.text << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << "[" << c.text << "]";
    }
}

// ------------------------------------ letter case and Strict documents

// A workbook as some producers write it: the content types in lower case,
// and a relationship to xl/sharedStrings.xml while the entry is
// xl/SharedStrings.xml. Every other reader opens it; so does the tool.
TEST(LetterCase, ACaseMismatchedWorkbookOpensAndReads)
{
    TempDir dir;
    const std::string path = dir.File("case.xlsx");
    const std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    MakeZip(path, {Entry("[content_types].xml", kDocumentTypes),
                   Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "xl/workbook.xml"}})),
                   Entry("xl/workbook.xml", "<workbook/>"),
                   Entry("xl/_rels/workbook.xml.rels",
                         RelsXml({{"rId1", DOC_REL "sharedStrings", "sharedStrings.xml"}})),
                   Entry("xl/SharedStrings.xml", sst)});
    const ToolResult inspect = RunTool({"inspect", path});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    // The part is listed under the spelling of its entry, not that of the relationship. The next
    // two checks follow from one match: the target is not missing, and the entry does not count as
    // unreferenced.
    EXPECT_NE(inspect.out.find("\n  xl/SharedStrings.xml\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("missing targets (0)"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("unreferenced entries (0)"), std::string::npos) << inspect.out;
    // Asks with the lower-case s of the relationship, which is not the entry's own name, so cat
    // has to ignore letter case as well.
    const ToolResult cat = RunTool({"cat", path, "xl/sharedStrings.xml"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, sst);
}

void ReplaceAllText(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since an empty one is found
    // at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The mini package rewritten to the Strict form's URIs.
TEST(StrictDocuments, InspectSaysStrictAndTokensAreTheTransitionalOnes)
{
    TempDir dir;
    const std::string transitional = dir.File("t.docx");
    MakeMiniPackage(transitional);
    zedivi_test::Entries entries;
    // Just these five entries are carried over. The image, the blob and the relationships of the
    // styles are left behind, so some targets are missing in the new package, and inspect must
    // still succeed.
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/styles.xml"}) {
        std::string data = ZipEntryBytes(transitional, name);
        // Only the front of each type is exchanged. The last segment, such as styles or image,
        // stays, so each Strict type has its counterpart in the transitional package.
        ReplaceAllText(data, kRel, "http://purl.oclc.org/ooxml/officeDocument/relationships/");
        ReplaceAllText(data, "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                       "http://purl.oclc.org/ooxml/wordprocessingml/main");
        entries.push_back(Entry(name, data));
    }
    const std::string strict = dir.File("s.docx");
    MakeZip(strict, entries);

    const ToolResult inspect = RunTool({"inspect", "-v", strict});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_EQ(inspect.out.rfind("package " + strict + " (Strict)\n", 0), 0u) << inspect.out;
    // Code 9 is the one the -v test above expects for the transitional officeDocument type, so
    // both forms of the URI must lead to the same code.
    EXPECT_NE(inspect.out.find("(code 9)"), std::string::npos) << "officeDocument by its transitional code";
    EXPECT_EQ(RunTool({"inspect", transitional}).out.find("(Strict)"), std::string::npos);

    const ToolResult strictTokens = RunTool({"tokens", strict, "word/document.xml"});
    const ToolResult transitionalTokens = RunTool({"tokens", transitional, "word/document.xml"});
    ASSERT_EQ(strictTokens.status, 0) << strictTokens.err;
    // The two documents differ in their namespace alone. Equal dumps therefore show that the
    // Strict namespace gives the same tokens as the transitional one.
    EXPECT_EQ(strictTokens.out, transitionalTokens.out);
    EXPECT_EQ(strictTokens.out.find("0x00000000"), std::string::npos) << strictTokens.out;
}

// ------------------------------------------------------- out of memory

// A part of 300 MiB of white space, 300 KB deflated: with the tool's
// address space bounded, the part is extracted but there is no room for
// holding it again, and the tool says so in one line instead of aborting.
// (A tool that reads the part in bounded memory may succeed instead.)
TEST(OutOfMemory, TheToolSaysWhichPartItWasReading)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the bound leaves";
#endif
    TempDir dir;
    const std::string path = dir.File("big.docx");
    {
        // The inner block frees this string before the tool is started, so the test program does
        // not hold on to more than 300 MiB during the run. 300u << 20 is 314,572,800 spaces.
        std::string big = "<a>";
        big.append(300u << 20, ' ');
        big += "</a>";
        MakeZip(path, {Entry("[Content_Types].xml", kDocumentTypes),
                       Entry("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/big.xml"}})),
                       Entry("word/big.xml", big)});
    }
    // The second argument bounds the tool's address space to 700 MiB. One copy of the part fits in
    // that. Two copies take 600 MiB and leave less than 100 MiB for the program, its libraries and
    // the tree.
    const ToolResult r = RunTool({"tokens", path, "word/big.xml"}, std::size_t(700) << 20);
    if (r.status == 0)
        return;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // This line names the part without the package, unlike the line for malformed XML, which gives
    // both joined by a colon.
    EXPECT_EQ(r.err, "zedivi tokens: out of memory reading word/big.xml\n");
}

// ------------------------------------------------- packages that don't open

TEST(OpenFailure, EveryReasonIsOneLineAndStatusOne)
{
    TempDir dir;
    const std::vector<zedivi_test::OpenFailureCase> cases = zedivi_test::MakeOpenFailureCases(dir);
    // The empty string in the commands with three arguments keeps the place of the package path,
    // which has to stand before the part name. The commands without one get the path added at the
    // end.
    const std::vector<std::vector<std::string>> commands = {
        {"inspect"}, {"inspect", "--json"}, {"graph"}, {"cat", "", "word/document.xml"},
        {"tokens", "", "word/document.xml"}};
    for (const zedivi_test::OpenFailureCase& c : cases) {
        // The arguments are taken by value because the loop writes the path into them. With a
        // reference the list of commands would be changed for the next case.
        for (std::vector<std::string> args : commands) {
            if (args.size() == 3)
                args[1] = c.path;
            else
                args.push_back(c.path);
            const ToolResult r = RunTool(args);
            const std::string lead = "zedivi " + args[0] + ": ";
            EXPECT_EQ(r.status, 1) << args[0] << " " << c.what;
            EXPECT_EQ(r.out, "") << args[0] << " " << c.what;
            // Where a case gives just the beginning of its message, the rest of the line is free,
            // so the single line feed at the end is checked separately. In the other branch the
            // full comparison covers that already.
            if (c.prefix) {
                EXPECT_EQ(r.err.rfind(lead + c.message, 0), 0u) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(r.err.back(), '\n');
            } else {
                EXPECT_EQ(r.err, lead + c.message + "\n") << c.what;
            }
        }
    }
}

// ------------------------------------------------------------- bad usage

TEST(Usage, WrongArgumentsExitTwo)
{
    const std::string sample = SamplePath();
    // Where a package is given, it is the sample, which opens without trouble. Status 2 must
    // therefore come from the arguments and cannot be confused with status 1 for a file that does
    // not open. Too few and too many operands are both tried, and one unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"inspect"},
        {"inspect", "--json"},
        {"inspect", sample, sample},
        {"inspect", "--yaml", sample},
        {"cat"},
        {"cat", sample},
        {"cat", sample, "word/document.xml", "extra"},
        {"graph"},
        {"graph", sample, sample},
        {"reltype"},
        {"reltype", "a", "b"},
        {"tokens", sample, "word/document.xml", "extra"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ToolResult r = RunTool(args);
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined << r.err;
        EXPECT_EQ(r.out, "") << joined;
        // The wording of the complaint is left open here. Fixed are the command's name at the
        // start, the single line and the empty standard output.
        EXPECT_EQ(r.err.rfind("zedivi " + args[0] + ": ", 0), 0u) << joined << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << r.err;
    }
}

} // namespace
