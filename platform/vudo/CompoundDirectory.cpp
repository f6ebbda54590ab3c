#include "platform/vudo/CompoundDirectory.h"

#include <algorithm>
#include <vector>

namespace vudo {

namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFFu;
constexpr std::uint32_t kHeaderFatSlots = 109;

// Fields of a directory entry.
constexpr std::size_t kTypeField = 66;
constexpr std::size_t kLeftField = kEntryLeftLink;
constexpr std::size_t kRightField = kEntryRightLink;
constexpr std::size_t kChildField = 76;

constexpr std::uint8_t kStorageType = 1;
constexpr std::uint8_t kStreamType = 2;
constexpr std::uint8_t kRootType = 5;

std::uint16_t Read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The file as sectors, in the layout that libgsf reads: sector 0 follows
// the header, which fills a whole sector of 4096-byte files.
class SectorView {
public:
    SectorView(const unsigned char* data, std::size_t size, std::uint32_t shift)
        : data_(data)
        , size_(size)
        , sectorSize_(std::size_t(1) << shift)
        , first_(std::max(kHeaderSize, sectorSize_))
    {
    }

    std::size_t SectorSize() const { return sectorSize_; }
    std::uint32_t IdsPerSector() const { return static_cast<std::uint32_t>(sectorSize_ / 4); }

    std::uint32_t SectorCount() const
    {
        const std::size_t whole = size_ > first_ ? (size_ - first_) / sectorSize_ : 0;
        return static_cast<std::uint32_t>(std::min<std::size_t>(whole, 0xFFFFFFF0u));
    }

    // Null when the sector does not lie wholly inside the file.
    const unsigned char* Sector(std::uint32_t sector) const
    {
        return sector < SectorCount() ? data_ + first_ + std::size_t(sector) * sectorSize_ : nullptr;
    }

    const unsigned char* Header() const { return data_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t sectorSize_;
    std::size_t first_;
};

// The sectors that hold the allocation table, from the header's slots and
// then the chain of DIFAT sectors. Empty when they cannot all be found.
bool FindTableSectors(const SectorView& file, std::vector<std::uint32_t>& sectors)
{
    const unsigned char* header = file.Header();
    const std::uint32_t count = Read32(header + 44);
    if (count > file.SectorCount())
        return false;
    sectors.clear();
    sectors.reserve(count);
    for (std::uint32_t k = 0; k < count && k < kHeaderFatSlots; ++k)
        sectors.push_back(Read32(header + 76 + 4 * k));
    const std::uint32_t perDifat = file.IdsPerSector() - 1;
    std::uint32_t difat = Read32(header + 68);
    // Every DIFAT sector adds at least one table sector, so the count bounds
    // the walk even when the chain loops.
    while (sectors.size() < count) {
        const unsigned char* slots = file.Sector(difat);
        if (!slots)
            return false;
        for (std::uint32_t k = 0; k < perDifat && sectors.size() < count; ++k)
            sectors.push_back(Read32(slots + 4 * k));
        difat = Read32(slots + 4 * perDifat);
    }
    return true;
}

// The allocation table: the next sector of each sector's chain.
bool ReadAllocationTable(const SectorView& file, std::vector<std::uint32_t>& table)
{
    std::vector<std::uint32_t> sectors;
    if (!FindTableSectors(file, sectors))
        return false;
    const std::uint32_t perSector = file.IdsPerSector();
    table.assign(sectors.size() * perSector, kFreeSector);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        // A free slot stands for a table sector of free sectors.
        if (sectors[k] == kFreeSector)
            continue;
        const unsigned char* ids = file.Sector(sectors[k]);
        if (!ids)
            return false;
        for (std::uint32_t i = 0; i < perSector; ++i)
            table[k * perSector + i] = Read32(ids + 4 * i);
    }
    return true;
}

// The directory's sectors in order. A chain ends at the first value that
// is not a sector of the table, as libgsf ends it.
CompoundDirectoryCheck FollowDirectoryChain(const SectorView& file, const std::vector<std::uint32_t>& table,
                                            std::vector<const unsigned char*>& sectors)
{
    std::vector<bool> seen(table.size(), false);
    for (std::uint32_t s = Read32(file.Header() + 48); s < table.size(); s = table[s]) {
        if (seen[s])
            return CompoundDirectoryCheck::BadDirectoryChain;
        seen[s] = true;
        const unsigned char* sector = file.Sector(s);
        if (!sector)
            return CompoundDirectoryCheck::BadDirectoryChain;
        sectors.push_back(sector);
    }
    return sectors.empty() ? CompoundDirectoryCheck::BadDirectoryChain : CompoundDirectoryCheck::Sound;
}

// The links libgsf follows, walked with a stack of our own: left and right
// of every entry of a known type, child of storages and the root. Entries
// reached without a parent (the root and its siblings) count as storages,
// as libgsf takes them.
CompoundDirectoryCheck WalkDirectory(const std::vector<const unsigned char*>& sectors, std::size_t sectorSize)
{
    const std::size_t perSector = sectorSize / kEntrySize;
    const std::size_t count = sectors.size() * perSector;
    struct Pending {
        std::uint32_t index;
        std::uint32_t depth;
        bool hasParent;
    };
    std::vector<bool> reached(count, false);
    std::vector<Pending> pending = {{0, 1, false}};
    std::uint32_t reachedCount = 0;
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.depth > kMaxCompoundDirectoryDepth)
            return CompoundDirectoryCheck::TooDeep;
        if (reached[p.index])
            return CompoundDirectoryCheck::Loop;
        reached[p.index] = true;
        if (++reachedCount > kMaxCompoundDirectoryEntries)
            return CompoundDirectoryCheck::TooManyEntries;

