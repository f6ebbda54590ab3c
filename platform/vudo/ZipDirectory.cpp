#include "platform/vudo/ZipDirectory.h"

#include "platform/Unzip.h"
#include "platform/vudo/ZipNames.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

namespace vudo {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kAesField = 0x9901;
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint32_t kMask32 = 0xFFFFFFFFu;

// Local headers are read through a window this large, so that the headers
// of small entries, which sit close together, come in few reads.
constexpr std::size_t kHeaderWindow = 64 * 1024;
// Room for a local header's extra field beyond its name when sizing reads.
constexpr std::size_t kExtraAllowance = 256;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct EndRecord {
    std::uint64_t position = 0;  // of the record that ends the directory (zip64 end record when there is one)
    std::uint64_t endPosition = 0; // of the classic end record
    std::uint64_t count = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0; // as stored, before any prefix
    std::uint64_t commentLength = 0;
    bool zip64 = false;
};

// The last end record whose comment fits the file (the one Info-ZIP takes);
// failing that, the last signature at all.
bool FindEndRecord(int fd, std::uint64_t fileSize, EndRecord& end)
{
    if (fileSize < kEndSize)
        return false;
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    if (!ReadFully(fd, tail.data(), tail.size(), fileSize - tailSize))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    std::size_t found = std::string::npos;
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (Le32(bytes + at) != kEndSignature)
            continue;
        if (found == std::string::npos)
            found = at;
        if (at + kEndSize + Le16(bytes + at + 20) <= tail.size()) {
            found = at;
            break;
        }
    }
    if (found == std::string::npos)
        return false;
    const unsigned char* e = bytes + found;
    end.endPosition = end.position = fileSize - tailSize + found;
    end.count = Le16(e + 10);
    end.directorySize = Le32(e + 12);
    end.directoryOffset = Le32(e + 16);
    end.commentLength = std::min<std::uint64_t>(Le16(e + 20), tail.size() - found - kEndSize);

    if (end.position < kZip64LocatorSize)
        return true;
    unsigned char locator[kZip64LocatorSize];
    if (!ReadFully(fd, locator, sizeof locator, end.position - kZip64LocatorSize) ||
        Le32(locator) != kZip64LocatorSignature)
        return true;
    // The stored offset of the zip64 end record is displaced by a prefix
    // like every other; it is then found right before its locator.
    unsigned char record[kZip64EndSize];
    for (const std::uint64_t at : {Le64(locator + 8), end.position - kZip64LocatorSize - kZip64EndSize}) {
        if (at > fileSize || fileSize - at < kZip64EndSize || !ReadFully(fd, record, sizeof record, at) ||
            Le32(record) != kZip64EndSignature)
            continue;
        end.position = at;
        end.count = Le64(record + 32);
        end.directorySize = Le64(record + 40);
        end.directoryOffset = Le64(record + 48);
        end.zip64 = true;
        break;
    }
    return true;
}

struct ExtraFields {
    const unsigned char* zip64 = nullptr;
    std::size_t zip64Length = 0;
    const unsigned char* unicodePath = nullptr;
    std::size_t unicodePathLength = 0;
    const unsigned char* aes = nullptr;
    std::size_t aesLength = 0;
};

ExtraFields ParseExtra(const unsigned char* p, std::size_t length)
{
    ExtraFields fields;
    std::size_t at = 0;
    while (length - at >= 4) {
        const std::uint16_t id = Le16(p + at);
        const std::size_t size = Le16(p + at + 2);
        if (length - at - 4 < size)
            break;
        const unsigned char* data = p + at + 4;
        if (id == kZip64Field && !fields.zip64)
            fields.zip64 = data, fields.zip64Length = size;
        else if (id == kUnicodePathField && !fields.unicodePath)
            fields.unicodePath = data, fields.unicodePathLength = size;
        else if (id == kAesField && !fields.aes)
            fields.aes = data, fields.aesLength = size;
        at += 4 + size;
    }
    return fields;
}

