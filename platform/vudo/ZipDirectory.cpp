#include "platform/vudo/ZipDirectory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vudo {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAt(std::FILE* f, std::uint64_t offset, std::size_t size, std::string& out)
{
    out.resize(size);
    if (size == 0)
        return true;
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out.data(), 1, size, f) == size;
}

const unsigned char* Bytes(const std::string& s, std::size_t at = 0)
{
    return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

struct DirectoryPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t recordEnd = 0; // where the directory would end if not displaced by a prefix
};

bool FindDirectory(std::FILE* f, std::uint64_t fileSize, DirectoryPlace& place)
{
    if (fileSize < kEndSize)
        return false;
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment);
    std::string tail;
    if (!ReadAt(f, fileSize - tailSize, static_cast<std::size_t>(tailSize), tail))
        return false;
    std::size_t at = tail.size() - kEndSize + 1;
    while (at-- > 0) {
        if (Le32(Bytes(tail, at)) == kEndSignature)
            break;
    }
    if (at == static_cast<std::size_t>(-1))
        return false;
    const unsigned char* end = Bytes(tail, at);
    const std::uint64_t endPos = fileSize - tailSize + at;
    place.size = Le32(end + 12);
    place.offset = Le32(end + 16);
    place.recordEnd = endPos;
    if (place.size != 0xFFFFFFFFu && place.offset != 0xFFFFFFFFu && Le16(end + 10) != 0xFFFF)
        return true;
    if (endPos < kZip64LocatorSize)
        return false;
    std::string locator;
    if (!ReadAt(f, endPos - kZip64LocatorSize, kZip64LocatorSize, locator) ||
        Le32(Bytes(locator)) != kZip64LocatorSignature)
        return false;
    const std::uint64_t zip64EndPos = Le64(Bytes(locator, 8));
    std::string zip64End;
    if (zip64EndPos > fileSize || !ReadAt(f, zip64EndPos, kZip64EndSize, zip64End) ||
        Le32(Bytes(zip64End)) != kZip64EndSignature)
        return false;
    place.size = Le64(Bytes(zip64End, 40));
    place.offset = Le64(Bytes(zip64End, 48));
    place.recordEnd = zip64EndPos;
    return true;
}

bool ParseRecords(const std::string& directory, std::uint64_t expected, std::vector<DirectoryRecord>& records)
{
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < expected; ++i) {
        if (directory.size() - at < kRecordSize)
            return false;
        const unsigned char* r = Bytes(directory, at);
        if (Le32(r) != kRecordSignature)
            return false;
        records.push_back({Le16(r + 8), Le16(r + 10), Le16(r + 12), Le16(r + 14)});
        const std::size_t variable = static_cast<std::size_t>(Le16(r + 28)) + Le16(r + 30) + Le16(r + 32);
        if (directory.size() - at - kRecordSize < variable)
            return false;
        at += kRecordSize + variable;
    }
    return true;
}

} // namespace

bool ReadDirectoryRecords(const char* path, std::uint64_t expected, std::vector<DirectoryRecord>& records)
{
    records.clear();
    File f(std::fopen(path, "rb"));
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(f.get());
    if (end < 0)
        return false;
    const auto fileSize = static_cast<std::uint64_t>(end);
    DirectoryPlace place;
    if (!FindDirectory(f.get(), fileSize, place) || place.size > fileSize || expected > place.size / kRecordSize)
        return false;
    // Self-extracting archives carry a prefix that displaces every offset;
    // the directory then sits right before its end record.
    std::string directory;
    for (const std::uint64_t offset : {place.offset, place.recordEnd - std::min(place.recordEnd, place.size)}) {
        if (offset > fileSize || place.size > fileSize - offset ||
            !ReadAt(f.get(), offset, static_cast<std::size_t>(place.size), directory))
            continue;
        if (ParseRecords(directory, expected, records))
            return true;
        records.clear();
    }
    return false;
}

} // namespace vudo
