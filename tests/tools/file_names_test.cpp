// Packages whose file names are not UTF-8 open through the command, which
// names them as their own bytes.

#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using zedivi_test::MakeZip;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;

// The test compares this with what cat and extract give for word/document.xml, so it must equal
// that entry of MinimalPackage() byte for byte.
const std::string kDocument = "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>";

struct FileName {
    const char* why;
    std::string bytes;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is printed by its
// ASCII label and not by its raw bytes.
void PrintTo(const FileName& name, std::ostream* os)
{
    *os << name.why;
}

class NonUtf8FileName : public testing::TestWithParam<FileName> {};

TEST_P(NonUtf8FileName, OpensInEveryCommandAndPrintsAsItsBytes)
{
    TempDir dir;
    const std::string path = dir.File(GetParam().bytes);
    MakeZip(path, zedivi_test::MinimalPackage());

    ToolResult r = RunTool({"inspect", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match at position 0 alone, so this is a prefix test:
    // the path must come back unchanged right after the word package.
    EXPECT_EQ(r.out.rfind("package " + path + "\n", 0), 0u) << r.out;

    r = RunTool({"entries", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("word/document.xml\t"), std::string::npos) << r.out;

    r = RunTool({"cat", path, "word/document.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kDocument);

    r = RunTool({"check", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    r = RunTool({"diff", path, path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    // Into a folder whose name is not UTF-8 either.
    const std::string folder = dir.File("out-" + GetParam().bytes);
    r = RunTool({"extract", path, folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zedivi_test::ReadFile(folder + "/word/document.xml"), kDocument);

    // A missing file of such a name is reported under its own bytes.
    const std::string missing = dir.File("missing-" + GetParam().bytes);
    r = RunTool({"inspect", missing});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

// The lambda turns why into the test name, so labels must be unique and hold letters, digits or
// underscores. EncodedSurrogate is U+D800 in three-byte form, which UTF-8 forbids. In
// CutShortSequence, e2 announces three bytes but a dot follows the second.
INSTANTIATE_TEST_SUITE_P(
    Tool, NonUtf8FileName,
    testing::Values(FileName {"Latin1", "caf\xe9.docx"},
                    FileName {"NoUtf8AtAll", "\xff\xfe\x80.docx"},
                    FileName {"Utf8AndLatin1Mixed", "r\xc3\xa9sum\xe9.docx"},
                    FileName {"EncodedSurrogate", "\xed\xa0\x80.docx"},
                    FileName {"CutShortSequence", "doc\xe2\x82.docx"}),
    [](const testing::TestParamInfo<FileName>& name) { return std::string(name.param.why); });

} // namespace
