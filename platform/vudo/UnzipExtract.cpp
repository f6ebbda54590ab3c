// Extracting one entry into memory through the windll interface.
//
// Deflated entries without encryption (nearly every part of a package) are
// inflated by libdeflate in one call, straight into a buffer of the declared
// size, from the raw compressed bytes libzip hands over; everything else
// goes through libzip's own reader. Either way the data must come out at
// exactly the declared size with the declared CRC.

#include "platform/Unzip.h"
#include "platform/vudo/ArchiveCache.h"
#include "platform/vudo/ZipPattern.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Deflate cannot expand one input byte into more than about 1032 bytes of
// output (a 258-byte match for each pair of one-bit codes); the slack covers
// streams too short for that ratio to be reached.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

// Info-ZIP's buffer for a password (IZ_PWLEN + 1 bytes would be 81; longer
// passwords are common enough now to allow more).
constexpr int kPasswordBufferSize = 256;
constexpr char kPasswordPrompt[] = "Enter password for: ";

// Compressed input kept between calls up to this size; a larger one is
// returned to the system after use.
constexpr std::size_t kKeptScratch = 4u << 20;

// libzip's reader is asked for at most this much up front, then the buffer
// grows toward the declared size as data actually arrives, so a size that
// lies costs nothing before the data shows it.
constexpr std::size_t kFirstChunk = 1u << 20;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* ThreadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    return decompressor.get();
}

struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileClose>;

// The result buffer: malloc'ed because the caller frees it with free. One
// byte beyond the data holds a terminator, so that text can be read as a C
// string.
struct Output {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    ~Output() { std::free(data); }

    bool Reserve(std::size_t wanted)
    {
        if (wanted <= capacity && data)
            return true;
        char* grown = static_cast<char*>(std::realloc(data, wanted + 1));
        if (!grown)
            return false;
        data = grown;
        capacity = wanted;
        return true;
    }

    void HandOver(UzpBuffer& buffer)
    {
        data[size] = '\0';
        buffer.strlength = static_cast<std::uint32_t>(size);
        buffer.strptr = data;
        data = nullptr;
    }
};

struct EntryFacts {
    zip_uint64_t index = 0;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint16_t method = 0;
    std::uint16_t encryption = ZIP_EM_NONE;
    std::uint32_t crc = 0;
    bool crcStored = true; // WinZip AES version 2 leaves the CRC out; its MAC checks instead
};

zip_int64_t FindEntry(const vudo::OpenArchive& archive, const char* pattern)
{
    if (!vudo::ZipPatternHasWildcards(pattern))
        return archive.Locate(vudo::ZipPatternLiteral(pattern));
    for (zip_uint64_t i = 0; i < archive.entryCount(); ++i) {
        if (vudo::ZipPatternMatches(pattern, archive.EntryName(i)))
            return static_cast<zip_int64_t>(i);
    }
    return -1;
}

bool IsAesVersion2(zip_t* za, zip_uint64_t index)
{
    constexpr zip_uint16_t kAesExtraField = 0x9901;
    zip_uint16_t length = 0;
    const zip_uint8_t* field =
        zip_file_extra_field_get_by_id(za, index, kAesExtraField, 0, &length, ZIP_FL_CENTRAL);
    return field && length >= 2 && (field[0] | (field[1] << 8)) == 2;
}

bool ReadFacts(const vudo::OpenArchive& archive, zip_uint64_t index, EntryFacts& facts)
{
    zip_stat_t st;
    zip_stat_init(&st);
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & kNeeded) != kNeeded)
        return false;
    facts.index = index;
    facts.name = archive.EntryName(index);
    facts.size = st.size;
    facts.compressedSize = st.comp_size;
    facts.method = st.comp_method;
    facts.crc = st.crc;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
        facts.encryption = st.encryption_method;
    if (facts.encryption != ZIP_EM_NONE && facts.encryption != ZIP_EM_TRAD_PKWARE)
        facts.crcStored = !IsAesVersion2(archive.get(), index);
    return true;
}

