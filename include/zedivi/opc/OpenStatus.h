#pragma once

// Why a package did not open, as Package::Open with a status record tells
// it; the flags of Package::Open; and the bounds on the package XML that
// the library parses itself ("[Content_Types].xml" and the relationship
// parts). No real document comes near these bounds; a package beyond one
// fails to open (or, for a part's relationship part, the part has no
// relationships) with the reason saying which bound.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/platform/ArchiveDetail.h>

#include <cstdint>
#include <string>

namespace ruv::opc {

using rvn::zel_char;
using rvn::zel_wstring;

// Flags of Package::Open.
//
// OpenStrict: read documents saved in the Strict form of the format as
// their transitional twins: relationship types under
// http://purl.oclc.org/ooxml/ get the codes (and the by-type lookups) of
// the transitional types, and GetRelationshipsByType of the package and of
// every part takes the Strict and the transitional (normalised) URI of a
// type alike. Without it every type and token is as before.
inline constexpr unsigned int OpenStrict = 0x1;
//
// OpenTransientData: parts keep no data. Every GetStream hands out a
// stream over a fresh extraction that only the caller holds (its last
// Release frees the data), every GetStorage a fresh storage, so that a
// host reading part after part holds one part at a time. Two GetStream
// calls give two streams. GetStreamBuffer's record keeps its stream as
// always (PartDataBudget.h).
inline constexpr unsigned int OpenTransientData = 0x2;

// The most bytes of "[Content_Types].xml" or of one relationship part,
// checked against the archive's size before extraction and again while
// parsing. Real ones stay far below a megabyte.
inline constexpr std::uint32_t MaxPackageXmlBytes = 32u << 20;
// The deepest nesting of elements in those parts; conforming ones have two
// levels.
inline constexpr std::uint32_t MaxPackageXmlDepth = 32;
// The most elements of one relationship part (the root included less
// one): four times the most hyperlinks a worksheet can hold (65,530).
inline constexpr std::uint32_t MaxRelationshipsPerPart = 262144;
// The most elements of "[Content_Types].xml" (the root less one), that is
// Override and Default entries: one override per part, and a zip archive
// without its 64-bit extension holds at most 65,535 entries.
inline constexpr std::uint32_t MaxContentTypeEntries = 262144;

// The step of opening that failed.
enum class OpenStep : std::int32_t {
    Ok = 0,             // nothing failed
    Archive = 1,          // attaching the file or reading the zip directory
    ContentTypes = 2,     // "[Content_Types].xml"
    PackageRelationships = 3, // "_rels/.rels"
};

enum class OpenReason : std::int32_t {
    Ok = 0,            // opened
    FileNotFound = 1,    // the path names no file (or no path was given)
    CannotRead = 2,      // the file exists but cannot be read, or is no regular file
    NotZip = 3,          // the file is no zip archive at all (EncryptedDocument: an Office password-protected one)
    DamagedArchive = 4,  // the zip directory is damaged or cut short, and no entries could be recovered
    EntryMissing = 5,    // the step's entry is not in the archive
    EntryUnreadable = 6, // the entry could not be extracted (ArchiveDetail says why)
    MalformedXml = 7,    // the entry is not well-formed XML (line and column say where)
    BadEncoding = 8,     // bytes that are not valid in the entry's encoding
    UnknownEncoding = 9, // the XML declaration names an encoding the system cannot decode
    TooLarge = 10,       // more than MaxPackageXmlBytes
    TooDeep = 11,        // nested deeper than MaxPackageXmlDepth
    TooManyEntries = 12, // more than MaxContentTypeEntries or MaxRelationshipsPerPart
    OutOfMemory = 13,
    NotAFile = 14,       // the path names a directory, a FIFO or a device
    NameConfusion = 15,  // refused: two readers would see different entries under one name
    OverlappingEntries = 16, // refused: entries share their data (a possible zip bomb)
};

// The zip reader's own account of the archive or of one entry: why it
// could not be read, or that it was read in a degraded way (Recovered).
using ArchiveDetail = vudo::ArchiveDetail;

struct OpenStatus {
    std::int32_t result = 0; // the HRESULT of the failed step; 0 when opened
    OpenStep step = OpenStep::Ok;
    OpenReason reason = OpenReason::Ok;
    // The archive entry concerned, as the archive names it (an entry found
    // under another letter case has that name); empty for the archive step.
    zel_wstring entry;
    // Set on failure and on success alike (Recovered, NameConfusion).
    ArchiveDetail archive = ArchiveDetail::Ok;
    std::int32_t parserStatus = 0; // the XML parser's HRESULT, when it ran and failed
    std::uint32_t line = 0;        // where the parser stopped, from 1; 0 when no place applies
    std::uint32_t column = 0;      // in characters
};

// A short phrase for the zip reader's detail, in English and lower case:
// "not a zip archive", "a password-protected document", "encrypted, and no
// password was given", ... Never null; "no problem" for Ok.
ZEDIVI_API const char* Describe(ArchiveDetail detail);

// The same for the reason alone: "malformed XML", "not a zip archive", ...
ZEDIVI_API const char* Describe(OpenReason reason);

// One line, UTF-8, saying why the package did not open: the reason, the
// entry concerned, where the parser stopped and the zip reader's detail
// when it adds to the reason: "malformed XML in [Content_Types].xml at
// 1:32", "cannot extract _rels/.rels: its data does not match its CRC or
// size". "opened" for the status of a package that opened.
ZEDIVI_API std::string Describe(const OpenStatus& status);

// The name of a zip compression method ("Deflate", "LZMA", "Zstd", "PPMd",
// ...), or null for a number that names none.
ZEDIVI_API const char* CompressionMethodName(std::uint16_t method);

} // namespace ruv::opc
