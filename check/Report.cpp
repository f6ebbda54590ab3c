/*
 * Folds scan records, one JSON line each, into totals and column-wise JSON, then puts both into a
 * compiled-in HTML page. ScanReport::Add parses and counts a record, then hands it to Columns::Add
 * with its status and producer number. Each per-record column gets exactly one entry per record,
 * so an entry's position is the record's number; a skipped entry would shift the records after it.
 * Text from records is made script-safe on its way into the page.
 */
#include <zedivi/check/Report.h>

#include <zedivi/check/Json.h>

#include <zedivi/opc/Conformance.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <tuple>
#include <utility>

namespace zedivi_tool {

// The page, compiled in from report/report.html.
extern const unsigned char kReportPage[];
extern const std::size_t kReportPageSize;

namespace {

// Where the page takes its data: the counts, read first; the columns of
// the table; the rest of the records.
constexpr char kRunMarker[] = "@SCAN_RUN@";
constexpr char kFilesMarker[] = "@SCAN_FILES@";
constexpr char kDetailsMarker[] = "@SCAN_DETAILS@";

// Bin n holds 2^n up to 2^(n+1)-1: 1023 has bit width 10 and goes to bin 9, 1024 to bin 10. Zero
// and negative values share bin -1.
int PowerOfTwoBin(long long value)
{
    return value <= 0 ? -1 : static_cast<int>(std::bit_width(static_cast<unsigned long long>(value))) - 1;
}

// Writes [bin, files] pairs in rising bin order; bins without files are absent, not zero.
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
    // Wraps the compiled-in array without copying it, which works because the array lives as long
    // as the program.
    const QByteArray page =
        QByteArray::fromRawData(reinterpret_cast<const char*>(kReportPage), static_cast<qsizetype>(kReportPageSize));
    qsizetype size = page.size();
    for (const auto& value : values)
        size += value.second.size();
    QByteArray html;
    html.reserve(size);
    qsizetype from = 0;
    for (const auto& [marker, text] : values) {
        // Each search starts after the previous marker, so the values must come in the order their
        // markers stand in the page. Only the page is searched, so a marker spelled inside the
        // data stays as it is.
        const qsizetype at = page.indexOf(marker, from);
        Q_ASSERT(at >= 0);
        html += QByteArrayView(page).sliced(from, at - from);
        html += text;
        from = at + marker.size();
    }
    html += QByteArrayView(page).sliced(from);
    return html;
}

// The status column stores the enum's integer and Html writes these names by position, so the
// order here must follow the enum's numeric values.
const FileStatus kStatuses[] = {FileStatus::Failed, FileStatus::Errors, FileStatus::Warnings, FileStatus::Ok};

// Flags for one record, so that a file with ten errors adds one to withErrors, not ten.
struct RecordFindings {
    bool errors = false;
    bool warnings = false;
};

QByteArray ScriptSafeText(QStringView text)
{
    return ScriptSafeJson(JsonQuoted(text).toUtf8());
}

// Any JSON value, as Qt writes it, script-safe.
QByteArray ValueJson(const QJsonValue& value)
{
    // The array lets QJsonDocument write a bare value, since it takes only an array or object at
    // the top. The slice drops the brackets again: "[5]" gives "5".
    const QJsonArray wrapped {value};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return ScriptSafeJson(QByteArrayView(text).sliced(1, text.size() - 2));
}

// A JSON array written one value at a time.
class ArrayText {
public:
    void Add(QByteArrayView json)
    {
        // Counts values, not bytes, so Size() before an Add is the index the new value will get.
        if (size_++)
            text_ += ',';
        text_ += json;
    }
    void Null() { Add("null"); }
    // The shortest text that reads back as the same double; integers as such.
    template <class T>
    void Number(T number)
    {
        char digits[32];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
        Add(error == std::errc() ? QByteArrayView(digits, end - digits) : QByteArrayView("null"));
    }
    qsizetype Size() const { return size_; }
    void WriteTo(QByteArray& out) const
    {
        out += '[';
        out += text_;
        out += ']';
    }

private:
    QByteArray text_;
    qsizetype size_ = 0;
};

// Texts written once, in the order first seen, and named by their number.
class TextTable {
public:
    qsizetype Index(const QString& text)
    {
        const auto at = index_.constFind(text);
        if (at != index_.cend())
            return at.value();
        // Takes the number before Add raises the size: the first text gets 0, and the return below
        // gives the same number.
        index_.insert(text, texts_.Size());
        texts_.Add(ScriptSafeText(text));
        return texts_.Size() - 1;
    }
    const ArrayText& Texts() const { return texts_; }

private:
    QHash<QString, qsizetype> index_;
    ArrayText texts_;
};

// Flag and Number values are stored directly; a Text column stores the text's number in the shared
// table.
enum class Kind { Flag, Number, Text };

// A member of the records kept as a column: its value in each record, null
// where the record has none or one of another kind (which the record's
// other members then hold).
struct MemberColumn {
    QLatin1String name;
    Kind kind;
    ArrayText values;
};

bool Fits(const QJsonValue& value, Kind kind)
{
    switch (kind) {
    case Kind::Flag: return value.isBool();
    case Kind::Number: return value.isDouble();
    case Kind::Text: return value.isString();
    }
    return false;
}

// The members of a finding, each a text's number (-1 without it).
constexpr std::array<QLatin1String, 5> kFindingMembers = {
    QLatin1String("id"), QLatin1String("requirement"), QLatin1String("severity"),
    QLatin1String("part"), QLatin1String("message")};

// Starts with a comma, so the object must already hold a member. The name is written unescaped and
// has to be plain.
void WriteMember(QByteArray& out, QByteArrayView name, const ArrayText& values)
{
    out += ",\"";
    out += name;
    out += "\":";
    values.WriteTo(out);
}

} // namespace

