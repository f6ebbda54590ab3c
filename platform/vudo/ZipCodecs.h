#pragma once

// The compression methods read here beyond stored and deflate: LZMA (14),
// Zstandard (93) and XZ (95), decoded with liblzma (the codecs module's,
// CodecsModule.h) and libzstd straight into
// the block of the entry's declared size. The caller has already held the
// declared size to the reader's bounds; the decoders add that the data must
// come out at exactly that size, and that a stream asking for more working
// memory than kMaxDecoderMemory is refused.

#include <zedivi/platform/ArchiveDetail.h>

#include <cstddef>
#include <cstdint>

namespace vudo {

inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodXz = 95;

// The most working memory one decoder may take besides the entry's block:
// an XZ stream of the strongest preset needs 65 MiB. LZMA's dictionary is
// cut to the entry's size (a larger one is never used), and Zstandard
// decodes into the block itself.
inline constexpr std::uint64_t kMaxDecoderMemory = 96u << 20;

// Whether DecodeEntry reads this method.
bool DecodesMethod(std::uint16_t method);

// Decodes `in` (the entry's data as stored, after any decryption) into
// exactly `size` bytes at `into`; flags are the entry's general-purpose
// flags (for LZMA, bit 1 says whether its stream ends with a marker; without
// one the declared size ends it). Returns Ok; CrcMismatch when the data comes out shorter or longer
// than declared; DamagedData when it cannot be decoded or is cut short;
// EntryTooLarge for a stream that needs more memory than the bound;
// OutOfMemory.
ArchiveDetail DecodeEntry(std::uint16_t method, std::uint16_t flags, const unsigned char* in, std::size_t inSize,
                          char* into, std::size_t size);

} // namespace vudo
