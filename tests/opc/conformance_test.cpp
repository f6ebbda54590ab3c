// The package format's rules, checked over opened packages: one small
// package per rule that breaks it, the compliance files of another reader
// in the shared corpus, and every real document there.

#include "PackageFixture.h"
#include "support/RawZip.h"

#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/PackageWalk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

// Types(), CaseBlindTypes() and the prefixed content types row all take the main part's type from
// here and the core properties' type from the constant below, so a spelling changed in one place
// cannot make one of the baseline variants break a rule by accident.
constexpr const char* kMainType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr const char* kCoreType = "application/vnd.openxmlformats-package.core-properties+xml";
// These are macros because the tables join them to neighbouring string literals at compile time,
// as in CORE_REL inside an attribute's quotes. A constexpr pointer cannot be joined that way.
#define CORE_REL PKG_REL "core-properties"
#define OPC_RELS_NS "http://schemas.openxmlformats.org/package/2006/relationships"

// The content types of the clean package, with extra elements at the end.
std::string Types(const std::string& extra = "", bool coreOverride = true)
{
    // The extra elements go in after the Defaults and Overrides written here, so they add to the
    // declarations and replace none. An extra Override for /WORD/document.xml therefore stands
    // beside the one for /word/document.xml, which is how the M2.5 row gets its two Overrides for
    // one part.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"" +
        std::string(kMainType) + "\"/>";
    // Without this Override, docProps/core.xml falls back to the Default for xml and becomes
    // application/xml. The M4.1 row about another content type passes false to get just that.
    if (coreOverride)
        xml += "<Override PartName=\"/docProps/core.xml\" ContentType=\"" + std::string(kCoreType) + "\"/>";
    return xml + extra + "</Types>";
}

// The package relationships of the clean package and more.
std::string PackageRels(std::vector<Rel> more = {})
{
    // rId1 and rId2 are taken here, so a row that adds a relationship needs another Id unless the
    // repeated Id is its breach. The M1.26 row adds a second rId1 on purpose, while most others
    // use rId9.
    std::vector<Rel> rels = {{"rId1", DOC_REL "officeDocument", "word/document.xml"},
                             {"rId2", CORE_REL, "docProps/core.xml"}};
    rels.insert(rels.end(), more.begin(), more.end());
    return RelsXml(rels);
}

// A body given here replaces the default title and date altogether. The declarations are appended
// straight after the last attribute's closing quote, so they must begin with a space. The prolog
// lands between the XML declaration and the root element, the only place where a document type
// declaration is allowed.
std::string Core(const std::string& body = "<dc:title>T</dc:title>"
                                           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-01T00:00:00Z</dcterms:created>",
                 const std::string& declarations = "", const std::string& prolog = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + prolog +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" +
           declarations + ">" + body + "</cp:coreProperties>";
}

// XML written with a declaration, under another prolog.
std::string WithProlog(const std::string& xml, const std::string& prolog)
{
    // The first "?>" ends the old declaration, and everything after it is kept. The text must hold
    // one: for text without it, find gives npos, npos + 2 wraps round to 1, and only the first
    // character would be cut. The new prolog has to bring its own declaration if the row wants an
    // encoding.
    return prolog + xml.substr(xml.find("?>") + 2);
}

// Each table row is a set of changes to these four entries, so this package must give no finding
// at all, not even a warning. An error added here would fail every row of kSoundCases, while
// kRuleCases would hardly notice, since its test only asks that the expected finding is among
// those found.
Entries CleanPackage()
{
    return {
        {"[Content_Types].xml", Types()},
        {"_rels/.rels", PackageRels()},
        {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"},
        {"docProps/core.xml", Core()},
    };
}

// An entry replaced (or added when the clean package lacks it); nullopt
// removes it.
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Each call starts from a new CleanPackage(), so rows cannot affect one another, and the changes
// are applied in their order. Names are compared exactly: "WORD/document.xml" does not match
// "word/document.xml" and is added as a fifth entry, which the M1.12 row about letter case depends
// on.
Entries Changed(const Changes& changes)
{
    Entries entries = CleanPackage();
    for (const auto& [name, bytes] : changes) {
        // The lambda below needs an ordinary reference to capture, because C++17 does not let a
        // lambda capture a structured binding such as name.
        const std::string& wanted = name;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == wanted; });
        // A removal of an entry that is not there is passed over without a complaint, so a
        // misspelt name in a row leaves the package as it was.
        if (!bytes) {
            if (it != entries.end())
                entries.erase(it);
        } else if (it != entries.end()) {
            // Replacing only the data keeps the entry's place in the archive, whereas a new entry
            // goes to the end.
            it->data = *bytes;
        } else {
            entries.emplace_back(name, *bytes);
        }
    }
    return entries;
}

// A finding as the tables name it: by its requirement where it has one
// ("M1.26"), else by its id ("missing-target"); kind is its id always.
struct Printed {
    // This is the text the expected ids of all the tables are compared with, so a row must write
    // "M2.4" and not "no-content-type" for a finding that has a requirement.
    std::string id;
    // The id is kept beside the requirement so that a test can look the finding up in the table of
    // kinds by both names.
    std::string kind;
    FindingSeverity severity;
    // The form differs by rule. Findings about parts carry a leading slash, as "/word/data.bin",
    // while those about archive items give the item's name, as "word/secret.xml" or
    // "[Content_Types].xml". An expected value has to use the form of its rule.
    std::string part;
    std::string message;
};

// The order of the findings is kept, since two lists are later compared through Describe(), where
// a different order counts as a difference.
std::vector<Printed> Print(const std::vector<Finding>& findings)
{
    std::vector<Printed> out;
    // For the missing content type rule this gives id "M2.4" and kind "no-content-type"; for a
    // missing target, which has no requirement, both are "missing-target".
    for (const Finding& f : findings)
        out.push_back({Utf8(f.requirement.empty() ? f.id : f.requirement), Utf8(f.id), f.severity, Utf8(f.part),
                       Utf8(f.message)});
    return out;
}

