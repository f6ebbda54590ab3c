#include "platform/vudo/ArchiveCache.h"

#include "platform/Unzip.h"
#include "platform/vudo/CodecsModule.h"
#include "platform/vudo/ZipRecovery.h"
#include "text/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>
#include <vector>

namespace vudo {

bool FileIdentity::operator==(const FileIdentity& o) const
{
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return id;
}

namespace {

thread_local ArchiveDetail lastDetail = ArchiveDetail::Ok;

// libzip's view of the archive: the file from the end of any prefix on
// (libzip cannot read an archive that does not start at offset 0), with
// the directory reader's patches applied so that libzip accepts what the
// reader accepted. Reads go through pread and a small window, so that an
// entry's local header and its data usually arrive in one call. The fd
// belongs to the archive, which outlives its libzip handle.
class WindowedFile {
public:
    WindowedFile(const CodecsFunctions& zip, int fd, std::uint64_t base, std::uint64_t size, std::time_t modified,
                 std::vector<std::pair<std::uint64_t, std::uint16_t>> patches)
        : zip_(zip)
        , fd_(fd)
        , base_(base)
        , size_(size)
        , modified_(modified)
        , patches_(std::move(patches))
    {
        zip_.errorInit(&error_);
    }
    ~WindowedFile() { zip_.errorFini(&error_); }
    WindowedFile(const WindowedFile&) = delete;
    WindowedFile& operator=(const WindowedFile&) = delete;

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<WindowedFile*>(self)->Handle(data, len, cmd);
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            position_ = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return Read(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // ZIP_SOURCE_GET_ARGS, through the module's zip_error_set.
            if (len < sizeof(zip_stat_t)) {
                zip_.errorSet(&error_, ZIP_ER_INVAL, 0);
                return -1;
            }
            zip_stat_t* st = static_cast<zip_stat_t*>(data);
            zip_.statInit(st);
            st->size = size_;
            st->mtime = modified_;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_.errorToData(&error_, data, len);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_.sourceSeekComputeOffset(position_, size_, data, len, &error_);
            if (to < 0)
                return -1;
            position_ = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(position_);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0; // an empty file is no archive
        case ZIP_SOURCE_SUPPORTS:
            return zip_.sourceMakeCommandBitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_.errorSet(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t Read(char* into, zip_uint64_t len)
    {
        if (position_ >= size_)
            return 0;
        const auto wanted = static_cast<std::size_t>(std::min<zip_uint64_t>(len, size_ - position_));
        std::size_t done = 0;
        while (done < wanted) {
            const std::uint64_t at = position_ + done;
            if (at >= windowStart_ && at < windowStart_ + windowLength_) {
                const std::size_t n = std::min<std::size_t>(wanted - done,
                                                            static_cast<std::size_t>(windowStart_ + windowLength_ - at));
                std::memcpy(into + done, window_.get() + (at - windowStart_), n);
                done += n;
                continue;
            }
            // Large reads bypass the window; small ones refill it.
            if (wanted - done >= kWindow) {
                const ssize_t n = PreadAt(into + done, wanted - done, at);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (!window_)
                window_ = std::make_unique<char[]>(kWindow);
            const ssize_t n = PreadAt(window_.get(), kWindow, at);
            windowStart_ = at;
            windowLength_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0)
                break;
        }
        if (done == 0 && wanted > 0) {
            zip_.errorSet(&error_, ZIP_ER_READ, EIO);
            return -1;
        }
        Patch(into, position_, done);
        position_ += done;
        return static_cast<zip_int64_t>(done);
    }

    // Overlays the patched 16-bit fields on bytes read from [at, at + n).
    void Patch(char* into, std::uint64_t at, std::size_t n) const
    {
        for (const auto& [fileOffset, value] : patches_) {
            if (fileOffset < base_)
                continue;
            const std::uint64_t offset = fileOffset - base_;
            for (std::uint64_t k = 0; k < 2; ++k) {
                if (offset + k >= at && offset + k < at + n)
                    into[offset + k - at] = static_cast<char>((value >> (8 * k)) & 0xFF);
            }
        }
    }

    ssize_t PreadAt(char* into, std::size_t len, std::uint64_t at)
    {
        ssize_t n;
        do {
            n = pread(fd_, into, len, static_cast<off_t>(base_ + at));
        } while (n < 0 && errno == EINTR);
        return n;
    }

    const CodecsFunctions& zip_;
    int fd_;
    std::uint64_t base_;
    std::uint64_t size_;
    std::time_t modified_;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> patches_;
    std::uint64_t position_ = 0;
    std::unique_ptr<char[]> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    zip_error_t error_;
};

ArchiveDetail DetailOfErrno(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? ArchiveDetail::NoSuchFile
                                                                        : ArchiveDetail::CannotRead;
}

// An Office document with a password is a compound file holding the
// encrypted package as streams "EncryptionInfo" and "EncryptedPackage".
// Looks for those names in the first sector of the compound file's
// directory, where the root's children sit. Compound files compare names
// without letter case, and some writers store them in capitals.
bool IsEncryptedDocument(int fd, std::uint64_t fileSize)
{
    static const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    unsigned char header[512];
    if (fileSize < sizeof header || !ReadFully(fd, header, sizeof header, 0) ||
        std::memcmp(header, kCompoundSignature, sizeof kCompoundSignature) != 0)
        return false;
    const unsigned shift = Le16(header + 30);
    if (shift < 9 || shift > 12)
        return false;
    const std::uint64_t sectorSize = 1ull << shift;
    const std::uint64_t directory = (static_cast<std::uint64_t>(Le32(header + 48)) + 1) * sectorSize;
    std::string sector(static_cast<std::size_t>(sectorSize), '\0');
    if (directory >= fileSize || !ReadFully(fd, sector.data(), std::min<std::uint64_t>(sectorSize, fileSize - directory),
                                            directory))
        return false;
    // Names are UTF-16LE: an ASCII letter is its byte and a zero byte.
    for (std::size_t i = 0; i + 1 < sector.size(); i += 2) {
        if (sector[i + 1] == '\0' && sector[i] >= 'A' && sector[i] <= 'Z')
            sector[i] = static_cast<char>(sector[i] - 'A' + 'a');
    }
    for (const char* stream : {"encryptioninfo", "encryptedpackage"}) {
        std::string utf16;
        for (const char* c = stream; *c; ++c)
            utf16 += {*c, '\0'};
        if (sector.find(utf16) != std::string::npos)
            return true;
    }
    return false;
}

bool StartsWithLocalHeader(int fd, std::uint64_t fileSize)
{
    unsigned char head[4];
    return fileSize >= 30 && ReadFully(fd, head, sizeof head, 0) && Le32(head) == 0x04034b50;
}

} // namespace

void SetLastDetail(ArchiveDetail detail)
{
    lastDetail = detail;
}

ArchiveDetail LastDetail()
{
    return lastDetail;
}

OpenArchive::OpenArchive(int fd, std::uint64_t fileSize, const FileIdentity& identity)
    : fd_(fd)
    , fileSize_(fileSize)
    , identity_(identity)
{
}

OpenArchive::~OpenArchive()
{
    if (libzip_)
        Codecs()->discard(libzip_);
    close(fd_);
}

std::shared_ptr<OpenArchive> OpenArchive::Open(const char* path, ArchiveDetail& detail)
{
    // The type is checked before opening: opening a FIFO blocks until a
    // writer comes. O_NONBLOCK covers a path swapped for one meanwhile.
    struct stat before {};
    if (!path || !*path || stat(path, &before) != 0) {
        detail = path && *path ? DetailOfErrno(errno) : ArchiveDetail::NoSuchFile;
        return nullptr;
    }
    if (!S_ISREG(before.st_mode)) {
        detail = ArchiveDetail::CannotRead;
        return nullptr;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        detail = DetailOfErrno(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        detail = ArchiveDetail::CannotRead;
        return nullptr;
    }
    std::shared_ptr<OpenArchive> archive(new OpenArchive(fd, static_cast<std::uint64_t>(st.st_size), IdentityOf(st)));
    detail = ReadZipDirectory(fd, archive->fileSize_, archive->directory_);
    if (detail == ArchiveDetail::NotZip || detail == ArchiveDetail::DamagedDirectory) {
        if (IsEncryptedDocument(fd, archive->fileSize_)) {
            detail = ArchiveDetail::EncryptedDocument;
            return nullptr;
        }
        // Without a usable directory, what the local headers say is all
        // there is: a truncated download or a writer that never wrote one.
        if (!StartsWithLocalHeader(fd, archive->fileSize_))
            return nullptr;
        if (detail == ArchiveDetail::NotZip)
            detail = ArchiveDetail::DamagedDirectory;
        archive->directory_ = ZipDirectory {};
        if (RecoverFromLocalHeaders(fd, archive->fileSize_, archive->directory_.records) == 0)
            return nullptr;
        archive->recovered_ = true;
        detail = ArchiveDetail::Recovered;
    } else if (detail != ArchiveDetail::Ok) {
        return nullptr;
    }
    archive->Index();
    return archive;
}

ArchiveDetail OpenArchive::Condition() const
{
    return recovered_ ? ArchiveDetail::Recovered : ArchiveDetail::Ok;
}

void OpenArchive::Index()
{
    const std::vector<ZipRecord>& records = directory_.records;
    // The records never change once read, so the index keys are views of
    // their names.
    exact_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        exact_.emplace(std::string_view(records[i].name), i);
        if (records[i].name.find('\\') != std::string::npos)
            slashed_.emplace(zedivi::text::WithForwardSlashes(records[i].name), i);
    }
}

std::int64_t OpenArchive::Locate(std::string_view name) const
{
    const auto it = exact_.find(name);
    if (it != exact_.end())
        return static_cast<std::int64_t>(it->second);
    // Most names asked for and missed hold no "\\", in an archive whose
    // names hold none either: nothing to build.
    const bool backslash = name.find('\\') != std::string_view::npos;
    if (!backslash && slashed_.empty())
        return -1;
    const std::string slashed = zedivi::text::WithForwardSlashes(name);
    if (backslash) {
        const auto found = exact_.find(slashed);
        if (found != exact_.end())
            return static_cast<std::int64_t>(found->second);
    }
    const auto found = slashed_.find(slashed);
    return found != slashed_.end() ? static_cast<std::int64_t>(found->second) : -1;
}

zip_t* OpenArchive::Libzip() const
{
    if (libzipTried_ || recovered_)
        return libzip_;
    libzipTried_ = true;
    const CodecsFunctions* zip = Codecs();
    if (!zip)
        return nullptr;
    auto* file = new WindowedFile(*zip, fd_, directory_.prefix, fileSize_ - directory_.prefix,
                                  identity_.modified.tv_sec, directory_.patches);
    zip_error_t error;
    zip->errorInit(&error);
    zip_source_t* source = zip->sourceFunctionCreate(&WindowedFile::Callback, file, &error);
    if (!source) {
        delete file;
        zip->errorFini(&error);
        return nullptr;
    }
    libzip_ = zip->openFromSource(source, ZIP_RDONLY, &error);
    zip->errorFini(&error);
    if (!libzip_) {
        zip->sourceFree(source); // frees the file through ZIP_SOURCE_FREE
        return nullptr;
    }
    // libzip must see the entries this reader sees, in the same order.
    const std::vector<ZipRecord>& records = directory_.records;
    bool same = zip->getNumEntries(libzip_, 0) == static_cast<zip_int64_t>(records.size());
    // A name holding a NUL cannot be compared: libzip spells it its own way
    // (as a C string it could not carry it). Its place in the order still is.
    for (std::size_t i = 0; same && i < records.size(); ++i) {
        const char* raw = zip->getName(libzip_, i, ZIP_FL_ENC_RAW);
        const std::string& stored = records[i].stored;
        same = raw && (stored == raw || stored.find('\0') != std::string::npos);
    }
    if (!same) {
        zip->discard(libzip_);
        libzip_ = nullptr;
    }
    return libzip_;
}

namespace {

struct Attachment {
    std::shared_ptr<OpenArchive> archive;
    int count = 0;
};

// The archives this thread's readers are attached to, and nothing else: a
// file no reader uses any more is closed at once, so that a package closed
// and deleted gives its disk space back.
struct ThreadCache {
    std::unordered_map<std::string, Attachment> attached;
};

thread_local ThreadCache cache;

// Every archive some thread's reader is attached to, by path, for the calls
// of threads that are not attached: a host that opens a package on one
// thread and reads its parts on others would otherwise open the file and
// read its whole directory again for every part. Holds no archive alive:
// an archive lives as long as its attachments and the calls using it.
class AttachedAnywhere {
public:
    // One that is alive and whose file is still the one on disk at path.
    std::shared_ptr<OpenArchive> Find(const std::string& path, const FileIdentity& onDisk)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return FindLocked(path, onDisk);
    }