// The table's columns: each path as its folder (a number among the
// folders) and its name, the file's status and producer (their numbers in
// the counts), its findings' count, parts and bytes. The details: every
// other member, the findings as [id, requirement, severity, part, message]
// text numbers (with an object of any other members after them), and the
// members no column takes, by record number.
struct ScanReport::Columns {
    TextTable folders;
    ArrayText folder, name, status, producer, findingCount;
    // The table's first, then the details'.
    static constexpr std::size_t kTableMembers = 2;
    // Html sends the first kTableMembers entries to the table and the others to the details. A new
    // table member therefore goes in front, with that count raised.
    std::array<MemberColumn, 10> members = {
        MemberColumn {QLatin1String("parts"), Kind::Number, {}},
        MemberColumn {QLatin1String("bytes"), Kind::Number, {}},
        MemberColumn {QLatin1String("opened"), Kind::Flag, {}},
        MemberColumn {QLatin1String("strict"), Kind::Flag, {}},
        MemberColumn {QLatin1String("error"), Kind::Text, {}},
        MemberColumn {QLatin1String("relationships"), Kind::Number, {}},
        MemberColumn {QLatin1String("missing"), Kind::Number, {}},
        MemberColumn {QLatin1String("unreferenced"), Kind::Number, {}},
        MemberColumn {QLatin1String("findingsLeftOff"), Kind::Number, {}},
        MemberColumn {QLatin1String("ms"), Kind::Number, {}}};

    // One table serves the error column and the findings, so a text used by both is written once.
    TextTable texts;
    ArrayText makers, maker, findings;
    QHash<QString, qsizetype> makerIndex;
    // Holds comma-separated "number":{...} members without the outer braces, which Html adds.
    QByteArray more;

    void Add(const QJsonObject& record, FileStatus status, std::size_t producerNumber);

private:
    void AddMaker(const QJsonValue& producer, QJsonObject& rest);
    long long AddFindings(const QJsonValue& list, QJsonObject& rest);
};