// Takes the 64-bit value of each 32-bit field that is saturated, in the
// order of the zip64 field. False when the field is too short for them.
bool ApplyZip64(const ExtraFields& fields, std::uint64_t* const* values, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (*values[i] != kMask32)
            continue;
        if (!fields.zip64 || fields.zip64Length - at < 8)
            return false;
        *values[i] = Le64(fields.zip64 + at);
        at += 8;
    }
    return true;
}

// The name an entry is listed under, or the reason to refuse the archive.
ArchiveDetail NameOf(ZipRecord& record, const ExtraFields& fields)
{
    const bool flaggedUtf8 = (record.flags & kFlagUtf8) != 0;
    record.name = ListedName(record.stored);
    if (!fields.unicodePath || fields.unicodePathLength < 5 || fields.unicodePath[0] != 1)
        return ArchiveDetail::Ok;
    const std::string unicode(reinterpret_cast<const char*>(fields.unicodePath + 5), fields.unicodePathLength - 5);
    if (unicode == record.stored)
        return ArchiveDetail::Ok;
    // The field exists for names that the stored bytes cannot spell; one
    // that renames a plain ASCII name is a spoof that shows one entry to
    // readers that honour the field and another to those that do not.
    if (IsAscii(record.stored))
        return ArchiveDetail::NameConfusion;
    const std::uint32_t crc = static_cast<std::uint32_t>(libdeflate_crc32(0, record.stored.data(), record.stored.size()));
    if (crc != Le32(fields.unicodePath + 1) || !IsValidUtf8(unicode) || unicode.empty())
        return ArchiveDetail::Ok; // stale: written for other stored bytes, as Info-ZIP ignores it
    if (flaggedUtf8 && IsValidUtf8(record.stored))
        return ArchiveDetail::NameConfusion; // two UTF-8 names for one entry
    record.name = unicode;
    return ArchiveDetail::Ok;
}

void ReadCipher(ZipRecord& record, const ExtraFields& fields)
{
    if (!(record.flags & kFlagEncrypted)) {
        if (record.method == kMethodAes)
            record.cipher = Cipher::Other;
        return;
    }
    if (record.flags & kFlagStrongEncryption) {
        record.cipher = Cipher::Other;
        return;
    }
    if (record.method != kMethodAes) {
        record.cipher = Cipher::Traditional;
        return;
    }
    if (!fields.aes || fields.aesLength < 7) {
        record.cipher = Cipher::Other;
        return;
    }
    record.cipher = Cipher::Aes;
    record.crcStored = Le16(fields.aes) != 2;
    record.method = Le16(fields.aes + 5);
}

struct ParsedRecords {
    std::vector<ZipRecord> records;
    std::vector<std::uint16_t> storedMethods;
    ArchiveDetail refusal = ArchiveDetail::Ok;
};

