#pragma once

// What `zedivi check` and `zedivi scan` do to one file, as a function that
// any host of the tool's code (the commands, a Python module) can call:
// open the package, walk every part that internal relationships reach, read
// every part's data to the end (and every compound-file storage among them,
// stream by stream), test every other archive entry, and collect what is
// wrong with the package as findings.

#include "Json.h"
#include "Producer.h"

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

enum class Severity { Error, Warning, Info };

// "error", "warning", "info".
const char* SeverityName(Severity severity);

// One thing found wrong with a package. Every producer of findings (this
// check, the package conformance rules, ...) adds its own to the report's
// list through CheckReport::Add, under ids of its own.
struct Finding {
    QString id;       // what kind of finding, in lower case with dashes: "missing-target"
    Severity severity = Severity::Error;
    QString part;     // the part or archive entry it concerns; "/" stands for the package itself
    QString message;  // one line for people
};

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
    std::vector<CheckRule> rules;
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
    long long missing = 0;       // internal targets absent from the archive, counted once per target
    long long unreferenced = 0;  // archive entries that nothing reaches
    std::vector<Finding> findings;           // in the order found, at most maxFindings
    std::map<QString, long long> findingCounts; // every finding by id
    long long errors = 0;
    long long warnings = 0;
    std::size_t maxFindings = 1000;
    double ms = 0;           // wall time of the check

    void Add(Finding finding);
    // True when the package did not open, the check stopped, or an error
    // finding was added: the check's exit status is then 1.
    bool Failed() const { return !opened || !error.isEmpty() || errors > 0; }
};

CheckReport CheckFile(const QString& path, const CheckOptions& options = {});

// Whether name ends in one of the package extensions that `scan` looks for
// in folders (.docx .xlsx .pptx and their macro, template and show forms,
// .thmx, .vsdx), in any letter case.
bool IsPackageName(const QString& name);

// The files to check for paths: a file named as it is, a folder's files
// (recursively, links to folders not followed; only package names unless
// all) sorted by path, so that reports come in the same order every time.
std::vector<QString> CollectPackageFiles(const QStringList& paths, bool all);

// Checks each of paths, files on `threads` threads at once (a single file
// gets all of them for its parts), and hands each report to deliver in the
// order of paths, on the calling thread. At most a few reports per thread
// wait to be emitted, so memory does not grow with the number of paths.
// Once *stop becomes true no further file is started; the files already
// started are finished and emitted. tick, when set, is called on the calling
// thread about ten times a second while files are checked.
void CheckFiles(const std::vector<QString>& paths, int threads, const std::function<void(CheckReport&&)>& deliver,
                const std::atomic<bool>* stop = nullptr, const std::function<void()>& tick = {},
                const std::vector<CheckRule>& rules = {});

// The report as one JSON object with the members path, opened, error (only
// when set), strict, producer ({application, appVersion}, only when the
// package names its producer), parts, relationships, missing, unreferenced, findings
// (an array of {id, severity, part, message}), bytes and ms, in that order;
// findingsLeftOff follows findings when the list was cut.
void WriteReportJson(JsonWriter& writer, const CheckReport& report);

// The report for people: a line with the counts, then the findings,
// errors before warnings and each kind by part, one per line (a long one
// goes on over lines indented by four spaces). No line passes 100
// columns; control characters in names are shown as escapes.
QString ReportText(const CheckReport& report);

} // namespace zedivi_tool
