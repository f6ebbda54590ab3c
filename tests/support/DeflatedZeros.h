#pragma once

// A raw deflate stream of any number of zero bytes, written directly with
// the fixed Huffman codes (one literal, then matches of 258 at distance 1):
// about 6.5 MB for a GiB, made in milliseconds without holding the GiB.

#include "support/RawZip.h"

#include <cstdint>
#include <string>

namespace zip_fixture {

std::string DeflatedZeros(std::uint64_t count);
std::uint32_t Crc32OfZeros(std::uint64_t count);
// An archive entry named name of count zeros, deflated, with its CRC and sizes.
RawEntry DeflatedZerosEntry(const std::string& name, std::uint64_t count);

} // namespace zip_fixture
