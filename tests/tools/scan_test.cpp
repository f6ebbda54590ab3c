// zedivi scan: one JSON line per file in a stable order, the summary, a
// progress bar only on a terminal, memory that does not grow with the
// number of files, and Ctrl-C.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using zedivi_test::ReadFile;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;

namespace {

// The tests lean on what this document gives: it opens, has six parts, and brings one
// external-target finding that is not an error. Another sample would change the counts they
// expect.
std::string Sample()
{
    return ReadFile(std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx");
}

// A final newline does not add an empty line, but an empty line in the middle is kept: "a\n\nb"
// gives three. A stray blank line in the output therefore spoils the counts and the parsing.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A line that is not JSON fails the test here, with its text, and the caller goes on with an empty
// object. Text after the first value is an error too, so this also notices two records run
// together.
QJsonObject LineObject(const std::string& line)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return doc.object();
}

std::string PathOf(const std::string& line)
{
    return LineObject(line).value(QStringLiteral("path")).toString().toStdString();
}

void MakeDirs(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// A child's exit status and peak memory.
struct MeasuredRun {
    // Stays -1 until the child has been waited for, a value no child can end with.
    int status = -1;
    // In kilobytes, the unit Linux uses for ru_maxrss.
    long maxRssKb = 0;
};

// Runs the tool as a direct child, with its stdout in a file and its stderr dropped, so that the
// usage read at the end belongs to this one run and not to the tests' other children.
MeasuredRun RunToolMeasured(const std::vector<std::string>& args, const std::string& outPath)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit and not exit: the child is a copy of the test process and must not run its exit
        // handlers or flush its buffers a second time. 127 is the shell's status for a command
        // that could not be run.
        if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen("/dev/null", "wb", stderr))
            _exit(127);
        // Under AddressSanitizer freed memory waits in a quarantine of
        // 256 MB, which fills with the number of files: keep it small so
        // that the peak measures the tool. Other builds ignore the variable.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The setting comes last so that it wins over an earlier one of the same name. With the
        // variable unset the text starts with the separator, which is harmless.
        const std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=8";
        // Set in the child only; the test process keeps its own environment.
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        zedivi_test::ExecTool(args);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage {};
    // wait4 and not waitpid, because it also hands back the resource usage of this very child.
    wait4(pid, &status, 0, &usage);
    // A death by signal becomes 128 plus its number, as in a shell: 9 gives 137. A crash can so
    // not be taken for success.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

TEST(Scan, OneLinePerFileInAStableOrder)
{
    TempDir dir;
    const std::string root = dir.File("docs");
    MakeDirs(root + "/b/deep");
    MakeDirs(root + "/a");
    const std::string sample = Sample();
    WriteFile(root + "/z.pptx", sample);
    WriteFile(root + "/a/one.docx", sample);
    // The extension is matched whatever its case, so this file must be found as well.
    WriteFile(root + "/a/two.XLSX", sample);
    WriteFile(root + "/b/deep/macro.docm", sample);
    // Starts with the signature of a zip entry but has no archive behind it, so the first bytes
    // alone must not be enough to open it.
    WriteFile(root + "/b/broken.docx", "PK\x03\x04 and then nothing");
    // Found in a folder and without a package's extension: left out, unless --all is given.
    WriteFile(root + "/readme.txt", "not a package");
    const std::string loose = dir.File("loose.bin"); // named: scanned whatever its extension
    WriteFile(loose, sample);
    // Not written to disk: a named file that does not exist must still get its line.
    const std::string absent = dir.File("absent.docx");

    const ToolResult r = RunTool({"scan", "-j", "3", root, loose, absent});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    std::vector<std::string> paths;
    for (const std::string& line : lines)
        paths.push_back(PathOf(line));
    // The files of a folder come sorted by path, and the arguments keep the order of the command
    // line: the five of root, then loose, then absent. Three threads must not change that.
    EXPECT_EQ(paths, (std::vector<std::string> {root + "/a/one.docx", root + "/a/two.XLSX", root + "/b/broken.docx",
                                                 root + "/b/deep/macro.docm", root + "/z.pptx", loose, absent}));
    // Members in the documented order; error only where not opened.
    const std::vector<std::string> keys = {"\"path\":", "\"opened\":", "\"strict\":", "\"parts\":",
                                           "\"relationships\":", "\"missing\":", "\"unreferenced\":",
                                           "\"findings\":", "\"bytes\":", "\"ms\":"};
    for (const std::string& line : lines) {
        // Each search starts where the last key was found, so a key that stands too early is not
        // seen. After a miss the position stays, and the other keys are still checked.
        std::size_t at = 0;
        for (const std::string& key : keys) {
            const std::size_t found = line.find(key, at);
            EXPECT_NE(found, std::string::npos) << key << " in " << line;
            at = found == std::string::npos ? at : found;
        }
    }
    // The indexes follow the order checked above: 0 is a/one.docx, 2 is b/broken.docx and 6 the
    // absent file.
    const QJsonObject opened = LineObject(lines[0]);
    EXPECT_TRUE(opened.value(QStringLiteral("opened")).toBool());
    EXPECT_FALSE(opened.contains(QStringLiteral("error")));
    EXPECT_EQ(opened.value(QStringLiteral("parts")).toInteger(), 6);
    const QJsonObject broken = LineObject(lines[2]);
    EXPECT_FALSE(broken.value(QStringLiteral("opened")).toBool());
    // The line gives the path in full; the summary below writes FILE in its place, so that equal
    // failures can be counted together.
    EXPECT_EQ(broken.value(QStringLiteral("error")).toString().toStdString(), root + "/b/broken.docx is not a zip archive");
    EXPECT_EQ(LineObject(lines[6]).value(QStringLiteral("error")).toString().toStdString(),
              "cannot read " + absent + ": no such file");

    // The summary: counts, failures by reason without their paths, findings by kind.
    EXPECT_NE(r.err.find("scanned 7 of 7 files in "), std::string::npos) << r.err;
    // Opened are one.docx, two.XLSX, macro.docm, z.pptx and loose.bin; broken.docx and absent.docx
    // failed.
    EXPECT_NE(r.err.find(": 5 opened, 2 failed, 0 with errors\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  failed 1: FILE is not a zip archive\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  failed 1: cannot read FILE: no such file\n"), std::string::npos) << r.err;
    // One finding for each of the five copies of the sample. They are not errors, hence the "0
    // with errors" above.
    EXPECT_NE(r.err.find("  finding 5: external-target: relationship to a target outside the package\n"),
              std::string::npos)
        << r.err;
    // This is readme.txt. loose.bin is not counted, as it was named and did not come from a
    // folder.
    EXPECT_NE(r.err.find("  left out 1 file in the folders: not a package's extension (--all checks them)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress bar off a terminal";

    // --all takes every file of the folders.
    const ToolResult all = RunTool({"scan", "--all", "-q", root});
    const std::vector<std::string> allLines = Lines(all.out);
    // The five packages and readme.txt; only root is given, so the loose and the absent file are
    // not among them. The check has to stop the test, since index 4 is read next.
    ASSERT_EQ(allLines.size(), 6u);
    EXPECT_EQ(PathOf(allLines[4]), root + "/readme.txt");

    // The same order every time, whatever the threads.
    const ToolResult again = RunTool({"scan", "-j", "1", root, loose, absent});
    std::vector<std::string> againPaths;
    for (const std::string& line : Lines(again.out))
        againPaths.push_back(PathOf(line));
    // One thread here against three in the first run.
    EXPECT_EQ(againPaths, paths);
}

TEST(Scan, AllGoodFilesExitZero)
{
    TempDir dir;
    WriteFile(dir.File("a.docx"), Sample());
    const ToolResult r = RunTool({"scan", dir.Path()});
    // The sample's external-target finding does not change the status: only failures and errors
    // do.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 1u);
}

// A special file is refused before anything opens it: nothing blocks.
TEST(Scan, AFifoIsALineWithItsReason)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.docx");
    // Opening a FIFO for reading blocks until someone opens it for writing, and here no one does.
    // A scan that opened it would hang, not fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolResult r = RunTool({"scan", fifo});
    EXPECT_EQ(r.status, 1);
    // The output is parsed whole, so a second line would be an error as well.
    EXPECT_EQ(LineObject(r.out).value(QStringLiteral("error")).toString().toStdString(),
              "cannot read " + fifo + ": not a regular file");
}

TEST(Scan, MemoryDoesNotGrowWithTheNumberOfFiles)
{
    if (zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a test of scale; minutes under valgrind";
    TempDir dir;
    const std::string sample = Sample();
    const std::string few = dir.File("few");
    const std::string many = dir.File("many");
    MakeDirs(few);
    MakeDirs(many);
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "/f" + std::to_string(i) + ".docx";
        // The first thousand files go into both folders, so the two runs differ only in the number
        // of files.
        if (i < 1000)
            WriteFile(few + name, sample);
        WriteFile(many + name, sample);
    }
    const MeasuredRun small = RunToolMeasured({"scan", "-j", "4", few}, dir.File("few.out"));
    // Both runs use four threads, so what each thread holds weighs the same in both. The limit
    // below allows 24 MB more for 9,000 more files; keeping every record or document would have to
    // fit into that.
    const MeasuredRun large = RunToolMeasured({"scan", "-j", "4", many}, dir.File("many.out"));
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(large.status, 0);
    // Makes sure that the large run did all its work, as a run that stopped early would also need
    // little memory.
    EXPECT_EQ(Lines(ReadFile(dir.File("many.out"))).size(), 10000u);
    // Ten times the files: the list of their paths grows, nothing else.
    EXPECT_LT(large.maxRssKb, small.maxRssKb + 24 * 1024) << small.maxRssKb << " KB for 1,000 files";
}

TEST(Scan, CtrlCStopsCleanlyWithTheSummary)
{
    TempDir dir;
    const std::string folder = dir.File("docs");
    MakeDirs(folder);
    const std::string sample = Sample();
    for (int i = 0; i < 2000; ++i)
        WriteFile(folder + "/f" + std::to_string(i) + ".docx", sample);
    // Both streams go to files, because the test has to look at the output while the tool is still
    // running.
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    std::vector<std::string> args = {"scan", "-j", "2"};
    // A folder named twice is scanned twice, so 2,000 files on disk count as 20 × 2,000 = 40,000
    // in the summary.
    for (int i = 0; i < 20; ++i)
        args.push_back(folder); // 40,000 files: far more than the time before the signal allows
    // Forked by hand and not through RunTool, since the signal needs the child's pid during the
    // run.
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr))
            _exit(127);
        zedivi_test::ExecTool(args);
    }
    // Wait for the first lines, then interrupt.
    for (int i = 0; i < 600 && ReadFile(outPath).size() < 2000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait ends after 600 × 50 ms, 30 seconds, even if too little was written. The signal is
    // sent in either case, so the test cannot hang on a silent tool.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool must catch the signal and end by itself. Left to the default action it would die of
    // SIGINT, and there would be no summary.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // 128 plus 2, the number of SIGINT: what a shell reports for an interrupted command.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = ReadFile(outPath);
    const std::string err = ReadFile(errPath);
    ASSERT_FALSE(out.empty());
    // The last record is written whole: an interrupt must not cut a line in half.
    EXPECT_EQ(out.back(), '\n');
    const std::vector<std::string> lines = Lines(out);
    // Every file is a good sample, so a record that is not opened would be one that the interrupt
    // broke off and reported as a failure.
    for (const std::string& line : lines)
        EXPECT_TRUE(LineObject(line).value(QStringLiteral("opened")).toBool()) << line;
    // All 40,000 lines would mean that the signal came too late to test anything.
    EXPECT_LT(lines.size(), 40000u);
    // The first number must be exactly the lines written: files begun but not reported do not
    // count.
    EXPECT_NE(err.find("scanned " + std::to_string(lines.size()) + " of 40000 files in "), std::string::npos) << err;
    EXPECT_NE(err.find("(interrupted)"), std::string::npos) << err;
}