    // The archive for an attachment: one attached elsewhere to the file on
    // disk, else one opened here and listed for the others. Threads that
    // attach to one path at once (a pool of readers starting beside the
    // thread that opens the package) wait for the first to open it rather
    // than each reading the whole directory into memory of its own; other
    // paths open meanwhile.
    std::shared_ptr<OpenArchive> FindOrOpen(const std::string& path, const FileIdentity& onDisk, ArchiveDetail& detail)
    {
        {
            std::unique_lock<std::mutex> guard(lock_);
            for (;;) {
                if (std::shared_ptr<OpenArchive> archive = FindLocked(path, onDisk)) {
                    detail = archive->Condition();
                    return archive;
                }
                if (opening_.insert(path).second)
                    break;
                opened_.wait(guard);
            }
        }
        std::shared_ptr<OpenArchive> archive;
        try {
            archive = OpenArchive::Open(path.c_str(), detail);
        } catch (...) {
            Opened(path, nullptr);
            throw;
        }
        Opened(path, archive);
        return archive;
    }

private:
    std::shared_ptr<OpenArchive> FindLocked(const std::string& path, const FileIdentity& onDisk)
    {
        const auto [first, last] = archives_.equal_range(path);
        for (auto it = first; it != last; ++it) {
            std::shared_ptr<OpenArchive> archive = it->second.lock();
            if (archive && archive->Identity() == onDisk)
                return archive;
        }
        return nullptr;
    }

