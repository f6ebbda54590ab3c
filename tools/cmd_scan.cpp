// zedivi scan [-j N] [--all] [--quiet] PATH...: check every package under
// the paths, one JSON line per file, a progress bar and a summary.

#include <zedivi/check/FileReport.h>
#include <zedivi/check/Scheduler.h>
#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/Readable.h>
#include <zedivi/check/Report.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <optional>
#include <unistd.h>
#include <sys/ioctl.h>

namespace zedivi_tool {

namespace {

// Collects the files under the operands, hands them to CheckFiles, and turns each report that
// comes back into one JSON line on stdout. The same report feeds a tally and, when asked for, an
// HTML page; the progress bar reads its numbers from the tally, so the tally is updated before the
// bar is drawn. Ctrl-C sets a flag whose address CheckFiles receives. Once CheckFiles returns, the
// summary goes to stderr, the page is written, and the exit status follows from the flag and the
// tally.
const char* const kName = "scan";

// Set by the first Ctrl-C; the second one ends the process the usual way.
std::atomic<bool> interrupted {false};
// A signal handler may only touch an atomic that is lock-free. With a hidden lock, a signal that
// lands while the same thread holds it would deadlock.
static_assert(std::atomic<bool>::is_always_lock_free);

// Has C linkage because that is the form std::signal takes portably. It does nothing but store the
// flag and reset the signal: allocating or printing here could corrupt state the interrupted code
// was in the middle of changing.
extern "C" void OnInterrupt(int)
{
    interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);
}

// Formats a time as m:ss, or as h:mm:ss from one hour on. Minutes and seconds behind a colon are
// padded to two digits; the leading field is not.
QString Duration(double seconds)
{
    // Rounding happens once, before the split into fields. 59.6 becomes 60 and prints as "1:00";
    // rounding the seconds field alone would give "0:60".
    const long long s = static_cast<long long>(seconds + 0.5);
    // For 3725 seconds: 3725 / 3600 is 1, 3725 / 60 is 62 and 62 % 60 is 2, 3725 % 60 is 5, so the
    // text is "1:02:05".
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// What the summary counts; its size depends on the kinds of findings and
// failures, never on the number of files.
class Tally {
public:
    // Adds one report to the totals. The failed and withErrors counts never share a file, but
    // opened and failed can: a package that opened and then hit a read error is in both, so opened
    // plus failed may exceed done.
    void Count(const CheckReport& report)
    {
        ++done;
        bytes += report.bytes;
        if (report.opened)
            ++opened;
        if (!report.opened || !report.error.isEmpty()) {
            ++failed;
            reasons_.Count(report.error, report.path);
        }
        // Error findings count only for a file that was read without a failure; one that failed is
        // already in the other count.
        if (report.opened && report.error.isEmpty() && report.Failed())
            ++withErrors;
        // Sums the findings themselves, not the files that have them: three findings of one id in
        // one file and two in another give 5. An id seen for the first time starts at zero.
        for (const auto& [id, count] : report.findingCounts)
            findings_[id] += count;
    }

    // Builds the whole text for one write to stderr. The first line sets the files done against
    // the total, and the two differ when the scan was interrupted.
    QString Summary(double seconds, std::size_t total, bool stopped, long long leftOut) const
    {
        QString text = QStringLiteral("scanned %1 of %2 in %3 s%4: %5 opened, %6 failed, %7 with errors\n")
                           .arg(done)
                           .arg(Counted(static_cast<long long>(total), "file", "files"))
                           .arg(seconds, 0, 'f', 1)
                           .arg(stopped ? QStringLiteral(" (interrupted)") : QString())
                           .arg(opened)
                           .arg(failed)
                           .arg(withErrors);
        if (leftOut > 0)
            text += QStringLiteral("  left out %1 in the folders: not a package's extension (--all checks them)\n")
                        .arg(Counted(leftOut, "file", "files"));
        for (const auto& [reason, count] : reasons_.ByReason()) {
            // The head's length is taken off the width passed to Elided, so that head and reason
            // together keep within kTextWidth however many digits the count has.
            const QString head = QStringLiteral("  failed %1: ").arg(count);
            text += head + Elided(Printable(reason), kTextWidth - static_cast<int>(head.size())) + u'\n';
        }
        for (const auto& [id, count] : findings_) {
            // The temporary from toLatin1 lives until the end of this statement, which is long
            // enough for the lookup. The result can be null for an id without an entry; such a
            // finding is still listed, with "(no title)".
            const ruv::opc::FindingKind* kind = ruv::opc::FindFindingKind(id.toLatin1().constData());
            QString head = QStringLiteral("  finding %1: %2").arg(count).arg(id);
            if (kind && *kind->requirement)
                head += QStringLiteral(" (%1)").arg(QString::fromLatin1(kind->requirement));
            head += QStringLiteral(": ");
            const QString title = kind ? QString::fromLatin1(kind->title) : QStringLiteral("(no title)");
            text += head + Elided(title, kTextWidth - static_cast<int>(head.size())) + u'\n';
        }
        // Megabytes are millions of bytes: 25000000 bytes in 2 seconds print as 25.0 MB and 12.5
        // MB/s. A duration of zero gives a rate of 0.0 instead of a division by zero.
        text += QStringLiteral("  bytes read: %1 (%2 MB, %3 MB/s)\n")
                    .arg(bytes)
                    .arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1)
                    .arg(seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0, 0, 'f', 1);
        return text;
    }

    long long done = 0;
    long long bytes = 0;
    long long opened = 0;
    long long failed = 0;
    long long withErrors = 0;

private:
    FailureReasons reasons_;
    // Ordered by id, so the summary lists findings in the same order whatever order the reports
    // came in.
    std::map<QString, long long> findings_;
};

// The progress line on a terminal's stderr, redrawn at most ten times a
// second and wiped before anything else is written there.
class ProgressBar {
public:
    // The bar's clock starts here, so its rates cover the time since construction and leave out
    // the collecting of files before it.
    ProgressBar(bool enabled, std::size_t total) : enabled_(enabled), total_(total) { timer_.start(); }