ScanReport::ScanReport() : columns_(std::make_unique<Columns>()) {}
// The destructor and moves are defined here, where Columns is a complete type, because destroying
// one needs its full definition.
ScanReport::~ScanReport() = default;
ScanReport::ScanReport(ScanReport&&) noexcept = default;
ScanReport& ScanReport::operator=(ScanReport&&) noexcept = default;

void ScanReport::Columns::Add(const QJsonObject& record, FileStatus fileStatus, std::size_t producerNumber)
{
    // Read before the path is added below, so the size is still this record's own number, counting
    // from 0.
    const qsizetype number = name.Size();
    status.Number(static_cast<int>(fileStatus));
    producer.Number(producerNumber);

    // One pass over the members, each to its column or to the rest.
    QJsonObject rest;
    // Undefined marks a member the record lacks. An explicit null differs from it and is kept in
    // rest.
    QJsonValue maker = QJsonValue::Undefined, list = QJsonValue::Undefined;
    std::array<bool, std::tuple_size_v<decltype(members)>> seen {};
    long long leftOff = 0;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("path")) {
            const QString path = value.toString();
            // Adding 1 puts the slash in the folder: "a/b/c.docx" splits at 4 into "a/b/" and
            // "c.docx". With no slash the result is 0 and the folder is empty.
            const qsizetype slash = path.lastIndexOf(u'/') + 1;
            folder.Number(folders.Index(path.first(slash)));
            name.Add(ScriptSafeText(QStringView(path).sliced(slash)));
            continue;
        }
        if (key == QLatin1String("producer")) {
            maker = value;
            continue;
        }
        if (key == QLatin1String("findings")) {
            list = value;
            continue;
        }
        const auto column = std::find_if(members.begin(), members.end(),
                                         [&key](const MemberColumn& c) { return key == c.name; });
        // An unknown member or one of the wrong type is kept whole in rest; seen stays false, so
        // its column gets a null below.
        if (column == members.end() || !Fits(value, column->kind)) {
            rest.insert(key, value);
            continue;
        }
        seen[static_cast<std::size_t>(column - members.begin())] = true;
        switch (column->kind) {
        case Kind::Flag: column->values.Add(value.toBool() ? "true" : "false"); break;
        case Kind::Number: column->values.Number(value.toDouble()); break;
        case Kind::Text: column->values.Number(texts.Index(value.toString())); break;
        }
        // Findings the record only counts are added to those it lists, so the table shows the sum.
        if (key == QLatin1String("findingsLeftOff"))
            leftOff = value.toInteger();
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (!seen[k])
            members[k].values.Null();
    }
    // Both calls may put a value they cannot take back into rest, so they have to run before the
    // test for an empty rest.
    AddMaker(maker, rest);
    findingCount.Number(AddFindings(list, rest) + leftOff);
    if (rest.isEmpty())
        return;
    if (!more.isEmpty())
        more += ',';
    more += '"' + QByteArray::number(number) + "\":" + ValueJson(rest);
}

// The producer as the record names it, its application and version, among
// the distinct pairs; the table's producer is the name they make.
void ScanReport::Columns::AddMaker(const QJsonValue& value, QJsonObject& rest)
{
    const QJsonObject pair = value.toObject();
    const QJsonValue application = pair.value(QStringLiteral("application"));
    const QJsonValue version = pair.value(QStringLiteral("appVersion"));
    // Only an object with exactly these two strings, empty ones included, becomes a maker. Other
    // values get a null in the column and stay whole in rest, so nothing is lost.
    if (!value.isObject() || pair.size() != 2 || !application.isString() || !version.isString()) {
        maker.Null();
        if (!value.isUndefined())
            rest.insert(QStringLiteral("producer"), value);
        return;
    }
    // The NUL between the halves keeps "ab" with "c" apart from "a" with "bc".
    const QString key = application.toString() + QChar(0) + version.toString();
    auto at = makerIndex.constFind(key);
    if (at == makerIndex.cend()) {
        at = makerIndex.insert(key, makers.Size());
        makers.Add('[' + ScriptSafeText(application.toString()) + ',' + ScriptSafeText(version.toString()) + ']');
    }
    maker.Number(at.value());
}