// The text serves as the message of a failed check and also as the value by which two runs are
// compared. It holds id, severity, part and message in order but leaves out kind, so a difference
// in kind alone would not show in such a comparison.
std::string Describe(const std::vector<Printed>& findings)
{
    std::string text;
    for (const Printed& f : findings)
        text += "\n  " + f.id + (f.severity == FindingSeverity::Error ? " error " : " warning ") + f.part + ": " +
                f.message;
    // An empty list gets words of its own, so a failure message says plainly that nothing was
    // found. Two empty lists still compare equal, so a test that compares texts must ask
    // separately for a finding where it needs one.
    return text.empty() ? "\n  (no findings)" : text;
}

// A test makes a list of entries, usually with Changed(), and Check() writes and opens it as a
// package, runs the rules and returns the findings in printed form. Tests that need a damaged or
// unusual archive build its bytes with zip_fixture and open the file through OpenPath() instead.
class Conformance : public PackageTest {
protected:
    // With flags of 0 the entries' data is checked too; ConformanceSkipData leaves that part out.
    std::vector<Printed> Check(const Entries& entries, unsigned int flags = 0)
    {
        auto package = Open(entries);
        // An ASSERT cannot be used here, because it returns without a value and this function has
        // one. The EXPECT marks the test as failed, so the empty list returned next cannot pass
        // for a package without findings.
        EXPECT_TRUE(package) << "the package does not open";
        if (!package)
            return {};
        return Print(CheckConformance(*package, flags));
    }
};

// This test guards the starting point of both tables and counts warnings as well as errors.
TEST_F(Conformance, CleanPackageHasNoFinding)
{
    const std::vector<Printed> findings = Check(CleanPackage());
    EXPECT_TRUE(findings.empty()) << Describe(findings);
}

// One row breaks one rule: the changes are applied to CleanPackage(), and id, part and severity
// must then all match a single finding.
struct RuleCase {
    const char* why;
    Changes changes;
    // The id is written as in Printed::id, so it is the requirement where the finding has one.
    const char* id;
    const char* part; // where the finding points
    // A breach is an error unless the row says otherwise. The two rows that expect a warning are
    // the target above the root and the part nothing reaches.
    FindingSeverity severity = FindingSeverity::Error;
};