    // Runs after each report and also from the callback without a report, which keeps the rate and
    // the time left moving while a large file is being checked.
    void Draw(const Tally& tally, bool force = false)
    {
        // A negative drawn_ lets the first call through at once. After a draw at 250 ms, a call at
        // 300 returns and one at 350 draws. The force argument skips this wait but not the
        // enabled_ check.
        if (!enabled_ || (!force && drawn_ >= 0 && timer_.elapsed() - drawn_ < 100))
            return;
        drawn_ = timer_.elapsed();
        // The floor of one millisecond keeps the divisions below from dividing by zero when the
        // first draw comes at 0 ms.
        const double seconds = std::max(0.001, static_cast<double>(drawn_) / 1000.0);
        const double rate = static_cast<double>(tally.done) / seconds;
        // With 50 of 200 files done in 10 seconds the rate is 5 files a second, and the 150 that
        // remain give "0:30". Before the first file is done there is no rate to divide by.
        const QString left = rate > 0 && tally.done > 0
            ? Duration(static_cast<double>(total_ - static_cast<std::size_t>(tally.done)) / rate)
            : QStringLiteral("-:--");
        const QString counts = QStringLiteral(" %1/%2 files  %3 files/s  %4 MB/s  %5 left")
                                   .arg(tally.done)
                                   .arg(total_)
                                   .arg(rate, 0, 'f', 1)
                                   .arg(static_cast<double>(tally.bytes) / 1e6 / seconds, 0, 'f', 1)
                                   .arg(left);
        // The 3 covers the two brackets and one column left free, so that the cursor does not wrap
        // to the next line. With 80 columns and 45 characters of counts the bar is 32 wide. The
        // lower limit of 10 holds even where the terminal is too narrow for it.
        const int width = std::clamp(Columns() - static_cast<int>(counts.size()) - 3, 10, 40);
        // At width 32, 50 of 200 files fill 8 cells. An empty list counts as complete, which also
        // avoids dividing by zero.
        const int filled = total_ ? static_cast<int>(static_cast<double>(width) * static_cast<double>(tally.done)
                                                     / static_cast<double>(total_))
                                  : width;
        // The carriage return puts the new text over the old, and the closing escape sequence
        // erases what a longer previous line left at its right.
        Err(QStringLiteral("\r[") + QString(filled, u'#') + QString(width - filled, u'.') + u']' + counts
            + QStringLiteral("\x1b[K"));
    }

    // Writes nothing if no bar was ever drawn, so a disabled bar leaves no escape sequences in a
    // redirected stderr. The draw time is kept, so the next Draw still waits out its 100 ms.
    void Clear()
    {
        if (enabled_ && drawn_ >= 0)
            Err(QStringLiteral("\r\x1b[K"));
    }

private:
    static int Columns()
    {
        // Asked anew at each draw, so a resized window is followed. Some terminals report zero
        // columns; these and a failed call count as 80.
        winsize size {};
        return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }

    bool enabled_;
    std::size_t total_;
    QElapsedTimer timer_;
    qint64 drawn_ = -1;
};

// Checks every option before any work starts, then scans, then reports. Bad usage returns 2 with
// the signal handler still untouched.
int RunScan(const QStringList& args)
{
    const auto options =
        ParseOptions(kName, args, {{"-j", "--jobs", true}, {"--all"}, {"--quiet", "-q"}, {"--json"}, kSelectOption,
                                   kIgnoreOption, kWarningsAsErrorsOption, {"--report", nullptr, true}});
    if (!options)
        return 2;
    const auto jobs = JobsOption(kName, *options);
    if (!jobs)
        return 2;
    const auto filter = FindingFilterOption(kName, *options);
    if (!filter)
        return 2;
    if (options->Operands().isEmpty())
        return UsageError(kName, QStringLiteral("expected at least one PATH"));
    // Caught here, before the scan, because the page is written only at the very end and a long
    // run would otherwise be spent first.
    if (options->Has("--report") && options->Value("--report").isEmpty())
        return UsageError(kName, QStringLiteral("--report needs a file name"));

    // Started before the folders are walked, so the seconds and the MB/s of the summary include
    // that walk, unlike the bar's figures.
    QElapsedTimer timer;
    timer.start();
    const PackageFiles collected = CollectPackageFiles(options->Operands(), options->Has("--all"));
    const std::vector<QString>& files = collected.files;
    Tally tally;
    ProgressBar progress(!options->Has("--quiet") && isatty(STDERR_FILENO), files.size());
    // Lines to the same terminal as the bar: the bar steps aside for each.
    const bool sharedTerminal = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);

