#include "Report.h"

#include "Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstddef>

namespace zedivi_tool {

// The page, compiled in from report/report.html.
extern const char kReportPage[];
extern const std::size_t kReportPageSize;

namespace {

// Where the page takes its data; the marker stands alone in the page.
constexpr char kDataMarker[] = "@SCAN_DATA@";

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
    static const std::map<QString, QString> titles = {
        {QStringLiteral("bad-storage"), QStringLiteral("An embedded compound file does not read")},
        {QStringLiteral("duplicate-entry"), QStringLiteral("The archive holds a name more than once")},
        {QStringLiteral("duplicate-relationship-id"), QStringLiteral("Two relationships share an id")},
        {QStringLiteral("external-target"), QStringLiteral("A relationship points outside the package")},
        {QStringLiteral("malformed-relationships"), QStringLiteral("A relationship part does not parse")},
        {QStringLiteral("missing-target"), QStringLiteral("A relationship's target is not in the archive")},
        {QStringLiteral("no-content-type"), QStringLiteral("A part has no content type")},
        {QStringLiteral("unreadable-entry"), QStringLiteral("An entry's data does not read")},
        {QStringLiteral("unreferenced-entry"), QStringLiteral("An archive entry that nothing reaches")},
    };
    const auto it = titles.find(id);
    return it == titles.end() ? QString() : it->second;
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
    records_ += QString::fromUtf8(text);
    rows_ += QStringLiteral("[%1,%2]").arg(static_cast<int>(status)).arg(at->second);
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
    w.EndObject();

    const QString head = w.Text().trimmed();
    QString data;
    data.reserve(head.size() + rows_.size() + records_.size() + 32);
    data += QStringLiteral("{\"run\":") + head + QStringLiteral(",\"rows\":[") + rows_
        + QStringLiteral("],\"records\":[") + records_ + QStringLiteral("]}");

    const QByteArray page = QByteArray::fromRawData(kReportPage, static_cast<qsizetype>(kReportPageSize));
    const qsizetype at = page.indexOf(kDataMarker);
    Q_ASSERT(at >= 0);
    QByteArray html;
    const QByteArray json = ScriptSafeJson(data).toUtf8();
    html.reserve(page.size() + json.size());
    html += page.left(at);
    html += json;
    html += page.mid(at + qsizetype(sizeof kDataMarker - 1));
    return html;
}

QString ScriptSafeJson(QStringView json)
{
    QString out;
    out.reserve(json.size() + json.size() / 16);
    for (const QChar c : json) {
        switch (c.unicode()) {
        case u'<': out += QStringLiteral("\\u003c"); break;
        case u'>': out += QStringLiteral("\\u003e"); break;
        case u'&': out += QStringLiteral("\\u0026"); break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default: out += c;
        }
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