// The package files of the corpus, sorted by path, as scan finds them.
std::vector<std::string> CorpusPackages(const std::string& corpus)
{
    // Must stay equal to the extensions that the scan accepts. A difference shows as a path too
    // many or too few in the corpus tests.
    const std::set<std::string> extensions = {
        ".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xlsb", ".xltx", ".xltm", ".xlam", ".pptx",
        ".pptm", ".ppsx", ".ppsm", ".potx", ".potm", ".ppam", ".sldx", ".sldm", ".thmx", ".vsdx", ".vsdm",
        ".vssx", ".vssm", ".vstx", ".vstm", ".glox", ".3mf", ".nupkg", ".xps", ".oxps"};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        // Only the last suffix, with its dot: "a.b.DOCX" gives ".DOCX".
        std::string extension = entry.path().extension().string();
        // The unsigned char matters: tolower is undefined for negative values, which a plain char
        // can have outside ASCII.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && extensions.count(extension))
            files.push_back(entry.path().string());
    }
    // Sorted by the bytes of the whole path, not folder by folder: "a.docx" comes before
    // "a/one.docx", since "." is the byte before "/". The scan has to give the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// What the summary on stderr should say, added up from the lines.
struct LineTotals {
    long long opened = 0;
    // A file that opened and still has an error counts here and in opened, so the two can add up
    // to more than the files.
    long long failed = 0;
    // Files, not findings: one file with three errors adds one.
    long long withErrors = 0;
    long long bytes = 0;
    std::map<std::string, long long> reasons;  // the error with the path as FILE
    std::map<std::string, long long> findings; // by id
};