// Parses records from `at` while their signature holds. False when a record
// runs past the directory's end.
bool ParseRecords(const std::string& directory, std::uint64_t directoryPosition, std::uint64_t prefix,
                  ParsedRecords& out, ZipDirectory& result)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
    std::size_t at = 0;
    while (directory.size() - at >= kRecordSize && Le32(bytes + at) == kRecordSignature) {
        const unsigned char* r = bytes + at;
        const std::size_t nameLength = Le16(r + 28);
        const std::size_t extraLength = Le16(r + 30);
        const std::size_t commentLength = Le16(r + 32);
        if (directory.size() - at - kRecordSize < nameLength + extraLength + commentLength)
            return false;
        ZipRecord record;
        record.flags = Le16(r + 8);
        record.method = Le16(r + 10);
        record.dosTime = Le16(r + 12);
        record.dosDate = Le16(r + 14);
        record.crc = Le32(r + 16);
        record.compressedSize = Le32(r + 20);
        record.size = Le32(r + 24);
        std::uint64_t offset = Le32(r + 42);
        record.stored.assign(reinterpret_cast<const char*>(r + kRecordSize), nameLength);
        const ExtraFields fields = ParseExtra(r + kRecordSize + nameLength, extraLength);
        std::uint64_t* const zip64[] = {&record.size, &record.compressedSize, &offset};
        if (!ApplyZip64(fields, zip64, 3))
            return false;
        record.headerOffset = SaturatingAdd(offset, prefix);
        out.storedMethods.push_back(record.method);
        ReadCipher(record, fields);
        const ArchiveDetail naming = NameOf(record, fields);
        if (naming != ArchiveDetail::Ok && out.refusal == ArchiveDetail::Ok)
            out.refusal = naming;
        if ((record.flags & kFlagUtf8) && !IsValidUtf8(record.stored)) {
            result.patches.emplace_back(directoryPosition + at + 8, static_cast<std::uint16_t>(record.flags & ~kFlagUtf8));
            result.warnings.push_back("warning: " + record.name + ": name flagged UTF-8 is not UTF-8 (read as CP437)\n");
        }
        out.records.push_back(std::move(record));
        at += kRecordSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// Entries whose bytes overlap let a small file stand for any amount of
// data: Info-ZIP calls them "overlapped components (possible zip bomb)".
// Each entry covers at least its fixed header, its name and its data.
bool EntriesOverlap(const std::vector<ZipRecord>& records, const std::vector<std::size_t>& byOffset)
{
    for (std::size_t k = 1; k < byOffset.size(); ++k) {
        const ZipRecord& a = records[byOffset[k - 1]];
        const ZipRecord& b = records[byOffset[k]];
        const std::uint64_t aEnd = SaturatingAdd(a.headerOffset, kLocalSize + a.stored.size() + a.compressedSize);
        if (b.headerOffset < aEnd)
            return true;
    }
    return false;
}

// Reads local headers in file order through one window.
class HeaderWindow {
public:
    HeaderWindow(int fd, std::uint64_t fileSize)
        : fd_(fd)
        , fileSize_(fileSize)
    {
    }

    // The bytes [offset, offset + length), reading ahead up to `ahead`
    // bytes; null past the end of the file or on a read error.
    const unsigned char* Get(std::uint64_t offset, std::size_t length, std::size_t ahead)
    {
        if (offset > fileSize_ || fileSize_ - offset < length)
            return nullptr;
        if (offset >= start_ && offset - start_ + length <= buffer_.size())
            return reinterpret_cast<const unsigned char*>(buffer_.data()) + (offset - start_);
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, ahead), fileSize_ - offset));
        buffer_.resize(want);
        start_ = offset;
        if (!ReadFully(fd_, buffer_.data(), want, offset)) {
            buffer_.clear();
            return nullptr;
        }
        return reinterpret_cast<const unsigned char*>(buffer_.data());
    }

private:
    int fd_;
    std::uint64_t fileSize_;
    std::uint64_t start_ = 0;
    std::string buffer_;
};

// Whether a local header agrees with its record on method, encryption,
// sizes and CRC. A data descriptor explains sizes and CRC of 0 in the local
// header (they were not known when it was written).
bool LocalHeaderAgrees(const unsigned char* h, const ZipRecord& record, std::uint16_t storedMethod,
                       const unsigned char* extra, std::size_t extraLength)
{
    const std::uint16_t flags = Le16(h + 6);
    if (Le16(h + 8) != storedMethod || ((flags ^ record.flags) & kFlagEncrypted))
        return false;
    std::uint64_t compressed = Le32(h + 18);
    std::uint64_t size = Le32(h + 22);
    const bool descriptor = ((flags | record.flags) & kFlagDescriptor) != 0;
    if (size == kMask32 || compressed == kMask32) {
        // A local zip64 field holds both sizes whenever either is saturated.
        const ExtraFields fields = ParseExtra(extra, extraLength);
        if (fields.zip64 && fields.zip64Length >= 16) {
            size = Le64(fields.zip64);
            compressed = Le64(fields.zip64 + 8);
        }
    }
    const auto agrees = [descriptor](std::uint64_t local, std::uint64_t central) {
        return local == central || (descriptor && local == 0);
    };
    return agrees(size, record.size) && agrees(compressed, record.compressedSize) && agrees(Le32(h + 14), record.crc);
}