// Takes the list only if every entry is an object, and returns how many it took. A missing or
// unsuitable value returns 0 and leaves a null in the column; an empty list is taken as an empty
// array.
long long ScanReport::Columns::AddFindings(const QJsonValue& value, QJsonObject& rest)
{
    const QJsonArray list = value.toArray();
    const bool objects =
        value.isArray() && std::all_of(list.begin(), list.end(), [](const QJsonValue& f) { return f.isObject(); });
    if (!objects) {
        findings.Null();
        if (!value.isUndefined())
            rest.insert(QStringLiteral("findings"), value);
        return 0;
    }
    // One flat array with six entries per finding: five text numbers, then 0 or an object of other
    // members. Two findings make 12 entries.
    ArrayText numbers;
    for (const QJsonValue entry : list) {
        const QJsonObject finding = entry.toObject();
        qsizetype taken = 0;
        for (const QLatin1String member : kFindingMembers) {
            const QJsonValue text = finding.value(member);
            taken += text.isString();
            numbers.Number(text.isString() ? texts.Index(text.toString()) : qsizetype(-1));
        }
        // Equal counts mean that each member is a known one with a string value, so nothing is
        // left to keep.
        if (taken == finding.size()) {
            numbers.Add("0");
            continue;
        }
        // A known member whose value is not a string stays in this object, while its slot above
        // holds -1.
        QJsonObject others = finding;
        for (const QLatin1String member : kFindingMembers) {
            if (finding.value(member).isString())
                others.remove(member);
        }
        numbers.Add(ValueJson(others));
    }
    QByteArray text;
    numbers.WriteTo(text);
    findings.Add(text);
    return list.size();
}

