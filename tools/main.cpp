// zedivi: inspects Office Open XML packages and the library's XML vocabulary.

#include "Command.h"
#include <zedivi/check/Reading.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/version.h>
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include "text/Text.h"

#include <QByteArray>

#include <algorithm>
#include <new>
#include <cstring>
#include <new>
#include <vector>

namespace zedivi_tool {

namespace {

// Holds the list of commands, finds the one named by the first argument and runs it between the
// library's start and shutdown. The registrations stand at namespace scope in the command files
// and so run before main, in no fixed order between files; the list is therefore a static inside a
// function, built on first use. Help, version and usage errors found here are answered before the
// library is started, while a command's own option errors come after.
std::vector<Command>& Registry()
{
    static std::vector<Command> commands;
    return commands;
}

// File names are bytes, not always UTF-8: the bytes that are not travel
// as surrogate escapes (text/Text.h), which the library maps back when it
// opens the file and which are written back as those bytes, so
// "caf\xe9.docx" opens and prints as itself.
QString FromArgument(const char* arg)
{
    return rvn::ToQString(zedivi::text::Utf16FromPath(arg));
}

void PrintOverview()
{
    QString text = QStringLiteral(
        "usage: zedivi COMMAND [ARGS...]\n"
        "       zedivi COMMAND --help\n"
        "       zedivi --version\n"
        "\n"
        "Reads Office Open XML packages (.docx, .xlsx, .pptx) and shows the\n"
        "library's XML name vocabulary.\n"
        "\n"
        "commands:\n");
    // Sorts a copy, so that printing the overview leaves the registry as it was.
    std::vector<Command> commands = Registry();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    // The negative width pads on the right: "scan" gets eight blanks to fill 12 columns. A name of
    // 12 characters or more would touch its summary.
    for (const Command& c : commands)
        text += QStringLiteral("  %1%2\n").arg(QString::fromUtf8(c.name), -12).arg(QString::fromUtf8(c.summary));
    text += QStringLiteral(
        "\n"
        "Options come before or among the operands; '--' ends them, so that\n"
        "'zedivi check -- -x.docx' checks a file named -x.docx. A value follows\n"
        "its option ('-j 4', '-j4', '--jobs=4').\n"
        "\n"
        "JSON: every command that prints text also prints JSON with --json, in\n"
        "one style: a command about one input (inspect, check, diff, extract,\n"
        "graph, tokens, ...) prints one object indented by two spaces (check\n"
        "of several FILEs: one such object each), a command over many items\n"
        "(scan, entries, uri, vocab) prints JSON Lines, one compact object per\n"
        "line. Members keep the order each command's help gives; name tokens\n"
        "are numbers, with the same value beside them as text in a member\n"
        "ending in Hex (\"token\": 16777217, \"tokenHex\": \"0x01000001\").\n"
        "\n"
        "Exit status: 0 on success, 1 when the input cannot be read or is\n"
        "invalid (one line on stderr says why), 2 for bad usage.\n");
    Out(text);
}

// Returns a pointer into the registry's vector, valid only until another command is registered,
// since growing the vector can move its elements. The match is exact and case-sensitive, and null
// means that there is no such command.
const Command* FindCommand(const char* name)
{
    for (const Command& c : Registry()) {
        if (std::strcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

bool IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

} // namespace

// Copies the struct but not the text its name points to, so that text must last as long as the
// process.
void RegisterCommand(const Command& command)
{
    Registry().push_back(command);
}

} // namespace zedivi_tool

int main(int argc, char** argv)
{
    using namespace zedivi_tool;
    if (argc < 2) {
        Err(QStringLiteral("zedivi: missing command (see 'zedivi --help')\n"));
        return 2;
    }
    if (IsHelp(argv[1])) {
        PrintOverview();
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        Out(QStringLiteral("zedivi " ZEDIVI_VERSION_STRING "\n"));
        return 0;
    }
    const Command* command = FindCommand(argv[1]);
    if (!command) {
        Err(QStringLiteral("zedivi: unknown command '%1' (see 'zedivi --help')\n").arg(FromArgument(argv[1])));
        return 2;
    }
    QStringList args;
    bool operandsOnly = false;
    for (int i = 2; i < argc; ++i) {
        // Updated before the help test, so "--help" after "--" is passed on as an operand. The
        // "--" itself is passed on too, for the command's own option parsing to see.
        operandsOnly = operandsOnly || std::strcmp(argv[i], "--") == 0;
        // Before "--", a help flag in any position wins over the other arguments, even wrong ones,
        // because it returns before they are parsed.
        if (!operandsOnly && IsHelp(argv[i])) {
            Out(QString::fromUtf8(command->help));
            return 0;
        }
        args << FromArgument(argv[i]);
    }

    // Has to come before FreezeMaps and before the command runs, as both use what the library sets
    // up at start.
    _zedivi_Initialize(nullptr);
    // The command never edits the registry's maps, so Transform may serve
    // the vocabulary from the flat index.
    ruv::xmlfx::XmlMapper::FreezeMaps();
    int status = 1;
    try {
        status = command->run(args);
    } catch (const std::bad_alloc&) {
        // Pushes out what the command had already printed, so that it comes before the error
        // message when both streams go to the same place.
        std::fflush(stdout);
        // The check for an empty list is needed because back() on one is undefined.
        const QString what = CurrentReading(args.isEmpty() ? QStringLiteral("the input") : args.back());
        Err(QStringLiteral("zedivi %1: out of memory reading %2\n").arg(QString::fromUtf8(command->name), what));
        status = 1;
    }
    // Also reached after running out of memory, so the library is shut down on that path as well
    // and the status set above is kept.
    std::fflush(stdout);
    _zedivi_Terminate();
    return status;
}
