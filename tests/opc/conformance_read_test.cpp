// The conformance rules judge the relationship parts the package has read
// already as they judge those they read themselves: a package checked as
// opened and one checked after a walk opened every part give the same
// findings.

#include "PackageFixture.h"

#include <zedivi/opc/Conformance.h>

#include <cctype>
#include <ostream>

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

std::vector<std::string> Rendered(const std::vector<Finding>& findings)
{
    std::vector<std::string> out;
    for (const Finding& f : findings)
        out.push_back(Utf8(f.id) + "|" + Utf8(f.requirement) + "|" + std::to_string(static_cast<int>(f.severity)) +
                      "|" + Utf8(f.part) + "|" + Utf8(f.message));
    return out;
}

struct DeepCase {
    const char* name;
    std::string rels; // the relationships of sub/b.xml, two steps from the package
    const char* key;  // the finding expected on them: its requirement, or its id when it has none
    const char* part; // where that finding is
};

void PrintTo(const DeepCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kRels = "/sub/_rels/b.xml.rels";

const DeepCase kDeepCases[] = {
    {"no Id", RelsXml({{nullptr, DOC_REL "image", "c.xml"}}), "M1.26", kRels},
    {"an Id twice", RelsXml({{"x", DOC_REL "image", "c.xml"}, {"x", DOC_REL "image", "gone.xml"}}), "M1.26", kRels},
    {"no Target", RelsXml({{"x", DOC_REL "image", nullptr}}), "M1.28", kRels},
    {"a TargetMode in lower case", RelsXml({{"x", DOC_REL "hyperlink", "http://example.com/", "external"}}), "M1.20",
     kRels},
    {"an empty TargetMode", RelsXml({{"x", DOC_REL "image", "c.xml", ""}}), "M1.20", kRels},
    {"a target not there", RelsXml({{"x", DOC_REL "image", "gone.xml"}}), "missing-target", "/sub/b.xml"},
    {"not well-formed", "<Relationships", "M1.20", kRels},
};

class ConformanceRead : public PackageTest, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(ConformanceRead, WalkedPackageGivesTheFindingsOfOneCheckedAsOpened)
{
    const Entries entries = {
        {"[Content_Types].xml", ContentTypesXml()},
        {"_rels/.rels", RelsXml({{"r1", DOC_REL "image", "a.xml"}})},
        {"a.xml", "<a/>"},
        {"_rels/a.xml.rels", RelsXml({{"s1", DOC_REL "image", "sub/b.xml"}})},
        {"sub/b.xml", "<b/>"},
        {"sub/_rels/b.xml.rels", GetParam().rels},
        {"sub/c.xml", "<c/>"},
    };
    auto opened = Open(entries, "opened.zip");
    auto walked = Open(entries, "walked.zip");
    ASSERT_TRUE(opened && walked);
    ASSERT_GE(WalkReachableParts(*walked).parts.size(), 2u);
    const std::vector<Finding> findings = CheckConformance(*opened, 0);
    const std::vector<std::string> asOpened = Rendered(findings);
    EXPECT_EQ(Rendered(CheckConformance(*walked, 0)), asOpened);
    bool found = false;
    for (const Finding& f : findings) {
        const std::string key = f.requirement.empty() ? Utf8(f.id) : Utf8(f.requirement);
        found = found || (key == GetParam().key && Utf8(f.part) == GetParam().part);
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(asOpened);
}

INSTANTIATE_TEST_SUITE_P(DeepRelationships, ConformanceRead, ::testing::ValuesIn(kDeepCases),
                         [](const ::testing::TestParamInfo<DeepCase>& row) {
                             std::string name;
                             for (const char* c = row.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