struct HeaderCheck {
    ArchiveDetail refusal = ArchiveDetail::Ok; // NameConfusion: the archive is refused
    std::size_t missing = 0;                   // entries without a local header where the record says
};

// Checks each entry's local header. A name that disagrees refuses the
// archive: readers that go by local headers would see another entry. Any
// other disagreement, or no header at all, leaves that entry unreadable
// (its fault) and the rest of the archive readable, as Info-ZIP does.
HeaderCheck CheckLocalHeaders(int fd, std::uint64_t fileSize, std::vector<ZipRecord>& records,
                              const std::vector<std::uint16_t>& storedMethods, const std::vector<std::size_t>& byOffset)
{
    HeaderCheck check;
    HeaderWindow window(fd, fileSize);
    std::size_t last = 0; // the furthest header a read from the current one takes in
    for (std::size_t k = 0; k < byOffset.size(); ++k) {
        ZipRecord& record = records[byOffset[k]];
        record.fault = ArchiveDetail::Ok;
        const std::size_t length = kLocalSize + record.stored.size();
        // Read on through the headers that follow closely. The furthest one
        // only moves forward, so the whole pass stays linear.
        const auto reach = [&](std::size_t j) {
            const ZipRecord& next = records[byOffset[j]];
            return next.headerOffset - record.headerOffset + kLocalSize + next.stored.size() + kExtraAllowance;
        };
        last = std::max(last, k);
        while (last + 1 < byOffset.size() && reach(last + 1) <= kHeaderWindow)
            ++last;
        const std::size_t ahead = static_cast<std::size_t>(
            std::max<std::uint64_t>(length + kExtraAllowance, last > k ? reach(last) : 0));
        const unsigned char* h = window.Get(record.headerOffset, length, ahead);
        if (!h || Le32(h) != kLocalSignature) {
            record.fault = ArchiveDetail::HeaderMismatch;
            ++check.missing;
            continue;
        }
        const std::size_t nameLength = Le16(h + 26);
        const std::size_t extraLength = Le16(h + 28);
        if (nameLength != record.stored.size() || std::memcmp(h + kLocalSize, record.stored.data(), nameLength) != 0) {
            check.refusal = ArchiveDetail::NameConfusion;
            return check;
        }
        // The whole header, extra field included, in one piece of the window.
        h = window.Get(record.headerOffset, length + extraLength, std::max(ahead, length + extraLength));
        if (!h) {
            record.fault = ArchiveDetail::HeaderMismatch;
            ++check.missing;
            continue;
        }
        if (!LocalHeaderAgrees(h, record, storedMethods[byOffset[k]], h + length, extraLength))
            record.fault = ArchiveDetail::HeaderMismatch;
        record.dataOffset = record.headerOffset + length + extraLength;
    }
    return check;
}

// The overlap and local-header checks over every entry.
HeaderCheck CheckEntries(int fd, std::uint64_t fileSize, ParsedRecords& parsed)
{
    std::vector<std::size_t> byOffset(parsed.records.size());
    std::iota(byOffset.begin(), byOffset.end(), std::size_t {0});
    std::sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
        return parsed.records[a].headerOffset < parsed.records[b].headerOffset;
    });
    if (EntriesOverlap(parsed.records, byOffset))
        return HeaderCheck {ArchiveDetail::OverlappingEntries, 0};
    return CheckLocalHeaders(fd, fileSize, parsed.records, parsed.storedMethods, byOffset);
}

} // namespace

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}

