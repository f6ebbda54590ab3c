#pragma once

// Entries of an archive without a usable central directory (a writer that
// never wrote one, a download cut short), found by walking its local
// headers with libarchive's streaming zip reader. An entry counts only when
// its data can be read to the end and matches its CRC, so a cut entry is
// left out and every complete one before it is kept.

#include "platform/vudo/ZipDirectory.h"

#include <cstddef>
#include <vector>

namespace vudo {

// Fills records (sizes and CRC as measured, names and methods from the
// local headers) and returns how many were found.
std::size_t RecoverFromLocalHeaders(int fd, std::uint64_t fileSize, std::vector<ZipRecord>& records);

// Reads the data of a recovered entry into `into` (record.size bytes).
// Returns Ok, CrcMismatch, DamagedData or UnsupportedEncryption (without
// its directory an encrypted entry cannot be decrypted here).
ArchiveDetail ReadRecoveredEntry(int fd, std::uint64_t fileSize, const ZipRecord& record, char* into);

} // namespace vudo
