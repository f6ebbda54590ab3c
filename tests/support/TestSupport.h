#pragma once

// Helpers shared by the test programs.

#include <zedivi/base/zel_wstring.h>
#include <zedivi/platform/ArchiveDetail.h>
#include "support/PackageBuilder.h"

#include <QString>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zedivi_test {

// UTF-16 strings from UTF-8 test literals.
rvn::zel_wstring W(const char* utf8);
std::string Utf8(const rvn::zel_wstring& s);
std::string Utf8(const rvn::zel_char* s);

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A time_t for a local date and time, as libzip stores it in an entry's DOS
// fields (which keep even seconds).
long long LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

// Writes a zip archive with WriteZip; fails the current test on error.
void MakeZip(const std::string& path, const Entries& entries);

// Writes bytes to a file.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Runs the zedivi tool with arguments; captures both output streams.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};
// addressSpace, when not 0, bounds the tool's address space in bytes.
ToolResult RunTool(const std::vector<std::string>& args, std::size_t addressSpace = 0);

// In a forked child: replaces the process with the tool run on args; exits
// with 127 when it cannot.
[[noreturn]] void ExecTool(const std::vector<std::string>& args);

// The tool run on a terminal of `columns` columns: its standard error,
// and its standard output unless stdoutPath names a file for it, go to the
// terminal, whose text is returned with its line ends as "\n".
// environment holds NAME=VALUE settings made for the tool alone.
std::string RunToolOnTerminal(const std::vector<std::string>& args, int columns, const std::string& stdoutPath = "",
                              const std::vector<std::string>& environment = {});

// How many of this process's descriptors are open on the file at path
// (also once it is deleted), from /proc/self/fd; -1 when that cannot be read.
int DescriptorsOn(const std::string& path);

// The folder of real documents from other producers, or "" when absent.
std::string CorpusDir();

// Whether the test runs under valgrind (scripts/memcheck.sh sets
// ZEDIVI_TEST_UNDER_VALGRIND). Tests about scale (thousands of files, the
// whole corpus through the tool) skip there: valgrind makes them cost
// minutes and they check no memory use of their own that the smaller tests
// do not.
bool UnderValgrind();

// The rows of the corpus index (INDEX.tsv: file bytes repo license unzip_ok
// entries notes) whose archives zip tools list.
struct CorpusRow {
    std::string file;
    std::string notes;
};
std::vector<CorpusRow> ListedCorpusRows(const std::string& corpus);

} // namespace zedivi_test

namespace vudo {

// Failed expectations show the reason's number.
inline void PrintTo(ArchiveDetail detail, std::ostream* os)
{
    *os << "ArchiveDetail " << static_cast<int>(detail);
}

} // namespace vudo
