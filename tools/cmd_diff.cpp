// zedivi diff [-v] [--json] A B: how two packages differ, part by part and
// relationship by relationship, with the text of changed XML parts.

#include "ArchiveFiles.h"
#include "Command.h"
#include <zedivi/check/Json.h>
#include "LineDiff.h"
#include "Options.h"
#include <zedivi/check/PackageView.h>
#include "PrettyXml.h"
#include <zedivi/check/Readable.h>


#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace zedivi_tool {

namespace {

using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;

const char* const kName = "diff";

// diff(1)'s statuses: 1 says "different", so trouble is 2 as for bad usage.
constexpr int kEqual = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

struct PartFacts {
    QString contentType;
    qint64 size = 0;
    std::uint32_t crc32 = 0;
};

struct RelationshipFacts {
    QString id;
    QString type;
    QString target; // as written
    bool external = false;
    bool operator==(const RelationshipFacts&) const = default;
};

// One side of the comparison: the archive for sizes, CRCs and bytes, the
// package for content types and relationships.
struct Side {
    QString path;
    ArchiveFiles archive;
    rvn::OwnerPtr<Package> package;
    std::map<QString, PartFacts> parts; // by entry name
};

// Directories, the content types and relationship parts are the package's
// bookkeeping, compared through what they say about the parts instead.
bool IsPartEntry(const ArchiveEntry& entry)
{
    return !entry.directory && entry.name != QStringLiteral("[Content_Types].xml") && !IsRelationshipPartName(entry.name);
}

bool Load(Side& side)
{
    if (!side.archive.Open(side.path)) {
        Err(QStringLiteral("zedivi diff: %1\n").arg(side.archive.Error()));
        return false;
    }
    side.package = OpenPackageOrExplain(kName, side.path);
    if (!side.package)
        return false;
    for (const ArchiveEntry& entry : side.archive.Entries()) {
        if (!IsPartEntry(entry) || side.parts.count(entry.name))
            continue;
        PartFacts facts;
        if (Part* part = FindPart(*side.package, entry.name))
            facts.contentType = Text(part->GetContentType());
        facts.size = entry.size;
        facts.crc32 = entry.crc32;
        side.parts.emplace(entry.name, facts);
    }
    return true;
}

const RelationshipMap* RelationshipsOf(Side& side, const QString& source)
{
    if (source.isEmpty())
        return &side.package->GetRelationships();
    if (!side.parts.count(source))
        return nullptr;
    Part* part = FindPart(*side.package, source);
    return part ? &part->GetRelationships() : nullptr;
}

std::map<QString, RelationshipFacts> RelationshipFactsOf(const RelationshipMap* map)
{
    std::map<QString, RelationshipFacts> facts;
    if (!map)
        return facts;
    for (const Relationship* r : RelationshipList(*map))
        facts.emplace(Text(r->GetId()), RelationshipFacts {Text(r->GetId()), Text(r->GetType()),
                                                           Text(r->GetTarget()), r->IsExternal() != 0});
    return facts;
}

struct RelationshipChanges {
    QString source; // empty: the package's own relationships
    std::vector<RelationshipFacts> added;
    std::vector<RelationshipFacts> removed;
    std::vector<std::pair<RelationshipFacts, RelationshipFacts>> changed;
    bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

struct ContentDiff {
    QString part;
    QString note;    // when there is no text diff to show: why
    QByteArray text; // unified diff
};

struct Comparison {
    std::vector<std::pair<QString, PartFacts>> added;
    std::vector<std::pair<QString, PartFacts>> removed;
    std::vector<std::tuple<QString, PartFacts, PartFacts>> changed;
    std::vector<RelationshipChanges> relationships;
    std::vector<ContentDiff> contents;
    bool equal() const
    {
        return added.empty() && removed.empty() && changed.empty() && relationships.empty();
    }
};

template <typename Map>
std::vector<QString> NaturalKeys(const Map& a, const Map& b)
{
    std::set<QString> keys;
    for (const auto& [key, value] : a)
        keys.insert(key);
    for (const auto& [key, value] : b)
        keys.insert(key);
    std::vector<QString> sorted(keys.begin(), keys.end());
    std::stable_sort(sorted.begin(), sorted.end(), NaturalLess);
    return sorted;
}

RelationshipChanges CompareRelationships(Side& a, Side& b, const QString& source)
{
    RelationshipChanges changes;
    changes.source = source;
    const auto left = RelationshipFactsOf(RelationshipsOf(a, source));
    const auto right = RelationshipFactsOf(RelationshipsOf(b, source));
    for (const QString& id : NaturalKeys(left, right)) {
        const auto l = left.find(id);
        const auto r = right.find(id);
        if (l == left.end())
            changes.added.push_back(r->second);
        else if (r == right.end())
            changes.removed.push_back(l->second);
        else if (!(l->second == r->second))
            changes.changed.emplace_back(l->second, r->second);
    }
    return changes;
}

bool LooksLikeXml(const QString& name, const PartFacts& a, const PartFacts& b)
{
    return IsXmlContentType(a.contentType) || IsXmlContentType(b.contentType) || name.endsWith(QStringLiteral(".xml"));
}

// Indenting grows a part by its indentation (past a few levels, more than
// the markup) and by references (">" becomes "&gt;"): three times the part
// and 64 MiB hold any document seen, and bound what the two sides of a
// part's diff keep.
qsizetype MaxIndentedBytes(qsizetype partBytes)
{
    return 3 * partBytes + (qsizetype(64) << 20);
}

// The indented text of an XML part, or the reason there is none.
std::optional<QByteArray> IndentedPart(Side& side, const QString& name, QString* why)
{
    QByteArray bytes;
    QString reason;
    if (!side.archive.View(name, &bytes, &reason)) {
        *why = QStringLiteral("%1: %2").arg(side.path, reason);
        return std::nullopt;
    }
    const qsizetype most = MaxIndentedBytes(bytes.size());
    const PrettyXml xml = FormatXml(std::move(bytes), most);
    if (!xml.ok) {
        *why = QStringLiteral("%1: %2").arg(side.path, xml.error);
        return std::nullopt;
    }
    return xml.text;
}

ContentDiff CompareContent(Side& a, Side& b, const QString& name)
{
    ContentDiff content;
    content.part = name;
    const std::optional<QByteArray> left = IndentedPart(a, name, &content.note);
    if (!left)
        return content;
    const std::optional<QByteArray> right = IndentedPart(b, name, &content.note);
    if (!right)
        return content;
    const UnifiedDiff diff =
        MakeUnifiedDiff(*left, *right, (a.path + u':' + name).toUtf8(), (b.path + u':' + name).toUtf8());
    if (diff.equal)
        content.note = QStringLiteral("the same XML once indented");
    else if (diff.tooLarge)
        content.note = QStringLiteral("too many lines differ to show");
    else
        content.text = diff.text;
    return content;
}

Comparison Compare(Side& a, Side& b)
{
    Comparison result;
    for (const QString& name : NaturalKeys(a.parts, b.parts)) {
        const auto l = a.parts.find(name);
        const auto r = b.parts.find(name);
        if (l == a.parts.end()) {
            result.added.emplace_back(name, r->second);
            continue;
        }
        if (r == b.parts.end()) {
            result.removed.emplace_back(name, l->second);
            continue;
        }
        const PartFacts& x = l->second;
        const PartFacts& y = r->second;
        if (x.contentType == y.contentType && x.size == y.size && x.crc32 == y.crc32)
            continue;
        result.changed.emplace_back(name, x, y);
        if ((x.size != y.size || x.crc32 != y.crc32) && LooksLikeXml(name, x, y))
            result.contents.push_back(CompareContent(a, b, name));
    }
    std::vector<QString> sources = {QString()};
    for (const QString& name : NaturalKeys(a.parts, b.parts))
        sources.push_back(name);
    for (const QString& source : sources) {
        RelationshipChanges changes = CompareRelationships(a, b, source);
        if (!changes.empty())
            result.relationships.push_back(std::move(changes));
    }
    return result;
}

// ------------------------------------------------------------------ text

QString Crc(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

QString ContentTypeText(const QString& type)
{
    return type.isEmpty() ? QStringLiteral("no content type") : type;
}

QString TypeText(const QString& type, bool verbose)
{
    return verbose ? type : ShortTypeName(type);
}

QString TargetText(const RelationshipFacts& r)
{
    return r.external ? r.target + QStringLiteral(" (external)") : r.target;
}

QString PartLine(QChar mark, const QString& name, const PartFacts& facts)
{
    const QString tail = QStringLiteral("  %1, %2 bytes").arg(ContentTypeText(facts.contentType)).arg(facts.size);
    return QStringLiteral("  %1 %2").arg(mark).arg(Elided(name + tail, kTextWidth - 4)) + u'\n';
}

// One line per change; what does not fit is shortened in its middle
// (the JSON has it whole).
QString ChangedPartLine(const QString& name, const PartFacts& a, const PartFacts& b)
{
    QStringList what;
    if (a.contentType != b.contentType)
        what << QStringLiteral("content type %1 -> %2").arg(ContentTypeText(a.contentType), ContentTypeText(b.contentType));
    if (a.size != b.size)
        what << QStringLiteral("size %1 -> %2").arg(a.size).arg(b.size);
    if (a.crc32 != b.crc32)
        what << QStringLiteral("CRC %1 -> %2").arg(Crc(a.crc32), Crc(b.crc32));
    return QStringLiteral("  ~ %1\n").arg(Elided(name + QStringLiteral("  ") + what.join(QStringLiteral(", ")), kTextWidth - 4));
}

QString RelationshipLine(QChar mark, const RelationshipFacts& r, bool verbose)
{
    const QString line = QStringLiteral("%1  %2 -> %3").arg(r.id, TypeText(r.type, verbose), TargetText(r));
    return QStringLiteral("  %1 %2\n").arg(mark).arg(verbose ? line : Elided(line, kTextWidth - 4));
}

QString ChangedRelationshipLine(const RelationshipFacts& a, const RelationshipFacts& b, bool verbose)
{
    QStringList what;
    if (a.type != b.type)
        what << QStringLiteral("type %1 -> %2").arg(TypeText(a.type, verbose), TypeText(b.type, verbose));
    if (a.target != b.target || a.external != b.external)
        what << QStringLiteral("target %1 -> %2").arg(TargetText(a), TargetText(b));
    const QString line = QStringLiteral("%1  %2  %3").arg(a.id, TypeText(b.type, verbose), what.join(QStringLiteral(", ")));
    return QStringLiteral("  ~ %1\n").arg(verbose ? line : Elided(line, kTextWidth - 4));
}

QString ComparisonText(const Comparison& c, bool verbose)
{
    QString text;
    if (!c.added.empty()) {
        text += QStringLiteral("parts added (%1):\n").arg(c.added.size());
        for (const auto& [name, facts] : c.added)
            text += PartLine(u'+', name, facts);
    }
    if (!c.removed.empty()) {
        text += QStringLiteral("parts removed (%1):\n").arg(c.removed.size());
        for (const auto& [name, facts] : c.removed)
            text += PartLine(u'-', name, facts);
    }
    if (!c.changed.empty()) {
        text += QStringLiteral("parts changed (%1):\n").arg(c.changed.size());
        for (const auto& [name, a, b] : c.changed)
            text += ChangedPartLine(name, a, b);
    }
    for (const RelationshipChanges& r : c.relationships) {
        text += r.source.isEmpty() ? QStringLiteral("relationships of the package:\n")
                                   : QStringLiteral("relationships of %1:\n").arg(Elided(r.source, kTextWidth - 18));
        for (const RelationshipFacts& f : r.added)
            text += RelationshipLine(u'+', f, verbose);
        for (const RelationshipFacts& f : r.removed)
            text += RelationshipLine(u'-', f, verbose);
        for (const auto& [a, b] : r.changed)
            text += ChangedRelationshipLine(a, b, verbose);
    }
    for (const ContentDiff& d : c.contents) {
        if (d.text.isEmpty())
            text += QStringLiteral("content of %1: %2\n").arg(d.part, d.note);
        else
            text += QString::fromUtf8(d.text);
    }
    return text;
}

// ------------------------------------------------------------------ JSON

void WritePart(JsonWriter& w, const QString& name, const PartFacts& f)
{
    w.BeginObject();
    if (!name.isNull())
        w.Member(u"name", name);
    w.Member(u"contentType", f.contentType);
    w.Member(u"size", f.size);
    w.Member(u"crc32", Crc(f.crc32));
    w.EndObject();
}

void WriteRelationship(JsonWriter& w, const RelationshipFacts& r)
{
    w.BeginObject();
    w.Member(u"id", r.id);
    w.Member(u"type", r.type);
    w.Member(u"target", r.target);
    w.Member(u"external", r.external);
    w.EndObject();
}

void WriteParts(JsonWriter& w, QStringView key, const std::vector<std::pair<QString, PartFacts>>& parts)
{
    w.Key(key).BeginArray();
    for (const auto& [name, facts] : parts)
        WritePart(w, name, facts);
    w.EndArray();
}

void WriteRelationships(JsonWriter& w, QStringView key, const std::vector<RelationshipFacts>& relationships)
{
    w.Key(key).BeginArray();
    for (const RelationshipFacts& f : relationships)
        WriteRelationship(w, f);
    w.EndArray();
}

QString ComparisonJson(const Side& a, const Side& b, const Comparison& c)
{
    JsonWriter w(JsonStyle::Pretty);
    w.BeginObject();
    w.Member(u"a", a.path);
    w.Member(u"b", b.path);
    w.Member(u"equal", c.equal());
    w.Key(u"parts").BeginObject();
    WriteParts(w, u"added", c.added);
    WriteParts(w, u"removed", c.removed);
    w.Key(u"changed").BeginArray();
    for (const auto& [name, x, y] : c.changed) {
        w.BeginObject().Member(u"name", name);
        w.Key(u"a");
        WritePart(w, QString(), x);
        w.Key(u"b");
        WritePart(w, QString(), y);
        w.EndObject();
    }
    w.EndArray().EndObject();
    w.Key(u"relationships").BeginArray();
    for (const RelationshipChanges& r : c.relationships) {
        w.BeginObject().Member(u"source", r.source);
        WriteRelationships(w, u"added", r.added);
        WriteRelationships(w, u"removed", r.removed);
        w.Key(u"changed").BeginArray();
        for (const auto& [x, y] : r.changed) {
            w.BeginObject().Member(u"id", x.id);
            w.Key(u"a");
            WriteRelationship(w, x);
            w.Key(u"b");
            WriteRelationship(w, y);
            w.EndObject();
        }
        w.EndArray().EndObject();
    }
    w.EndArray();
    w.Key(u"content").BeginArray();
    for (const ContentDiff& d : c.contents) {
        w.BeginObject().Member(u"part", d.part);
        if (d.text.isEmpty())
            w.Member(u"note", d.note);
        else
            w.Member(u"diff", QString::fromUtf8(d.text));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Text();
}

int RunDiff(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}, {"-v", "--verbose"}});
    if (!options)
        return kTrouble;
    const QStringList& operands = options->Operands();
    if (operands.size() != 2)
        return UsageError(kName, QStringLiteral("expected two FILEs"));
    Side a;
    Side b;
    a.path = operands[0];
    b.path = operands[1];
    if (!Load(a) || !Load(b))
        return kTrouble;
    const Comparison comparison = Compare(a, b);
    Out(options->Has("--json") ? ComparisonJson(a, b, comparison)
                               : ComparisonText(comparison, options->Has("-v")));
    return comparison.equal() ? kEqual : kDifferent;
}

} // namespace

ZEDIVI_COMMAND({kName, "show how two packages differ",
                "usage: zedivi diff [-v] [--json] A B\n"
                "\n"
                "Compares the packages A and B: the parts added, removed and changed\n"
                "(content type, size, CRC), then the relationships added, removed and\n"
                "changed (type, target, mode) of the package and of each part, then,\n"
                "for each changed XML part, a unified diff of the two texts indented\n"
                "as 'zedivi cat --xml' shows them. Prints nothing when they are equal.\n"
                "\n"
                "  -v, --verbose  relationship types as full URIs, not their last segment\n"
                "  --json         one JSON object with the members a, b, equal, parts\n"
                "                 (added, removed, changed), relationships (source, added,\n"
                "                 removed, changed) and content (part, diff or note)\n"
                "\n"
                "Exit status 0 when the packages are equal, 1 when they differ, 2 when\n"
                "one cannot be read (one line on stderr says why) or for bad usage.\n",
                &RunDiff});

} // namespace zedivi_tool
