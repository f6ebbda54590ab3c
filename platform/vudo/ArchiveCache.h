#pragma once

// The archives a thread has open. An archive is its open file, its parsed
// directory and a name index; libzip is opened on it only for the entries
// that need libzip (encrypted ones, methods other than stored and deflate).
//
// A thread keeps an archive open only while a reader on it is attached
// (Wiz_AttachArchive): a reader that lists a package and then extracts
// hundreds of its entries by name opens and parses the file once, and the
// last Wiz_DetachArchive for the path closes it, so a package that is closed
// and then deleted gives its disk space back at once. Attaching always
// checks the file (same device, inode, size, modification time and change
// time, which no program can set back); attached calls use the archive
// without looking at the file again. A call by a thread that is not
// attached uses an archive that a reader on another thread is attached to,
// once the file on disk is checked to be the one it opened, and otherwise
// opens the file for that call alone.
//
// Each thread's attachments are its own and need no lock; the list of
// attached archives that unattached calls look in is guarded and holds no
// archive alive. An archive's directory never changes once read; only its
// libzip handle is guarded, so that threads can share it.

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

private:
    OpenArchive(int fd, std::uint64_t fileSize, const FileIdentity& identity);
    void Index();
    zip_t* Libzip() const;

    int fd_;
    std::uint64_t fileSize_;
    FileIdentity identity_;
    ZipDirectory directory_;
    bool recovered_ = false;
    std::unordered_map<std::string_view, std::size_t> exact_; // listed name (the record's own) -> first entry
    std::unordered_map<std::string, std::size_t> slashed_; // names with "\" read as "/" -> first entry
    mutable std::mutex libzipLock_;
    mutable zip_t* libzip_ = nullptr;
    mutable bool libzipTried_ = false;
};

// The calling thread's archive for path: the attached one, else one a
// reader elsewhere is attached to, else one freshly opened for the caller
// alone. Null with the reason in detail when it
// cannot be read; otherwise detail is its condition. The caller shares
// ownership because a callback it runs may call back into the runtime and
// detach the last reader of this archive.
std::shared_ptr<OpenArchive> ArchiveFor(const char* path, ArchiveDetail& detail);

// Wiz_AttachArchive, Wiz_DetachArchive and Wiz_ReleaseArchives.
ArchiveDetail AttachArchive(const char* path);
void DetachArchive(const char* path);
void ReleaseArchives();

// The detail the calling thread's last zip call reports.
void SetLastDetail(ArchiveDetail detail);
ArchiveDetail LastDetail();

} // namespace vudo
