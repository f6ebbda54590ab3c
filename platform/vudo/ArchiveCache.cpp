#include "platform/vudo/ArchiveCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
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

bool IdentityOf(const char* path, FileIdentity& id)
{
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return true;
}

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

std::shared_ptr<OpenArchive> OpenFile(const char* path, const FileIdentity& id)
{
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
    if (!archive)
        return nullptr;
    return std::make_shared<OpenArchive>(archive, static_cast<std::uint64_t>(id.size));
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
