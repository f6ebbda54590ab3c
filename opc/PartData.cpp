#include <zedivi/opc/PartData.h>
#include <zedivi/opc/PackageWalk.h>

#include "opc/PackageImpl.h"
#include "opc/PartImpl.h"
#include "opc/XmlEntry.h"
#include "opc/RelationshipImpl.h"
#include "text/Text.h"
#include <zedivi/uri/PartName.h>
#include "zip/UnZipArchive.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <set>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace ruv::opc {

namespace {

using rvn::Compression::Zip::UnZipArchive;

constexpr std::uint32_t kMostThreads = 256;

const PackageImpl* OpenedPackage(const Package& package)
{
    return dynamic_cast<const PackageImpl*>(&package);
}

class PartDataReaderImpl final : public PartDataReader {
public:
    explicit PartDataReaderImpl(const zel_wstring& path) { archive_.Open(path.c_str()); }
    ~PartDataReaderImpl() override { Drop(); }

    void Release() override { delete this; }

    HRESULT Read(const Uri& name, const unsigned char** data, std::uint32_t* size) override
    {
        if (!data || !size)
            return E_INVALIDARG;
        *data = nullptr;
        *size = 0;
        // The last part's data goes before the next is made: a thread that
        // reads part after part holds one part's data at a time, and the
        // allocator hands the same memory back from the thread's own arena.
        Drop();
        const zel_wstring entry = zedivi::text::StripLeadingSeparators(name.text);
        const zel_wstring pattern = LiteralEntryPattern(entry);
        if (FAILED(archive_.ExtractToMemory(pattern.c_str(), nullptr, &current_)) || !current_.strptr) {
            detail_ = archive_.GetDetail();
            Drop();
            // Asked only on failure: the first HasEntry lists the archive.
            if (!archive_.HasEntry(entry.c_str())) {
                detail_ = ArchiveDetail::NoSuchEntry;
                return STG_E_FILENOTFOUND;
            }
            if (detail_ == ArchiveDetail::Ok)
                detail_ = ArchiveDetail::DamagedData;
            return E_FAIL;
        }
        detail_ = ArchiveDetail::Ok;
        *data = reinterpret_cast<const unsigned char*>(current_.strptr);
        *size = current_.strlength;
        return S_OK;
    }

    ArchiveDetail GetDetail() const override { return detail_; }

    // Opens the runtime's handle on the archive ahead of the first read:
    // a lookup of a name that no entry has costs only the opening.
    void OpenAhead()
    {
        static constexpr zel_char kNoEntry[] = {0};
        UzpBuffer none {0, nullptr};
        archive_.ExtractToMemory(kNoEntry, nullptr, &none);
        std::free(none.strptr);
    }

    // The relationships of the part whose entry is entryName, into set;
    // false when it has no readable relationship part.
    // The part's own relationship part is read within the same bounds as
    // the package's (size before inflating, depth, count). knownSize is the
    // relationship part's size from the package's listing, which spares
    // this reader a listing of its own; null when unknown.
    bool ReadRelationships(const zel_wstring& entryName, RelationshipSet& set, const std::uint64_t* knownSize)
    {
        const zel_wstring relsName = GetRelsPartName(entryName);
        if (!knownSize && !archive_.HasEntry(relsName.c_str()))
            return false;
        HGLOBAL block = nullptr;
        if (FAILED(ExtractPackageXml(archive_, relsName, &block, knownSize).result))
            return false;
        return SUCCEEDED(ReadRelationshipPart(block, entryName, set).result);
    }

private:
    void Drop()
    {
        std::free(current_.strptr);
        current_ = UzpBuffer {0, nullptr};
    }

    UnZipArchive archive_;
    UzpBuffer current_ {0, nullptr};
    ArchiveDetail detail_ = ArchiveDetail::Ok;
};

class PartReadPoolImpl final : public PartReadPool {
public:
    PartReadPoolImpl(zel_wstring filePath, PartDataSink* receiver) : path_(std::move(filePath)), sink_(receiver) {}

    ~PartReadPoolImpl() override
    {
        Wait();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void Release() override { delete this; }

    // Starts up to count threads; false when none could be started.
    bool Start(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (...) {
                break;
            }
        }
        return !threads_.empty();
    }

    void Add(const Uri& name, std::uint32_t tag) override { Queue(name.text, tag); }
    void Add(const Part& part, std::uint32_t tag) override { Queue(PartNameText(part), tag); }

    void AddReachable(const Package& package) override
    {
        const PackageImpl* opened = OpenedPackage(package);
        if (!opened || opened->FilePath() != path_)
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_.clear();
            nextTag_ = 0;
            NoteRelationshipParts(package);
            QueueTargets(package.GetRelationships());
        }
        queued_.notify_all();
    }

