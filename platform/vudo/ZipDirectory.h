#pragma once

// The archive's central directory, read by the runtime itself: libzip
// refuses archives that Info-ZIP reads (data before the archive, an end
// record whose count disagrees, a name flagged UTF-8 that is not), decodes
// names its own way and cannot say which local header disagrees with its
// record. This reader takes the directory as it is, checks what makes an
// archive dangerous (overlapping entries, names two readers would see
// differently, local headers that contradict the directory), and gives each
// entry the offset of its data.

#include <zedivi/platform/ArchiveDetail.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vudo {

enum class Cipher : std::uint8_t {
    None,
    Traditional, // PKWARE's stream cipher, a 12-byte header before the data
    Aes,         // WinZip AES (method 99 with its extra field)
    Other,       // strong encryption and the like: not readable here
};

struct ZipRecord {
    std::string stored; // the name's bytes as stored in the directory
    std::string name;   // the name as listed and looked up (UTF-8)
    std::uint16_t flags = 0;
    std::uint16_t method = 0; // for AES: the method of the data under the encryption
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    bool crcStored = true; // AES version 2 leaves the CRC out; its MAC checks the data instead
    Cipher cipher = Cipher::None;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0; // what follows the local header, encryption header included
    std::uint64_t headerOffset = 0;   // of the local header, in the file
    std::uint64_t dataOffset = 0;     // of the data, in the file
    // Ok, or why this entry alone cannot be read while the rest of the
    // archive can: its local header is missing, or its size, method, CRC or
    // encryption disagrees with the record (HeaderMismatch).
    ArchiveDetail fault = ArchiveDetail::Ok;
};

struct ZipDirectory {
    std::vector<ZipRecord> records; // directory order
    std::uint64_t prefix = 0;       // bytes before the archive (self-extractors)
    std::uint64_t commentLength = 0;
    // Changes that make the file consistent in libzip's eyes (the end
    // record's counts, the UTF-8 flag of names that are not UTF-8), as
    // (offset in the file, little-endian 16-bit value), so that libzip can
    // read the entries this reader accepts.
    std::vector<std::pair<std::uint64_t, std::uint16_t>> patches;
    // What Info-ZIP would warn about while still reading the archive, one
    // line each ("warning: ...\n").
    std::vector<std::string> warnings;
};

// Reads the directory of the archive open as fd and checks every entry's
// local header. Returns Ok when the archive can be read (an entry whose
// local header disagrees with its record gets its fault and the rest
// reads); NotZip without an end record; DamagedDirectory when the
// directory is cut short or malformed (the caller may then recover from
// local headers); NameConfusion or OverlappingEntries for an archive that
// must be refused; CannotRead on a read error.
ArchiveDetail ReadZipDirectory(int fd, std::uint64_t fileSize, ZipDirectory& directory);

// The same helpers the directory reader uses, for the recovery.
bool ReadFully(int fd, void* into, std::size_t size, std::uint64_t offset);
std::uint16_t Le16(const unsigned char* p);
std::uint32_t Le32(const unsigned char* p);
std::uint64_t Le64(const unsigned char* p);

} // namespace vudo
