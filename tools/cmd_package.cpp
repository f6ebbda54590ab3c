// zedivi inspect [--json] FILE: a package's relationships and the parts
// they reach, the targets that are missing and the entries nothing reaches.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/PackageView.h>
#include <zedivi/check/Readable.h>


#include <algorithm>
#include <map>

namespace zedivi_tool {

namespace {

using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;

// Reports the contents of a package as aligned text or as one JSON object. RunInspect opens and
// walks the package once, then hands the same walk to PackageJson or PackageText, which return the
// whole report as a string for Out to print. The JSON form writes its values in full, while the
// text form shortens long ones to the line width. The text form also goes over the relationships
// again in FindMissingSources, to say who points to each missing target.
const char* const kName = "inspect";

// Writes a key and its array, so an object must be open when it is called; it serves both the
// package and its parts. The order is that of RelationshipList, not the natural order of the text
// form. An empty map gives an empty array.
void WriteRelationships(JsonWriter& w, const RelationshipMap& map)
{
    w.Key(u"relationships").BeginArray();
    for (const Relationship* r : RelationshipList(map)) {
        w.BeginObject();
        w.Member(u"id", Text(r->GetId()));
        w.Member(u"type", Text(r->GetType()));
        // Written as the raw number; the text form shows a negative code as "unknown type".
        w.Member(u"typeCode", r->GetTypeCode());
        w.Member(u"target", Text(r->GetTarget()));
        w.Member(u"resolvedTarget", Text(r->GetResolvedTarget()));
        w.Member(u"external", r->IsExternal() != 0);
        w.EndObject();
    }
    w.EndArray();
}

void WriteNames(JsonWriter& w, QStringView key, const QStringList& names)
{
    w.Key(key).BeginArray();
    for (const QString& name : names)
        w.Value(name);
    w.EndArray();
}

QString PackageJson(Package& package, const QString& path, const PackageWalk& walk)
{
    JsonWriter w(JsonStyle::Pretty);
    w.BeginObject();
    w.Member(u"path", path);
    WriteRelationships(w, package.GetRelationships());
    w.Key(u"parts").BeginArray();
    for (Part* part : walk.parts) {
        w.BeginObject();
        w.Member(u"name", Text(part->GetName()));
        w.Member(u"contentType", Text(part->GetContentType()));
        w.Member(u"size", part->GetSize());
        WriteRelationships(w, part->GetRelationships());
        w.EndObject();
    }
    w.EndArray();
    WriteNames(w, u"missing", walk.missing);
    WriteNames(w, u"unreferenced", walk.unreferenced);
    w.EndObject();
    return w.Text();
}

QString TypeCodeText(int code)
{
    // Zero counts as a known code: 0 gives "code 0" and -1 gives "unknown type".
    return code < 0 ? QStringLiteral("unknown type") : QStringLiteral("code %1").arg(code);
}

// Where each missing target is pointed at from: "word/document.xml rId4",
// "the package rId2".
using MissingSources = std::map<QString, QStringList>;

// Notes the package's relationships first and then those of the parts in walk order, so the
// sources of a target are listed in that order. A part that points to the same target twice
// appears twice, with both Ids.
MissingSources FindMissingSources(Package& package, const PackageWalk& walk)
{
    MissingSources sources;
    const auto note = [&](const QString& source, const RelationshipMap& map) {
        for (const Relationship* r : RelationshipsInNaturalOrder(map)) {
            // An external target is no archive entry, so it cannot be missing from the archive.
            if (r->IsExternal())
                continue;
            // The walk's missing names are compared with the resolved target; a relative one as
            // written, such as "../media/image1.png", would differ from part to part.
            const QString target = Text(r->GetResolvedTarget());
            if (walk.missing.contains(target))
                sources[target] << source + u' ' + Text(r->GetId());
        }
    };
    note(QStringLiteral("the package"), package.GetRelationships());
    for (Part* part : walk.parts)
        note(Text(part->GetName()), part->GetRelationships());
    return sources;
}

// Where a relationship points: an external target as written; an internal
// one as written, then as resolved when that differs, then "(missing)" when
// the archive lacks it.
QString TargetText(Package& package, const Relationship& r)
{
    const QString target = Text(r.GetTarget());
    if (r.IsExternal())
        return target + QStringLiteral("  (external)");
    const QString resolved = Text(r.GetResolvedTarget());
    // A target written as "../media/image1.png" in a slide is followed by its resolved name, such
    // as "(= ppt/media/image1.png)".
    QString text = target == resolved ? target : QStringLiteral("%1 (= %2)").arg(target, resolved);
    // Looked up by the resolved name, because the written one may be relative to its source.
    if (!FindPart(package, resolved))
        text += QStringLiteral("  (missing)");
    return text;
}

// One line per relationship, Ids in natural order and columns aligned; the
// target is shortened in its middle when the line would pass the width.
// Verbose adds the type's full URI and code on a line of its own.
QString RelationshipText(Package& package, const RelationshipMap& map, const QString& indent, bool verbose)
{
    if (map.empty())
        return indent + QStringLiteral("(none)\n");
    const std::vector<Relationship*> list = RelationshipsInNaturalOrder(map);
    // A first pass finds the widest Id and type, so the second can pad the columns. With rId2 and
    // rId10 the Id column is 5 wide and rId2 gets one space.
    qsizetype idWidth = 0;
    qsizetype typeWidth = 0;
    for (const Relationship* r : list) {
        idWidth = std::max(idWidth, Text(r->GetId()).size());
        typeWidth = std::max(typeWidth, ShortTypeName(Text(r->GetType())).size());
    }
    QString text;
    for (const Relationship* r : list) {
        // A negative field width makes arg pad on the right, which aligns the text to the left.
        const QString head = QStringLiteral("%1%2  %3  -> ")
                                 .arg(indent)
                                 .arg(Text(r->GetId()), -static_cast<int>(idWidth))
                                 .arg(ShortTypeName(Text(r->GetType())), -static_cast<int>(typeWidth));
        // The target gets what the head leaves of the line. With an indent of 2, an Id of 4 and a
        // type of 14, the head takes 2 + 4 + 2 + 14 + 5 = 27 columns.
        text += head + Elided(TargetText(package, *r), kTextWidth - static_cast<int>(head.size())) + u'\n';
        if (verbose)
            text += QStringLiteral("%1    %2  (%3)\n").arg(indent, Text(r->GetType()), TypeCodeText(r->GetTypeCode()));
    }
    return text;
}

QString ListText(const QStringList& items)
{
    if (items.isEmpty())
        return QStringLiteral("  (none)\n");
    QString text;
    // The 2 taken off the width pays for the indent in front of the item.
    for (const QString& item : items)
        text += QStringLiteral("  ") + Elided(item, kTextWidth - 2) + u'\n';
    return text;
}

QString MissingText(const QStringList& missing, const MissingSources& sources)
{
    QStringList lines;
    for (const QString& target : missing) {
        const auto it = sources.find(target);
        // A target with two sources reads "word/media/image1.png  (from the package rId2,
        // word/document.xml rId4)". One without a noted source is listed by its name alone.
        lines << (it == sources.end() ? target
                                      : QStringLiteral("%1  (from %2)").arg(target, it->second.join(QStringLiteral(", "))));
    }
    return ListText(lines);
}

QString PackageText(Package& package, const QString& path, const PackageWalk& walk, bool verbose)
{
    // Strict documents are read as their transitional twins; say so.
    const QString form = IsStrict(package) ? QStringLiteral(" (Strict)") : QString();
    QString text = QStringLiteral("package %1%2\n\n").arg(path, form);
    text += QStringLiteral("package relationships (%1):\n").arg(package.GetRelationships().size());
    text += RelationshipText(package, package.GetRelationships(), QStringLiteral("  "), verbose);
    text += QStringLiteral("\nparts (%1):\n").arg(walk.parts.size());
    for (Part* part : walk.parts) {
        const QString contentType = Text(part->GetContentType());
        text += QStringLiteral("  %1\n").arg(Elided(Text(part->GetName()), kTextWidth - 2));
        // 18 is the indent of 4 plus the 14 characters of "content type: ", so the value ends
        // within the line width.
        text += QStringLiteral("    content type: %1\n")
                    .arg(contentType.isEmpty() ? QStringLiteral("(none)") : Elided(contentType, kTextWidth - 18));
        text += QStringLiteral("    size: %1 bytes\n").arg(part->GetSize());
        text += QStringLiteral("    relationships (%1):\n").arg(part->GetRelationships().size());
        // The deeper indent counts as part of each line's head, so targets here have 4 columns
        // fewer than those of the package.
        text += RelationshipText(package, part->GetRelationships(), QStringLiteral("      "), verbose);
    }
    text += QStringLiteral("\nmissing targets (%1):\n").arg(walk.missing.size())
        + MissingText(walk.missing, FindMissingSources(package, walk));
    text += QStringLiteral("\nunreferenced entries (%1):\n").arg(walk.unreferenced.size())
        + ListText(walk.unreferenced);
    return text;
}

int RunInspect(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}, {"-v", "--verbose"}});
    if (!options)
        return 2;
    const bool json = options->Has("--json");
    // Affects the text form alone; PackageJson writes the full type and its code in any case.
    const bool verbose = options->Has("-v");
    const QStringList& files = options->Operands();
    if (files.size() != 1)
        return UsageError(kName, QStringLiteral("expected one FILE"));
    const QString& path = files.front();
    const WalkedPackage opened = OpenAndWalkPackage(kName, path);
    // Returns the status without a message of its own; OpenAndWalkPackage was given the command's
    // name.
    if (!opened.package)
        return 1;
    Out(json ? PackageJson(*opened.package, path, opened.walk) : PackageText(*opened.package, path, opened.walk, verbose));
    return 0;
}

} // namespace

// Ties the name, the summary and the usage text to RunInspect. The members named under --json are
// the keys PackageJson writes, so a change there has to be made here too.
ZEDIVI_COMMAND({kName, "show a package's relationships and parts",
                "usage: zedivi inspect [-v] [--json] FILE\n"
                "\n"
                "Opens FILE (.docx, .xlsx, .pptx, ...) as a package and shows its\n"
                "package relationships, then every part that internal relationships\n"
                "reach (breadth first from the package), each with its content type,\n"
                "size and relationships, then the targets missing from the archive and\n"
                "the archive entries that no relationship reaches.\n"
                "\n"
                "Relationships are listed by Id in natural order (rId2 before rId10),\n"
                "with the last segment of their type (officeDocument, slide) and their\n"
                "target: an external one as written, an internal one as written and,\n"
                "when it differs, as resolved; a missing target names the relationship\n"
                "that points to it. Lines fit 100 columns.\n"
                "\n"
                "  -v      each relationship's full type URI and its code as well\n"
                "  --json  one JSON object with the members path, relationships,\n"
                "          parts, missing and unreferenced\n",
                &RunInspect});

} // namespace zedivi_tool