    const QString reportFile = options->Value("--report");
    std::optional<ScanReport> page;
    if (options->Has("--report"))
        page.emplace();

    // Cleared before the handler is installed: the other way round, a Ctrl-C between the two steps
    // would be wiped out.
    interrupted.store(false);
    const auto previous = std::signal(SIGINT, OnInterrupt);
    // Both callbacks change the tally and the bar without a lock, so they rely on CheckFiles never
    // running two of them at once.
    CheckFiles(
        files, *jobs,
        [&](CheckReport&& report) {
            tally.Count(report);
            JsonWriter writer(JsonStyle::Line);
            WriteReportJson(writer, report);
            if (page)
                page->Add(writer.Text().toUtf8());
            if (sharedTerminal)
                progress.Clear();
            Out(writer.Text());
            // Stdout is buffered and the bar goes to stderr: without the flush the JSON line could
            // reach the terminal after the bar and land in the middle of it.
            if (sharedTerminal)
                std::fflush(stdout);
            progress.Draw(tally);
        },
        &interrupted, [&] { progress.Draw(tally); }, {}, *filter);
    // SIG_ERR is a failure value and not a handler, so it must not be installed; the default
    // action takes its place.
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    std::fflush(stdout);
    progress.Clear();

    // Read once, so that the summary, the page's source text and the exit status agree on whether
    // the scan was interrupted.
    const bool stopped = interrupted.load();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    Err(tally.Summary(seconds, files.size(), stopped, collected.leftOut));
    if (page) {
        QString why;
        const QString source = stopped ? QStringLiteral("zedivi scan, interrupted") : QStringLiteral("zedivi scan");
        // An interrupted scan still gets its page, of the files done so far. If writing fails,
        // that failure decides the exit status, ahead of the 130 below.
        if (!WriteReportFile(reportFile, page->Html({source, seconds}), &why))
            return Failure(kName, why);
    }
    // 130 is the shell convention for a process ended by Ctrl-C: 128 plus 2, the number of SIGINT.
    if (stopped)
        return 130;
    return tally.failed > 0 || tally.withErrors > 0 ? 1 : 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "check every package in files and folders (JSON lines)",
                "usage: zedivi scan [-j N] [--all] [--quiet] [--select ID,...] [--ignore ID,...]\n"
                "                   [--warnings-as-errors] [--report FILE.html] PATH...\n"
                "\n"
                "Runs what 'zedivi check' does on every file named and on every file in\n"
                "the folders named (recursively) whose extension is a package's, in any\n"
                "letter case: .docx .docm .dotx .dotm .xlsx .xlsm .xlsb .xltx .xltm\n"
                ".xlam .pptx .pptm .ppsx .ppsm .potx .potm .ppam .sldx .sldm .thmx .vsdx\n"
                ".vsdm .vssx .vssm .vstx .vstm .glox .3mf .nupkg .xps .oxps. Prints one\n"
                "JSON line per file, in the order of the PATHs and, within a folder,\n"
                "sorted by path, with the members path, opened, error (the reason, when\n"
                "not opened), strict, producer, parts, relationships, missing,\n"
                "unreferenced, findings, bytes and ms (see 'zedivi check --help'). A\n"
                "file that cannot be read is a line with its reason; nothing stops the\n"
                "scan but Ctrl-C, after which the files begun are finished and the\n"
                "summary is written.\n"
                "\n"
                "  -j N, --jobs N        files checked at once (the number of cores by\n"
                "                        default)\n"
                "  --all                 every file in the folders, whatever its extension\n"
                "  -q, --quiet           no progress bar\n"
                "  --json                accepted for uniformity: the output is always JSON\n"
                "  --report FILE         also write FILE, one HTML page to open in a\n"
                "                        browser: the counts, charts of failures,\n"
                "                        findings, producers, sizes and parts, and a\n"
                "                        table of every file; it keeps the records in\n"
                "                        memory until the end\n"
                ZEDIVI_FILTER_HELP
                "\n"
                "On a terminal a progress bar on stderr shows the files done, files and\n"
                "megabytes per second and the time left. At the end stderr gets a\n"
                "summary: files opened and failed, the files of the folders left out for\n"
                "their extension, failures by reason, findings by id with the title of\n"
                "each, bytes read. Exit status 0 when every file opened without an error\n"
                "finding that counts, 1 otherwise, 130 when interrupted.\n",
                &RunScan});

} // namespace zedivi_tool