// A new row has to meet the needs of two tests. The package must still open after the changes, and
// it must give at least one finding even with ConformanceSkipData, because the test in two steps
// runs the same rows that way and refuses an empty result. Further findings beside the expected
// one are allowed: a part added without a relationship, for example, may also be reported as one
// nothing reaches.
const RuleCase kRuleCases[] = {
    // Part names.
    {"a space is no pchar", {{"word/a b.xml", "<a/>"}}, "M1.6", "/word/a b.xml"},
    {"a % that encodes nothing", {{"word/a%zz.xml", "<a/>"}}, "M1.6", "/word/a%zz.xml"},
    {"an empty segment", {{"word//x.xml", "<a/>"}}, "M1.3", "/word//x.xml"},
    {"an encoded slash", {{"word/a%2Fb.xml", "<a/>"}}, "M1.7", "/word/a%2Fb.xml"},
    {"an encoded unreserved letter", {{"word/%41b.xml", "<a/>"}}, "M1.8", "/word/%41b.xml"},
    {"a segment ending in a dot", {{"word/x.", "<a/>"}}, "M1.9", "/word/x."},
    {"a segment of dots only", {{"[Content_Types].xml", Types("<Override PartName=\"/word/./document.xml\" ContentType=\"a/b\"/>")}}, "M1.10", "/word/./document.xml"},
    {"no leading slash", {{"[Content_Types].xml", Types("<Override PartName=\"word/document.xml\" ContentType=\"a/b\"/>")}}, "M1.4", "word/document.xml"},
    {"a trailing slash", {{"[Content_Types].xml", Types("<Override PartName=\"/word/\" ContentType=\"a/b\"/>")}}, "M1.5", "/word/"},
    {"the root alone", {{"[Content_Types].xml", Types("<Override PartName=\"/\" ContentType=\"a/b\"/>")}}, "M1.1", "/"},
    {"a part below another part", {{"word/document.xml/extra.xml", "<a/>"}}, "M1.11", "/word/document.xml/extra.xml"},
    {"names equal but for case", {{"WORD/document.xml", "<a/>"}}, "M1.12", "/WORD/document.xml"},
    {"the content types twice in two cases", {{"[content_types].xml", Types()}}, "M2.14", "/[content_types].xml"},
    // Content types.
    {"no Default for the extension", {{"word/data.bin", "x"}}, "M2.4", "/word/data.bin"},
    {"two Defaults for one extension", {{"[Content_Types].xml", Types("<Default Extension=\"XML\" ContentType=\"text/xml\"/>")}}, "M2.5", "[Content_Types].xml"},
    {"two Overrides for one part", {{"[Content_Types].xml", Types("<Override PartName=\"/WORD/document.xml\" ContentType=\"a/b\"/>")}}, "M2.5", "/WORD/document.xml"},
    {"a Default without content type", {{"[Content_Types].xml", Types("<Default Extension=\"bin\"/>")}}, "M2.6", "[Content_Types].xml"},
    {"a Default without extension", {{"[Content_Types].xml", Types("<Default Extension=\"\" ContentType=\"a/b\"/>")}}, "M2.6", "[Content_Types].xml"},
    {"an Override without content type", {{"[Content_Types].xml", Types("<Override PartName=\"/word/x.xml\"/>")}}, "M2.7", "/word/x.xml"},
    {"a content type without subtype", {{"[Content_Types].xml", Types("<Override PartName=\"/word/y.xml\" ContentType=\"application\"/>")}}, "M1.13", "/word/y.xml"},
    {"a content type with a bad parameter", {{"[Content_Types].xml", Types("<Override PartName=\"/word/y.xml\" ContentType=\"a/b;c\"/>")}}, "M1.13", "/word/y.xml"},
    {"white space around a parameter's =", {{"[Content_Types].xml", Types("<Override PartName=\"/word/y.xml\" ContentType=\"a/b; c = d\"/>")}}, "M1.14", "/word/y.xml"},
    {"trailing white space", {{"[Content_Types].xml", Types("<Override PartName=\"/word/y.xml\" ContentType=\"a/b \"/>")}}, "M1.14", "/word/y.xml"},
    {"the content types as a part", {{"[Content_Types].xml", Types("<Override PartName=\"/[Content_Types].xml\" ContentType=\"a/b\"/>")}}, "M2.1", "/[Content_Types].xml"},
    {"relationships of the content types", {{"_rels/[Content_Types].xml.rels", RelsXml({})}}, "M2.1", "/_rels/[Content_Types].xml.rels"},
    // Relationships.
    {"an Id twice", {{"_rels/.rels", PackageRels({{"rId1", DOC_REL "custom", "word/document.xml"}})}}, "M1.26", "/_rels/.rels"},
    {"an Id that is no NCName", {{"_rels/.rels", PackageRels({{"1x", DOC_REL "custom", "word/document.xml"}})}}, "M1.26", "/_rels/.rels"},
    {"no Id", {{"_rels/.rels", PackageRels({{nullptr, DOC_REL "custom", "word/document.xml"}})}}, "M1.26", "/_rels/.rels"},
    {"no Type", {{"_rels/.rels", PackageRels({{"rId9", nullptr, "word/document.xml"}})}}, "M1.27", "/_rels/.rels"},
    {"a relative Type", {{"_rels/.rels", PackageRels({{"rId9", "relative/type", "word/document.xml"}})}}, "M1.27", "/_rels/.rels"},
    {"no Target", {{"_rels/.rels", PackageRels({{"rId9", DOC_REL "custom", nullptr}})}}, "M1.28", "/_rels/.rels"},
    {"a TargetMode in lower case", {{"_rels/.rels", PackageRels({{"rId9", DOC_REL "hyperlink", "http://example.com/", "external"}})}}, "M1.20", "/_rels/.rels"},
    {"an internal target with a scheme", {{"_rels/.rels", PackageRels({{"rId9", DOC_REL "custom", "http://example.com/a.xml"}})}}, "M1.29", "/_rels/.rels"},
    {"an internal target above the root", {{"_rels/.rels", PackageRels({{"rId9", DOC_REL "custom", "../word/document.xml"}})}}, "M1.29", "/_rels/.rels", FindingSeverity::Warning},
    {"a relationships part with relationships", {{"word/_rels/_rels/document.xml.rels.rels", RelsXml({})}}, "M1.25", "/word/_rels/_rels/document.xml.rels.rels"},
    {"a relationships part that is not well-formed", {{"word/_rels/document.xml.rels", "<Relationships"}}, "M1.20", "/word/_rels/document.xml.rels"},
    {"a relationships part of another content type", {{"[Content_Types].xml", Types("<Override PartName=\"/word/_rels/document.xml.rels\" ContentType=\"application/xml\"/>")}, {"word/_rels/document.xml.rels", RelsXml({})}}, "M1.30", "/word/_rels/document.xml.rels"},
    {"package relationships in another namespace", {{"_rels/.rels", "<Relationships xmlns=\"urn:not-opc\"><Relationship Id=\"rId1\" Type=\"" DOC_REL "officeDocument\" Target=\"word/document.xml\"/></Relationships>"}}, "M1.20", "/_rels/.rels"},
    {"relationships in no namespace", {{"word/_rels/document.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" DOC_REL "styles\" Target=\"../docProps/core.xml\"/></Relationships>"}}, "M1.20", "/word/_rels/document.xml.rels"},
    {"a foreign element among relationships", {{"word/_rels/document.xml.rels", "<Relationships xmlns=\"" OPC_RELS_NS "\"><x:Note xmlns:x=\"urn:x\"/></Relationships>"}}, "M1.20", "/word/_rels/document.xml.rels"},
    {"content types in another namespace", {{"[Content_Types].xml", "<ct:Types xmlns:ct=\"urn:not-opc\" xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/></ct:Types>"}}, "M1.20", "[Content_Types].xml"},
    {"a relationship to a part not there", {{"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"}})}}, "missing-target", "/word/document.xml"},
    {"a part nothing reaches", {{"word/orphan.xml", "<a/>"}}, "unreferenced-entry", "/word/orphan.xml", FindingSeverity::Warning},
    // Markup of the package's own parts.
    {"a document type declaration", {{"docProps/core.xml", Core("<dc:title>T</dc:title>", "", "<!DOCTYPE x [<!ENTITY e \"v\">]>")}}, "M1.18", "/docProps/core.xml"},
    {"an encoding other than UTF-8 or UTF-16", {{"docProps/core.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><cp:coreProperties xmlns:cp=\"urn:cp\"/>"}}, "M1.17", "/docProps/core.xml"},
    // The same of relationship parts, which the package reads itself.
    {"a document type declaration after a comment, in relationships", {{"_rels/.rels", WithProlog(PackageRels(), "<?xml version=\"1.0\"?><!-- <!DOCTYPE no> --><!DOCTYPE Relationships>")}}, "M1.18", "/_rels/.rels"},
    {"relationships in ISO-8859-1", {{"_rels/.rels", WithProlog(PackageRels(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")}}, "M1.17", "/_rels/.rels"},
    {"relationships in an encoding of a long unknown name", {{"word/_rels/document.xml.rels", WithProlog(RelsXml({}), "<?xml version=\"1.0\" encoding=\"x-" + std::string(80, 'e') + "\"?>")}}, "M1.17", "/word/_rels/document.xml.rels"},
    // Core properties.
    {"two core properties relationships", {{"_rels/.rels", PackageRels({{"rId3", CORE_REL, "docProps/core.xml"}})}}, "M4.1", "/_rels/.rels"},
    {"core properties of another content type", {{"[Content_Types].xml", Types("", false)}}, "M4.1", "/docProps/core.xml"},
    {"the Markup Compatibility namespace", {{"docProps/core.xml", Core("<dc:title>T</dc:title>", " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"")}}, "M4.2", "/docProps/core.xml"},
    {"a Dublin Core refinement", {{"docProps/core.xml", Core("<dcterms:issued>2020</dcterms:issued>")}}, "M4.3", "/docProps/core.xml"},
    {"xml:lang", {{"docProps/core.xml", Core("<dc:title xml:lang=\"en\">T</dc:title>")}}, "M4.4", "/docProps/core.xml"},
    {"xsi:type on another element", {{"docProps/core.xml", Core("<dc:title xsi:type=\"dcterms:W3CDTF\">T</dc:title>")}}, "M4.5", "/docProps/core.xml"},
    {"xsi:type of another value", {{"docProps/core.xml", Core("<dcterms:created xsi:type=\"xsd:dateTime\">2020</dcterms:created>", " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"")}}, "M4.5", "/docProps/core.xml"},
    {"W3CDTF without the Dublin Core prefix", {{"docProps/core.xml", Core("<dcterms:modified xsi:type=\"W3CDTF\">2020</dcterms:modified>")}}, "M4.5", "/docProps/core.xml"},
    {"a date without xsi:type", {{"docProps/core.xml", Core("<dcterms:modified>2020</dcterms:modified>")}}, "M4.5", "/docProps/core.xml"},
    {"core properties that are not well-formed", {{"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"urn:cp\"><a></cp:coreProperties>"}}, "M1.20", "/docProps/core.xml"},
};

TEST_F(Conformance, EachRuleFindsTheBreachOfItsPackage)
{
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.why);
        const std::vector<Printed> findings = Check(Changed(c.changes));
        // The three must match in the same finding; the right id at another part, or as a warning
        // instead of an error, does not count.
        const bool found = std::any_of(findings.begin(), findings.end(), [&](const Printed& f) {
            return f.id == c.id && f.part == c.part && f.severity == c.severity;
        });
        EXPECT_TRUE(found) << "expected " << c.id << " at " << c.part << Describe(findings);
        // The findings that the row did not ask for are checked here as well, so the whole table
        // of rows also tests that messages and the table of kinds agree.
        for (const Printed& f : findings) {
            // Every finding is of a kind the table describes.
            const FindingKind* kind = FindFindingKind(f.kind.c_str());
            // The lines below read through the pointer, so a kind missing from the table has to
            // end the test here, together with the rows still to come.
            ASSERT_NE(kind, nullptr) << f.kind;
            // A kind without a requirement holds an empty string and not a null pointer, so its
            // first character decides. "M1.26" is then compared with the requirement,
            // "missing-target" with the id.
            EXPECT_EQ(f.id, *kind->requirement ? kind->requirement : kind->id);
            EXPECT_NE(std::string(DescribeFinding(zedivi_test::W(f.kind.c_str()))), "");
            EXPECT_FALSE(f.message.empty());
            EXPECT_EQ(f.message.back(), '.') << f.message;
        }
    }
}

// The rules in two steps: those of the archive on another thread while
// this one walks the package, the rest after the walk, give what one
// CheckConformance after the walk gives, finding for finding.
TEST_F(Conformance, StepsWithTheArchiveRulesOnAnotherThreadGiveTheSameFindings)
{
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.why);
        // A package is opened anew for each row, so the walk below starts with parts that no
        // earlier check has touched.
        auto package = Open(Changed(c.changes));
        ASSERT_TRUE(package);
        // The check is made before the thread starts and before the walk, and it has to outlive
        // the thread, which holds a reference to it.
        ConformanceCheck steps(*package, ConformanceSkipData);
        std::thread archive([&steps] { steps.CheckArchive(); });
        // The walk opens parts while CheckArchive() runs on the other thread, so this test also
        // exercises the two working on one package at the same time. That is worth most when run
        // under a tool that finds data races.
        WalkReachableParts(*package);
        // The join must come before Finish(), which completes the findings with the archive rules
        // already done. It must also come before the thread object goes out of scope, since
        // destroying a thread that can still be joined ends the process.
        archive.join();
        const std::vector<Printed> stepped = Print(steps.Finish());
        // Both sides skip the data, so they apply the same rules, and both see a package whose
        // parts have been walked.
        const std::vector<Printed> whole = Print(CheckConformance(*package, ConformanceSkipData));
        EXPECT_EQ(Describe(stepped), Describe(whole));
        // Two empty lists would compare equal and prove nothing, so each row has to produce a
        // finding here.
        EXPECT_FALSE(stepped.empty());
    }
}

// The clean package's content types, written in other letter cases.
std::string CaseBlindTypes()
{
    // The entries themselves keep their lower-case names, so each lookup has to ignore case to
    // succeed. If the Override for /DOCPROPS/core.xml were not matched, core.xml would fall back
    // to application/xml and give the M4.1 error; if "Png" did not match a.png, that part would
    // give M2.4.
    return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"RELS\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"Png\" ContentType=\"image/png\"/>"
           "<Override PartName=\"/Word/Document.XML\" ContentType=\"" + std::string(kMainType) + "\"/>"
           "<Override PartName=\"/DOCPROPS/core.xml\" ContentType=\"" + std::string(kCoreType) + "\"/>"
           "</Types>";
}

// Packages near a breach that break nothing: no error, and none of the
// finding named.
struct SoundCase {
    const char* why;
    Changes changes;
    // This is the finding that a rule drawn too strictly would give, written as in Printed::id. It
    // may be one that is only a warning, such as "unreferenced-entry".
    const char* absent;
};

// Many rows are the counterpart of a row in kRuleCases and mark the other side of the same line.
// In /word/document.xml the target "../docProps/core.xml" climbs to the root and stays inside, so
// it is allowed, while the same kind of climb from the package's own relationships leaves the root
// and gives M1.29. Likewise "sub/./../styles.xml" from that part comes down to /word/styles.xml,
// and "%E6%97%A5" in a target stands for the octets E6 97 A5 in the entry's name.
const SoundCase kSoundCases[] = {
    {"non-ASCII letters map to percent-encoded octets", {{"word/caf\xC3\xA9.xml", "<a/>"}}, "M1.6"},
    {"a quoted parameter is a media type", {{"[Content_Types].xml", Types("<Default Extension=\"txt\" ContentType=\"text/plain; charset=&quot;a b&quot;\"/>")}}, "M1.13"},
    {"white space around a parameter's ;", {{"[Content_Types].xml", Types("<Default Extension=\"txt\" ContentType=\"text/plain ; charset=x\"/>")}}, "M1.14"},
    {"an external target with a scheme", {{"_rels/.rels", PackageRels({{"rId9", DOC_REL "hyperlink", "http://example.com/", "External"}})}}, "M1.29"},
    {"a package target with a leading slash", {{"_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "/word/document.xml"}, {"rId2", CORE_REL, "/docProps/core.xml"}})}}, "missing-target"},
    {"a target that climbs but stays inside", {{"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "custom", "../docProps/core.xml"}})}}, "M1.29"},
    {"W3CDTF under another prefix of the Dublin Core terms", {{"docProps/core.xml", Core("<dcterms:created xmlns:t=\"http://purl.org/dc/terms/\" xsi:type=\"t:W3CDTF\">2020</dcterms:created>")}}, "M4.5"},
    // Targets that resolve to the entries they name.
    {"a bookmark in the same part", {{"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "hyperlink", "#_Toc1"}})}}, "missing-target"},
    {"a fragment after a part name", {{"word/media/image1.png", "x"}, {"[Content_Types].xml", Types("<Default Extension=\"png\" ContentType=\"image/png\"/>")}, {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "image", "media/image1.png#frag"}})}}, "missing-target"},
    {"dot segments in a part's target", {{"word/styles.xml", "<a/>"}, {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "./styles.xml"}, {"rId2", DOC_REL "custom", "sub/./../styles.xml"}})}}, "missing-target"},
    {"a dot segment in a package target", {{"_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "./word/document.xml"}, {"rId2", CORE_REL, "docProps/./core.xml"}})}}, "missing-target"},
    {"a package relationship to a fragment", {{"_rels/.rels", PackageRels({{"rId3", DOC_REL "hyperlink", "#Start"}})}}, "missing-target"},
    {"a percent-encoded target", {{"word/media/\xE6\x97\xA5\xE6\x9C\xAC.png", "x"}, {"[Content_Types].xml", Types("<Default Extension=\"png\" ContentType=\"image/png\"/>")}, {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "image", "media/%E6%97%A5%E6%9C%AC.png"}})}}, "missing-target"},
    // The package's own XML under prefixes of its namespaces.
    {"prefixed package relationships", {{"_rels/.rels", "<r:Relationships xmlns:r=\"" OPC_RELS_NS "\"><r:Relationship Id=\"rId1\" Type=\"" DOC_REL "officeDocument\" Target=\"word/document.xml\"/><r:Relationship Id=\"rId2\" Type=\"" CORE_REL "\" Target=\"docProps/core.xml\"/></r:Relationships>"}}, "M1.20"},
    {"prefixed content types", {{"[Content_Types].xml", "<ct:Types xmlns:ct=\"http://schemas.openxmlformats.org/package/2006/content-types\"><ct:Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><ct:Default Extension=\"xml\" ContentType=\"application/xml\"/><ct:Override PartName=\"/word/document.xml\" ContentType=\"" + std::string(kMainType) + "\"/><ct:Override PartName=\"/docProps/core.xml\" ContentType=\"" + std::string(kCoreType) + "\"/></ct:Types>"}}, "M1.20"},
    {"a target reaching its part in another letter case", {{"word/Styles.xml", "<s/>"}, {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"}})}}, "unreferenced-entry"},
    {"an XPS document reaches its pages through markup", {{"[Content_Types].xml", Types("<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/><Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>")}, {"_rels/.rels", PackageRels({{"rId9", "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation", "FixedDocSeq.fdseq"}})}, {"FixedDocSeq.fdseq", "<FixedDocumentSequence/>"}, {"Documents/1/Pages/1.fpage", "<FixedPage/>"}}, "unreferenced-entry"},
    {"a NuGet package reaches its files through its manifest", {{"_rels/.rels", PackageRels({{"rId9", "http://schemas.microsoft.com/packaging/2010/07/manifest", "a.nuspec.xml"}})}, {"a.nuspec.xml", "<package/>"}, {"lib/net8.0/a.xml", "<doc/>"}}, "unreferenced-entry"},
    {"extension and override matched without regard to case", {{"[Content_Types].xml", CaseBlindTypes()}, {"word/media/a.png", "x"}, {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "image", "media/a.png"}})}}, "M2.4"},
};

TEST_F(Conformance, SoundPackagesNearABreachBreakNothing)
{
    for (const SoundCase& c : kSoundCases) {
        SCOPED_TRACE(c.why);
        const std::vector<Printed> findings = Check(Changed(c.changes));
        for (const Printed& f : findings) {
            // Any error fails the row, whatever its rule, while warnings of other kinds are let
            // through.
            EXPECT_NE(f.severity, FindingSeverity::Error) << Describe(findings);
            // This is needed beside the check for errors because the named finding may be a
            // warning, which the line above would accept.
            EXPECT_NE(f.id, c.absent) << Describe(findings);
        }
    }
}

TEST_F(Conformance, EncryptedItemIsABreach)
{
    Entries entries = CleanPackage();
    // Only this one entry gets a password. The others stay readable, so the package opens and the
    // finding can point at the item by its name in the archive.
    entries.emplace_back("word/secret.xml", "<a/>", false, "pw");
    const std::vector<Printed> findings = Check(entries);
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                            [](const Printed& f) { return f.id == "M3.9" && f.part == "word/secret.xml"; }))
        << Describe(findings);
}

// The same four entries in the same order, but in the form that BuildZip() takes, where a test can
// repeat a name or alter a recorded field before the bytes are written.
std::vector<zip_fixture::RawEntry> RawCleanPackage()
{
    std::vector<zip_fixture::RawEntry> raw;
    for (const Entry& e : CleanPackage())
        raw.push_back(zip_fixture::Deflated(e.name, e.data));
    return raw;
}

TEST_F(Conformance, RepeatedItemNameIsABreach)
{
    std::vector<zip_fixture::RawEntry> raw = RawCleanPackage();
    // The second item has the very same name but other content and comes last. The finding names
    // the archive item, so its part has no leading slash.
    raw.push_back(zip_fixture::Stored("word/document.xml", "<w:document xmlns:w=\"urn:w\"/>"));
    const std::string path = dir_.File("repeated.zip");
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(raw));
    auto package = OpenPath(path);
    ASSERT_TRUE(package);
    const std::vector<Printed> findings = Print(CheckConformance(*package, 0));
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                            [](const Printed& f) { return f.id == "M3.3" && f.part == "word/document.xml"; }))
        << Describe(findings);
}

// An archive damaged so that what is read may not be what was written is
// an error of the package, however well the reader recovers it.
struct DamageCase {
    const char* why;
    // The function gets its own copy of the entries and returns the bytes of the whole file. Since
    // this is a plain function pointer, the lambdas in the table cannot capture anything.
    std::string (*damage)(std::vector<zip_fixture::RawEntry> raw);
};

// Where the central directory starts: the first record's signature (no
// payload of the clean package holds it).
std::size_t DirectoryOffset(const std::string& zip)
{
    // The signature must be in the archive. If it were not found, npos would make the first row
    // below write the whole archive undamaged, and its test would then fail for want of the
    // finding.
    return zip.find("PK\x01\x02");
}

const DamageCase kDamageCases[] = {
    {"cut before its central directory",
     [](std::vector<zip_fixture::RawEntry> raw) {
         const std::string zip = zip_fixture::BuildZip(raw);
         // All local headers and their data are kept, but both the central directory and the end
         // record after it are gone, so the entries can be found only through their local headers.
         return zip.substr(0, DirectoryOffset(zip));
     }},
    {"cut inside its central directory",
     [](std::vector<zip_fixture::RawEntry> raw) {
         const std::string zip = zip_fixture::BuildZip(raw);
         // A central directory record has 46 fixed bytes before the name, so a cut after 30 leaves
         // the signature of the first record but not a whole record.
         return zip.substr(0, DirectoryOffset(zip) + 30);
     }},
};

TEST_F(Conformance, DamagedArchiveIsAnErrorOfThePackage)
{
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.why);
        // The rows share one file name. The package of the row before has gone out of scope by the
        // time the file is written again.
        const std::string path = dir_.File("damaged.zip");
        zedivi_test::WriteFile(path, c.damage(RawCleanPackage()));
        auto package = OpenPath(path);
        ASSERT_TRUE(package) << "the package does not open";
        // Skipping the data shows that the error comes from the state of the archive and not from
        // reading an entry.
        const std::vector<Printed> findings = Print(CheckConformance(*package, ConformanceSkipData));
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [](const Printed& f) {
            return f.id == "damaged-directory" && f.severity == FindingSeverity::Error;
        })) << Describe(findings);
    }
}

// The zip reader's accounts that mean the archive itself is damaged, so
// that what is read may not be what was written, and those that concern
// one entry's data or no damage at all.
TEST(FindingKinds, ArchiveDamageIsTheDirectoryOrLocalHeadersGoneWrong)
{
    // This set is the expected answer, kept apart from the function it tests. A new value that
    // means damage to the archive has to be added here too.
    const std::set<ArchiveDetail> damage = {ArchiveDetail::DamagedDirectory, ArchiveDetail::Recovered,
                                            ArchiveDetail::HeaderMismatch, ArchiveDetail::OverlappingEntries};
    // The loop counts from 0 and takes DamagedData as the last value of the enumeration, so a
    // value added after it is not tested until this bound moves.
    for (int value = 0; value <= static_cast<int>(ArchiveDetail::DamagedData); ++value) {
        const auto detail = static_cast<ArchiveDetail>(value);
        EXPECT_EQ(IsArchiveDamage(detail), damage.count(detail) > 0) << value;
    }
}

TEST(FindingKinds, EachIdAndRequirementNamesOneKind)
{
    std::size_t count = 0;
    const FindingKind* kinds = FindingKinds(&count);
    // With an empty table the loop below would pass without having checked anything.
    ASSERT_GT(count, 0u);
    std::set<std::string> ids;
    std::set<std::string> requirements;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kinds[i].id);
        // insert() reports false in second when the value was there already, so a repeated id
        // fails here.
        EXPECT_TRUE(ids.insert(kinds[i].id).second);
        // Kinds without a requirement all hold the same empty string, so they are let through
        // before the insert; otherwise the second of them would count as a repetition.
        EXPECT_TRUE(!*kinds[i].requirement || requirements.insert(kinds[i].requirement).second);
        // The addresses are compared, not the texts: the lookup must return this very row of the
        // table.
        EXPECT_EQ(FindFindingKind(kinds[i].id), &kinds[i]);
        if (*kinds[i].requirement) {
            EXPECT_EQ(FindFindingKind(kinds[i].requirement), &kinds[i]);
        }
        EXPECT_STRNE(kinds[i].title, "");
        EXPECT_STREQ(DescribeFinding(zedivi_test::W(kinds[i].id)), kinds[i].title);
    }
    // An unknown name is answered with a null pointer here and with an empty text by
    // DescribeFinding() below, so callers can tell it from a known kind in both cases.
    EXPECT_EQ(FindFindingKind("no-such-kind"), nullptr);
    EXPECT_STREQ(DescribeFinding(zedivi_test::W("no-such-kind")), "");
    // A finding can still be made for an unknown kind: it keeps the name as its id and has no
    // requirement.
    const Finding unknown = MakeFinding("no-such-kind", FindingSeverity::Warning, {}, {});
    EXPECT_EQ(Utf8(unknown.id), "no-such-kind");
    EXPECT_TRUE(unknown.requirement.empty());
    // A finding may also be made by its requirement, and the table then supplies the id, so "M2.4"
    // gives "no-content-type".
    const Finding byRequirement = MakeFinding("M2.4", FindingSeverity::Error, {}, {});
    EXPECT_EQ(Utf8(byRequirement.id), "no-content-type");
    EXPECT_EQ(Utf8(byRequirement.requirement), "M2.4");
}

