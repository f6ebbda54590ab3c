#include "platform/vudo/ZipEntryFacts.h"

#include <cstdio>

namespace vudo {

std::string MethodText(std::uint16_t method, std::uint16_t flags)
{
    static const char* const kNames[] = {"Stored",  "Shrunk", "Reduce1", "Reduce2", "Reduce3", "Reduce4", "Implode",
                                         "Token",   "Defl:N", "Def64N",  "ImplDCL", nullptr,   "BZip2",   nullptr,
                                         "LZMA",    nullptr,  nullptr,   nullptr,   "Terse",   "IBMLZ77"};
    static const char kLevels[] = "NXFS";
    std::string text;
    if (method < sizeof kNames / sizeof kNames[0] && kNames[method]) {
        text = kNames[method];
        if (method == ZIP_CM_DEFLATE || method == kMethodDeflate64)
            text.back() = kLevels[(flags >> 1) & 3];
        return text;
    }
    switch (method) {
    case 93:
        return "Zstd";
    case 95:
        return "XZ";
    case 96:
        return "Jpeg";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    default:
        break;
    }
    char unknown[16];
    std::snprintf(unknown, sizeof unknown, "Unk:%03u", static_cast<unsigned>(method));
    return unknown;
}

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
