/*
 * Turns a finished CheckReport into output, either as one JSON object or as lines of plain text.
 * Both forms read the same counters and stored findings and leave the report unchanged. They
 * differ over ignored findings: the JSON form lists those stored with a mark, while the text form
 * gives only their number. Findings that were counted but not stored show up in both as a
 * remainder.
 */
#include <zedivi/check/FileReport.h>

#include <zedivi/check/Readable.h>

#include <zedivi/base/ZelQt.h>

#include <algorithm>
#include <vector>

namespace zedivi_tool {

void WriteReportJson(JsonWriter& w, const CheckReport& r)
{
    w.BeginObject();
    w.Member(u"path", r.path);
    w.Member(u"opened", r.opened);
    // Optional members are left out rather than written empty, so a reader of the JSON must be
    // ready to miss error, producer, ignored and findingsLeftOff.
    if (!r.error.isEmpty())
        w.Member(u"error", r.error);
    w.Member(u"strict", r.strict);
    if (!r.producer.Empty()) {
        w.Key(u"producer").BeginObject();
        w.Member(u"application", r.producer.application);
        w.Member(u"appVersion", r.producer.appVersion);
        w.EndObject();
    }
    w.Member(u"parts", r.parts);
    w.Member(u"relationships", r.relationships);
    w.Member(u"missing", r.missing);
    w.Member(u"unreferenced", r.unreferenced);
    w.Key(u"findings").BeginArray();
    for (const ReportedFinding& reported : r.findings) {
        const Finding& f = reported.finding;
        w.BeginObject();
        w.Member(u"id", rvn::ToQString(f.id));
        w.Member(u"requirement", rvn::ToQString(f.requirement));
        w.Member(u"severity", SeverityName(f.severity));
        w.Member(u"part", rvn::ToQString(f.part));
        w.Member(u"message", rvn::ToQString(f.message));
        if (reported.ignored)
            w.Member(u"ignored", true);
        w.EndObject();
    }
    w.EndArray();
    // The counters also cover findings that were not stored, so the difference is what the list
    // lacks: 3 errors, 120 warnings and 2 ignored with 100 stored give 25 left off.
    const long long total = r.errors + r.warnings + r.ignored;
    if (total > static_cast<long long>(r.findings.size()))
        w.Member(u"findingsLeftOff", total - static_cast<long long>(r.findings.size()));
    w.Member(u"bytes", r.bytes);
    w.Member(u"ms", r.ms);
    w.EndObject();
}

QString ReportText(const CheckReport& r, int width)
{
    // A width of zero or less means no limit, and lines stay whole.
    const auto fitted = [width](const QString& line) { return width > 0 ? Wrapped(line, width, 4) : line; };
    QString counts = QStringLiteral(": %1, %2, %3 read, %4, %5")
                         .arg(Counted(r.parts, "part", "parts"), Counted(r.relationships, "relationship", "relationships"),
                              Counted(r.bytes, "byte", "bytes"), Counted(r.errors, "error", "errors"),
                              Counted(r.warnings, "warning", "warnings"));
    if (r.ignored > 0)
        counts += QStringLiteral(" (%1 ignored)").arg(r.ignored);
    if (r.strict)
        counts += QStringLiteral(" (strict)");
    QString text = fitted(Printable(r.path) + counts) + u'\n';
    // Errors first, then warnings, each by the part they concern, then by
    // kind and message, all in the natural order of names and numbers.
    std::vector<const Finding*> sorted;
    // Pointers are enough here, as r.findings does not change while they are in use.
    for (const ReportedFinding& reported : r.findings) {
        if (!reported.ignored)
            sorted.push_back(&reported.finding);
    }
    // The first field that differs decides. Ids compare by character code, not in natural order,
    // and findings that tie throughout keep their order in the report.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Finding* a, const Finding* b) {
        if (a->severity != b->severity)
            return a->severity > b->severity;
        const QString partA = rvn::ToQString(a->part);
        const QString partB = rvn::ToQString(b->part);
        if (partA != partB)
            return NaturalLess(partA, partB);
        if (a->id != b->id)
            return a->id < b->id;
        return NaturalLess(rvn::ToQString(a->message), rvn::ToQString(b->message));
    });
    for (const Finding* f : sorted) {
        const QString line = QStringLiteral("  %1: %2: %3 [%4]")
                                 .arg(QString::fromLatin1(SeverityName(f->severity)), Printable(rvn::ToQString(f->part)),
                                      Printable(rvn::ToQString(f->message)), rvn::ToQString(f->id));
        text += fitted(line) + u'\n';
    }
    const long long total = r.errors + r.warnings + r.ignored;
    // Ignored findings are in both numbers, so those stored but not printed above do not pass for
    // more findings.
    if (total > static_cast<long long>(r.findings.size()))
        text += QStringLiteral("  ... and %1\n")
                    .arg(Counted(total - static_cast<long long>(r.findings.size()), "more finding", "more findings"));
    return text;
}

} // namespace zedivi_tool
