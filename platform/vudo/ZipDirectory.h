#pragma once

// The few central-directory fields a listing reports that libzip 1.7 does
// not expose: the general-purpose flags (deflate's level hint, the
// encryption bit) and the DOS date and time exactly as stored. libzip stays
// the reader of record; this only adds fields to the entries it found.

#include <cstdint>
#include <vector>

namespace vudo {

struct DirectoryRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
};

// Reads the first `expected` central-directory records of the file at
// path, in directory order. Returns false, and leaves `records` empty, when
// the directory cannot be found or does not hold that many well-formed
// records; callers then use what libzip reports.
bool ReadDirectoryRecords(const char* path, std::uint64_t expected, std::vector<DirectoryRecord>& records);

} // namespace vudo
