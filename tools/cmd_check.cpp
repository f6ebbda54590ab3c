// zedivi check [-j N] [--json] FILE...: every part of each package read to
// the end, and what is wrong with the package.

#include "Check.h"
#include "Command.h"
#include "Json.h"
#include "Options.h"

namespace zedivi_tool {

namespace {

const char* const kName = "check";

int RunCheck(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}, {"-j", "--jobs", true}});
    if (!options)
        return 2;
    const auto jobs = JobsOption(kName, *options);
    if (!jobs)
        return 2;
    if (options->Operands().isEmpty())
        return UsageError(kName, QStringLiteral("expected at least one FILE"));
    const bool json = options->Has("--json");
    const std::vector<QString> paths(options->Operands().begin(), options->Operands().end());
    bool failed = false;
    CheckFiles(paths, *jobs, [&](CheckReport&& report) {
        failed = failed || report.Failed();
        if (json) {
            JsonWriter writer(JsonStyle::Pretty);
            WriteReportJson(writer, report);
            Out(writer.Text());
        } else if (report.opened) {
            Out(ReportText(report));
        }
        if (!report.error.isEmpty())
            Err(QStringLiteral("zedivi %1: %2\n").arg(QString::fromLatin1(kName), report.error));
        std::fflush(stdout);
    });
    return failed ? 1 : 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "read every part of packages and report what is wrong",
                "usage: zedivi check [-j N] [--json] FILE...\n"
                "\n"
                "Opens each FILE as a package, walks every part that internal\n"
                "relationships reach, reads every part's data to the end (and, for a\n"
                "part that is a compound file, every stream of its storage), tests\n"
                "every other archive entry, and reports per file the parts, the\n"
                "relationships, the bytes read and the findings, each with the part or\n"
                "entry it concerns:\n"
                "\n"
                "  error    missing-target             an internal target absent from the\n"
                "                                      archive (on the part that points to it)\n"
                "  error    no-content-type            a part the content types give none\n"
                "  error    duplicate-entry            an archive name held more than once\n"
                "  error    duplicate-relationship-id  a relationship dropped for its Id\n"
                "  error    crc-mismatch               data that does not match its CRC or size\n"
                "  error    unreadable-entry           an entry that cannot be extracted\n"
                "  error    bad-storage                a compound file that does not read\n"
                "  error    malformed-relationships    a relationship part that is no XML\n"
                "  warning  unreferenced-entry         an entry that nothing reaches\n"
                "  warning  external-target            a relationship out of the package\n"
                "\n"
                "and the breaches of the package format's own rules (ECMA-376 Part 2),\n"
                "each under its requirement's id: M1.x part names (M1.12: names that\n"
                "differ only in letter case), M2.x content types, M1.2x relationships,\n"
                "M4.x core properties; an error where the rule says \"shall\", a warning\n"
                "where it says \"should\".\n"
                "\n"
                "  -j N, --jobs N  threads (the number of cores by default): files are\n"
                "                  checked side by side; a single file is opened and\n"
                "                  walked once while N readers read its parts' data\n"
                "  --json          one JSON object per FILE with the members path, opened,\n"
                "                  error (when not opened), strict, producer\n"
                "                  ({application, appVersion} of docProps/app.xml, when\n"
                "                  the package has them), parts, relationships, missing,\n"
                "                  unreferenced, findings ({id, severity, part,\n"
                "                  message}), bytes and ms\n"
                "\n"
                "A file that does not open gets one line on stderr saying why. Exit\n"
                "status 1 when a file does not open or has an error finding; warnings\n"
                "leave it 0.\n",
                &RunCheck});

} // namespace zedivi_tool
