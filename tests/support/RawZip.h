#pragma once

// Byte-level zip archives for what zip tools refuse to write: lying sizes,
// wrong CRCs, repeated names, "\" separators, huge declared sizes. Each
// entry starts out consistent (Stored, Deflated); a test then changes the
// field it is about.

#include <cstdint>
#include <string>
#include <vector>

namespace zip_fixture {

struct RawEntry {
    std::string name;
    std::string payload; // the bytes as they sit in the archive
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint16_t dosTime = (10u << 11) | (20u << 5);         // 10:20:00
    std::uint16_t dosDate = ((2006u - 1980u) << 9) | (5u << 5) | 4u; // 2006-05-04
    std::string extra;     // more extra fields, in the local header and the record
    std::string localName; // when set, the local header's name instead of `name`
    int sharesHeaderOf = -1; // >= 0: no local header of its own; the record points at that entry's
};

// An extra field: id, length, data.
std::string ExtraField(std::uint16_t id, const std::string& data);
// The Unicode Path extra field (0x7075) naming `unicodeName` for the
// stored bytes `storedName` (whose CRC it carries).
std::string UnicodePathField(const std::string& storedName, const std::string& unicodeName);

std::uint32_t Crc32(const std::string& data);
std::string Deflate(const std::string& data, int level = 6);

RawEntry Stored(const std::string& name, const std::string& data);
RawEntry Deflated(const std::string& name, const std::string& data);
// LZMA (method 14) as 7-Zip and Python write it: the SDK version, the size
// of the properties, the properties, then the raw stream with its end
// marker (flag bit 1 says so).
RawEntry Lzma(const std::string& name, const std::string& data);
RawEntry Xz(const std::string& name, const std::string& data);   // method 95: an .xz stream
RawEntry Zstd(const std::string& name, const std::string& data); // method 93: a Zstandard frame

// Local headers, data, central directory and end record. Sizes of 2^32 - 1
// or more get zip64 extra fields (offsets stay 32-bit).
std::string BuildZip(const std::vector<RawEntry>& entries);

} // namespace zip_fixture
