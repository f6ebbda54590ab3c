/*
 * Walks a package breadth-first along its relationships and lists the entries of a zip archive,
 * marking those the walk reached. WalkPackage reports to a visitor, and WalkReachableParts gathers
 * parts and missing targets through one. ListPackageEntries takes such a set of parts, or makes
 * it, and matches their names against the raw entry list. ListArchiveEntries needs only a path and
 * does no matching. A walk opens parts as it goes, so it changes the package, which keeps owning
 * the parts it hands out.
 */
#include <zedivi/opc/PackageWalk.h>

#include "opc/EntryNames.h"
#include "opc/PackageImpl.h"
#include "opc/PartImpl.h"
#include "opc/Traversal.h"
#include "text/Text.h"

#include <unordered_set>

namespace ruv::opc {

namespace {

using rvn::Compression::Zip::UnZipArchive;
using rvn::Compression::Zip::ZipEntry;

// Relationship parts, the content types and directories are the package's
// own machinery: nothing targets them. Names in any letter case count, as
// the package reads them in any. Only names ending in ".rels" are folded:
// the others are told apart without a copy.
bool IsBookkeeping(const ZipEntry& entry)
{
    // Built once, on the first call. The two folder texts are compared with a folded name, so they
    // must stay in lower case with forward slashes.
    static const zel_wstring contentTypes = zedivi::text::Widen("[content_types].xml");
    static const zel_wstring relsFolder = zedivi::text::Widen("_rels/");
    static const zel_wstring innerRelsFolder = zedivi::text::Widen("/_rels/");
    static const zel_wstring relsSuffix = zedivi::text::Widen(".rels");
    const zel_wstring& name = entry.name;
    // Some directories show only by a trailing separator. The test for an empty name must come
    // first, as back() on an empty string is undefined.
    if (entry.info.isDirectory || (!name.empty() && zedivi::text::IsSeparator(name.back())))
        return true;
    if (zedivi::text::EqualsIgnoringAsciiCase(name, contentTypes))
        return true;
    // The length is tested first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix.
    if (name.size() < relsSuffix.size() ||
        !zedivi::text::EqualsIgnoringAsciiCase(zedivi::text::ZelView(name).substr(name.size() - relsSuffix.size()),
                                               relsSuffix))
        return false;
    // The folder counts at the root or below any other: "_rels/.rels" passes the first test and
    // "word/_rels/document.xml.rels" the second. "my_rels/a.rels" passes neither, since the inner
    // form needs a slash before it.
    const zel_wstring folded = FoldEntryName(name);
    return folded.compare(0, relsFolder.size(), relsFolder) == 0 || folded.find(innerRelsFolder) != zel_wstring::npos;
}

ArchiveEntry EntryOf(const ZipEntry& listed)
{
    // Copies what it needs, so the result may outlive the archive. Whether the entry was reached
    // is not known here; ListPackageEntries fills that in.
    ArchiveEntry entry;
    entry.name = listed.name;
    entry.size = listed.info.uncompressedSize;
    entry.compressedSize = listed.info.compressedSize;
    entry.crc32 = listed.info.crc32;
    entry.method = listed.info.method;
    entry.modified = listed.info.modified;
    entry.directory = listed.info.isDirectory != 0;
    entry.encrypted = listed.info.encrypted != 0;
    entry.bookkeeping = IsBookkeeping(listed);
    return entry;
}

ArchiveListing ListingOf(UnZipArchive& archive, HRESULT listed)
{
    // A failed result does not empty the listing: entries the archive still holds are given beside
    // it. Order and duplicates are kept, so index i here is index i in the archive's data, which
    // ListPackageEntries relies on.
    ArchiveListing listing;
    listing.result = listed;
    listing.detail = archive.GetDetail();
    if (const auto* data = archive.GetData()) {
        listing.entries.reserve(data->entries.size());
        for (const ZipEntry& listedEntry : data->entries)
            listing.entries.push_back(EntryOf(listedEntry));
    }
    return listing;
}

} // namespace

void PackageVisitor::OnRelationship(Part*, const Relationship&, int) {}

void PackageVisitor::OnPart(Part&, int) {}

void PackageVisitor::OnMissingTarget(Part*, const Relationship&, const zel_wstring&, int) {}

void WalkPackage(Package& package, PackageVisitor& visitor)
{
    // Ends cycles and repeats: with A to B and B back to A, A is reported once. Comparing pointers
    // is enough because the package returns the same object for a part already open, in another
    // letter case too.
    std::unordered_set<Part*> reached;
    auto* impl = dynamic_cast<PackageImpl*>(&package);
    // The package itself is the null source.
    BreadthFirst<Part*>(nullptr, [&](Part* source, int depth, const auto& reach) {
        const RelationshipMap& relationships = source ? source->GetRelationships() : package.GetRelationships();
        for (const auto& [id, relationship] : relationships) {
            // Reported before the target is looked at, so the visitor also sees relationships that
            // are not followed.
            visitor.OnRelationship(source, *relationship, depth);
            const zel_wstring target = FollowedEntry(*relationship);
            if (target.empty())
                continue;
            Part* part = impl ? impl->GetPartByEntryName(target) : package.GetPart(Uri(target));
            if (!part) {
                // Called for each relationship whose target is missing, so one absent name may be
                // reported several times.
                visitor.OnMissingTarget(source, *relationship, target, depth);
            } else if (reached.insert(part).second) {
                visitor.OnPart(*part, depth + 1);
                reach(part);
            }
        }
    });
}

ReachableParts WalkReachableParts(Package& package)
{
    class Gather final : public PackageVisitor {
    public:
        void OnPart(Part& part, int) override { walk.parts.push_back(&part); }
        void OnMissingTarget(Part*, const Relationship&, const zel_wstring& target, int) override
        {
            // The set drops repeats, while the vector keeps the order in which the names were
            // first met.
            if (missing.insert(target).second)
                walk.missing.push_back(target);
        }
        ReachableParts walk;
        zedivi::text::ZelHashSet missing;
    } gather;
    WalkPackage(package, gather);
    // A member is not moved implicitly on return, so without std::move the vectors would be
    // copied.
    return std::move(gather.walk);
}

const zel_wstring& PartNameText(const Part& part)
{
    const auto* impl = dynamic_cast<const PartImpl*>(&part);
    return impl ? impl->NameText() : part.GetName().text;
}

ArchiveListing ListArchiveEntries(const zel_char* path)
{
    UnZipArchive archive;
    const HRESULT attached = archive.Open(path);
    if (FAILED(attached)) {
        ArchiveListing listing;
        listing.result = attached;
        listing.detail = archive.GetDetail();
        // A failure must not carry the detail Ok, which would be described as "no problem".
        if (listing.detail == ArchiveDetail::Ok)
            listing.detail = ArchiveDetail::CannotRead;
        return listing;
    }
    const HRESULT listed = archive.ListEntries();
    return ListingOf(archive, listed);
}

ArchiveListing ListPackageEntries(Package& package)
{
    // Tested before the walk, so that a package of another kind is not walked, and its parts
    // opened, for nothing.
    if (!dynamic_cast<PackageImpl*>(&package))
        return ArchiveListing {E_FAIL, ArchiveDetail::Ok, {}};
    return ListPackageEntries(package, WalkReachableParts(package).parts);
}

ArchiveListing ListPackageEntries(Package& package, const std::vector<Part*>& reachedParts)
{
    auto* impl = dynamic_cast<PackageImpl*>(&package);
    if (!impl)
        return ArchiveListing {E_FAIL, ArchiveDetail::Ok, {}};
    const HRESULT listed = impl->Archive().ListEntries();
    ArchiveListing listing = ListingOf(impl->Archive(), listed);
    // A part is the entry of its name; one the archive stores otherwise
    // (with "\\" for "/", in another letter case) is matched as the
    // archive matches names, so that no entry of a part looks unreached.
    // The archive's own index of first occurrences finds the exact ones.
    const auto* data = impl->Archive().GetData();
    if (!data)
        return listing;
    // Indexed by entry position. Only first occurrences are set here; later ones are settled in
    // the last loop.
    std::vector<bool> reachedFirst(listing.entries.size(), false);
    zedivi::text::ZelHashSet folded;
    for (Part* part : reachedParts) {
        // The cast is unchecked: the parts must come from this package.
        const zel_wstring& name = static_cast<PartImpl*>(part)->NameText();
        const auto it = data->entryIndex.find(name);
        if (it != data->entryIndex.end())
            reachedFirst[it->second] = true;
        else
            folded.insert(FoldEntryName(name));
    }
    // A repeated name is reached with its first entry.
    const bool repeats = data->entryIndex.size() != listing.entries.size();
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        ArchiveEntry& entry = listing.entries[i];
        // With entries a, b, a the index holds two names for three entries. The third finds
        // position 0 through the index and counts as reached if the first does.
        if (repeats && !reachedFirst[i]) {
            const auto it = data->entryIndex.find(entry.name);
            entry.reached = it != data->entryIndex.end() && reachedFirst[it->second];
        } else {
            entry.reached = reachedFirst[i];
        }
        // Folding copies each name, so it is left out when every part was found by its exact name.
        if (!entry.reached && !folded.empty())
            entry.reached = folded.count(FoldEntryName(entry.name)) != 0;
    }
    return listing;
}

} // namespace ruv::opc