std::uint64_t Le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

bool ReadFully(int fd, void* into, std::size_t size, std::uint64_t offset)
{
    auto* p = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t n = pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ArchiveDetail ReadZipDirectory(int fd, std::uint64_t fileSize, ZipDirectory& directory)
{
    directory = ZipDirectory {};
    EndRecord end;
    if (!FindEndRecord(fd, fileSize, end))
        return ArchiveDetail::NotZip;
    directory.commentLength = end.commentLength;
    if (end.directorySize > end.position)
        return ArchiveDetail::DamagedDirectory;

    // Where the directory really is, against where it says it starts: the
    // difference is data before the archive. A directory size that lies is
    // tried the other way round, with no prefix.
    const std::uint64_t actualStart = end.position - end.directorySize;
    struct Candidate {
        std::uint64_t start;
        std::uint64_t prefix;
    };
    std::vector<Candidate> candidates;
    if (actualStart >= end.directoryOffset)
        candidates.push_back({actualStart, actualStart - end.directoryOffset});
    if (end.directoryOffset < end.position && end.directoryOffset != actualStart)
        candidates.push_back({end.directoryOffset, 0});

    ParsedRecords parsed;
    bool complete = false;
    for (const Candidate& c : candidates) {
        const std::uint64_t length = end.position - c.start;
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (!ReadFully(fd, bytes.data(), bytes.size(), c.start))
            return ArchiveDetail::CannotRead;
        parsed = ParsedRecords {};
        directory.patches.clear();
        complete = ParseRecords(bytes, c.start, c.prefix, parsed, directory);
        if (!parsed.records.empty() || (end.count == 0 && complete)) {
            directory.prefix = c.prefix;
            break;
        }
    }
    if (candidates.empty() || !complete || (parsed.records.empty() && end.count != 0))
        return ArchiveDetail::DamagedDirectory;
    if (parsed.refusal != ArchiveDetail::Ok)
        return parsed.refusal;

    // An end record that counts differently: Info-ZIP lists what the
    // directory holds. libzip refuses it, so it is shown the true count.
    if (parsed.records.size() != end.count) {
        directory.warnings.push_back("warning: the end record counts " + std::to_string(end.count) +
                                     " entries, the directory holds " + std::to_string(parsed.records.size()) + "\n");
    }
    if (parsed.records.size() != end.count && !end.zip64 && parsed.records.size() <= 0xFFFF) {
        directory.patches.emplace_back(end.endPosition + 8, static_cast<std::uint16_t>(parsed.records.size()));
        directory.patches.emplace_back(end.endPosition + 10, static_cast<std::uint16_t>(parsed.records.size()));
    }

    HeaderCheck checked = CheckEntries(fd, fileSize, parsed);
    // A directory whose size is wrong looks displaced by a prefix that is
    // not there; Info-ZIP then tries the offsets as stored, and so does
    // this, keeping them when every local header is found there.
    if ((checked.refusal != ArchiveDetail::Ok || checked.missing > 0) && directory.prefix != 0) {
        ParsedRecords unshifted = parsed;
        for (ZipRecord& r : unshifted.records)
            r.headerOffset -= directory.prefix;
        const HeaderCheck retried = CheckEntries(fd, fileSize, unshifted);
        if (retried.refusal == ArchiveDetail::Ok && retried.missing == 0) {
            checked = retried;
            parsed = std::move(unshifted);
            directory.prefix = 0;
        }
    }
    if (checked.refusal != ArchiveDetail::Ok)
        return checked.refusal;
    if (directory.prefix != 0)
        directory.warnings.push_back("warning: " + std::to_string(directory.prefix) +
                                     " extra bytes at the beginning of the archive\n");
    directory.records = std::move(parsed.records);
    return ArchiveDetail::Ok;
}

} // namespace vudo