TEST_F(Conformance, DamagedDataIsFoundUnlessDataIsSkipped)
{
    std::vector<zip_fixture::RawEntry> raw = RawCleanPackage();
    raw.push_back(zip_fixture::Stored("word/styles.xml", "<w:styles xmlns:w=\"urn:w\"/>"));
    // Flipping one bit of the recorded CRC leaves the data itself intact but makes it fail its
    // check. This has to happen right after the entry is added, while back() is still
    // word/styles.xml.
    raw.back().crc ^= 1;
    // The relationship gives the styles part a source, so it is not also an entry that nothing
    // reaches.
    raw.push_back(zip_fixture::Stored("word/_rels/document.xml.rels",
                                      RelsXml({{"rId1", DOC_REL "styles", "styles.xml"}})));
    const std::string path = dir_.File("crc.zip");
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(raw));
    auto package = OpenPath(path);
    ASSERT_TRUE(package);
    const auto damaged = [](const std::vector<Printed>& findings) {
        return std::any_of(findings.begin(), findings.end(),
                           [](const Printed& f) { return f.id == "unreadable-entry" && f.part == "word/styles.xml"; });
    };
    const std::vector<Printed> all = Print(CheckConformance(*package, 0));
    EXPECT_TRUE(damaged(all)) << Describe(all);
    // The same open package is checked a second time, so the flag alone decides whether the damage
    // is reported.
    const std::vector<Printed> skipped = Print(CheckConformance(*package, ConformanceSkipData));
    EXPECT_FALSE(damaged(skipped)) << Describe(skipped);
}

