// The rules of relationship parts and their relationships, and which parts
// a chain of relationships reaches from the package.

#include "opc/ConformanceRules.h"

#include "opc/PartImpl.h"
#include "opc/Traversal.h"
#include <zedivi/uri/PartName.h>

namespace ruv::opc::rules {

using namespace rvn::literals;

namespace {

// The package relationships by which XPS, OpenXPS and NuGet packages name
// their start part; from there on their parts are reached through markup.
const char* const kMarkupReachedTypes[] = {
    "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation",
    "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation",
    "http://schemas.microsoft.com/packaging/2010/07/manifest",
};

bool IsMarkupReachedType(const zel_wstring& type)
{
    const zel_wstring folded = FoldAsciiCase(type);
    for (const char* known : kMarkupReachedTypes) {
        if (folded == Z(known))
            return true;
    }
    return false;
}

// " (styles)" for a relationship type's URI: its last segment.
zel_wstring TypeNote(const zel_wstring& type)
{
    const std::size_t slash = type.find_last_of(u'/');
    const zel_wstring name = slash == zel_wstring::npos ? type : type.substr(slash + 1);
    return name.empty() ? zel_wstring() : Z(" (") + name + Z(")");
}

} // namespace

// The relationship parts the package has read already (its own and those
// of every part opened so far), by the entry each was read from: the rules
// judge what the package read instead of parsing the entry again.
void Checker::NoteReadByPackage()
{
    zel_wstring entry;
    if (entryNames_.Resolve(Z("_rels/.rels"), &entry))
        readByPackage_.emplace(entry, &package_.PackageRelationships());
    for (const PartImpl* part : package_.OpenedParts()) {
        if (SUCCEEDED(part->RelationshipsStatus().result) &&
            entryNames_.Resolve(GetRelsPartName(part->NameText()), &entry))
            readByPackage_.emplace(entry, &part->Relationships());
    }
}

void Checker::CheckRelationshipParts()
{
    NoteReadByPackage();
    for (const zel_wstring* listed : partEntries_) {
        const zel_wstring& entry = *listed;
        zel_wstring source;
        if (!RelationshipsSource(entry, source))
            continue;
        const zel_wstring where = PartNameOf(entry);
        if (haveContentTypes_) {
            const zel_wstring type = ContentTypeOf(entry);
            if (!type.empty() && FoldAsciiCase(type) != Z(kRelationshipsContentType))
                Add("M1.30", FindingSeverity::Error, where,
                    Z("The part is named as a relationships part but has the content type ") + Quoted(type) +
                        Z("."));
        }
        if (IsRelationshipsEntry(source))
            Add("M1.25", FindingSeverity::Error, where,
                Z("The relationships part ") + Quoted(PartNameOf(source)) + Z(" has relationships of its own."));
        if (source == Z(kContentTypesEntry))
            Add("M2.1", FindingSeverity::Error, where, Z("The content types stream is given relationships as if it were a part."));
        CheckRelationshipPart(entry, source, where);
    }
}

namespace {

// The markup facts the package's reader kept of a relationship part, as
// the scanner would give them: the prolog, and of the elements only the
// first outside the namespace (the only one the rules report).
ScannedXml ScannedFrom(const RelationshipSet::Markup& markup)
{
    ScannedXml scanned;
    scanned.hasDoctype = markup.hasDoctype;
    scanned.encoding = markup.encoding;
    if (!markup.foreignElement.empty()) {
        ScannedElement element;
        element.name = markup.foreignElement;
        element.ns = markup.foreignNamespace;
        element.depth = 0;
        scanned.elements.push_back(std::move(element));
    }
    return scanned;
}

} // namespace

void Checker::CheckRelationshipPart(const zel_wstring& entry, const zel_wstring& source, const zel_wstring& where)
{
    // As the package read it, or else read here by the package's reader:
    // either way what the relationships drop (an attribute left out, an
    // odd TargetMode) is kept as written, and so are the markup facts.
    // Only a part the reader cannot parse, or whose facts it could not
    // keep, is scanned here.
    RelationshipSet own;
    const auto known = readByPackage_.find(entry);
    const bool readBefore = known != readByPackage_.end() && known->second->MarkupRead().known;
    ScannedXml scanned;
    if (!readBefore) {
        std::string bytes;
        if (!ReadEntryBytes(archive_, entry, bytes, nullptr))
            return;
        HGLOBAL block = nullptr;
        const bool parsed = BlockOf(bytes, block) && SUCCEEDED(ReadRelationshipPart(block, PartNameOf(source), own).result);
        scanned = parsed && own.MarkupRead().known ? ScannedFrom(own.MarkupRead()) : ScanXml(DecodeXmlBytes(bytes));
        if (!parsed) {
            CheckPackageXml(where, scanned);
            Add("M1.20", FindingSeverity::Error, where, Z("The relationships part is not well-formed XML."));
            return;
        }
    } else {
        scanned = ScannedFrom(known->second->MarkupRead());
    }
    const RelationshipSet& relationships = readBefore ? *known->second : own;
    CheckPackageXml(where, scanned);
    CheckPackageNamespace(where, scanned, kRelationshipsNamespace);
    zedivi::text::ZelHashSet ids;
    std::vector<zel_wstring>& targets = internalTargets_[FoldEntryName(source)];
    const std::vector<Relationship*>& read = relationships.InReadingOrder();
    const std::vector<RelationshipSet::AsWritten>& unusual = relationships.Unusual();
    auto written = unusual.begin();
    for (std::size_t i = 0; i < read.size(); ++i) {
        const auto& relationship = static_cast<const RelationshipImpl&>(*read[i]);
        const RelationshipSet::AsWritten* odd = written != unusual.end() && written->index == i ? &*written++ : nullptr;
        CheckRelationship(AsWrittenOf(relationship, odd), source, where, ids, targets);
    }
}

// The attributes of a relationship as its element had them.
RawRelationship Checker::AsWrittenOf(const RelationshipImpl& relationship, const RelationshipSet::AsWritten* odd)
{
    RawRelationship r {relationship.GetId(), relationship.GetType(), relationship.TargetText().c_str(), nullptr};
    if (odd && odd->noId)
        r.id = nullptr;
    if (odd && odd->noTarget)
        r.target = nullptr;
    // Any other TargetMode was "Internal", "External" or none, which
    // the rules tell apart only as external or not.
    if (odd && odd->oddMode)
        r.targetMode = odd->mode.c_str();
    else if (relationship.IsExternal())
        r.targetMode = "External"_zw;
    return r;
}

void Checker::CheckRelationship(const RawRelationship& r, const zel_wstring& source, const zel_wstring& where,
                                zedivi::text::ZelHashSet& ids, std::vector<zel_wstring>& targets)
{
    // Most relationships break no rule: what a finding says of one is
    // written only for a finding.
    static const zel_wstring internal = Z("Internal");
    static const zel_wstring external = Z("External");
    static const zel_wstring coreTypeEnd = Z(kCorePropertiesTypeEnd);
    static const zel_wstring contentTypes = Z(kContentTypesEntry);
    using zedivi::text::ZelView;
    const ZelView id = r.id ? ZelView(r.id) : ZelView();
    const auto label = [&] { return r.id ? Z("The relationship ") + Quoted(zel_wstring(id)) : Z("A relationship"); };
    // A reader keeps the first relationship of an Id and drops the others.
    const bool dropped = r.id && !ids.emplace(id).second;
    if (!r.id || id.empty())
        Add("M1.26", FindingSeverity::Error, where, Z("A relationship has no Id."));
    else if (!IsNcName(zel_wstring(id)))
        Add("M1.26", FindingSeverity::Error, where, label() + Z(" has an Id that is not a valid XML identifier."));
    else if (dropped)
        Add("M1.26", FindingSeverity::Error, where,
            label() + Z(" repeats an Id used before in the part, so the relationship") +
                (r.target ? Z(" to ") + Quoted(rvn::ZelFrom(r.target)) : zel_wstring()) + Z(" is dropped."));

    const zel_wstring type = rvn::ZelFrom(r.type);
    if (type.empty())
        Add("M1.27", FindingSeverity::Error, where, label() + Z(" has no Type."));
    else if (!HasScheme(type))
        Add("M1.27", FindingSeverity::Error, where, label() + Z(" has a Type that is not an absolute URI."));
    if (source.empty() && IsMarkupReachedType(type))
        markupReached_ = true;
    if (source.empty() && EndsWith(FoldAsciiCase(type), coreTypeEnd))
        coreRelationships_.push_back({zel_wstring(id), rvn::ZelFrom(r.target), r.targetMode ? rvn::ZelFrom(r.targetMode) : zel_wstring()});

    if (r.targetMode && internal != r.targetMode && external != r.targetMode)
        Add("M1.20", FindingSeverity::Error, where,
            label() + Z(" has the TargetMode ") + Quoted(rvn::ZelFrom(r.targetMode)) +
                Z("; only \"Internal\" and \"External\" are allowed."));
    if (!r.target) {
        Add("M1.28", FindingSeverity::Error, where, label() + Z(" has no Target."));
        return;
    }
    // The reader takes any letter case of "External" as external.
    if (r.targetMode && EqualsIgnoringAsciiCase(r.targetMode, "external"_zw))
        return;
    const zel_wstring target = r.target;
    // "#name" names a place in the source part itself.
    if (target.find(u'#') == 0 || target.empty())
        return;
    if (HasScheme(target)) {
        Add("M1.29", FindingSeverity::Error, where,
            label() + Z(" is internal but its Target ") + Quoted(target) + Z(" is not a relative reference."));
        return;
    }
    if (ClimbsAboveRoot(source, target))
        Add("M1.29", FindingSeverity::Warning, where,
            label() + Z(" has the Target ") + Quoted(target) + Z(", which climbs above the root of the package."));
    if (dropped)
        return;
    const zel_wstring resolved = zedivi::text::StripLeadingSeparators(ResolveTarget(source, target));
    if (resolved == contentTypes) {
        Add("M2.1", FindingSeverity::Error, where, label() + Z(" targets the content types stream as if it were a part."));
        return;
    }
    // The empty name is the package itself (a package relationship to
    // a fragment): no part, and none missing.
    if (resolved.empty())
        return;
    zel_wstring entry;
    if (TargetEntry(resolved, entry)) {
        // Reached as the package reaches it (percent-decoded, another
        // letter case, "\" for "/"): referenced, whatever the rules say
        // of the name.
        targets.push_back(entry);
    } else if (reportedMissing_.insert({source, resolved}).second) {
        Add("missing-target", FindingSeverity::Error, source.empty() ? zel_wstring() : PartNameOf(source),
            label() + TypeNote(type) + Z(" targets ") + Quoted(PartNameOf(resolved)) +
                Z(", which the archive does not hold."));
    }
}

// The item a resolved target names, found as the package finds it
// (exact name, percent-decoded, letter case); only items the archive
// lists as files count ("\\" read as "/" among them).
bool Checker::TargetEntry(const zel_wstring& resolved, zel_wstring& entry)
{
    return entryNames_.Resolve(resolved, &entry) && (names_.count(entry) || HasFoldedName(entry));
}

// Marks target reached: the entry of that exact name, or, for a name
// that the package found another way ("\\" for "/"), every entry the
// archive reads under it. False when it was reached already. reached
// holds views of the targets noted, which stay until the check ends.
bool Checker::Reach(const zel_wstring& target, NameViews& reached, zedivi::text::ZelHashSet& foldedReached) const
{
    if (names_.count(target))
        return reached.insert(target).second;
    return foldedReached.insert(FoldEntryName(target)).second;
}

// Parts that no chain of relationships from the package reaches.
void Checker::CheckReachability()
{
    NameViews reached;
    zedivi::text::ZelHashSet foldedReached;
    // The package itself is the empty name; the walk goes over views of
    // the targets noted.
    BreadthFirst(zedivi::text::ZelView(), [&](zedivi::text::ZelView source, int, const auto& reach) {
        const auto it = internalTargets_.find(FoldEntryName(zel_wstring(source)));
        if (it == internalTargets_.end())
            return;
        for (const zel_wstring& target : it->second) {
            if (Reach(target, reached, foldedReached))
                reach(zedivi::text::ZelView(target));
        }
    });
    // Formats that reach their content through markup (an XPS fixed
    // document's pages, a NuGet package's files) leave most entries
    // without a relationship by design: warning of each would drown
    // what else is found.
    if (markupReached_)
        return;
    for (const zel_wstring* listed : partEntries_) {
        const zel_wstring& entry = *listed;
        if (!reached.count(entry) && (foldedReached.empty() || !foldedReached.count(FoldEntryName(entry))) &&
            !IsRelationshipsEntry(entry))
            Add("unreferenced-entry", FindingSeverity::Warning, PartNameOf(entry),
                Z("No relationship reaches the part from the package."));
    }
}

} // namespace ruv::opc::rules
