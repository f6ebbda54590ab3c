#include "platform/vudo/ArchiveCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <memory>

namespace vudo {
namespace {

// What decides that the file on disk is still the one a cached archive was
// opened from.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

bool IdentityOf(const char* path, FileIdentity& id)
{
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = IdentityOf(st);
    return true;
}

// libzip's own file source goes through stdio, which costs an lseek for
// every fseeko and ftello: three system calls per entry read. This source
// reads with pread through a small window instead, so that an entry's local
// header and its data usually arrive in one call. The size is fixed when
// the file is opened; a file cut short afterwards gives short reads, which
// libzip reports as errors.
class WindowedFile {
public:
    WindowedFile(int fd, std::uint64_t size, std::time_t modified)
        : fd_(fd)
        , size_(size)
        , modified_(modified)
    {
        zip_error_init(&error_);
    }
    ~WindowedFile()
    {
        zip_error_fini(&error_);
        close(fd_);
    }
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
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = size_;
            st->mtime = modified_;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, len);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(position_, size_, data, len, &error_);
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
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t Read(char* into, zip_uint64_t len)
    {
        if (position_ >= size_)
            return 0;
        std::size_t wanted = static_cast<std::size_t>(std::min<zip_uint64_t>(len, size_ - position_));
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
            zip_error_set(&error_, ZIP_ER_READ, EIO);
            return -1;
        }
        position_ += done;
        return static_cast<zip_int64_t>(done);
    }

    ssize_t PreadAt(char* into, std::size_t len, std::uint64_t at)
    {
        ssize_t n;
        do {
            n = pread(fd_, into, len, static_cast<off_t>(at));
        } while (n < 0 && errno == EINTR);
        return n;
    }

    int fd_;
    std::uint64_t size_;
    std::time_t modified_;
    std::uint64_t position_ = 0;
    std::unique_ptr<char[]> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    zip_error_t error_;
};

std::string SeenName(const char* raw)
{
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

struct CacheSlot {
    std::string path;
    FileIdentity identity;
    std::shared_ptr<OpenArchive> archive;
    std::uint64_t lastUse = 0;
};

// A handful of packages per thread: a reader typically works on one, and
// every slot holds a file descriptor.
constexpr std::size_t kSlots = 4;

struct ThreadCache {
    std::array<CacheSlot, kSlots> slots;
    std::uint64_t clock = 0;
};

thread_local ThreadCache cache;

// Opens the archive and tells what file it was opened from, as seen
// through the open descriptor: a file replaced meanwhile is noticed on the
// next call rather than trusted.
std::shared_ptr<OpenArchive> OpenFile(const char* path, FileIdentity& id)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    id = IdentityOf(st);
    auto* file = new WindowedFile(fd, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&WindowedFile::Callback, file, &error);
    if (!source) {
        delete file;
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source); // frees the file through ZIP_SOURCE_FREE
        return nullptr;
    }
    return std::make_shared<OpenArchive>(archive, static_cast<std::uint64_t>(st.st_size));
}

} // namespace

OpenArchive::OpenArchive(zip_t* archive, std::uint64_t fileSize)
    : archive_(archive)
    , fileSize_(fileSize)
{
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    count_ = n > 0 ? static_cast<zip_uint64_t>(n) : 0;
    for (zip_uint64_t i = 0; i < count_; ++i) {
        const char* raw = zip_get_name(archive_, i, ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        const char* decoded = zip_get_name(archive_, i, 0);
        if (std::strchr(raw, '\\') || !decoded || std::strcmp(raw, decoded) != 0)
            irregularNames_.emplace(SeenName(raw), i);
    }
}

OpenArchive::~OpenArchive()
{
    zip_discard(archive_);
}

std::string OpenArchive::EntryName(zip_uint64_t index) const
{
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    return raw ? SeenName(raw) : std::string();
}

zip_int64_t OpenArchive::Locate(const std::string& name) const
{
    zip_int64_t found = zip_name_locate(archive_, name.c_str(), 0);
    // libzip matched its decoded name; the name callers see is the stored
    // one, so a hit through re-encoding does not count.
    if (found >= 0 && EntryName(static_cast<zip_uint64_t>(found)) != name)
        found = -1;
    if (!irregularNames_.empty()) {
        const auto it = irregularNames_.find(name);
        if (it != irregularNames_.end() && (found < 0 || it->second < static_cast<zip_uint64_t>(found)))
            found = static_cast<zip_int64_t>(it->second);
    }
    return found;
}

std::shared_ptr<OpenArchive> ArchiveFor(const char* path)
{
    FileIdentity id;
    if (!path || !IdentityOf(path, id))
        return nullptr;
    ThreadCache& c = cache;
    ++c.clock;
    CacheSlot* victim = &c.slots[0];
    for (CacheSlot& slot : c.slots) {
        if (slot.archive && slot.path == path) {
            if (slot.identity == id) {
                slot.lastUse = c.clock;
                return slot.archive;
            }
            victim = &slot;
            break;
        }
        if (!slot.archive || (victim->archive && slot.lastUse < victim->lastUse))
            victim = &slot;
    }
    victim->archive.reset();
    victim->archive = OpenFile(path, id);
    if (!victim->archive)
        return nullptr;
    victim->path = path;
    victim->identity = id;
    victim->lastUse = c.clock;
    return victim->archive;
}

} // namespace vudo
