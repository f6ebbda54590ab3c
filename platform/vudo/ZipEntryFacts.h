#pragma once

// Facts about one entry shared by listing and extraction.

#include <zip.h>

#include <cstdint>
#include <string>

namespace vudo {

// General-purpose flag bits and method numbers of the zip format.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kMethodDeflate64 = 9;

// The compression factor a listing shows: percent saved, rounded; 0 when
// nothing was saved or the entry is empty.
unsigned CompressionFactor(std::uint64_t size, std::uint64_t compressedSize);

} // namespace vudo
