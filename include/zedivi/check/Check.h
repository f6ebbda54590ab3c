#pragma once

// What `zedivi check` and `zedivi scan` do to one file, as a function that
// any host of the tool's code (the commands, a Python module) can call:
// open the package, walk every part that internal relationships reach, read
// every part's data to the end (and every compound-file storage among them,
// stream by stream), test every other archive entry, and collect what is
// wrong with the package as findings.

#include <zedivi/check/Json.h>
#include <zedivi/check/Producer.h>

#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/Part.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace zedivi_tool {

using ruv::opc::Finding;
using ruv::opc::FindingSeverity;

// "error", "warning".
const char* SeverityName(FindingSeverity severity);

// Which findings count, as a linter's controls choose them. A key is a
// finding's id ("missing-target") or its requirement ("M2.4"). A finding
// left out still appears in the report, marked ignored, but counts for
// neither the totals nor the exit status.
struct FindingFilter {
    QStringList select;  // only these count; all when empty
    QStringList ignore;  // these never count, whatever select says
    bool warningsAsErrors = false; // a counted warning fails the check as an error does

    // Whether finding counts under the filter.
    bool Counts(const Finding& finding) const;
};

// The first key of keys that names no kind of finding, or a null string.
QString UnknownFindingKey(const QStringList& keys);

struct CheckReport;

// A further producer of findings (package conformance rules, for
// instance): called once the walk is done, with the open package, the
// parts reached in walk order, and the report to Add its findings to.
// CheckFiles calls rules on its worker threads, for different files at
// once: a rule keeps no state of its own.
using CheckRule = std::function<void(ruv::opc::Package& package, const std::vector<ruv::opc::Part*>& parts,
                                     CheckReport& report)>;

struct CheckOptions {
    // Threads that read the data of the package's parts and entries. Above
    // one, the calling thread opens and walks the package while a pool of
    // this many readers, each with an archive handle of its own, reads the
    // data; compound-file parts are opened as storages on the calling
    // thread.
    int threads = 1;
    // The findings kept in the report's list; their counts stay complete.
    std::size_t maxFindings = 1000;
    FindingFilter filter;
    std::vector<CheckRule> rules;
};

// A finding as the report keeps it: its part named as the archive names
// entries ("word/document.xml"; "/" for the package itself), and whether
// the filter left it out.
struct ReportedFinding {
    Finding finding;
    bool ignored = false;
};

struct CheckReport {
    QString path;
    bool opened = false;
    QString error;           // why the package did not open, or why the check stopped
    bool strict = false;     // the package relationships use the Strict namespaces
    Producer producer;       // from the extended properties, when the package has them
    long long parts = 0;         // parts reached through internal relationships
    long long relationships = 0; // of the package and of every part reached
    long long bytes = 0;         // data read: parts, storages' streams, other entries
    long long missing = 0;       // internal targets absent from the archive, once for each part pointing to one
    long long unreferenced = 0;  // archive entries that nothing reaches
    std::vector<ReportedFinding> findings;      // in the order found, at most maxFindings
    std::map<QString, long long> findingCounts; // every finding that counts, by id
    long long errors = 0;        // findings that count, by severity
    long long warnings = 0;
    long long ignored = 0;       // findings the filter left out
    std::size_t maxFindings = 1000;
    FindingFilter filter;
    double ms = 0;           // wall time of the check

    // Files finding under the filter, its part renamed as the report names
    // parts.
    void Add(Finding finding);
    // Shorthand for the tool's own checks.
    void Add(const char* id, FindingSeverity severity, const QString& part, const QString& message);
    // True when the package did not open, the check stopped, or an error
    // finding counts (or a warning, with warningsAsErrors): the check's exit
    // status is then 1.
    bool Failed() const
    {
        return !opened || !error.isEmpty() || errors > 0 || (filter.warningsAsErrors && warnings > 0);
    }
};

CheckReport CheckFile(const QString& path, const CheckOptions& options = {});

// The extensions that `scan` looks for in folders, without the dot: every
// Office Open XML one (documents, templates, macro and add-in forms,
// shows, slides, themes, binary workbooks, Visio drawings, stencils and
// templates, SmartArt layouts) and the other formats built on the same
// packaging (3MF, NuGet, XPS and OpenXPS).
const QStringList& PackageExtensions();

// Whether name ends in one of PackageExtensions(), in any letter case.
bool IsPackageName(const QString& name);

struct PackageFiles {
    std::vector<QString> files;
    long long leftOut = 0; // files in the folders whose extension is no package's
};

// The files to check for paths: a file named as it is, a folder's files
// (recursively, links to folders not followed; only package names unless
// all) sorted by path, so that reports come in the same order every time.
PackageFiles CollectPackageFiles(const QStringList& paths, bool all);

// Checks each of paths, files on `threads` threads at once (a single file
// gets all of them for its parts), and hands each report to deliver in the
// order of paths, on the calling thread. At most a few reports per thread
// wait to be emitted, so memory does not grow with the number of paths.
// Once *stop becomes true no further file is started; the files already
// started are finished and emitted. tick, when set, is called on the calling
// thread about ten times a second while files are checked.
void CheckFiles(const std::vector<QString>& paths, int threads, const std::function<void(CheckReport&&)>& deliver,
                const std::atomic<bool>* stop = nullptr, const std::function<void()>& tick = {},
                const std::vector<CheckRule>& rules = {}, const FindingFilter& filter = {});

// The report as one JSON object with the members path, opened, error (only
// when set), strict, producer ({application, appVersion}, only when the
// package names its producer), parts, relationships, missing, unreferenced,
// findings (an array of {id, requirement (empty where none applies),
// severity, part, message, ignored (only when true)}), bytes and ms, in that
// order; findingsLeftOff follows findings when the list was cut. Every
// finding is there, whatever the filter.
void WriteReportJson(JsonWriter& writer, const CheckReport& report);

// The report for people: a line with the counts, then the findings that
// count, errors before warnings, each by part, then by id and message in
// natural order (rId7 before rId10), one per line. With a width above 0 a
// long line goes on over lines indented by four spaces, none passing
// width; with 0 nothing is wrapped. Control characters in names are shown
// as escapes.
QString ReportText(const CheckReport& report, int width);

} // namespace zedivi_tool
