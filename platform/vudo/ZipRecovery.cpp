#include "platform/vudo/ZipRecovery.h"

#include "platform/Unzip.h"
#include "platform/vudo/ZipNames.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace vudo {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::size_t kChunk = 64 * 1024;

// Nothing larger fits the 32-bit buffer that extraction hands out.
constexpr std::uint64_t kMaxRecoveredSize = std::numeric_limits<std::uint32_t>::max();

// After the file's last byte the reader is shown the start of a central
// directory record. libarchive 3.6's streaming reader otherwise misses an
// entry whose data descriptor ends exactly at the end of the file (it looks
// ahead for the next signature and takes the end of input for damage).
const unsigned char kTrailer[46] = {'P', 'K', 1, 2};

struct Source {
    int fd;
    std::uint64_t position;
    std::uint64_t end;
    bool trailerSent = false;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kChunk);

    static la_ssize_t Read(struct archive*, void* self, const void** out)
    {
        auto* s = static_cast<Source*>(self);
        if (s->position < s->end) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, s->end - s->position));
            if (!ReadFully(s->fd, s->buffer.get(), n, s->position))
                return -1;
            s->position += n;
            *out = s->buffer.get();
            return static_cast<la_ssize_t>(n);
        }
        if (!s->trailerSent) {
            s->trailerSent = true;
            *out = kTrailer;
            return sizeof kTrailer;
        }
        return 0;
    }
};

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ArchiveFree>;

Reader OpenReader(Source& source)
{
    Reader reader(archive_read_new());
    if (!reader || archive_read_support_format_zip_streamable(reader.get()) != ARCHIVE_OK ||
        archive_read_open(reader.get(), &source, nullptr, &Source::Read, nullptr) != ARCHIVE_OK)
        return nullptr;
    return reader;
}

// Name, flags, method and times from the local header itself, as stored.
bool ReadLocalHeader(int fd, std::uint64_t fileSize, std::uint64_t offset, ZipRecord& record)
{
    unsigned char h[kLocalSize];
    if (offset > fileSize || fileSize - offset < kLocalSize || !ReadFully(fd, h, sizeof h, offset) ||
        Le32(h) != kLocalSignature)
        return false;
    record.flags = Le16(h + 6);
    record.method = Le16(h + 8);
    record.dosTime = Le16(h + 10);
    record.dosDate = Le16(h + 12);
    record.compressedSize = Le32(h + 18);
    const std::size_t nameLength = Le16(h + 26);
    const std::size_t extraLength = Le16(h + 28);
    record.stored.resize(nameLength);
    if (fileSize - offset - kLocalSize < nameLength + extraLength ||
        !ReadFully(fd, record.stored.data(), nameLength, offset + kLocalSize))
        return false;
    record.name = ListedName(record.stored);
    record.headerOffset = offset;
    record.dataOffset = offset + kLocalSize + nameLength + extraLength;
    record.cipher = (record.flags & kFlagEncrypted) ? Cipher::Other : Cipher::None;
    return true;
}

// What lies between an entry's data and the next header, when the entry
// has a data descriptor: 16 bytes with its signature, 12 without (zip64
// descriptors, 24 or 20, are told by their signature).
std::uint64_t DescriptorLength(int fd, std::uint64_t end, std::uint64_t dataOffset)
{
    unsigned char sig[4];
    for (const std::uint64_t length : {16u, 24u}) {
        if (end - dataOffset >= length && ReadFully(fd, sig, sizeof sig, end - length) &&
            Le32(sig) == kDescriptorSignature)
            return length;
    }
    return std::min<std::uint64_t>(12, end - dataOffset);
}

// Reads the current entry's data to its end through chunk (kChunk bytes):
// its size and CRC, or false when it cannot be read whole or is over the
// bound.
bool MeasureData(struct archive* a, char* chunk, std::uint64_t bound, std::uint64_t& size, std::uint32_t& crc)
{
    size = 0;
    std::uint32_t running = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, chunk, kChunk);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        size += static_cast<std::uint64_t>(n);
        if (size > bound)
            return false;
        running = static_cast<std::uint32_t>(libdeflate_crc32(running, chunk, static_cast<std::size_t>(n)));
    }
    crc = running;
    return true;
}

} // namespace

std::size_t RecoverFromLocalHeaders(int fd, std::uint64_t fileSize, std::vector<ZipRecord>& records)
{
    records.clear();
    Source source {fd, 0, fileSize};
    Reader reader = OpenReader(source);
    if (!reader)
        return 0;
    // No entry inflates beyond deflate's own limit over the whole file.
    const std::uint64_t bound =
        std::min<std::uint64_t>(kMaxRecoveredSize, fileSize > kMaxRecoveredSize / 1032 ? kMaxRecoveredSize : fileSize * 1032 + 1024);
    // One chunk for every entry's data, made per recovery. This module is
    // opened at run time and keeps no thread-local storage: that would
    // live in dynamic TLS, which LeakSanitizer's scan of thread storage
    // misreads (a fatal error at exit), and which no thread gives back
    // when the module is closed.
    const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunk);
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const la_int64_t position = archive_read_header_position(reader.get());
        ZipRecord record;
        if (position < 0 || !ReadLocalHeader(fd, fileSize, static_cast<std::uint64_t>(position), record))
            break;
        if (record.cipher != Cipher::None) {
            // Listed, never read: without its directory nothing says how to
            // decrypt it. Its data is skipped when its size is known.
            if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
                break;
        } else if (!MeasureData(reader.get(), chunk.get(), bound, record.size, record.crc)) {
            break;
        }
        records.push_back(std::move(record));
    }
    // Entries with a descriptor learn their compressed size from where the
    // next one starts.
    for (std::size_t i = 0; i < records.size(); ++i) {
        ZipRecord& r = records[i];
        if (!(r.flags & kFlagDescriptor))
            continue;
        const std::uint64_t end = i + 1 < records.size() ? records[i + 1].headerOffset : fileSize;
        r.compressedSize = end > r.dataOffset ? end - r.dataOffset - DescriptorLength(fd, end, r.dataOffset) : 0;
    }
    return records.size();
}

ArchiveDetail ReadRecoveredEntry(int fd, std::uint64_t fileSize, const ZipRecord& record, char* into)
{
    if (record.cipher != Cipher::None)
        return ArchiveDetail::UnsupportedEncryption;
    Source source {fd, record.headerOffset, fileSize};
    Reader reader = OpenReader(source);
    struct archive_entry* entry = nullptr;
    if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK)
        return ArchiveDetail::DamagedData;
    std::uint64_t have = 0;
    while (have < record.size) {
        const la_ssize_t n = archive_read_data(reader.get(), into + have, static_cast<std::size_t>(record.size - have));
        if (n < 0)
            return ArchiveDetail::CrcMismatch;
        if (n == 0)
            return ArchiveDetail::CrcMismatch;
        have += static_cast<std::uint64_t>(n);
    }
    char extra;
    const la_ssize_t more = archive_read_data(reader.get(), &extra, 1);
    if (more != 0)
        return ArchiveDetail::CrcMismatch;
    const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, into, static_cast<std::size_t>(record.size)));
    return crc == record.crc ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
}

} // namespace vudo
