// Global memory blocks: a header with the block's size in front of its bytes.
// A handle is the header's address; a tag in the header lets the functions
// refuse handles that are not live blocks of theirs instead of reading
// through them.

#include "platform/Vudo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint64_t kLiveTag = 0x6b6c4278646f7576ull; // "vudoxBlk"

struct alignas(std::max_align_t) BlockHeader {
    std::uint64_t tag;
    SIZE_T size;
    std::atomic<int> locks;
};

BlockHeader* HeaderOf(HGLOBAL block)
{
    auto* header = static_cast<BlockHeader*>(block);
    if (!header || header->tag != kLiveTag)
        return nullptr;
    return header;
}

} // namespace

extern "C" HGLOBAL _XGblAlloc(UINT flags, SIZE_T size)
{
    if (size > std::numeric_limits<SIZE_T>::max() - sizeof(BlockHeader))
        return nullptr;
    void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + size)
                                           : std::malloc(sizeof(BlockHeader) + size);
    if (!memory)
        return nullptr;
    auto* header = new (memory) BlockHeader {kLiveTag, size, {0}};
    return header;
}

extern "C" void* _XGblLock(HGLOBAL block)
{
    BlockHeader* header = HeaderOf(block);
    if (!header)
        return nullptr;
    header->locks.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

extern "C" BOOL _XGblUnlock(HGLOBAL block)
{
    BlockHeader* header = HeaderOf(block);
    if (!header)
        return FALSE;
    int locks = header->locks.load(std::memory_order_relaxed);
    while (locks > 0 && !header->locks.compare_exchange_weak(locks, locks - 1, std::memory_order_relaxed)) {
    }
    // Like GlobalUnlock: TRUE while the block is still locked.
    return locks > 1 ? TRUE : FALSE;
}

extern "C" SIZE_T _XGblSize(HGLOBAL block)
{
    BlockHeader* header = HeaderOf(block);
    return header ? header->size : 0;
}

extern "C" HGLOBAL _XGblFree(HGLOBAL block)
{
    BlockHeader* header = HeaderOf(block);
    if (!header)
        return block;
    header->tag = 0;
    header->~BlockHeader();
    std::free(header);
    return nullptr;
}
