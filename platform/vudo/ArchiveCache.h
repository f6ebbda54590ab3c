#pragma once

// The archives a thread has open. An archive is its open file, its parsed
// directory and a name index; libzip is opened on it only for the entries
// that need libzip (encrypted ones, methods other than stored and deflate).
//
// Each thread keeps the archives it used last open, so that a reader that
// lists a package and then extracts hundreds of its entries by name opens
// and parses the file once. A cached archive is reused only while the file
// on disk is the one that was opened: same device, inode, size,
// modification time and change time (which no program can set back, so a
// file rewritten in place and its time restored is still noticed). A thread
// attached to an archive (Wiz_AttachArchive) uses it without looking at the
// file again until it detaches; attaching always checks the file.
//
// Archives are not shared between threads: the caches are thread-local and
// need no lock. An archive's directory never changes once read; only its
// libzip handle is guarded, so that a host may still hand one to another
// thread.

#include "platform/vudo/ZipDirectory.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vudo {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileIdentity& o) const;
};

FileIdentity IdentityOf(const struct stat& st);

class OpenArchive {
public:
    // Opens the regular file at path and reads its directory, or recovers
    // its entries from local headers when it has none. detail gets the
    // ArchiveDetail: Ok or Recovered with an archive, the reason without one.
    // Never opens what is not a regular file (a FIFO would block).
    static std::shared_ptr<OpenArchive> Open(const char* path, ArchiveDetail& detail);

    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    int Descriptor() const { return fd_; }
    std::uint64_t FileSize() const { return fileSize_; }
    const FileIdentity& Identity() const { return identity_; }
    const std::vector<ZipRecord>& Records() const { return directory_.records; }
    std::uint64_t CommentLength() const { return directory_.commentLength; }
    const std::vector<std::string>& Warnings() const { return directory_.warnings; }
    bool Recovered() const { return recovered_; }
    // ArchiveDetail::Recovered for an archive read from its local headers.
    ArchiveDetail Condition() const;

    // The entry a literal name stands for: the first listed under exactly
    // that name; else, reading "\" as "/" in the name, the first listed under
    // that; else the first whose own "\" read as "/" gives it. -1 for none.
    std::int64_t Locate(std::string_view name) const;

    // Runs f(zip_t*) under the archive's lock with libzip opened on the
    // archive (null when libzip cannot read it). Returns what f returns.
    template <class F>
    auto WithLibzip(F&& f) const
    {
        std::lock_guard<std::mutex> lock(libzipLock_);
        return f(Libzip());
    }

    // False once the file is unlinked, or its path names another file.
    bool StillOnDisk(const char* path) const;

private:
    OpenArchive(int fd, std::uint64_t fileSize, const FileIdentity& identity);
    void Index();
    zip_t* Libzip() const;

    int fd_;
    std::uint64_t fileSize_;
    FileIdentity identity_;
    ZipDirectory directory_;
    bool recovered_ = false;
    std::unordered_map<std::string, std::size_t> exact_;   // listed name -> first entry
    std::unordered_map<std::string, std::size_t> slashed_; // names with "\" read as "/" -> first entry
    mutable std::mutex libzipLock_;
    mutable zip_t* libzip_ = nullptr;
    mutable bool libzipTried_ = false;
};

// The calling thread's archive for path: the attached one, else the cached
// one once the file is checked, else freshly opened. Null with the reason in
// detail when it cannot be read; otherwise detail is its condition. The
// caller shares ownership because a callback it runs may call back into the
// runtime and push this archive out of the cache.
std::shared_ptr<OpenArchive> ArchiveFor(const char* path, ArchiveDetail& detail);

// Wiz_AttachArchive, Wiz_DetachArchive and Wiz_ReleaseArchives.
ArchiveDetail AttachArchive(const char* path);
void DetachArchive(const char* path);
void ReleaseArchives();

// The detail the calling thread's last zip call reports.
void SetLastDetail(ArchiveDetail detail);
ArchiveDetail LastDetail();

} // namespace vudo