// Checks one line of the scan as a record of its file: an opened package
// has its counts and no error, a failed one its one-line reason.
void CheckRecord(const QJsonObject& o, const std::string& line, LineTotals& totals)
{
    const std::string path = o.value(QStringLiteral("path")).toString().toStdString();
    const bool opened = o.value(QStringLiteral("opened")).toBool();
    const std::string error = o.value(QStringLiteral("error")).toString().toStdString();
    // An absent member reads as undefined, which is not a number, so this asks for presence as
    // well as for the type and the range.
    for (const char* count : {"parts", "relationships", "missing", "unreferenced", "bytes"}) {
        const QJsonValue v = o.value(QString::fromLatin1(count));
        EXPECT_TRUE(v.isDouble() && v.toInteger() >= 0) << count << " in " << line;
    }
    EXPECT_TRUE(o.value(QStringLiteral("findings")).isArray()) << line;
    EXPECT_TRUE(o.value(QStringLiteral("strict")).isBool()) << line;
    if (opened) {
        ++totals.opened;
    } else {
        EXPECT_FALSE(error.empty()) << line;
        // The counts of a failed file are there but zero, so a consumer can add up lines without
        // looking at opened first.
        EXPECT_EQ(o.value(QStringLiteral("parts")).toInteger(), 0) << line;
    }
    // The summary gives each reason on one line, so an error must not bring a newline of its own.
    EXPECT_EQ(error.find('\n'), std::string::npos) << line;
    // Opened and failed do not exclude each other: a package that opened and then met an error
    // counts as failed too.
    if (!opened || !error.empty()) {
        ++totals.failed;
        std::string reason = error;
        for (std::size_t at; (at = reason.find(path)) != std::string::npos;)
            reason.replace(at, path.size(), "FILE");
        ++totals.reasons[reason];
    }
    // With findings left off, the counts by id made from the lines would fall short of the
    // summary's.
    EXPECT_FALSE(o.contains(QStringLiteral("findingsLeftOff"))) << "the totals below need every finding";
    bool errors = false;
    long long missingTargets = 0;
    for (const QJsonValue f : o.value(QStringLiteral("findings")).toArray()) {
        const std::string id = f.toObject().value(QStringLiteral("id")).toString().toStdString();
        ++totals.findings[id];
        errors = errors || f.toObject().value(QStringLiteral("severity")).toString() == QLatin1String("error");
        // Adds 1 for a match and 0 otherwise.
        missingTargets += id == "missing-target";
    }
    // Each missing target is counted once for each part that points to it.
    EXPECT_LE(o.value(QStringLiteral("missing")).toInteger(), missingTargets) << line;
    // The two may differ in size but not in being zero. Two parts that point to the same absent
    // target give missing 1 and two findings.
    EXPECT_EQ(o.value(QStringLiteral("missing")).toInteger() > 0, missingTargets > 0) << line;
    totals.withErrors += errors;
    totals.bytes += o.value(QStringLiteral("bytes")).toInteger();
}

