// The installed headers name only each other and system or Qt headers: a
// host has nothing else on its include path.

#include <zedivi/version.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
    bool quoted;
    std::string name;
    int line;
};

// The headers of the source tree and the one the build writes (the
// version), which are installed into one folder.
std::vector<fs::path> IncludeRoots()
{
    return {fs::path(ZEDIVI_INCLUDE_DIR), fs::path(ZEDIVI_GENERATED_INCLUDE_DIR)};
}

std::vector<std::string> InstalledHeaders()
{
    std::vector<std::string> headers;
    for (const auto& root : IncludeRoots()) {
        for (const auto& entry : fs::recursive_directory_iterator(root / "zedivi")) {
            const std::string header = entry.path().lexically_relative(root).generic_string();
            // The check library's headers are not installed (cmake/Install.cmake).
            if (header.rfind("zedivi/check/", 0) == 0)
                continue;
            if (entry.is_regular_file() && entry.path().extension() == ".h")
                headers.push_back(header);
        }
    }
    return headers;
}

// Where the header named as a host names it is, or an empty path.
fs::path Locate(const std::string& header)
{
    for (const auto& root : IncludeRoots()) {
        if (fs::is_regular_file(root / header))
            return root / header;
    }
    return {};
}

std::vector<Include> IncludesOf(const std::string& header)
{
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::ifstream in(Locate(header));
    std::vector<Include> includes;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch m;
        if (std::regex_search(text, m, directive))
            includes.push_back({m[1] == "\"", m[2], line});
    }
    return includes;
}

// Names that would find a header beside the library's sources if the
// source root were on the include path, as it is for the library itself.
bool NamesAPrivateHeader(const std::string& name)
{
    static const std::set<std::string> sourceFolders = {"base", "check", "opc", "platform", "text", "uri", "xmlfx", "zip", "tools"};
    const auto slash = name.find('/');
    return slash != std::string::npos && sourceFolders.count(name.substr(0, slash)) != 0;
}

// Guards the scans below against an empty or wrong folder.
TEST(InstalledHeaders, AreFoundWhereHostsLook)
{
    const auto headers = InstalledHeaders();
    const std::set<std::string> found(headers.begin(), headers.end());
    EXPECT_EQ(found.count("zedivi/zedivi.h"), 1u);
    EXPECT_EQ(found.count("zedivi/opc/Package.h"), 1u);
    EXPECT_EQ(found.count("zedivi/platform/Types.h"), 1u);
    EXPECT_EQ(found.count("zedivi/version.h"), 1u);
}

TEST(InstalledHeaders, TheVersionNumbersSpellTheVersionString)
{
    const std::string numbers = std::to_string(ZEDIVI_VERSION_MAJOR) + "." + std::to_string(ZEDIVI_VERSION_MINOR) +
                                "." + std::to_string(ZEDIVI_VERSION_PATCH);
    EXPECT_EQ(numbers, ZEDIVI_VERSION_STRING);
    EXPECT_EQ(ZEDIVI_VERSION_STRING, std::string(ZEDIVI_PROJECT_VERSION));
}

TEST(InstalledHeaders, IncludeOnlyInstalledOrSystemHeaders)
{
    for (const auto& header : InstalledHeaders()) {
        for (const auto& inc : IncludesOf(header)) {
            const std::string where = header + ":" + std::to_string(inc.line) + ": " + inc.name;
            EXPECT_FALSE(inc.quoted) << where << " (quoted includes search beside the sources)";
            EXPECT_FALSE(NamesAPrivateHeader(inc.name)) << where;
            if (inc.name.rfind("zedivi/", 0) == 0) {
                EXPECT_FALSE(Locate(inc.name).empty()) << where << " is not installed";
            }
        }
    }
}

TEST(InstalledHeaders, TheUmbrellaIncludesEveryOtherHeader)
{
    std::set<std::string> included;
    for (const auto& inc : IncludesOf("zedivi/zedivi.h"))
        included.insert(inc.name);
    for (const auto& header : InstalledHeaders()) {
        if (header != "zedivi/zedivi.h") {
            EXPECT_EQ(included.count(header), 1u) << header << " is missing from zedivi/zedivi.h";
        }
    }
}

} // namespace
