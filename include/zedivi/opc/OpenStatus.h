#pragma once

// Why a package did not open, as Package::Open with a status record tells
// it; the flags of Package::Open; and the bounds on the package XML that
// the library parses itself ("[Content_Types].xml" and the relationship
// parts). No real document comes near these bounds; a package beyond one
// fails to open (or, for a part's relationship part, the part has no
// relationships) with the reason saying which bound.

#include <zedivi/base/zel_wstring.h>

#include <cstdint>

namespace ruv::opc {

using rvn::zel_char;
using rvn::zel_wstring;

// Flags of Package::Open.
//
// OpenStrict: read documents saved in the Strict form of the format as
// their transitional twins: relationship types under
// http://purl.oclc.org/ooxml/ get the codes (and the by-type lookups) of
// the transitional types. Without it every type and token is as before.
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
    NotZip = 3,          // the file is no zip archive (ArchiveDetail says more)
    DamagedArchive = 4,  // the zip directory is damaged (ArchiveDetail says how)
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
};

// The zip reader's own account of the archive.
enum class ArchiveDetail : std::int32_t {
    Ok = 0,
    NoSuchFile = 1,
    CannotRead = 2,
    NotZip = 3,
    EncryptedDocument = 4, // a compound file: an Office password-protected document
    DamagedDirectory = 5,
    Recovered = 6,      // no usable directory; entries were recovered (the package may still open)
    NameConfusion = 7,  // two readers would see different entries under one name
    EntryTooLarge = 8,
    UnsupportedMethod = 9,
    WrongPassword = 10, // an encrypted entry
    CrcMismatch = 11,
    OverlappingEntries = 12, // entries share their data (a possible zip bomb)
    HeaderMismatch = 13,     // a local header disagrees with its directory record
    NoSuchEntry = 14,        // nothing in the archive has the entry's name
    OutOfMemory = 15,        // an entry's data could not be allocated
    DamagedData = 16,        // an entry's compressed data cannot be decoded or is cut short
};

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

} // namespace ruv::opc
