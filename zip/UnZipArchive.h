#pragma once

// The package's view of its zip file: the path, the directory listed once on
// the first lookup, entry lookups, and extraction of one entry into memory.
// Listing and extraction go through the core runtime's zip interface, whose
// callbacks reach this reader through thread-local targets, so different
// readers may be used on different threads at once; one reader is used from
// one thread at a time.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/platform/Types.h>
#include "platform/Unzip.h"
#include "text/Text.h"

#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace rvn::Compression::Zip {

struct ZipEntryInfo {
    std::uint32_t uncompressedSize = 0; // low 32 bits
    std::uint32_t compressedSize = 0;   // low 32 bits
    std::uint32_t compressionFactor = 0;
    double modified = 0.0; // OLE Automation date; 0.0 when not set
    std::uint32_t crc32 = 0;
    std::int32_t encrypted = 0;
    std::int32_t isDirectory = 0; // the name ends with "/"
    std::uint64_t size = 0;           // the uncompressed size, all 64 bits
    std::uint64_t compressed = 0;     // the compressed size, all 64 bits
    std::uint16_t method = 0;         // the compression method's number
};

struct ZipEntry {
    zel_wstring name; // as listed
    ZipEntryInfo info;
};

// What the reader learned about the archive beyond its HRESULT: why the
// last attach, listing or extraction failed, or that the archive was read
// in a degraded way (Recovered); Ok while nothing went wrong. NoSuchEntry
// is kept only until the next call. The runtime's own enumeration, as its
// zip interface reports it.
using vudo::ArchiveDetail;

struct UnZipArchiveData {
    zel_wstring path;
    ArchiveDetail detail = ArchiveDetail::Ok;
    std::vector<ZipEntry> entries;                 // listing order, duplicates included
    zedivi::text::ZelHashMap<std::uint32_t> entryIndex; // first occurrence of each name
    // Names holding "\" with it read as "/", first occurrence: found only
    // when no entry holds the exact name asked for.
    zedivi::text::ZelHashMap<std::uint32_t> slashedIndex;
    std::string nativePath; // path as the file system spells it
    bool attached = false;  // the runtime keeps the archive open for this reader
};

// Asked for the password of an encrypted entry: writes it and returns 0, or
// returns non-zero to refuse.
class UnZipPasswdQuery {
public:
    virtual int Query(const zel_char* entryName, zel_wstring& password) = 0;

protected:
    ~UnZipPasswdQuery() = default;
};

// Answers every entry with one password; refuses (-1) when it is empty.
class __PasswdQuerySimpleImpl final : public UnZipPasswdQuery {
public:
    explicit __PasswdQuerySimpleImpl(const zel_char* password) : password(ZelFrom(password)) {}
    int Query(const zel_char* entryName, zel_wstring& out) override;

    zel_wstring password;
};

class ZEDIVI_API UnZipArchive {
public:
    UnZipArchive();
    virtual ~UnZipArchive();
    UnZipArchive(const UnZipArchive&) = delete;
    UnZipArchive& operator=(const UnZipArchive&) = delete;

    // Attaches the reader to path (null: empty). 0 when the file is
    // readable, E_FAIL when not (the path is kept all the same),
    // E_ACCESSDENIED when already attached to a readable file. A readable
    // file is also attached in the runtime, which checks that it is a
    // regular file and still the one it may have cached, opens it and reads
    // its directory; GetDetail then tells what it found.
    HRESULT Open(const zel_char* path);
    // Drops all state.
    void Close();
    // Lists the directory unless already listed, the file is unreadable or
    // the reader has no state (0 in those cases). E_FAIL when the zip
    // library reports an error (not a zip archive, damaged directory); what
    // was listed stays. An archive of no entries lists as 0 with nothing.
    HRESULT ListEntries();
    // 1 when the archive holds an entry of exactly that name, else 0: the
    // name as given, else with "\" read as "/", else an entry whose own "\"
    // read as "/" gives it (so that "xl/styles.xml" finds a stored
    // "xl\styles.xml" unless an entry holds the exact name). Lists the
    // directory on first use.
    int HasEntry(const zel_char* name);
    // The entry's record, or the empty record when there is none.
    ZipEntryInfo GetEntryInfo(const zel_char* name);

    // Extracts the first entry matching name, a pattern of the zip library
    // ("*", "?", "[...]", "\" quotes), into buffer (zeroed by the caller;
    // strptr is released with free). 0 on success, else E_FAIL; also
    // E_FAIL, without asking the zip library, for a reader without state or
    // a null buffer. password may be null: encrypted entries then fail.
    HRESULT ExtractToMemory(const zel_char* name, const zel_char* password, UzpBuffer* buffer);
    // The same into a new global memory block stored in *block (set to 0 by
    // the caller; left at 0 for an empty entry). E_OUTOFMEMORY when the
    // block cannot be allocated; E_FAIL for a null block. The caller owns
    // the block.
    HRESULT ExtractToGlobal(const zel_char* name, HGLOBAL* block, const zel_char* password);

    // The archive's detail status; Ok for a reader without state.
    ArchiveDetail GetDetail() const { return data_ ? data_->detail : ArchiveDetail::Ok; }

    // The reader's state, or null when it has none (for listing tools).
    const UnZipArchiveData* GetData() const { return data_.get(); }

private:
    std::unique_ptr<UnZipArchiveData> data_;
};

} // namespace rvn::Compression::Zip
