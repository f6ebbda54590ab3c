#pragma once

// What a check found in one file: the findings, which of them count under
// a linter's controls, and the counts and facts of the report.

#include <zedivi/check/Producer.h>
#include <zedivi/opc/Conformance.h>

#include <QString>
#include <QStringList>

#include <cstddef>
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

} // namespace zedivi_tool
