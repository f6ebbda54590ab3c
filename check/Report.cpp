#include <zedivi/check/Report.h>

#include <zedivi/check/Json.h>

#include <zedivi/opc/Conformance.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <bit>
#include <cstddef>
#include <utility>

namespace zedivi_tool {

// The page, compiled in from report/report.html.
extern const unsigned char kReportPage[];
extern const std::size_t kReportPageSize;

namespace {

// Where the page takes its data: the counts, read first, and the files.
constexpr char kRunMarker[] = "@SCAN_RUN@";
constexpr char kFilesMarker[] = "@SCAN_FILES@";

int PowerOfTwoBin(long long value)
{
    return value <= 0 ? -1 : static_cast<int>(std::bit_width(static_cast<unsigned long long>(value))) - 1;
}

void WriteBins(JsonWriter& w, QStringView name, const std::map<int, long long>& bins)
{
    w.Key(name).BeginArray();
    for (const auto& [bin, files] : bins)
        w.BeginArray().Value(bin).Value(files).EndArray();
    w.EndArray();
}

// The page with its markers replaced, each found once in the page.
QByteArray Filled(const std::vector<std::pair<QByteArrayView, QByteArray>>& values)
{
    const QByteArray page =
        QByteArray::fromRawData(reinterpret_cast<const char*>(kReportPage), static_cast<qsizetype>(kReportPageSize));
    qsizetype size = page.size();
    for (const auto& value : values)
        size += value.second.size();
    QByteArray html;
    html.reserve(size);
    qsizetype from = 0;
    for (const auto& [marker, text] : values) {
        const qsizetype at = page.indexOf(marker, from);
        Q_ASSERT(at >= 0);
        html += QByteArrayView(page).sliced(from, at - from);
        html += text;
        from = at + marker.size();
    }
    html += QByteArrayView(page).sliced(from);
    return html;
}

const FileStatus kStatuses[] = {FileStatus::Failed, FileStatus::Errors, FileStatus::Warnings, FileStatus::Ok};

struct RecordFindings {
    bool errors = false;
    bool warnings = false;
};

} // namespace

void FailureReasons::Count(const QString& error, const QString& path)
{
    QString reason = error;
    if (!path.isEmpty())
        reason.replace(path, QStringLiteral("FILE"));
    if (reasons_.size() < kMaxReasons || reasons_.count(reason))
        ++reasons_[reason];
    else
        ++reasons_[QStringLiteral("(other reasons)")];
}

const char* FileStatusName(FileStatus status)
{
    switch (status) {
    case FileStatus::Failed: return "failed";
    case FileStatus::Errors: return "errors";
    case FileStatus::Warnings: return "warnings";
    case FileStatus::Ok: return "ok";
    }
    return "failed";
}

QString FindingTitle(const QString& id)
{
    const ruv::opc::FindingKind* kind = ruv::opc::FindFindingKind(id.toUtf8().constData());
    return kind ? QString::fromUtf8(kind->title) : QString();
}

bool ScanReport::Add(QByteArrayView line, QString* why)
{
    const QByteArray text = line.toByteArray().trimmed();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QStringLiteral("path")).isString()) {
        if (why)
            *why = error.error != QJsonParseError::NoError
                ? QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset)
                : QStringLiteral("not a record: expected an object with a path");
        return false;
    }
    const QJsonObject record = document.object();
    const QString path = record.value(QStringLiteral("path")).toString();
    const QString failure = record.value(QStringLiteral("error")).toString();
    const bool opened = record.value(QStringLiteral("opened")).toBool();

    ScanTotals& t = totals_;
    ++t.files;
    t.bytes += record.value(QStringLiteral("bytes")).toInteger();
    if (opened)
        ++t.opened;
    const bool failed = !opened || !failure.isEmpty();
    if (failed) {
        ++t.failed;
        t.reasons.Count(failure, path);
    }

    RecordFindings seen;
    std::map<QString, bool> ids;
    const QJsonArray findings = record.value(QStringLiteral("findings")).toArray();
    for (const QJsonValue value : findings) {
        const QJsonObject finding = value.toObject();
        const QString id = finding.value(QStringLiteral("id")).toString();
        const QString severity = finding.value(QStringLiteral("severity")).toString();
        seen.errors = seen.errors || severity == QLatin1String("error");
        seen.warnings = seen.warnings || severity == QLatin1String("warning");
        FindingTotal& total = t.findingsById[id];
        if (total.count++ == 0) {
            total.severity = severity;
            total.title = FindingTitle(id);
            if (total.title.isEmpty())
                total.title = finding.value(QStringLiteral("message")).toString();
        }
        if (!ids[id]) {
            ids[id] = true;
            ++total.files;
        }
    }
    t.findings += findings.size();
    ++t.bytesBins[PowerOfTwoBin(record.value(QStringLiteral("bytes")).toInteger())];
    ++t.partsBins[PowerOfTwoBin(record.value(QStringLiteral("parts")).toInteger())];
    t.withErrors += seen.errors;
    t.withWarnings += seen.warnings;

    const QJsonObject producer = record.value(QStringLiteral("producer")).toObject();
    const QString application = producer.value(QStringLiteral("application")).toString();
    const QString version = producer.value(QStringLiteral("appVersion")).toString();
    const QString name = application.isEmpty() || version.isEmpty() ? application + version
                                                                     : application + u' ' + version;
    auto [at, added] = producerIndex_.emplace(name, t.producers.size());
    if (added)
        t.producers.push_back(ProducerTotal {name});
    ProducerTotal& byProducer = t.producers[at->second];
    ++byProducer.files;
    byProducer.withErrors += seen.errors;
    byProducer.failed += failed;

    const FileStatus status = failed        ? FileStatus::Failed
                            : seen.errors   ? FileStatus::Errors
                            : seen.warnings ? FileStatus::Warnings
                                            : FileStatus::Ok;
    if (!records_.isEmpty()) {
        records_ += u',';
        rows_ += u',';
    }
    records_ += ScriptSafeJson(text);
    rows_ += '[' + QByteArray::number(static_cast<int>(status)) + ',' + QByteArray::number(at->second) + ']';
    return true;
}