TEST_F(Conformance, CheckingLeavesThePackageUsable)
{
    // The orphan gives the check something to report, so the lines below look at a package in
    // which rules have really found a breach.
    auto package = Open(Changed({{"word/orphan.xml", "<a/>"}}));
    ASSERT_TRUE(package);
    // The count is taken before the check, since opening the package may already have opened
    // parts.
    const std::size_t opened = Impl(*package).OpenedParts().size();
    EXPECT_FALSE(CheckConformance(*package, 0).empty());
    EXPECT_EQ(Impl(*package).OpenedParts().size(), opened) << "checking opened parts through the package";
    Part* part = package->GetPart(U("/word/document.xml"));
    ASSERT_NE(part, nullptr);
    // The whole text must come back, which shows that the check left the part's data complete and
    // readable from its start.
    EXPECT_EQ(ReadPart(part), "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>");
    // The same package checked twice gives the same findings.
    EXPECT_EQ(Describe(Print(CheckConformance(*package, 0))), Describe(Print(CheckConformance(*package, 0))));
}

TEST_F(Conformance, ClosedPackageIsNotChecked)
{
    auto package = Open(CleanPackage());
    ASSERT_TRUE(package);
    package->Close();
    // A closed package must give a finding of its own, because an empty list would look the same
    // as a package that breaks no rule.
    const std::vector<Printed> findings = Print(CheckConformance(*package, 0));
    // The lines below index the list, so any other count has to end the test here.
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].id, "not-checked");
    EXPECT_EQ(findings[0].severity, FindingSeverity::Error);
}