// The summary's lines, which the totals of the lines must give exactly.
void CheckSummary(const std::string& err, std::size_t files, const LineTotals& totals)
{
    // The same number stands in both places, as a run that is not interrupted gets through every
    // file.
    const std::string n = std::to_string(files);
    EXPECT_NE(err.find("scanned " + n + " of " + n + " files in "), std::string::npos) << err;
    EXPECT_NE(err.find(": " + std::to_string(totals.opened) + " opened, " + std::to_string(totals.failed) + " failed, "
                       + std::to_string(totals.withErrors) + " with errors\n"),
              std::string::npos)
        << err;
    std::map<std::string, long long> reasons;
    std::map<std::string, long long> findings;
    for (const std::string& line : Lines(err)) {
        EXPECT_LE(line.size(), 100u) << line;
        // The first ": " ends the count, and a later one belongs to the reason. In "  failed 2:
        // cannot read FILE: no such file" it is at 10, so the number is the one character from 9
        // and the reason starts at 12.
        std::size_t colon = line.find(": ");
        if (line.rfind("  failed ", 0) == 0)
            reasons[line.substr(colon + 2)] += std::stoll(line.substr(9, colon - 9));
        else if (line.rfind("  finding ", 0) == 0) {
            // "  finding 4: no-content-type (M2.4): part without a content type"
            const std::string named = line.substr(colon + 2);
            // The id ends at the requirement in brackets if there is one, else at the colon. In
            // the example above " (" is at 15 and ": " at 22, so the id is the first 15
            // characters. One that is not found is npos and loses to the other.
            const std::string id = named.substr(0, std::min(named.find(": "), named.find(" (")));
            // The number starts at 10, after "  finding ". Lines with the same id are added up,
            // because the totals are kept by id alone.
            findings[id] += std::stoll(line.substr(10, colon - 10));
            EXPECT_GT(named.size(), id.size() + 4) << "a title follows the id: " << line;
        }
    }
    // Maps are compared whole, so a reason that only one side has fails just as a wrong count
    // does.
    EXPECT_EQ(reasons, totals.reasons);
    EXPECT_EQ(findings, totals.findings);
    EXPECT_NE(err.find("  bytes read: " + std::to_string(totals.bytes) + " ("), std::string::npos) << err;
}

