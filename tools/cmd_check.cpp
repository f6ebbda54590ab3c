// zedivi check [-j N] [--json] FILE...: every part of each package read to
// the end, and what is wrong with the package.

#include <zedivi/check/FileReport.h>
#include <zedivi/check/Scheduler.h>
#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/Readable.h>

namespace zedivi_tool {

namespace {

const char* const kName = "check";

// One line per kind of finding: id, requirement ("-" for none), title.
QString FindingKindList()
{
    std::size_t count = 0;
    const ruv::opc::FindingKind* kinds = ruv::opc::FindingKinds(&count);
    QString text;
    for (std::size_t i = 0; i < count; ++i)
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(QString::fromLatin1(kinds[i].id), -30)
                    .arg(QString::fromLatin1(*kinds[i].requirement ? kinds[i].requirement : "-"), -6)
                    .arg(QString::fromLatin1(kinds[i].title));
    return text;
}

int RunCheck(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}, {"-j", "--jobs", true}, {"--list"}, kSelectOption, kIgnoreOption,
                                                    kWarningsAsErrorsOption});
    if (!options)
        return 2;
    const auto jobs = JobsOption(kName, *options);
    if (!jobs)
        return 2;
    const auto filter = FindingFilterOption(kName, *options);
    if (!filter)
        return 2;
    if (options->Has("--list")) {
        Out(FindingKindList());
        return 0;
    }
    if (options->Operands().isEmpty())
        return UsageError(kName, QStringLiteral("expected at least one FILE"));
    const bool json = options->Has("--json");
    const std::vector<QString> paths(options->Operands().begin(), options->Operands().end());
    // One file's report is one JSON document; several files' are JSON
    // Lines, one object a line, as scan writes them.
    const JsonStyle style = paths.size() == 1 ? JsonStyle::Pretty : JsonStyle::Line;
    const int width = OutputWidth();
    bool failed = false;
    CheckFiles(paths, *jobs, [&](CheckReport&& report) {
        failed = failed || report.Failed();
        if (json) {
            JsonWriter writer(style);
            WriteReportJson(writer, report);
            Out(writer.Text());
        } else if (report.opened) {
            Out(ReportText(report, width));
        }
        if (!report.error.isEmpty())
            Err(QStringLiteral("zedivi %1: %2\n").arg(QString::fromLatin1(kName), report.error));
        std::fflush(stdout);
    }, nullptr, {}, {}, *filter);
    return failed ? 1 : 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "read every part of packages and report what is wrong",
                "usage: zedivi check [-j N] [--json] [--select ID,...] [--ignore ID,...]\n"
                "                    [--warnings-as-errors] FILE...\n"
                "       zedivi check --list\n"
                "\n"
                "Opens each FILE as a package, walks every part that internal\n"
                "relationships reach, reads every part's data to the end (and, for a\n"
                "part that is a compound file, every stream of its storage), tests\n"
                "every other archive entry, applies the package format's rules, and\n"
                "reports per file the parts, the relationships, the bytes read and the\n"
                "findings, each with the part or entry it concerns, under a stable id;\n"
                "a finding that breaches a numbered requirement of the format carries\n"
                "it too (no-content-type is M2.4). 'zedivi check --list' prints every\n"
                "id with its requirement and title. Among them:\n"
                "\n"
                "  damaged-directory   a damaged zip archive: no usable directory (the\n"
                "                      entries were recovered from local headers) or\n"
                "                      local headers that disagree with it\n"
                "  missing-target      an internal target absent from the archive (on\n"
                "                      the part that points to it)\n"
                "  crc-mismatch        data that does not match its CRC or size\n"
                "  unreadable-entry    an entry that cannot be extracted\n"
                "  bad-storage         a compound file that does not read\n"
                "  unreferenced-entry  an entry that nothing reaches (warning; none for\n"
                "                      XPS and NuGet packages, which reach their\n"
                "                      files through markup)\n"
                "  external-target     a relationship out of the package (warning)\n"
                "\n"
                "An error where the rule says \"shall\" or the package cannot be read as\n"
                "written, a warning where it says \"should\".\n"
                "\n"
                "  -j N, --jobs N        threads (the number of cores by default): files\n"
                "                        are checked side by side; a single file is\n"
                "                        opened and walked once while N readers read\n"
                "                        its parts' data\n"
                "  --json                the report as JSON: one object for one FILE,\n"
                "                        JSON Lines (one object a line) for several,\n"
                "                        with the members path, opened, error (when\n"
                "                        not opened), strict, producer ({application,\n"
                "                        appVersion} of docProps/app.xml, when the\n"
                "                        package has them), parts, relationships,\n"
                "                        missing, unreferenced, findings ({id,\n"
                "                        requirement, severity, part, message,\n"
                "                        ignored}), bytes and ms\n"
                "  --list                every finding id, its requirement and title\n"
                ZEDIVI_FILTER_HELP
                "\n"
                "Text output is wrapped to the terminal's width (COLUMNS when set), and\n"
                "not at all into a pipe or a file. A file that does not open gets one\n"
                "line on stderr saying why. Exit status 1 when a file does not open or\n"
                "has an error finding that counts; warnings leave it 0.\n",
                &RunCheck});

} // namespace zedivi_tool
