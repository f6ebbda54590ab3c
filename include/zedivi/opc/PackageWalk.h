#pragma once

// Listing what a package holds: the parts its relationships reach, and the
// archive's entries with those that nothing reaches. Hosts use these
// instead of walking relationships of their own.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/Part.h>

#include <cstdint>
#include <vector>

namespace ruv::opc {

struct ReachableParts {
    // Breadth first from the package over internal relationships (each
    // owner's relationships in the Id order of GetRelationships), each part
    // once, in the order first reached. The parts stay the package's.
    std::vector<Part*> parts;
    // Resolved targets that name no entry, each once, in the order met.
    std::vector<zel_wstring> missing;
};

// Opens every reachable part (GetPart) on the way.
ZEDIVI_API ReachableParts WalkReachableParts(Package& package);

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

// For hosts that tokenise the parts of Strict documents: the transitional
// twin of a Strict namespace URI (http://purl.oclc.org/ooxml/...), whose
// tokens the vocabulary holds, or null when uri is no Strict namespace.
// The text returned is static.
ZEDIVI_API const zel_char* TransitionalNamespace(const zel_char* uri);

} // namespace ruv::opc