    void Wait() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        drained_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void Queue(const zel_wstring& name, std::uint32_t tag)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            work_.push_back(Item {name, tag, false});
            ++pending_;
        }
        queued_.notify_one();
    }

    struct Item {
        zel_wstring name; // the entry's name for followed parts
        std::uint32_t tag = 0;
        bool follow = false; // read its relationships and queue their targets
    };

    // Which relationship parts the archive holds, from the package's own
    // listing: most parts have none, and asking the archive for each one's
    // costs a failed extraction. Without a listing every part is tried.
    void NoteRelationshipParts(const Package& package)
    {
        relationshipParts_.clear();
        relationshipPartsKnown_ = false;
        const PackageImpl* opened = OpenedPackage(package);
        const rvn::Compression::Zip::UnZipArchiveData* listing = opened ? opened->Archive().GetData() : nullptr;
        if (!listing || listing->entries.empty())
            return;
        static constexpr zel_char kSuffix[] = {'.', 'r', 'e', 'l', 's'};
        constexpr std::size_t n = sizeof kSuffix / sizeof kSuffix[0];
        for (const auto& [name, index] : listing->entryIndex) {
            if (name.size() >= n && name.compare(name.size() - n, n, kSuffix, n) == 0)
                relationshipParts_.emplace(name, listing->entries[index].info.size);
        }
        relationshipPartsKnown_ = true;
    }

    // Whether the part whose entry is entryName may have a relationship
    // part, with that part's size in *size when the listing gave it (null
    // otherwise); the caller holds the lock.
    bool MayHaveRelationships(const zel_wstring& entryName, std::uint64_t* size, bool* sized) const
    {
        *sized = false;
        if (!relationshipPartsKnown_)
            return true;
        const auto it = relationshipParts_.find(GetRelsPartName(entryName));
        if (it == relationshipParts_.end())
            return false;
        *size = it->second;
        *sized = true;
        return true;
    }

    // Queues the entries not seen before that the package walk would follow
    // (FollowedEntry); the caller holds the lock.
    void QueueTargets(const RelationshipMap& relationships)
    {
        for (const auto& [id, relationship] : relationships) {
            zel_wstring entry = FollowedEntry(*relationship);
            if (entry.empty() || !seen_.insert(entry).second)
                continue;
            work_.push_back(Item {std::move(entry), nextTag_++, true});
            ++pending_;
        }
    }

    void Work()
    {
        // Each thread its own reader, and so its own archive handle, opened
        // before any work arrives, one thread after the other: opening an
        // archive converts every entry's time with mktime, which takes the
        // C library's one time-zone lock, and threads that open at once
        // spend more time waking each other than converting.
        PartDataReaderImpl reader(path_);
        {
            const std::lock_guard<std::mutex> lock(opening_);
            reader.OpenAhead();
        }
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || !work_.empty(); });
                if (work_.empty())
                    return;
                item = std::move(work_.front());
                work_.pop_front();
            }
            const unsigned char* data = nullptr;
            std::uint32_t size = 0;
            HRESULT status = E_OUTOFMEMORY;
            try {
                status = reader.Read(Uri(item.name), &data, &size);
                // The targets go to the queue before this part counts as
                // done, so that Wait cannot see the walk finished while it
                // goes on. A part that names no entry has nothing to follow.
                if (item.follow && status != STG_E_FILENOTFOUND)
                    Follow(reader, item.name);
            } catch (const std::bad_alloc&) {
                data = nullptr;
                size = 0;
            }
            sink_->OnPartData(item.tag, zedivi::text::StripLeadingSeparators(item.name).c_str(), status, data, size);
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                last = --pending_ == 0;
            }
            if (last)
                drained_.notify_all();
        }
    }

    void Follow(PartDataReaderImpl& reader, const zel_wstring& entryName)
    {
        std::uint64_t size = 0;
        bool sized = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!MayHaveRelationships(entryName, &size, &sized))
                return;
        }
        RelationshipSet relationships;
        if (!reader.ReadRelationships(entryName, relationships, sized ? &size : nullptr))
            return;
        std::size_t added = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const std::size_t before = work_.size();
            QueueTargets(relationships.GetRelationships());
            added = work_.size() - before;
        }
        if (added == 1)
            queued_.notify_one();
        else if (added > 1)
            queued_.notify_all();
    }

    const zel_wstring path_;
    PartDataSink* const sink_;
    std::mutex mutex_;
    std::mutex opening_; // taken by each thread while its archive handle opens
    std::condition_variable queued_;
    std::condition_variable drained_;
    std::deque<Item> work_;
    zedivi::text::ZelHashSet seen_;                             // entries queued by the walk
    zedivi::text::ZelHashMap<std::uint64_t> relationshipParts_; // in the archive, with their sizes
    bool relationshipPartsKnown_ = false;
    std::uint32_t nextTag_ = 0;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

rvn::OwnerPtr<PartDataReader> PartDataReader::Create(const Package& package)
{
    const PackageImpl* opened = OpenedPackage(package);
    if (!opened)
        return rvn::OwnerPtr<PartDataReader>();
    return rvn::OwnerPtr<PartDataReader>(new PartDataReaderImpl(opened->FilePath()));
}

rvn::OwnerPtr<PartDataReader> PartDataReader::Create(const zel_char* path)
{
    return rvn::OwnerPtr<PartDataReader>(new PartDataReaderImpl(rvn::ZelFrom(path)));
}

namespace {

rvn::OwnerPtr<PartReadPool> MakePool(const zel_wstring& path, std::uint32_t threads, PartDataSink* sink)
{
    if (!sink || threads == 0 || threads > kMostThreads)
        return rvn::OwnerPtr<PartReadPool>();
    rvn::OwnerPtr<PartReadPoolImpl> pool(new PartReadPoolImpl(path, sink));
    if (!pool->Start(threads))
        return rvn::OwnerPtr<PartReadPool>();
    return rvn::OwnerPtr<PartReadPool>(pool);
}

} // namespace

rvn::OwnerPtr<PartReadPool> PartReadPool::Create(const Package& package, std::uint32_t threads, PartDataSink* sink)
{
    const PackageImpl* opened = OpenedPackage(package);
    if (!opened)
        return rvn::OwnerPtr<PartReadPool>();
    return MakePool(opened->FilePath(), threads, sink);
}

rvn::OwnerPtr<PartReadPool> PartReadPool::Create(const zel_char* path, std::uint32_t threads, PartDataSink* sink)
{
    if (!path)
        return rvn::OwnerPtr<PartReadPool>();
    return MakePool(rvn::ZelFrom(path), threads, sink);
}

} // namespace ruv::opc