    // Ends the opening of path, listing archive when there is one; the
    // threads waiting on it look again (and open it themselves when it
    // could not be opened).
    void Opened(const std::string& path, const std::shared_ptr<OpenArchive>& archive)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            opening_.erase(path);
            if (archive) {
                std::erase_if(archives_, [](const auto& entry) { return entry.second.expired(); });
                archives_.emplace(path, archive);
            }
        }
        opened_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable opened_;
    std::unordered_multimap<std::string, std::weak_ptr<OpenArchive>> archives_;
    std::unordered_set<std::string> opening_; // paths a thread is opening now
};

AttachedAnywhere& Attached()
{
    static AttachedAnywhere archives;
    return archives;
}

// For a thread that is not attached: an archive a reader elsewhere is
// attached to once the file is checked (one stat), else one opened for
// this call alone.
std::shared_ptr<OpenArchive> UnattachedArchive(const char* path, ArchiveDetail& detail)
{
    struct stat st {};
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        if (std::shared_ptr<OpenArchive> shared = Attached().Find(path, IdentityOf(st))) {
            detail = shared->Condition();
            return shared;
        }
    }
    return OpenArchive::Open(path, detail);
}

} // namespace

std::shared_ptr<OpenArchive> ArchiveFor(const char* path, ArchiveDetail& detail)
{
    if (!path || !*path) {
        detail = ArchiveDetail::NoSuchFile;
        return nullptr;
    }
    ThreadCache& c = cache;
    if (!c.attached.empty()) {
        const auto it = c.attached.find(path);
        if (it != c.attached.end()) {
            detail = it->second.archive->Condition();
            return it->second.archive;
        }
    }
    return UnattachedArchive(path, detail);
}

