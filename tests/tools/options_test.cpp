// What every command shares: options parsed one way ("--" ends them),
// --help and --version, the one JSON style, and one line with status 1 when
// memory runs out.

#include "support/TestSupport.h"

#include <zedivi/version.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using zedivi_test::Entry;
using zedivi_test::MakeZip;
using zedivi_test::RunTool;
using zedivi_test::TempDir;
using zedivi_test::ToolResult;
using zedivi_test::WriteFile;

namespace {

// A command listed here must refuse the option -x.docx, answer --help and -h even with an operand
// before them, and have its own line in the overview that zedivi --help prints.
const std::vector<std::string> kCommands = {"cat",   "check",     "entries", "graph", "inspect", "reltype",
                                            "rels-name", "resolve", "scan",    "tokens", "uri",   "vocab"};

std::string Sample()
{
    return std::string(ZEDIVI_SOURCE_DIR) + "/samples/sample.docx";
}

// Used for failure messages alone. It adds no quotes, so an argument with a space in it looks like
// two, and the text ends with a space.
std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& a : args)
        text += a + " ";
    return text;
}

// Used by the out-of-memory test, which sanitizer builds leave out.
[[maybe_unused]] int LineCount(const std::string& text)
{
    // Counts line feeds, so a last line without one is not counted. A result of 1 for a message
    // means it was ended properly.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Options, AnUnknownOptionIsBadUsageEverywhere)
{
    for (const std::string& command : kCommands) {
        // Two operands follow the option, yet the whole error line must be about the option: it is
        // reported before any complaint about the operands or their number.
        const ToolResult r = RunTool({command, "-x.docx", "a", "b"});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "zedivi " + command + ": unknown option '-x.docx' (see 'zedivi " + command + " --help')\n");
    }
}

// After "--" a name that starts with "-" is a file: the failure is that it
// does not exist.
TEST(Options, DoubleDashMakesTheRestOperands)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // the whole line
    };
    // The case with --json before the dashes and --help after them shows both sides of the rule at
    // once: the first is an option, the second a file name. In the last case the dashes come after
    // an operand and still end the options, so --json is looked up as a part. The entries command
    // words its line differently, with the name in quotes.
    const std::vector<Case> cases = {
        {{"inspect", "--", "-x.docx"}, 1, "zedivi inspect: cannot read -x.docx: no such file\n"},
        {{"graph", "--", "-x.docx"}, 1, "zedivi graph: cannot read -x.docx: no such file\n"},
        {{"cat", "--", "-x.docx", "word/document.xml"}, 1, "zedivi cat: cannot read -x.docx: no such file\n"},
        {{"tokens", "--", "-x.docx", "word/document.xml"}, 1, "zedivi tokens: cannot read -x.docx: no such file\n"},
        {{"check", "--", "-x.docx"}, 1, "zedivi check: cannot read -x.docx: no such file\n"},
        {{"check", "--json", "--", "--help"}, 1, "zedivi check: cannot read --help: no such file\n"},
        {{"entries", "--", "-x.docx"}, 1, "zedivi entries: cannot read '-x.docx'\n"},
        {{"cat", Sample(), "--", "--json"}, 1, "zedivi cat: " + Sample() + " has no part --json\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << Joined(c.args);
        EXPECT_EQ(r.err, c.err) << Joined(c.args);
    }
    // uri and reltype take text and not files, so a text that starts with a hyphen gives a result
    // instead of an error about a missing file.
    const ToolResult uri = RunTool({"uri", "--", "-a"});
    EXPECT_EQ(uri.status, 0);
    EXPECT_EQ(uri.out.rfind("{\"text\":\"-a\",", 0), 0u) << uri.out;
    const ToolResult reltype = RunTool({"reltype", "--", "--json"});
    EXPECT_EQ(reltype.out, "--json\t-1\n");
}

// A FIFO would block whoever opens it: every package command refuses it
// before opening it.
TEST(Options, AFifoIsRefusedNotOpened)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.docx");
    // This must stop the test on failure: without the FIFO the commands would report a missing
    // file, which is another message than the one checked here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nothing ever writes to the FIFO. A command that opened it for plain reading would wait for a
    // writer and not return, so a lost check would show as a test that hangs rather than as a
    // failed comparison.
    const std::vector<std::vector<std::string>> cases = {
        {"inspect", fifo}, {"graph", fifo}, {"check", fifo},
        {"cat", fifo, "word/document.xml"}, {"tokens", fifo, "word/document.xml"}};
    for (const std::vector<std::string>& args : cases) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "zedivi " + args[0] + ": cannot read " + fifo + ": not a regular file\n");
    }
}