QByteArray ScanReport::Html(const ReportRun& run) const
{
    const ScanTotals& t = totals_;
    JsonWriter w(JsonStyle::Line);
    w.BeginObject();
    w.Member(u"source", run.source);
    w.Member(u"seconds", run.seconds);
    w.Key(u"totals").BeginObject();
    w.Member(u"files", t.files);
    w.Member(u"opened", t.opened);
    w.Member(u"failed", t.failed);
    w.Member(u"withErrors", t.withErrors);
    w.Member(u"withWarnings", t.withWarnings);
    w.Member(u"findings", t.findings);
    w.Member(u"bytes", t.bytes);
    w.EndObject();
    w.Key(u"reasons").BeginArray();
    for (const auto& [reason, count] : t.reasons.ByReason())
        w.BeginObject().Member(u"reason", reason).Member(u"count", count).EndObject();
    w.EndArray();
    w.Key(u"findings").BeginArray();
    for (const auto& [id, total] : t.findingsById) {
        w.BeginObject().Member(u"id", id).Member(u"title", total.title).Member(u"severity", total.severity);
        w.Member(u"count", total.count).Member(u"files", total.files).EndObject();
    }
    w.EndArray();
    w.Key(u"producers").BeginArray();
    for (const ProducerTotal& p : t.producers) {
        w.BeginObject().Member(u"name", p.name).Member(u"files", p.files);
        w.Member(u"withErrors", p.withErrors).Member(u"failed", p.failed).EndObject();
    }
    w.EndArray();
    w.Key(u"statuses").BeginArray();
    for (const FileStatus status : kStatuses)
        w.Value(FileStatusName(status));
    w.EndArray();
    WriteBins(w, u"bytesBins", t.bytesBins);
    WriteBins(w, u"partsBins", t.partsBins);
    w.EndObject();

    QByteArray files;
    files.reserve(rows_.size() + records_.size() + 32);
    files += "{\"rows\":[";
    files += rows_;
    files += "],\"records\":[";
    files += records_;
    files += "]}";
    return Filled({{kRunMarker, ScriptSafeJson(w.Text().trimmed().toUtf8())}, {kFilesMarker, files}});
}

QByteArray ScriptSafeJson(QByteArrayView json)
{
    QByteArray out;
    out.reserve(json.size() + json.size() / 16);
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80'
                 && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            out += c;
    }
    return out;
}

bool WriteReportFile(const QString& file, const QByteArray& html, QString* why)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(html) != html.size() || !out.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

} // namespace zedivi_tool