        const unsigned char* entry = sectors[p.index / perSector] + kEntrySize * (p.index % perSector);
        const std::uint8_t type = entry[kTypeField];
        if (type != kStorageType && type != kStreamType && type != kRootType)
            continue;
        const bool followChild = type != kStreamType || !p.hasParent;
        const std::uint32_t links[3] = {Read32(entry + kLeftField), Read32(entry + kRightField),
                                        followChild ? Read32(entry + kChildField) : kNoEntry};
        for (int k = 0; k < 3; ++k) {
            if (links[k] == kNoEntry)
                continue;
            if (links[k] >= count)
                return CompoundDirectoryCheck::LinkOutsideTable;
            pending.push_back({links[k], p.depth + 1, k == 2 || p.hasParent});
        }
    }
    return CompoundDirectoryCheck::Sound;
}

} // namespace

CompoundDirectoryCheck CheckCompoundDirectory(const unsigned char* data, std::size_t size)
{
    if (size < kHeaderSize)
        return CompoundDirectoryCheck::UnsupportedHeader;
    const std::uint16_t shift = Read16(data + 30);
    if (shift != 9 && shift != 12)
        return CompoundDirectoryCheck::UnsupportedHeader;
    const SectorView file(data, size, shift);

    std::vector<std::uint32_t> table;
    if (!ReadAllocationTable(file, table))
        return CompoundDirectoryCheck::BadAllocationTable;
    std::vector<const unsigned char*> sectors;
    const CompoundDirectoryCheck chain = FollowDirectoryChain(file, table, sectors);
    if (chain != CompoundDirectoryCheck::Sound)
        return chain;
    return WalkDirectory(sectors, file.SectorSize());
}

std::size_t RootEntryWithSiblings(const unsigned char* data, std::size_t size)
{
    const SectorView file(data, size, Read16(data + 30));
    const unsigned char* root = file.Sector(Read32(file.Header() + 48));
    if (!root || (Read32(root + kLeftField) == kNoEntry && Read32(root + kRightField) == kNoEntry))
        return 0;
    return static_cast<std::size_t>(root - data);
}

} // namespace vudo