TEST(Options, ValuesAndTheirMistakes)
{
    const std::string sample = Sample();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The first three cases spell the same value in three ways, and the fourth puts the option
    // after the operand. The others cover a number below the range, a word, a value missing at the
    // end, a value given to a flag, and missing operands. The err field is compared for status 2
    // only, so it stays empty in the successful cases.
    const std::vector<Case> cases = {
        {{"check", "-j", "2", sample}, 0, ""},
        {{"check", "-j2", sample}, 0, ""},
        {{"check", "--jobs=2", sample}, 0, ""},
        {{"check", sample, "-j", "2"}, 0, ""},
        {{"check", "-j", "0", sample}, 2,
         "zedivi check: -j needs a number of threads from 1 to 256, not '0' (see 'zedivi check --help')\n"},
        {{"scan", "-j", "many", sample}, 2,
         "zedivi scan: -j needs a number of threads from 1 to 256, not 'many' (see 'zedivi scan --help')\n"},
        {{"check", sample, "-j"}, 2, "zedivi check: option '-j' needs a value (see 'zedivi check --help')\n"},
        {{"inspect", "--json=yes", sample}, 2,
         "zedivi inspect: option '--json' takes no value (see 'zedivi inspect --help')\n"},
        {{"check"}, 2, "zedivi check: expected at least one FILE (see 'zedivi check --help')\n"},
        {{"scan", "-q"}, 2, "zedivi scan: expected at least one PATH (see 'zedivi scan --help')\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << Joined(c.args) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(Options, HelpForEveryCommandAndTheVersion)
{
    const ToolResult overview = RunTool({"--help"});
    EXPECT_EQ(overview.status, 0);
    for (const std::string& command : kCommands) {
        // The line feed and two spaces before the name and the space after it make this match a
        // whole name at the start of a line. A mention of uri inside some sentence would not do.
        EXPECT_NE(overview.out.find("\n  " + command + " "), std::string::npos) << command;
        for (const char* flag : {"--help", "-h"}) {
            // The operand comes before the flag, and help must still win with status 0, even for
            // commands that would refuse a single operand.
            const ToolResult r = RunTool({command, "a", flag});
            EXPECT_EQ(r.status, 0) << command;
            EXPECT_EQ(r.out.rfind("usage: zedivi " + command + " ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_NE(overview.out.find("JSON Lines"), std::string::npos) << overview.out;
    EXPECT_NE(overview.out.find("'--' ends them"), std::string::npos) << overview.out;
    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The text is joined by the preprocessor, so ZEDIVI_VERSION_STRING has to be a string literal.
    EXPECT_EQ(version.out, "zedivi " ZEDIVI_VERSION_STRING "\n");
}

// ------------------------------------------------------------- JSON style

QJsonObject Parse(const std::string& text)
{
    // ASSERT macros cannot be used in a function that returns a value, so failures are recorded
    // and the caller goes on. For text that is no JSON object Qt hands back an empty object, and
    // later comparisons then see missing members.
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(doc.isObject()) << text;
    return doc.object();
}

TEST(JsonStyle, OneInputGivesOneIndentedObjectManyItemsGiveJsonLines)
{
    TempDir dir;
    const std::string sample = Sample();
    const std::string xml = dir.File("a.xml");
    WriteFile(xml, "<w:p xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
    const std::vector<std::vector<std::string>> pretty = {
        {"inspect", "--json", sample},
        {"check", "--json", sample},
        {"tokens", "--json", xml},
        {"tokens", "--json", sample, "word/document.xml"},
        {"reltype", "--json", "urn:x"},
        {"resolve", "--json", "word/document.xml", "media/a.png"},
        {"rels-name", "--json", "word/document.xml"},
        {"vocab", "--json", "--stats"},
    };
    for (const std::vector<std::string>& args : pretty) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << Joined(args) << r.err;
        // The start pins the style: a brace, a new line and an indent of two spaces before the
        // first member. Compact JSON would have the quote directly after the brace.
        EXPECT_EQ(r.out.rfind("{\n  \"", 0), 0u) << Joined(args) << r.out.substr(0, 80);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << Joined(args);
        Parse(r.out);
    }
    // These runs have several results each. scan gets the same file twice to have two items, and
    // uri gets two texts.
    const std::vector<std::vector<std::string>> lines = {
        {"entries", "--json", sample},
        {"uri", "http://a/b", "c?d#e"},
        {"vocab", "--json"},
        {"vocab", "--json", "--inverse"},
        {"scan", "-q", sample, sample},
    };
    for (const std::vector<std::string>& args : lines) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << Joined(args) << r.err;
        // An assertion and not an expectation, because back() on an empty string is undefined.
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n');
        int count = 0;
        for (std::size_t at = 0; at < r.out.size(); ++count) {
            const std::size_t end = r.out.find('\n', at);
            const std::string line = r.out.substr(at, end - at);
            EXPECT_EQ(line.rfind("{\"", 0), 0u) << Joined(args) << line;
            Parse(line);
            at = end + 1;
        }
        // At least two lines are asked for because one compact object on a single line would not
        // show that items are written line by line.
        EXPECT_GE(count, 2) << Joined(args);
    }
    // Comparing the raw first line fixes the order of the members, the lack of spaces and the
    // first token, 10, with its eight-digit hex form 0x0000000A.
    const ToolResult vocab = RunTool({"vocab", "--json"});
    EXPECT_EQ(vocab.out.rfind("{\"token\":10,\"tokenHex\":\"0x0000000A\",\"namespace\":\"\",\"name\":\"ContentType\"}\n", 0), 0u)
        << vocab.out.substr(0, 200);
}

// Quotes, backslashes and control characters are escaped, other text is
// written as UTF-8.
TEST(JsonStyle, TextIsEscapedOnlyWhereJsonNeedsIt)
{
    // The literal is split after \x01 because the next letter, e, is a hex digit: unsplit, the
    // compiler would read one longer escape. The text holds a quote, a backslash, a tab, a control
    // character, and one character each of two and three bytes in UTF-8.
    const std::string text = "a\"b\\c\td\x01" "e\xc3\xa9\xe2\x82\xac";
    const ToolResult r = RunTool({"reltype", "--json", text});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\n  \"text\": \"a\\\"b\\\\c\\td\\u0001" "e\xc3\xa9\xe2\x82\xac\",\n", 0), 0u) << r.out;
    // Reading the output back must give the very bytes that went in, so the escapes are valid JSON
    // as well as being spelled as expected.
    EXPECT_EQ(Parse(r.out).value(QStringLiteral("text")).toString().toStdString(), text);
}

// Every node: its token as a number, the same in hex, and its kind.
TEST(JsonStyle, TokenTreeTellsElementsAttributesAndTextApart)
{
    TempDir dir;
    const std::string xml = dir.File("p.xml");
    WriteFile(xml, "<w:p xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:rsidR=\"00AB\">"
                   "<w:r><w:t>Hi</w:t></w:r><x:odd xmlns:x=\"urn:x\"/></w:p>");
    const ToolResult r = RunTool({"tokens", "--json", xml});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> seen; // kind:name in document order
    // Visits a node before its children, so seen ends up in document order. The lambda calls
    // itself through the captured name, which is why it is held in a std::function.
    const std::function<void(const QJsonObject&)> visit = [&](const QJsonObject& node) {
        const QJsonValue token = node.value(QStringLiteral("token"));
        EXPECT_TRUE(token.isDouble());
        // JSON numbers are read as 64-bit values and then narrowed to 32 unsigned bits, so a token
        // with its top bit set is still formatted as the same eight hex digits.
        const auto value = static_cast<std::uint32_t>(token.toInteger());
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", value);
        EXPECT_EQ(node.value(QStringLiteral("tokenHex")).toString().toStdString(), hex);
        // A JSON null is kept apart from a string here, because toString() would turn it into
        // empty text and hide the difference.
        const std::string name = node.value(QStringLiteral("name")).isNull()
            ? "null"
            : node.value(QStringLiteral("name")).toString().toStdString();
        seen.push_back(node.value(QStringLiteral("kind")).toString().toStdString() + ":" + name);
        for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
            visit(child.toObject());
    };
    visit(Parse(r.out));
    // An attribute comes before the child elements of its element, text is a child node of its
    // own, and the xmlns declarations give no nodes. The element in urn:x has a null name but is
    // still listed.
    EXPECT_EQ(seen, (std::vector<std::string> {"element:p", "attribute:rsidR", "element:r", "element:t", "text:#text",
                                               "element:null"}));
    // Members in their documented order.
    EXPECT_EQ(r.out.rfind("{\n  \"token\": ", 0), 0u);
    // The order is checked in the raw text because QJsonObject keeps its members sorted by key and
    // so loses the order in which they were written. The first place of each key belongs to the
    // root node, whose children come last.
    const std::size_t kind = r.out.find("\"kind\"");
    EXPECT_LT(r.out.find("\"tokenHex\""), kind);
    EXPECT_LT(kind, r.out.find("\"name\""));
    EXPECT_LT(r.out.find("\"value\""), r.out.find("\"children\""));
}

// ---------------------------------------------------------- out of memory

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEDIVI_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// __has_feature is tested in an #if of its own because a compiler without it could not parse the
// call, even behind a check with defined().
#define ZEDIVI_TEST_SANITIZED 1
#endif
#endif

// A package whose relationships take far more memory than the address
// space the tool is given: one line, status 1, never an abort.
TEST(OutOfMemory, IsOneLineAndStatusOne)
{
#ifdef ZEDIVI_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#else
    if (zedivi_test::UnderValgrind())
        GTEST_SKIP() << "valgrind's own mappings count against the address-space limit";
    TempDir dir;
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // One element is 50 bytes plus its number twice, so a million of them make about 62 MB of XML
    // text before the tool builds anything from it.
    for (int i = 0; i < 1000000; ++i)
        rels += "<Relationship Id=\"r" + std::to_string(i) + "\" Type=\"urn:t\" Target=\"t" + std::to_string(i)
            + ".xml\"/>";
    rels += "</Relationships>";
    const std::string path = dir.File("huge.docx");
    MakeZip(path, {Entry("[Content_Types].xml",
                         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"),
                   Entry("_rels/.rels", rels)});
    for (const std::string command : {"inspect", "check", "tokens"}) {
        // The limit is set in a child process, so the test program itself keeps its full address
        // space. The limit and the redirected streams survive execv and so apply to the tool.
        const pid_t pid = fork();
        const std::string errPath = dir.File("err");
        if (pid == 0) {
            rlimit limit {};
            // 768ull << 20 is 805,306,368 bytes, or 768 MiB. Setting the hard limit too means the
            // tool cannot raise it again.
            limit.rlim_cur = limit.rlim_max = 768ull << 20;
            setrlimit(RLIMIT_AS, &limit);
            // The file for stderr has the same name on each round, and opening it with wb empties
            // it, so one command's message cannot be counted for the next. _exit leaves without
            // running the exit handlers or flushing the buffers copied from the test program, and
            // 127 cannot be mistaken for the expected status 1.
            if (!std::freopen("/dev/null", "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr))
                _exit(127);
            // execv wants pointers to writable characters, so the arguments are copied into
            // strings that the child owns.
            std::string tool = ZEDIVI_TOOL_PATH;
            std::string c = command;
            std::string p = path;
            std::string part = "word/document.xml";
            // tokens needs a part besides the package. For the other two commands that place holds
            // a null pointer, which ends the list one argument earlier.
            char* argv[] = {tool.data(), c.data(), p.data(), command == "tokens" ? part.data() : nullptr, nullptr};
            execv(tool.c_str(), argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // An abort or a crash ends the process by a signal, and then it has no exit status to
        // read. The test stops here in that case.
        ASSERT_TRUE(WIFEXITED(status)) << command << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        const std::string err = zedivi_test::ReadFile(errPath);
        EXPECT_EQ(LineCount(err), 1) << err;
        EXPECT_EQ(err.rfind("zedivi " + command + ": ", 0), 0u) << err;
        // Either the library refuses the package for its size, or memory
        // runs out while reading it; then the line names what was read.
        if (err.find("out of memory") != std::string::npos) {
            EXPECT_EQ(err, "zedivi " + command + ": out of memory reading " + path + "\n");
        }
    }
#endif
}

} // namespace
