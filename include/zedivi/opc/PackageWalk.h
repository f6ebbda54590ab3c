#pragma once

// Listing what a package holds: the parts its relationships reach, and the
// archive's entries with those that nothing reaches. Hosts use these
// instead of walking relationships of their own.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>

#include <cstdint>
#include <vector>

namespace ruv::opc {

// What a walk of a package meets, told as it is met. The walk is breadth
// first from the package over internal relationships (each owner's
// relationships in the Id order of GetRelationships) and reaches each part
// once, opening it (GetPart) the first time a relationship leads to it. A
// target is found as the package finds it (its letter-case and "\"
// fallbacks too). Depth counts relationships from the package: the
// package's own relationships are met at depth 0 and lead to parts of
// depth 1. The objects handed over stay the package's.
class ZEDIVI_API PackageVisitor {
public:
    virtual ~PackageVisitor() = default;

    // Every relationship of the package (source null) and of every part
    // reached (at the part's depth), internal or external, before its
    // target is told of.
    virtual void OnRelationship(Part* source, const Relationship& relationship, int depth);
    // Each part, once, when a relationship first reaches it, at one more
    // than its source's depth; its own relationships are met after those
    // of every part reached before it.
    virtual void OnPart(Part& part, int depth);
    // An internal relationship whose resolved target (as in
    // ReachableParts::missing) names no entry: every such relationship,
    // so one target may be told of more than once.
    virtual void OnMissingTarget(Part* source, const Relationship& relationship, const zel_wstring& target,
                                 int depth);
};

// The one walk of a package's relationships; the functions below and the
// read pool follow relationships as it does.
ZEDIVI_API void WalkPackage(Package& package, PackageVisitor& visitor);

struct ReachableParts {
    // Breadth first from the package over internal relationships (each
    // owner's relationships in the Id order of GetRelationships), each part
    // once, in the order first reached. The parts stay the package's.
    std::vector<Part*> parts;
    // Resolved targets that name no entry, each once, in the order met.
    std::vector<zel_wstring> missing;
};

// WalkPackage's parts and missing targets, gathered.
ZEDIVI_API ReachableParts WalkReachableParts(Package& package);

// The text of part's name, as part.GetName().text has it, without the
// parse that GetName makes once and keeps: a host that goes through tens
// of thousands of parts by name needs the text alone.
ZEDIVI_API const zel_wstring& PartNameText(const Part& part);

struct ArchiveEntry {
    zel_wstring name;               // as the archive lists it ("\" read as "/")
    std::uint32_t size = 0;         // low 32 bits of the uncompressed size
    std::uint32_t compressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;       // the compression method's number (CompressionMethodName names it)
    double modified = 0.0;          // OLE Automation date; 0.0 when not set
    bool directory = false;
    bool encrypted = false;
    // "[Content_Types].xml", a relationship part or a directory: the
    // package's own machinery, which no relationship is meant to reach.
    bool bookkeeping = false;
    // ListPackageEntries only: a reachable part is this entry.
    bool reached = false;
};

struct ArchiveListing {
    std::int32_t result = 0; // negative when the directory could not be read whole
    ArchiveDetail detail = ArchiveDetail::Ok;
    std::vector<ArchiveEntry> entries; // directory order, repeated names included
};

// The entries of the zip archive at path, whether it is a package or not.
ZEDIVI_API ArchiveListing ListArchiveEntries(const zel_char* path);

// The entries of an opened package's archive, with reached set from
// WalkReachableParts (which this runs). An entry that is neither reached
// nor bookkeeping is one that nothing reaches.
ZEDIVI_API ArchiveListing ListPackageEntries(Package& package);
// The same with reached set from parts a walk of the package already
// gave (WalkReachableParts), so that a caller who walked does not walk
// twice.
ZEDIVI_API ArchiveListing ListPackageEntries(Package& package, const std::vector<Part*>& reachedParts);

// For hosts that tokenise the parts of Strict documents: the transitional
// twin of a Strict namespace URI (http://purl.oclc.org/ooxml/...), whose
// tokens the vocabulary holds, or null when uri is no Strict namespace.
// The text returned is static.
ZEDIVI_API const zel_char* TransitionalNamespace(const zel_char* uri);

} // namespace ruv::opc