void FailureReasons::Count(const QString& error, const QString& path)
{
    QString reason = error;
    // Taking the path out lets one failure in many files count as one reason. An empty path is
    // skipped because it would match between all the characters.
    if (!path.isEmpty())
        reason.replace(path, QStringLiteral("FILE"));
    // At the limit, reasons already present still count by themselves and new ones share one
    // entry, which keeps the map bounded however varied the errors are.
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

// Gives an empty string for an id with no known kind; ScanReport::Add then uses the finding's
// message as the title.
QString FindingTitle(const QString& id)
{
    const ruv::opc::FindingKind* kind = ruv::opc::FindFindingKind(id.toUtf8().constData());
    return kind ? QString::fromUtf8(kind->title) : QString();
}

// Counts one record, or returns false before any total changes when the line is not a JSON object
// with a string path. The caller may pass null for why.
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
    // A record without a true "opened" counts as failed even if it gives no error. One that opened
    // and still has an error counts in both opened and failed.
    const bool failed = !opened || !failure.isEmpty();
    if (failed) {
        ++t.failed;
        t.reasons.Count(failure, path);
    }

    RecordFindings seen;
    // Ids already met in this record: three findings with one id raise its count by 3 but its
    // files by 1.
    std::map<QString, bool> ids;
    const QJsonArray findings = record.value(QStringLiteral("findings")).toArray();
    for (const QJsonValue value : findings) {
        const QJsonObject finding = value.toObject();
        const QString id = finding.value(QStringLiteral("id")).toString();
        const QString severity = finding.value(QStringLiteral("severity")).toString();
        seen.errors = seen.errors || severity == QLatin1String("error");
        seen.warnings = seen.warnings || severity == QLatin1String("warning");
        FindingTotal& total = t.findingsById[id];
        // The first finding with an id sets the severity and title for that id; later ones only
        // add to the counts.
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
    // Files with a missing or zero size land in bin -1, so the bins still add up to all files.
    ++t.bytesBins[PowerOfTwoBin(record.value(QStringLiteral("bytes")).toInteger())];
    ++t.partsBins[PowerOfTwoBin(record.value(QStringLiteral("parts")).toInteger())];
    t.withErrors += seen.errors;
    t.withWarnings += seen.warnings;

    const QJsonObject producer = record.value(QStringLiteral("producer")).toObject();
    const QString application = producer.value(QStringLiteral("application")).toString();
    const QString version = producer.value(QStringLiteral("appVersion")).toString();
    // The space appears only between two non-empty halves. With both empty the name is empty, and
    // such files share one producer entry.
    const QString name = application.isEmpty() || version.isEmpty() ? application + version
                                                                     : application + u' ' + version;
    // The number is the producer's index in t.producers. Entries are only appended here, so
    // numbers already written to the columns stay valid.
    auto [at, added] = producerIndex_.emplace(name, t.producers.size());
    if (added)
        t.producers.push_back(ProducerTotal {name});
    // Taken after push_back, which may move the entries and would leave an earlier reference
    // dangling.
    ProducerTotal& byProducer = t.producers[at->second];
    ++byProducer.files;
    byProducer.withErrors += seen.errors;
    byProducer.failed += failed;

    // The worst state wins: a failed file with errors is Failed, though withErrors has counted it
    // too.
    const FileStatus status = failed        ? FileStatus::Failed
                            : seen.errors   ? FileStatus::Errors
                            : seen.warnings ? FileStatus::Warnings
                                            : FileStatus::Ok;
    columns_->Add(record, status, at->second);
    return true;
}

// Builds three JSON texts, the counts, the table columns and the details, and fills them into the
// page. It changes no state, so it gives the report for the records added so far.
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
    // Written in index order, since the table's producer column refers to entries by position.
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

    const Columns& c = *columns_;
    // Put together by hand from arrays that are already JSON text, which avoids building a second
    // tree of all the records.
    QByteArray files = "{\"folders\":";
    c.folders.Texts().WriteTo(files);
    WriteMember(files, "folder", c.folder);
    WriteMember(files, "name", c.name);
    WriteMember(files, "status", c.status);
    WriteMember(files, "producer", c.producer);
    WriteMember(files, "findings", c.findingCount);
    for (std::size_t k = 0; k < Columns::kTableMembers; ++k)
        WriteMember(files, c.members[k].name.latin1(), c.members[k].values);
    files += '}';

    QByteArray details = "{\"texts\":";
    c.texts.Texts().WriteTo(details);
    WriteMember(details, "makers", c.makers);
    WriteMember(details, "producer", c.maker);
    WriteMember(details, "findings", c.findings);
    for (std::size_t k = Columns::kTableMembers; k < c.members.size(); ++k)
        WriteMember(details, c.members[k].name.latin1(), c.members[k].values);
    // The first brace closes "more" and the second the details object.
    details += ",\"more\":{" + c.more + "}}";
    // The counts are escaped here as a whole; the other two were escaped value by value when they
    // were added. The order must match the markers' order in the page.
    return Filled({{kRunMarker, ScriptSafeJson(w.Text().trimmed().toUtf8())}, {kFilesMarker, files},
                   {kDetailsMarker, details}});
}

QByteArray ScriptSafeJson(QByteArrayView json)
{
    QByteArray out;
    // Leaves a sixteenth of slack for escapes, each longer than what it replaces; the array still
    // grows if that is too little.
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
            // Skips the two remaining bytes of the character, which the escape already covers.
            i += 2;
        } else
            out += c;
    }
    return out;
}

bool WriteReportFile(const QString& file, const QByteArray& html, QString* why)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing report as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(html) != html.size() || !out.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

} // namespace zedivi_tool
