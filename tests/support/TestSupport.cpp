#include "support/TestSupport.h"

#include <zedivi/base/ZelQt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <pty.h>
#include <unistd.h>

namespace zedivi_test {

rvn::zel_wstring W(const char* utf8)
{
    return rvn::FromQString(QString::fromUtf8(utf8));
}

std::string Utf8(const rvn::zel_wstring& s)
{
    return rvn::ToQString(s).toStdString();
}

std::string Utf8(const rvn::zel_char* s)
{
    return s ? rvn::ToQString(s).toStdString() : std::string("(null)");
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zedivi-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp failed";
    path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
}

void MakeZip(const std::string& path, const Entries& entries)
{
    const std::string failure = WriteZip(path, entries);
    ASSERT_EQ(failure, "");
}

long long LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << "writing " << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}


void ExecTool(const std::vector<std::string>& args)
{
    std::string tool = ZEDIVI_TOOL_PATH;
    std::vector<std::string> copy = args;
    std::vector<char*> argv {tool.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
}

ToolResult RunTool(const std::vector<std::string>& args, std::size_t addressSpace)
{
    ToolResult result;
    TempDir dir;
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* o = std::freopen(outPath.c_str(), "wb", stdout);
        std::FILE* e = std::freopen(errPath.c_str(), "wb", stderr);
        if (!o || !e)
            _exit(127);
        if (addressSpace) {
            const rlimit limit {addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        ExecTool(args);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

std::string RunToolOnTerminal(const std::vector<std::string>& args, int columns, const std::string& stdoutPath,
                              const std::vector<std::string>& environment)
{
    int master = -1;
    winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (!stdoutPath.empty() && !std::freopen(stdoutPath.c_str(), "wb", stdout))
            _exit(127);
        for (const std::string& setting : environment)
            putenv(strdup(setting.c_str()));
        ExecTool(args);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n'))
            text += shown[i];
    }
    return text;
}

std::string CorpusDir()
{
    const char* env = std::getenv("ZEDIVI_CORPUS");
    std::string dir = env && *env ? env : std::string(ZEDIVI_SOURCE_DIR) + "/../shared/corpus";
    struct stat st {};
    if (stat((dir + "/INDEX.tsv").c_str(), &st) != 0)
        return std::string();
    return dir;
}

int DescriptorsOn(const std::string& path)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string t(target, static_cast<std::size_t>(n));
        if (t == path || t == path + " (deleted)")
            ++count;
    }
    closedir(fds);
    return count;
}

bool UnderValgrind()
{
    const char* flag = std::getenv("ZEDIVI_TEST_UNDER_VALGRIND");
    return flag && *flag && std::string(flag) != "0";
}

std::vector<CorpusRow> ListedCorpusRows(const std::string& corpus)
{
    std::vector<CorpusRow> rows;
    std::ifstream index(corpus + "/INDEX.tsv");
    std::string line;
    std::getline(index, line); // the header
    while (std::getline(index, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            fields.push_back(field);
        if (fields.size() >= 5 && fields[4] == "yes")
            rows.push_back({fields[0], fields.size() >= 7 ? fields[6] : std::string()});
    }
    return rows;
}

} // namespace zedivi_test
