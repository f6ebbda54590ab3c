#pragma once

// The scan report: one self-contained HTML page (style and script inline,
// nothing fetched) that shows a scan's records as counts, charts and a
// table of every file. It is written from the records that `zedivi scan`
// prints, so that the page, the JSON Lines and the summary on stderr come
// from one source; the Python module and the Dask example hand their
// records to the same writer.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace zedivi_tool {

// Failures counted by reason, the file's path in the reason replaced by
// FILE so that files failing alike count together; past a few dozen
// reasons the rest count as "(other reasons)", so that the summary's size
// does not grow with the number of files.
class FailureReasons {
public:
    void Count(const QString& error, const QString& path);
    const std::map<QString, long long>& ByReason() const { return reasons_; }

private:
    static constexpr std::size_t kMaxReasons = 32;
    std::map<QString, long long> reasons_;
};

// How a file fared, worst first: it did not open (or its check stopped),
// it has error findings, warning findings, or neither.
enum class FileStatus { Failed, Errors, Warnings, Ok };

// "failed", "errors", "warnings", "ok".
const char* FileStatusName(FileStatus status);

struct FindingTotal {
    QString title;
    QString severity; // of the first finding of the id
    long long count = 0;
    long long files = 0;
};

struct ProducerTotal {
    QString name; // Application and AppVersion; empty when the file names none
    long long files = 0;
    long long withErrors = 0;
    long long failed = 0;
};

// The numbers at the top of the report, counted from the records by the
// rules of the scan's summary.
struct ScanTotals {
    long long files = 0;
    long long opened = 0;
    long long failed = 0;
    long long withErrors = 0;
    long long withWarnings = 0;
    long long findings = 0;
    long long bytes = 0;
    FailureReasons reasons;
    std::map<QString, FindingTotal> findingsById;
    std::vector<ProducerTotal> producers; // in the order first seen
    // Histograms by powers of two: files whose bytes read (parts) lie in
    // [2^k, 2^(k+1)) under key k, files with none under -1.
    std::map<int, long long> bytesBins;
    std::map<int, long long> partsBins;
};

// What the page says about the run beside the records.
struct ReportRun {
    QString source;      // what made the records: "zedivi scan", "zedivi.scan", ...
    double seconds = 0;  // the scan's wall time; 0 when not known
};

// A title for each finding id that the check itself reports; for other ids
// (the package rules') the first message seen stands in.
QString FindingTitle(const QString& id);

// The records of one scan, gathered for its page. The page holds them as
// columns (one JSON array per member, repeated texts written once and named
// by number), so that it stays small and the browser reads it in one parse:
// the columns of the table first, the rest (findings, messages, the other
// counts) apart, read when a file's findings are first shown. Memory grows
// with the records' distinct texts and their number.
class ScanReport {
public:
    ScanReport();
    ~ScanReport();
    ScanReport(ScanReport&&) noexcept;
    ScanReport& operator=(ScanReport&&) noexcept;

    // One record, a line of scan's output. False (and why) when the line is
    // not a JSON object with a path; the record is then left out.
    bool Add(QByteArrayView line, QString* why = nullptr);

    const ScanTotals& Totals() const { return totals_; }
    // The page, UTF-8.
    QByteArray Html(const ReportRun& run) const;

private:
    struct Columns;
    ScanTotals totals_;
    std::map<QString, std::size_t> producerIndex_;
    std::unique_ptr<Columns> columns_;
};

// JSON text (UTF-8) made safe to stand inside an HTML <script> element:
// "<", ">", "&", U+2028 and U+2029 as \u escapes. These only occur inside
// JSON strings, where the escapes mean the same characters.
QByteArray ScriptSafeJson(QByteArrayView json);

// Writes the page to file, replacing it; false, with the reason, when it
// cannot be written.
bool WriteReportFile(const QString& file, const QByteArray& html, QString* why);

} // namespace zedivi_tool