// Real documents from other producers, damaged and fuzzed ones among them
// (some open with every target missing): exactly one line per file, in
// path order, each a record of its file, and a summary that adds them up.
TEST(Scan, TheCorpusGivesALinePerDocument)
{
    if (zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a test of scale; minutes under valgrind";
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus";
    // Listed by the test's own walk of the folder, so a file that the scan passes over in silence
    // is missed here.
    const std::vector<std::string> expected = CorpusPackages(corpus);
    const ToolResult r = RunTool({"scan", corpus});
    // Damaged documents may well fail, so both are accepted at first; the last check of the test
    // asks for the one that fits the totals.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    std::vector<std::string> paths;
    LineTotals totals;
    for (const std::string& line : Lines(r.out)) {
        const QJsonObject o = LineObject(line);
        paths.push_back(o.value(QStringLiteral("path")).toString().toStdString());
        CheckRecord(o, line, totals);
    }
    EXPECT_EQ(paths, expected);
    CheckSummary(r.err, expected.size(), totals);
    // One failed file or one with errors is enough for 1. The sum is taken before the comparison.
    EXPECT_EQ(r.status, totals.failed + totals.withErrors > 0 ? 1 : 0);
}

// On a terminal the bar is drawn on stderr while stdout, a file, gets
// nothing but the JSON lines.
TEST(Scan, TheCorpusOnATerminalDrawsTheBarBesidePureJsonLines)
{
    if (zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a test of scale; minutes under valgrind";
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus";
    const std::vector<std::string> expected = CorpusPackages(corpus);
    TempDir dir;
    const std::string outPath = dir.File("out");
    // stdout goes to the file, and what is returned is what the terminal was sent.
    const std::string shown = zedivi_test::RunToolOnTerminal({"scan", "-j", "2", corpus}, 100, outPath);
    const std::string total = "/" + std::to_string(expected.size()) + " files  ";
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find(total), std::string::npos) << shown;
    // The bar is wiped before the summary.
    const std::size_t summary = shown.find("scanned " + std::to_string(expected.size()) + " of ");
    ASSERT_NE(summary, std::string::npos) << shown;
    // The wiping sequence, a carriage return and "erase to the end of the line", is four
    // characters long. The last one must start four before the summary, so that nothing is drawn
    // in between.
    EXPECT_EQ(shown.rfind("\r\x1b[K", summary), summary - 4) << shown;
    const std::string out = ReadFile(outPath);
    // Neither a carriage return nor an escape may stray into the file: the bar belongs to stderr
    // alone.
    EXPECT_EQ(out.find_first_of("\r\x1b"), std::string::npos);
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out)) {
        const QJsonObject o = LineObject(line);
        EXPECT_FALSE(o.isEmpty()) << line;
        paths.push_back(o.value(QStringLiteral("path")).toString().toStdString());
    }
    EXPECT_EQ(paths, expected);
}

TEST(Scan, ProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    TempDir dir;
    const std::string folder = dir.File("docs");
    MakeDirs(folder);
    const std::string sample = Sample();
    // The run has to last long enough for the bar to be drawn at least once, with its rates and
    // the time left; one thread below makes it longer still.
    for (int i = 0; i < 3000; ++i)
        WriteFile(folder + "/f" + std::to_string(i) + ".docx", sample);
    const std::string shown = zedivi_test::RunToolOnTerminal({"scan", "-j", "1", folder}, 100, dir.File("out1"));
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("/3000 files  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" files/s  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MB/s  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("scanned 3000 of 3000 files"), std::string::npos) << shown;
    // The same scan with --quiet: only the bar must go, while the summary and the lines stay.
    const std::string quiet = zedivi_test::RunToolOnTerminal({"scan", "--quiet", "-j", "1", folder}, 100, dir.File("out2"));
    EXPECT_EQ(quiet.find("\r["), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("scanned 3000 of 3000 files"), std::string::npos) << quiet;
    // Quiet is about the terminal, not the records: each file still has its line.
    EXPECT_EQ(Lines(ReadFile(dir.File("out2"))).size(), 3000u);
}

} // namespace