// The shared corpus: its index's rows that zip tools list.
std::vector<std::string> ListedFiles(const std::string& corpus)
{
    std::vector<std::string> files;
    for (const zedivi_test::CorpusRow& row : zedivi_test::ListedCorpusRows(corpus))
        files.push_back(row.file);
    return files;
}

// No value means that the file did not open, and an empty list that it opened without findings.
// The two callers treat the first differently: the compliance test fails, while the test over all
// real documents passes on to the next file.
std::optional<std::vector<Printed>> CheckFile(const std::string& path)
{
    auto package = Package::Open(W(path.c_str()).c_str(), 0);
    if (!package)
        return std::nullopt;
    return Print(CheckConformance(*package, 0));
}

// The compliance files of another reader: the ones named FAIL break the
// rule given here, the others none.
TEST(ConformanceCorpus, ComplianceFilesComeOutAsTheirNamesSay)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    // A file maps to the id of the one error it must give, or to a null pointer when it must give
    // none.
    const std::map<std::string, const char*> expected = {
        {"OPCCompliance_CoreProperties_AlternateTimezones.docx", nullptr},
        {"OPCCompliance_CoreProperties_LimitedXSITypeAttribute_PresentWithUnauthorizedValueFAIL.docx", "M4.5"},
        {"OPCCompliance_CoreProperties_OnlyOneCorePropertiesPart.docx", nullptr},
        {"OPCCompliance_CoreProperties_OnlyOneCorePropertiesPartFAIL.docx", "M4.1"},
        {"OPCCompliance_CoreProperties_SUCCESS.docx", nullptr},
    };
    std::size_t seen = 0;
    for (const std::string& file : ListedFiles(corpus)) {
        // The corpus names a file by its source and folders joined with "__", so what follows the
        // last "__" is the file's own name:
        // "poi/test-data__openxml4j__MultipleCoreProperties.docx" becomes
        // "MultipleCoreProperties.docx".
        const auto name = expected.find(file.substr(file.rfind("__") + 2));
        if (name == expected.end())
            continue;
        ++seen;
        SCOPED_TRACE(file);
        const auto findings = CheckFile(corpus + "/" + file);
        ASSERT_TRUE(findings) << "does not open";
        // Only errors are collected, and as a set, so a rule broken twice in one file counts once
        // and warnings do not affect the result.
        std::set<std::string> errors;
        for (const Printed& f : *findings) {
            if (f.severity == FindingSeverity::Error)
                errors.insert(f.id);
        }
        if (name->second)
            EXPECT_EQ(errors, std::set<std::string>{name->second}) << Describe(*findings);
        else
            EXPECT_TRUE(errors.empty()) << Describe(*findings);
    }
    // Files missing from the corpus would otherwise go unnoticed, since the loop simply never
    // meets them.
    EXPECT_EQ(seen, expected.size());
}

