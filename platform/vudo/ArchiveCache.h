#pragma once

// Each thread keeps the archives it used last open, so that a reader that
// lists a package and then extracts hundreds of its entries by name opens
// the file once. An entry is reused only while the file on disk is the one
// that was opened (same device, inode, size and modification time); a
// changed or replaced file is opened afresh.
//
// Archives are never shared between threads: a libzip archive is not safe
// for concurrent use, and a per-thread cache needs no lock.

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vudo {

class OpenArchive {
public:
    OpenArchive(zip_t* archive, std::uint64_t fileSize);
    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    zip_t* get() const { return archive_; }
    std::uint64_t fileSize() const { return fileSize_; }
    zip_uint64_t entryCount() const { return count_; }

    // The entry's name as callers see it: the stored bytes with "\" turned
    // into "/", since some Windows tools store "word\document.xml". Empty
    // when libzip cannot give the name.
    std::string EntryName(zip_uint64_t index) const;

    // The first entry (in directory order) whose name as callers see it is
    // exactly `name`; -1 when there is none. A hash lookup, not a scan.
    zip_int64_t Locate(const std::string& name) const;

private:
    zip_t* archive_;
    std::uint64_t fileSize_;
    zip_uint64_t count_;
    // Entries that libzip's own name index cannot find under the name
    // callers see: names with "\" and names libzip re-encodes (neither
    // flagged UTF-8 nor valid UTF-8, which it reads as CP437). First
    // occurrence of each name.
    std::unordered_map<std::string, zip_uint64_t> irregularNames_;
};

// The calling thread's open archive for path, opened on first use; null
// when the file cannot be opened as a zip archive. The caller shares
// ownership because a callback it runs may call back into the runtime and
// push this archive out of the cache.
std::shared_ptr<OpenArchive> ArchiveFor(const char* path);

} // namespace vudo
