#include "support/DeflatedZeros.h"

#include <libdeflate.h>

#include <algorithm>
#include <vector>

namespace zip_fixture {

namespace {

// Deflate packs bits from the least significant end of each byte; Huffman
// codes go most significant bit first.
class BitWriter {
public:
    void Bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1u);
    }
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1u);
    }
    std::string Take()
    {
        if (used_)
            out_.push_back(static_cast<char>(current_));
        return std::move(out_);
    }

private:
    void Bit(std::uint32_t bit)
    {
        current_ |= static_cast<unsigned char>(bit << used_);
        if (++used_ == 8) {
            out_.push_back(static_cast<char>(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    unsigned char current_ = 0;
    int used_ = 0;
};

// Fixed codes: literal 0 is 0x30 (8 bits), end of block (256) is 0 (7 bits),
// length 258 (285) is 0xC5 (8 bits), distance 1 is 0 (5 bits).
constexpr std::uint32_t kLiteralZero = 0x30;
constexpr std::uint32_t kLength258 = 0xC5;
constexpr std::uint64_t kMatch = 258;

} // namespace

std::string DeflatedZeros(std::uint64_t count)
{
    BitWriter bits;
    bits.Bits(1, 1); // final block
    bits.Bits(1, 2); // fixed Huffman codes
    if (count > 0) {
        bits.Code(kLiteralZero, 8);
        const std::uint64_t matches = (count - 1) / kMatch;
        for (std::uint64_t i = 0; i < matches; ++i) {
            bits.Code(kLength258, 8);
            bits.Code(0, 5);
        }
        for (std::uint64_t i = 0; i < (count - 1) % kMatch; ++i)
            bits.Code(kLiteralZero, 8);
    }
    bits.Code(0, 7);
    return bits.Take();
}

std::uint32_t Crc32OfZeros(std::uint64_t count)
{
    const std::vector<unsigned char> zeros(std::size_t(1) << 20, 0);
    std::uint32_t crc = 0;
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        crc = libdeflate_crc32(crc, zeros.data(), chunk);
        count -= chunk;
    }
    return crc;
}

RawEntry DeflatedZerosEntry(const std::string& name, std::uint64_t count)
{
    RawEntry zeros;
    zeros.name = name;
    zeros.payload = DeflatedZeros(count);
    zeros.method = 8;
    zeros.crc = Crc32OfZeros(count);
    zeros.size = count;
    zeros.compressedSize = zeros.payload.size();
    return zeros;
}

} // namespace zip_fixture