// Real documents that do break a rule, each checked by hand: an error
// finding of the corpus that no row here explains fails the test.
struct KnownBreach {
    const char* file; // the corpus path
    // The id is written as in Printed::id, and only errors belong here, since warnings are never
    // compared with this table.
    const char* id;
    const char* why;
};

// The table is checked in both directions: an error without a row fails, and so does a row whose
// error no longer appears. A file that breaks several rules needs a row for each id, but one row
// covers any number of findings of that id. Two of the compliance files named FAIL are listed as
// well, because this test goes over the whole corpus.
const KnownBreach kKnownBreaches[] = {
    {"calamine/tests__empty_s_attribute.xlsx", "M2.4", "a Mac Finder file xl/.DS_Store without content type"},
    {"calamine/tests__issue127.xlsb", "M4.1", "two core-properties relationships in _rels/.rels"},
    {"poi/test-data__document__clusterfuzz-testcase-minimized-POIXWPFFuzzer-6733884933668864.docx", "unreadable-entry",
     "a fuzzed file: one entry fails its CRC, another's local header disagrees with its record"},
    {"poi/test-data__openxml4j__62592.thmx", "M1.30", "relationships parts typed application/vnd.ms-package.relationships+xml"},
    {"poi/test-data__openxml4j__62592.thmx", "M1.20", "Types and Relationships in the draft namespaces of 2005 (schemas.microsoft.com/package/2005/06)"},
    {"poi/test-data__openxml4j__ContentTypeHasEntities.ooxml", "M1.18", "a DOCTYPE with entities in [Content_Types].xml"},
    {"poi/test-data__openxml4j__ContentTypeHasParameters.ooxml", "M1.26", "a relationship Id that starts with a digit (a GUID)"},
    {"poi/test-data__openxml4j__CorePropertiesHasEntities.ooxml", "M1.18", "a DOCTYPE with entities in docProps/core.xml"},
    {"poi/test-data__openxml4j__MultipleCoreProperties.docx", "M4.1", "two core-properties relationships in _rels/.rels"},
    {"poi/test-data__openxml4j__OPCCompliance_CoreProperties_LimitedXSITypeAttribute_PresentWithUnauthorizedValueFAIL.docx", "M4.5", "xsi:type=\"W3CDTF\" without the Dublin Core prefix"},
    {"poi/test-data__openxml4j__OPCCompliance_CoreProperties_OnlyOneCorePropertiesPartFAIL.docx", "M4.1", "two core-properties relationships in _rels/.rels"},
    {"poi/test-data__spreadsheet__49609.xlsx", "M1.6", "entries named with \"\\\" (xl\\styles.xml)"},
    {"poi/test-data__spreadsheet__49609.xlsx", "M2.14", "the content types item is named [content_types].xml"},
    {"poi/test-data__spreadsheet__54764.xlsx", "M1.18", "a DOCTYPE (an entity bomb) in docProps/core.xml"},
    {"poi/test-data__spreadsheet__Excel_file_with_trash_item.xlsx", "M1.6", "an item under [trash]/"},
    {"poi/test-data__spreadsheet__Excel_file_with_trash_item.xlsx", "M2.4", "the [trash]/ item has no content type"},
    {"python-pptx/tests__test_files__test_slides.pptx", "M4.1", "two core-properties relationships in _rels/.rels"},
    {"poi/test-data__document__60316b.dotx", "missing-target", "a header's image that is not in the archive"},
    {"poi/test-data__openxml4j__ContentTypeHasParameters.ooxml", "missing-target", "a source object that is not in the archive"},
    {"poi/test-data__spreadsheet__picture.xlsx", "missing-target", "a connections part that is not in the archive"},
};