ArchiveDetail AttachArchive(const char* path)
{
    if (!path || !*path)
        return ArchiveDetail::NoSuchFile;
    ThreadCache& c = cache;
    const auto it = c.attached.find(path);
    // Attaching always checks the file: a reader attached before keeps the
    // archive only while the file on disk is still the one it opened.
    if (it != c.attached.end()) {
        struct stat st {};
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == it->second.archive->Identity()) {
            ++it->second.count;
            return it->second.archive->Condition();
        }
    }
    // A file another thread's reader has open already is shared, once
    // checked to be the same file: its directory never changes, so a pool
    // of readers on one package reads and holds the directory once.
    ArchiveDetail detail = ArchiveDetail::Ok;
    struct stat st {};
    std::shared_ptr<OpenArchive> archive = stat(path, &st) == 0 && S_ISREG(st.st_mode)
                                               ? Attached().FindOrOpen(path, IdentityOf(st), detail)
                                               : OpenArchive::Open(path, detail);
    if (!archive)
        return detail;
    Attachment& attachment = c.attached[path];
    attachment.archive = std::move(archive);
    ++attachment.count;
    return detail;
}

void DetachArchive(const char* path)
{
    if (!path)
        return;
    ThreadCache& c = cache;
    const auto it = c.attached.find(path);
    if (it == c.attached.end())
        return;
    if (--it->second.count > 0)
        return;
    c.attached.erase(it);
}

void ReleaseArchives()
{
    cache.attached.clear();
}

} // namespace vudo
