#pragma once

// The names of zip compression methods, as Info-ZIP's listing spells them:
// the runtime's listing reports an entry's method by this name, and its
// readers turn the name back into the method's number.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vudo {

struct ZipMethodName {
    std::uint16_t method;
    const char* name;
};

// Deflate and Deflate64 list as "Defl:" and "Def64" with a level letter.
inline constexpr ZipMethodName kZipMethodNames[] = {
    {0, "Stored"},   {1, "Shrunk"},   {2, "Reduce1"}, {3, "Reduce2"}, {4, "Reduce3"},  {5, "Reduce4"},
    {6, "Implode"},  {7, "Token"},    {8, "Deflate"}, {9, "Deflate64"}, {10, "ImplDCL"}, {12, "BZip2"},
    {14, "LZMA"},    {18, "Terse"},   {19, "IBMLZ77"}, {93, "Zstd"},  {95, "XZ"},      {96, "Jpeg"},
    {97, "WavPack"}, {98, "PPMd"},
};

// The method's name, or null for a number without one.
inline const char* ZipMethodNameOf(std::uint16_t method)
{
    for (const ZipMethodName& m : kZipMethodNames) {
        if (m.method == method)
            return m.name;
    }
    return nullptr;
}

// Info-ZIP's listing text of a method: its name, "Defl:X" or "Def64X" for
// deflate with the level letter of flag bits 1 and 2 (Normal, maXimum,
// Fast, Superfast), "Unk:NNN" for a number without a name.
inline std::string ZipMethodListingText(std::uint16_t method, std::uint16_t flags)
{
    static const char kLevels[] = "NXFS";
    const char level = kLevels[(flags >> 1) & 3];
    if (method == 8)
        return std::string("Defl:") + level;
    if (method == 9)
        return std::string("Def64") + level;
    if (const char* name = ZipMethodNameOf(method))
        return name;
    char unknown[16];
    std::snprintf(unknown, sizeof unknown, "Unk:%03u", static_cast<unsigned>(method));
    return unknown;
}

// The number of a method from its listing text; 0xFFFF for a text that
// names none.
inline std::uint16_t ZipMethodFromListingText(const char* text)
{
    if (!text)
        return 0xFFFF;
    if (std::strncmp(text, "Defl:", 5) == 0)
        return 8;
    if (std::strncmp(text, "Def64", 5) == 0)
        return 9;
    if (std::strncmp(text, "Unk:", 4) == 0)
        return static_cast<std::uint16_t>(std::strtoul(text + 4, nullptr, 10));
    for (const ZipMethodName& m : kZipMethodNames) {
        if (std::strcmp(m.name, text) == 0)
            return m.method;
    }
    return 0xFFFF;
}

} // namespace vudo
