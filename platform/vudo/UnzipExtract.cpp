// Extracting one entry into memory through the windll interface.
//
// Stored and deflated entries without encryption (nearly every part of a
// package) are read with one pread from the data offset found when the
// archive was attached and, when deflated, inflated by libdeflate in one
// call, straight into the block handed out: one allocation of the declared
// size, no second copy. LZMA, XZ and Zstandard entries take the same path
// with their own decoders (ZipCodecs). Everything else goes through libzip's reader
// (CodecsModule.h, loaded for the first such entry; or,
// for an archive recovered from its local headers, libarchive's), again
// into the block itself. Either way nothing is allocated before the
// declared size has passed the bounds below, and the data must come out at
// exactly that size with the declared CRC.

#include "platform/Unzip.h"
#include "platform/Vudo.h"
#include "platform/vudo/ArchiveCache.h"
#include "platform/vudo/CodecsModule.h"
#include "platform/vudo/ZipCodecs.h"
#include "platform/vudo/ZipEntryFacts.h"
#include "platform/vudo/ZipPattern.h"
#include "platform/vudo/ZipRecovery.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <new>
#include <vector>

namespace {

using vudo::ArchiveDetail;

// Deflate cannot expand one input byte into more than about 1032 bytes of
// output (a 258-byte match for each pair of one-bit codes); the slack covers
// streams too short for that ratio to be reached. Deflate64's longer
// matches are held to the same bound, which no real writer approaches.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

// Methods without a tight theoretical ratio (bzip2 turns a few hundred
// bytes into hundreds of megabytes) are bounded by the declared size
// relative to the compressed size: more than this many bytes per compressed
// byte, beyond the slack, is refused before anything is allocated. Real
// documents stay far below it; bzip2 and LZMA of repetitive XML reach a few
// hundred.
constexpr std::uint64_t kOtherMaxRatio = 4096;
constexpr std::uint64_t kOtherSlack = 1u << 20;

// Info-ZIP's buffer for a password (IZ_PWLEN + 1 bytes would be 81; longer
// passwords are common enough now to allow more).
constexpr int kPasswordBufferSize = 256;
constexpr char kPasswordPrompt[] = "Enter password for: ";

// Compressed input kept between calls up to this size; a larger one is
// returned to the system after use.
constexpr std::size_t kKeptScratch = 4u << 20;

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
    const vudo::CodecsFunctions* zip;
    void operator()(zip_file_t* f) const { zip->fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileClose>;

// Where the entry's bytes go: one block of exactly the entry's size.
class Destination {
public:
    virtual ~Destination() = default;
    // The block for `size` bytes, or null when memory is short.
    virtual char* Allocate(std::size_t size) = 0;
};

// A malloc'ed buffer that the caller frees with free. One byte beyond the
// data holds a terminator, so that text can be read as a C string.
class MallocDestination final : public Destination {
public:
    ~MallocDestination() override { std::free(data_); }
    char* Allocate(std::size_t size) override
    {
        data_ = static_cast<char*>(std::malloc(size + 1));
        size_ = size;
        return data_;
    }
    void HandOver(UzpBuffer& buffer)
    {
        data_[size_] = '\0';
        buffer.strlength = static_cast<std::uint32_t>(size_);
        buffer.strptr = data_;
        data_ = nullptr;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A global memory block, not zeroed: every byte is written by the
// extraction before the block is handed out. An empty entry gets none.
class GlobalDestination final : public Destination {
public:
    ~GlobalDestination() override
    {
        if (block_) {
            _XGblUnlock(block_);
            _XGblFree(block_);
        }
    }
    char* Allocate(std::size_t size) override
    {
        if (size == 0)
            return &empty_;
        block_ = _XGblAlloc(0, size);
        char* bytes = block_ ? static_cast<char*>(_XGblLock(block_)) : nullptr;
        if (!bytes && block_) {
            _XGblFree(block_);
            block_ = nullptr;
        }
        return bytes;
    }
    void HandOver(HGLOBAL& block)
    {
        if (block_)
            _XGblUnlock(block_);
        block = block_;
        block_ = nullptr;
    }

private:
    HGLOBAL block_ = nullptr;
    char empty_ = 0;
};

std::int64_t FindEntry(const vudo::OpenArchive& archive, const char* pattern)
{
    if (!vudo::ZipPatternHasWildcards(pattern))
        return archive.Locate(vudo::ZipPatternLiteral(pattern));
    const std::vector<vudo::ZipRecord>& records = archive.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (vudo::ZipPatternMatches(pattern, records[i].name))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

bool IsDeflate(std::uint16_t method)
{
    return method == ZIP_CM_DEFLATE || method == vudo::kMethodDeflate64;
}

// The methods decompressed here rather than by libzip.
bool ReadHere(std::uint16_t method)
{
    return method == ZIP_CM_DEFLATE || vudo::DecodesMethod(method);
}

// Everything decided from the directory alone, before any memory is
// committed to the entry.
ArchiveDetail CheckBounds(const vudo::OpenArchive& archive, const vudo::ZipRecord& r)
{
    if (r.size > std::numeric_limits<std::uint32_t>::max())
        return ArchiveDetail::EntryTooLarge;
    if (!archive.Recovered() &&
        (r.dataOffset > archive.FileSize() || r.compressedSize > archive.FileSize() - r.dataOffset))
        return ArchiveDetail::DamagedData; // cut short
    if (r.method == ZIP_CM_STORE)
        return r.size > r.compressedSize ? ArchiveDetail::CrcMismatch : ArchiveDetail::Ok;
    const bool deflate = IsDeflate(r.method);
    const std::uint64_t ratio = deflate ? kDeflateMaxRatio : kOtherMaxRatio;
    const std::uint64_t slack = deflate ? kDeflateSlack : kOtherSlack;
    if (r.compressedSize > (std::numeric_limits<std::uint64_t>::max() - slack) / ratio)
        return ArchiveDetail::Ok;
    return r.size > r.compressedSize * ratio + slack ? ArchiveDetail::EntryTooLarge : ArchiveDetail::Ok;
}

bool CrcMatches(const vudo::ZipRecord& r, const char* data)
{
    return !r.crcStored || libdeflate_crc32(0, data, static_cast<std::size_t>(r.size)) == r.crc;
}

// Decompresses an entry's data as stored (deflate or one of the methods of
// ZipCodecs) into exactly its declared size at `into`.
ArchiveDetail Decode(const vudo::ZipRecord& r, const unsigned char* in, std::size_t inSize, char* into)
{
    if (vudo::DecodesMethod(r.method))
        return vudo::DecodeEntry(r.method, r.flags, in, inSize, into, static_cast<std::size_t>(r.size));
    libdeflate_decompressor* decompressor = ThreadDecompressor();
    if (!decompressor)
        return ArchiveDetail::OutOfMemory;
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor, in, inSize, into, static_cast<std::size_t>(r.size), &produced);
    if (result == LIBDEFLATE_BAD_DATA)
        return ArchiveDetail::DamagedData;
    if (result != LIBDEFLATE_SUCCESS || produced != r.size)
        return ArchiveDetail::CrcMismatch; // more or less data than declared
    return ArchiveDetail::Ok;
}

ArchiveDetail ReadDirect(const vudo::OpenArchive& archive, const vudo::ZipRecord& r, Destination& destination)
{
    char* into = destination.Allocate(static_cast<std::size_t>(r.size));
    if (!into)
        return ArchiveDetail::OutOfMemory;
    if (r.method == ZIP_CM_STORE) {
        if (r.size != r.compressedSize)
            return ArchiveDetail::CrcMismatch;
        if (!vudo::ReadFully(archive.Descriptor(), into, static_cast<std::size_t>(r.size), r.dataOffset))
            return ArchiveDetail::DamagedData;
        return CrcMatches(r, into) ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
    }
    // Some writers store an empty file as a compressed entry with no data.
    if (r.size == 0 && r.compressedSize == 0)
        return r.crc == 0 ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
    // The compressed bytes go to a block of this thread's, reused from
    // entry to entry and never zero-filled (the read fills it); one grown
    // past kKeptScratch is let go after its entry.
    struct Scratch {
        ~Scratch() { std::free(bytes); }
        unsigned char* bytes = nullptr;
        std::size_t capacity = 0;
    };
    thread_local Scratch scratch;
    struct KeepSmall {
        ~KeepSmall()
        {
            if (scratch.capacity > kKeptScratch) {
                std::free(scratch.bytes);
                scratch = Scratch {};
            }
        }
    } keepSmall;
    const auto compressedSize = static_cast<std::size_t>(r.compressedSize);
    if (compressedSize > scratch.capacity) {
        std::free(scratch.bytes);
        scratch.bytes = static_cast<unsigned char*>(std::malloc(compressedSize));
        scratch.capacity = scratch.bytes ? compressedSize : 0;
        if (!scratch.bytes)
            return ArchiveDetail::OutOfMemory;
    }
    if (!vudo::ReadFully(archive.Descriptor(), scratch.bytes, compressedSize, r.dataOffset))
        return ArchiveDetail::DamagedData;
    const ArchiveDetail decoded = Decode(r, scratch.bytes, compressedSize, into);
    if (decoded != ArchiveDetail::Ok)
        return decoded;
    return CrcMatches(r, into) ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
}

// 0 with the password in `password`, or the detail of a refusal.
ArchiveDetail AskPassword(USERFUNCTIONS* callbacks, const vudo::ZipRecord& r, char (&password)[kPasswordBufferSize])
{
    std::memset(password, 0, sizeof password);
    if (!callbacks || !callbacks->password)
        return ArchiveDetail::PasswordRequired;
    char prompt[sizeof kPasswordPrompt];
    std::memcpy(prompt, kPasswordPrompt, sizeof prompt);
    if (callbacks->password(password, kPasswordBufferSize, prompt, r.name.c_str()) != 0)
        return ArchiveDetail::PasswordRequired;
    password[kPasswordBufferSize - 1] = '\0';
    return ArchiveDetail::Ok;
}

ArchiveDetail DetailOfLibzip(int code)
{
    switch (code) {
    case ZIP_ER_WRONGPASSWD:
        return ArchiveDetail::WrongPassword;
    case ZIP_ER_NOPASSWD:
        return ArchiveDetail::PasswordRequired;
    case ZIP_ER_CRC:
        return ArchiveDetail::CrcMismatch;
    case ZIP_ER_COMPNOTSUPP:
        return ArchiveDetail::UnsupportedMethod;
    case ZIP_ER_ENCRNOTSUPP:
        return ArchiveDetail::UnsupportedEncryption;
    case ZIP_ER_MEMORY:
        return ArchiveDetail::OutOfMemory;
    default:
        return ArchiveDetail::DamagedData;
    }
}

ArchiveDetail ReadLibzipFile(const vudo::CodecsFunctions& zip, zip_file_t* file, const vudo::ZipRecord& r,
                             char* into);
ArchiveDetail ReadAesWithLibzip(const vudo::CodecsFunctions& zip, zip_t* za, std::size_t index,
                                const vudo::ZipRecord& r, USERFUNCTIONS* callbacks, Destination& destination);

// Reads the entry's data into into until capacity bytes are there or the
// data ends; have says how many came.
ArchiveDetail ReadUpTo(const vudo::CodecsFunctions& zip, zip_file_t* file, char* into, std::uint64_t capacity,
                       std::uint64_t& have)
{
    have = 0;
    while (have < capacity) {
        const zip_int64_t n = zip.fread(file, into + have, capacity - have);
        if (n < 0)
            return DetailOfLibzip(zip.errorCodeZip(zip.fileGetError(file)));
        if (n == 0)
            break;
        have += static_cast<std::uint64_t>(n);
    }
    return ArchiveDetail::Ok;
}

// What needs libzip and the runtime cannot load it for is refused as what
// this runtime cannot read.
ArchiveDetail WithoutLibzip(const vudo::ZipRecord& r)
{
    return r.cipher == vudo::Cipher::None ? ArchiveDetail::UnsupportedMethod : ArchiveDetail::UnsupportedEncryption;
}

// za is the archive's libzip handle, opened by WithLibzip once the codecs
// module is loaded (so zip is there whenever za is).
ArchiveDetail ReadWithLibzip(zip_t* za, std::size_t index, const vudo::ZipRecord& r, USERFUNCTIONS* callbacks,
                   Destination& destination)
{
    // What cannot be read at all is said before libzip is needed.
    if (r.cipher == vudo::Cipher::Other)
        return ArchiveDetail::UnsupportedEncryption;
    if (r.cipher == vudo::Cipher::Aes && r.method != ZIP_CM_STORE && !ReadHere(r.method))
        return ArchiveDetail::UnsupportedMethod;
    const vudo::CodecsFunctions* zip = vudo::Codecs();
    if (!zip)
        return WithoutLibzip(r);
    if (r.cipher != vudo::Cipher::Aes && !zip->compressionMethodSupported(r.method, 0))
        return ArchiveDetail::UnsupportedMethod;
    if (!za)
        return ArchiveDetail::DamagedDirectory;
    if (r.cipher == vudo::Cipher::Aes)
        return ReadAesWithLibzip(*zip, za, index, r, callbacks, destination);
    ZipFile file(nullptr, FileClose {zip});
    if (r.cipher == vudo::Cipher::None) {
        file.reset(zip->fopenIndex(za, index, 0));
    } else {
        char password[kPasswordBufferSize];
        const ArchiveDetail asked = AskPassword(callbacks, r, password);
        if (asked != ArchiveDetail::Ok)
            return asked;
        file.reset(zip->fopenIndexEncrypted(za, index, 0, password));
        std::memset(password, 0, sizeof password);
    }
    if (!file)
        return DetailOfLibzip(zip->errorCodeZip(zip->getError(za)));
    char* into = destination.Allocate(static_cast<std::size_t>(r.size));
    if (!into)
        return ArchiveDetail::OutOfMemory;
    return ReadLibzipFile(*zip, file.get(), r, into);
}

// AES entries: libzip 1.7 checks the CRC of AE-2 entries, which hold 0
// there (7-Zip writes them so), and fails them. So libzip only decrypts
// (checking the password and, at the end, the MAC), and the data is
// decompressed here.
ArchiveDetail ReadAesWithLibzip(const vudo::CodecsFunctions& zip, zip_t* za, std::size_t index,
                                const vudo::ZipRecord& r, USERFUNCTIONS* callbacks, Destination& destination)
{
    char password[kPasswordBufferSize];
    const ArchiveDetail asked = AskPassword(callbacks, r, password);
    if (asked != ArchiveDetail::Ok)
        return asked;
    ZipFile file(zip.fopenIndexEncrypted(za, index, ZIP_FL_COMPRESSED, password), FileClose {&zip});
    std::memset(password, 0, sizeof password);
    if (!file)
        return DetailOfLibzip(zip.errorCodeZip(zip.getError(za)));
    std::string compressed(static_cast<std::size_t>(r.compressedSize), '\0');
    std::uint64_t have = 0;
    const ArchiveDetail read = ReadUpTo(zip, file.get(), compressed.data(), compressed.size(), have);
    if (read != ArchiveDetail::Ok)
        return read;
    if (!compressed.empty() && have == compressed.size())
        return ArchiveDetail::DamagedData; // decryption never makes data longer
    compressed.resize(static_cast<std::size_t>(have));
    char* into = destination.Allocate(static_cast<std::size_t>(r.size));
    if (!into)
        return ArchiveDetail::OutOfMemory;
    if (r.method == ZIP_CM_STORE) {
        if (have != r.size)
            return ArchiveDetail::CrcMismatch;
        std::memcpy(into, compressed.data(), have);
    } else if (r.size > 0 || have > 0) {
        const ArchiveDetail decoded =
            Decode(r, reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), into);
        if (decoded != ArchiveDetail::Ok)
            return decoded;
    }
    return CrcMatches(r, into) ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
}

ArchiveDetail ReadLibzipFile(const vudo::CodecsFunctions& zip, zip_file_t* file, const vudo::ZipRecord& r,
                             char* into)
{
    // Never more than the declared size: a lying size costs nothing beyond
    // the block it was granted.
    std::uint64_t have = 0;
    ArchiveDetail read = ReadUpTo(zip, file, into, r.size, have);
    if (read != ArchiveDetail::Ok)
        return read;
    if (have < r.size)
        return ArchiveDetail::CrcMismatch; // shorter than declared
    char extra;
    std::uint64_t more = 0;
    read = ReadUpTo(zip, file, &extra, 1, more);
    if (read != ArchiveDetail::Ok)
        return read;
    if (more > 0)
        return ArchiveDetail::CrcMismatch; // longer than declared
    return CrcMatches(r, into) ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
}

ArchiveDetail ReadRecovered(const vudo::OpenArchive& archive, const vudo::ZipRecord& r, Destination& destination)
{
    if (r.cipher != vudo::Cipher::None)
        return ArchiveDetail::UnsupportedEncryption;
    char* into = destination.Allocate(static_cast<std::size_t>(r.size));
    if (!into)
        return ArchiveDetail::OutOfMemory;
    return vudo::ReadRecoveredEntry(archive.Descriptor(), archive.FileSize(), r, into);
}

// The ArchiveDetail of extracting the first entry matching pattern into
// destination: the archive's condition on success.
ArchiveDetail Extract(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, Destination& destination)
{
    ArchiveDetail detail = ArchiveDetail::Ok;
    const std::shared_ptr<vudo::OpenArchive> archive = vudo::ArchiveFor(zipPath, detail);
    if (!archive)
        return detail;
    const std::int64_t index = FindEntry(*archive, pattern);
    if (index < 0)
        return ArchiveDetail::NoSuchEntry;
    const vudo::ZipRecord& r = archive->Records()[static_cast<std::size_t>(index)];
    if (r.fault != ArchiveDetail::Ok)
        return r.fault;
    const ArchiveDetail bounds = CheckBounds(*archive, r);
    if (bounds != ArchiveDetail::Ok)
        return bounds;
    ArchiveDetail result;
    if (archive->Recovered())
        result = ReadRecovered(*archive, r, destination);
    else if (r.cipher == vudo::Cipher::None && (r.method == ZIP_CM_STORE || ReadHere(r.method)))
        result = ReadDirect(*archive, r, destination);
    else
        result = archive->WithLibzip([&](zip_t* za) {
            return ReadWithLibzip(za, static_cast<std::size_t>(index), r, callbacks, destination);
        });
    return result == ArchiveDetail::Ok ? archive->Condition() : result;
}

bool Succeeded(ArchiveDetail detail)
{
    return detail == ArchiveDetail::Ok || detail == ArchiveDetail::Recovered;
}

} // namespace

extern "C" int Wiz_UnzipToMemory(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, UzpBuffer* buffer)
{
    if (!buffer)
        return 0;
    buffer->strlength = 0;
    buffer->strptr = nullptr;
    if (!zipPath || !pattern) {
        vudo::SetLastDetail(ArchiveDetail::NoSuchFile);
        return 0;
    }
    MallocDestination destination;
    const ArchiveDetail detail = Extract(zipPath, pattern, callbacks, destination);
    vudo::SetLastDetail(detail);
    if (!Succeeded(detail))
        return 0;
    destination.HandOver(*buffer);
    return 1;
}

extern "C" int Wiz_UnzipToGlobal(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, HGLOBAL* block)
{
    if (!block)
        return 0;
    *block = nullptr;
    if (!zipPath || !pattern) {
        vudo::SetLastDetail(ArchiveDetail::NoSuchFile);
        return 0;
    }
    GlobalDestination destination;
    const ArchiveDetail detail = Extract(zipPath, pattern, callbacks, destination);
    vudo::SetLastDetail(detail);
    if (!Succeeded(detail))
        return 0;
    destination.HandOver(*block);
    return 1;
}

extern "C" int Wiz_LastDetail()
{
    return static_cast<int>(vudo::LastDetail());
}

extern "C" int Wiz_AttachArchive(LPCSTR zipPath)
{
    const ArchiveDetail detail = vudo::AttachArchive(zipPath);
    vudo::SetLastDetail(detail);
    return static_cast<int>(detail);
}

extern "C" void Wiz_DetachArchive(LPCSTR zipPath)
{
    vudo::DetachArchive(zipPath);
}

extern "C" void Wiz_ReleaseArchives()
{
    vudo::ReleaseArchives();
}