// Everything decided from the directory alone, before any memory is
// committed to the entry.
bool Plausible(const vudo::OpenArchive& archive, const EntryFacts& facts)
{
    if (facts.size > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (facts.compressedSize > archive.fileSize())
        return false;
    if (facts.method == ZIP_CM_STORE && facts.size > facts.compressedSize)
        return false;
    if (facts.method == ZIP_CM_DEFLATE && facts.size > facts.compressedSize * kDeflateMaxRatio + kDeflateSlack)
        return false;
    return true;
}

bool CrcMatches(const EntryFacts& facts, const Output& out)
{
    return !facts.crcStored || libdeflate_crc32(0, out.data, out.size) == facts.crc;
}

// Reads exactly `size` bytes, then makes sure the file has nothing more:
// libzip's own checks run when the end is reached.
bool ReadExactly(zip_file_t* file, void* into, std::uint64_t size)
{
    auto* p = static_cast<char*>(into);
    std::uint64_t have = 0;
    while (have < size) {
        const zip_int64_t n = zip_fread(file, p + have, size - have);
        if (n <= 0)
            return false;
        have += static_cast<std::uint64_t>(n);
    }
    char extra;
    return zip_fread(file, &extra, 1) == 0;
}

bool InflateWithLibdeflate(zip_t* za, const EntryFacts& facts, Output& out)
{
    libdeflate_decompressor* decompressor = ThreadDecompressor();
    if (!decompressor || !out.Reserve(facts.size))
        return false;
    out.size = facts.size;
    // Some writers store an empty file as a deflated entry with no data.
    if (facts.size == 0 && facts.compressedSize == 0)
        return facts.crc == 0;

    ZipFile file(zip_fopen_index(za, facts.index, ZIP_FL_COMPRESSED));
    if (!file)
        return false;
    thread_local std::vector<unsigned char> scratch;
    struct KeepSmall {
        ~KeepSmall()
        {
            if (scratch.capacity() > kKeptScratch)
                std::vector<unsigned char>().swap(scratch);
        }
    } keepSmall;
    scratch.resize(facts.compressedSize);
    if (!ReadExactly(file.get(), scratch.data(), facts.compressedSize))
        return false;
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(decompressor, scratch.data(), scratch.size(),
                                                                   out.data, out.size, &produced);
    return result == LIBDEFLATE_SUCCESS && produced == out.size && CrcMatches(facts, out);
}

bool AskPassword(USERFUNCTIONS* callbacks, const EntryFacts& facts, char (&password)[kPasswordBufferSize])
{
    std::memset(password, 0, sizeof password);
    if (!callbacks || !callbacks->password)
        return false;
    char prompt[sizeof kPasswordPrompt];
    std::memcpy(prompt, kPasswordPrompt, sizeof prompt);
    if (callbacks->password(password, kPasswordBufferSize, prompt, facts.name.c_str()) != 0)
        return false;
    password[kPasswordBufferSize - 1] = '\0';
    return true;
}

bool ReadWithLibzip(zip_t* za, const EntryFacts& facts, USERFUNCTIONS* callbacks, Output& out)
{
    ZipFile file;
    if (facts.encryption == ZIP_EM_NONE) {
        file.reset(zip_fopen_index(za, facts.index, 0));
    } else {
        if (!zip_encryption_method_supported(facts.encryption, 0))
            return false;
        char password[kPasswordBufferSize];
        if (!AskPassword(callbacks, facts, password))
            return false;
        file.reset(zip_fopen_index_encrypted(za, facts.index, 0, password));
        std::memset(password, 0, sizeof password);
    }
    if (!file)
        return false;
    if (!out.Reserve(std::min<std::uint64_t>(facts.size, kFirstChunk)))
        return false;
    while (out.size < facts.size) {
        if (out.size == out.capacity &&
            !out.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts.size, out.capacity * 2u))))
            return false;
        const zip_int64_t n = zip_fread(file.get(), out.data + out.size, out.capacity - out.size);
        if (n <= 0)
            return false;
        out.size += static_cast<std::size_t>(n);
    }
    char extra;
    return zip_fread(file.get(), &extra, 1) == 0 && CrcMatches(facts, out);
}

} // namespace

extern "C" int Wiz_UnzipToMemory(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, UzpBuffer* buffer)
{
    if (!buffer)
        return 0;
    buffer->strlength = 0;
    buffer->strptr = nullptr;
    if (!zipPath || !pattern)
        return 0;
    const std::shared_ptr<vudo::OpenArchive> archive = vudo::ArchiveFor(zipPath);
    if (!archive)
        return 0;
    const zip_int64_t index = FindEntry(*archive, pattern);
    EntryFacts facts;
    if (index < 0 || !ReadFacts(*archive, static_cast<zip_uint64_t>(index), facts) || !Plausible(*archive, facts))
        return 0;
    Output out;
    const bool done = facts.method == ZIP_CM_DEFLATE && facts.encryption == ZIP_EM_NONE
                          ? InflateWithLibdeflate(archive->get(), facts, out)
                          : ReadWithLibzip(archive->get(), facts, callbacks, out);
    if (!done)
        return 0;
    out.HandOver(*buffer);
    return 1;
}