TEST(ConformanceCorpus, RealDocumentsBreakOnlyTheKnownRules)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    std::set<std::pair<std::string, std::string>> known;
    for (const KnownBreach& k : kKnownBreaches)
        known.insert({k.file, k.id});
    // This counts files and not findings, and takes in warnings too; it is used only for the
    // printed report.
    std::map<std::string, std::size_t> filesById;
    std::set<std::pair<std::string, std::string>> met;
    std::size_t checked = 0;
    for (const std::string& file : ListedFiles(corpus)) {
        const auto findings = CheckFile(corpus + "/" + file);
        // A file that does not open is passed over here. If it has a row in kKnownBreaches, the
        // last loop still reports that row as no longer found.
        if (!findings)
            continue;
        ++checked;
        // Collecting the ids of one file in a set first makes the file count once for each id,
        // however often the id occurs in it.
        std::set<std::string> ids;
        for (const Printed& f : *findings) {
            ids.insert(f.id);
            if (f.severity != FindingSeverity::Error)
                continue;
            // The pair is recorded whether it is known or not; the loop at the end looks up each
            // known breach in this set.
            met.insert({file, f.id});
            EXPECT_TRUE(known.count({file, f.id})) << file << ": " << f.id << " " << f.part << ": " << f.message;
        }
        for (const std::string& id : ids)
            ++filesById[id];
    }
    // A known breach that is no longer found means a rule stopped working.
    for (const KnownBreach& k : kKnownBreaches)
        EXPECT_TRUE(met.count({k.file, k.id})) << k.file << ": " << k.id << " (" << k.why << ") is no longer found";
    std::ostringstream report;
    report << checked << " packages checked; files with findings of each id:";
    for (const auto& [id, count] : filesById)
        report << "\n  " << id << "  " << count;
    // The report is for the reader of the test's output and decides nothing. It shows how a
    // changed rule shifts the counts, warnings included, even when the test passes.
    std::printf("%s\n", report.str().c_str());
}

} // namespace
