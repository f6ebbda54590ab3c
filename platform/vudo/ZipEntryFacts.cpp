#include "platform/vudo/ZipEntryFacts.h"

namespace vudo {

unsigned CompressionFactor(std::uint64_t size, std::uint64_t compressedSize)
{
    if (size == 0 || compressedSize >= size)
        return 0;
    const std::uint64_t saved = size - compressedSize;
    // Scaled down first for sizes where saved * 100 would overflow.
    if (size > UINT64_MAX / 100)
        return static_cast<unsigned>((saved / (size / 100 + 1)));
    return static_cast<unsigned>((saved * 100 + size / 2) / size);
}

} // namespace vudo
