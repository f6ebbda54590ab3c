// Read-only compound-file storages on libgsf's MS-OLE reader.
//
// libgsf objects of one file share state without locks of their own (the
// children of a file share its allocation tables), so every libgsf call on
// a file runs under that file's mutex; objects of different files are
// independent. Streams are read out whole when opened and then read like
// memory streams, without libgsf and without the lock. glib stays inside
// this file: its headers must not reach translation units that use Qt.
//
// It is compiled into libvudo-storage.so.0, loaded when the first storage
// is opened (StorageModule.h).

#include <zedivi/platform/Com.h>
#include "platform/vudo/ComObject.h"
#include "platform/vudo/CompoundDirectory.h"
#include "platform/vudo/MemoryBytes.h"
#include "platform/vudo/StorageModule.h"
#include "text/Text.h"

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace vudo {

namespace {

constexpr BYTE kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// libgsf warns on stderr about damaged files, and reports its own failed
// precondition checks on them as criticals (it returns an error after
// each); a runtime that reports damage through statuses keeps quiet.
void IgnoreLibgsfMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitializeLibgsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO
                                                        | G_LOG_LEVEL_DEBUG);
        g_log_set_handler("libgsf:msole", levels, IgnoreLibgsfMessage, nullptr);
        g_log_set_handler("libgsf", levels, IgnoreLibgsfMessage, nullptr);
    });
}

bool WantsWrite(DWORD mode)
{
    return (mode & (STGM_WRITE | STGM_READWRITE)) != 0;
}

// One opened compound file: its bytes, the lock bytes they came from, and
// the libgsf objects over them.
struct CompoundFile {
    CompoundFile(ByteView b, ILockBytes* source)
        : bytes(std::move(b))
        , lockBytes(source)
    {
        lockBytes->AddRef();
    }
    ~CompoundFile()
    {
        if (root)
            g_object_unref(root);
        if (input)
            g_object_unref(input);
        lockBytes->Release();
    }
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    std::mutex lock;
    ByteView bytes;
    ILockBytes* lockBytes;
    GsfInput* input = nullptr;
    GsfInfile* root = nullptr;
};

// What Stat and EnumElements say about one element.
struct ElementFacts {
    WideString name;
    DWORD type = STGTY_STREAM;
    ULONGLONG size = 0;
    CLSID clsid {};
};

CLSID ClassOf(GsfInfile* storage)
{
    // The 16 bytes as stored: a GUID in its little-endian on-disk form.
    guint8 raw[16] = {};
    CLSID clsid {};
    if (!GSF_IS_INFILE_MSOLE(storage) || !gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), raw))
        return clsid;
    clsid.Data1 = static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8
        | static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
    clsid.Data2 = static_cast<std::uint16_t>(raw[4] | raw[5] << 8);
    clsid.Data3 = static_cast<std::uint16_t>(raw[6] | raw[7] << 8);
    std::memcpy(clsid.Data4, raw + 8, 8);
    return clsid;
}

// The child at index with a reference for the caller, or null. Asked of the
// class directly: gsf_infile_child_by_index prints a warning of no log
// domain on stderr for every child that a damaged file cannot give.
GsfInput* ChildAt(GsfInfile* storage, int index)
{
    GError* error = nullptr;
    GsfInput* child = GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(storage))->child_by_index(storage, index, &error);
    if (error)
        g_error_free(error);
    return child;
}

bool IsStorage(GsfInput* element)
{
    return GSF_IS_INFILE(element) && gsf_infile_num_children(GSF_INFILE(element)) >= 0;
}

// Caller holds the file's lock.
ElementFacts FactsOf(GsfInput* element)
{
    ElementFacts facts;
    const char* name = gsf_input_name(element);
    facts.name = zedivi::text::Utf16FromUtf8(name ? name : "");
    if (IsStorage(element)) {
        facts.type = STGTY_STORAGE;
        facts.clsid = ClassOf(GSF_INFILE(element));
    } else {
        const gsf_off_t size = gsf_input_size(element);
        facts.size = size > 0 ? static_cast<ULONGLONG>(size) : 0;
    }
    return facts;
}

struct WideHash {
    std::size_t operator()(const WideString& s) const noexcept
    {
        std::size_t h = 14695981039346656037ull;
        for (const OLECHAR c : s)
            h = (h ^ c) * 1099511628211ull;
        return h;
    }
};

// Where each child of a storage is among libgsf's children, by name. libgsf
// finds a child by walking its list from the start, so looking names up
// through it costs a walk of the list per child; a host that opens every
// element of a large storage paid for that many times over.
class ChildIndex {
public:
    // Caller holds the file's lock.
    explicit ChildIndex(GsfInfile* storage)
    {
        const int count = gsf_infile_num_children(storage);
        for (int i = 0; i < count; ++i) {
            const char* childName = gsf_infile_name_by_index(storage, i);
            if (!childName)
                continue;
            WideString wide = zedivi::text::Utf16FromUtf8(childName);
            folded_.emplace(zedivi::text::FoldAsciiCase(wide), i);
            exact_.emplace(std::move(wide), i);
        }
    }

    // The index of the child named name, -1 when there is none. Compound
    // files compare element names without letter case; an exact match
    // still wins over one that differs in case, and of equal names the
    // first.
    int Find(const OLECHAR* name) const
    {
        const WideString wanted(name);
        const auto exact = exact_.find(wanted);
        if (exact != exact_.end())
            return exact->second;
        const auto folded = folded_.find(zedivi::text::FoldAsciiCase(wanted));
        return folded != folded_.end() ? folded->second : -1;
    }

private:
    std::unordered_map<WideString, int, WideHash> exact_;
    std::unordered_map<WideString, int, WideHash> folded_;
};

// The whole of a stream element. Caller holds the file's lock.
bool ReadWhole(GsfInput* element, std::vector<BYTE>& bytes)
{
    const gsf_off_t size = gsf_input_size(element);
    if (size < 0 || static_cast<ULONGLONG>(size) > std::numeric_limits<std::size_t>::max())
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (gsf_input_seek(element, 0, G_SEEK_SET))
        return false;
    constexpr std::size_t kChunk = 1u << 20;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t chunk = std::min(kChunk, bytes.size() - done);
        if (!gsf_input_read(element, chunk, bytes.data() + done))
            return false;
        done += chunk;
    }
    return true;
}

class ElementEnumerator final : public ComObject<ElementEnumerator, IEnumSTATSTG, IID_IEnumSTATSTG> {
public:
    ElementEnumerator(std::shared_ptr<const std::vector<ElementFacts>> elements, std::size_t position)
        : elements_(std::move(elements))
        , position_(position)
    {
    }

    HRESULT Next(ULONG celt, STATSTG* elements, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (celt == 0)
            return S_OK;
        if (!elements)
            return STG_E_INVALIDPOINTER;
        if (!fetched && celt != 1)
            return STG_E_INVALIDPARAMETER;
        ULONG count = 0;
        while (count < celt && position_ < elements_->size()) {
            const ElementFacts& facts = (*elements_)[position_];
            STATSTG& stat = elements[count];
            const HRESULT status = FillStat(stat, STATFLAG_DEFAULT, facts.type, facts.size, facts.name);
            if (FAILED(status)) {
                for (ULONG i = 0; i < count; ++i) {
                    CoTaskMemFree(elements[i].pwcsName);
                    elements[i].pwcsName = nullptr;
                }
                position_ -= count;
                return status;
            }
            stat.grfMode = 0;
            stat.clsid = facts.clsid;
            ++count;
            ++position_;
        }
        if (fetched)
            *fetched = count;
        return count == celt ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG celt) override
    {
        const std::size_t left = elements_->size() - position_;
        const std::size_t skipped = std::min<std::size_t>(celt, left);
        position_ += skipped;
        return skipped == celt ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumSTATSTG** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) ElementEnumerator(elements_, position_);
        return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
    }

private:
    friend ComObject;

    ~ElementEnumerator() = default;

    const std::shared_ptr<const std::vector<ElementFacts>> elements_;
    std::size_t position_;
};

class Storage final : public ComObject<Storage, IStorage, IID_IStorage> {
public:
    // Takes over the caller's reference to storage.
    Storage(std::shared_ptr<CompoundFile> file, GsfInfile* storage, WideString name)
        : file_(std::move(file))
        , storage_(storage)
        , name_(std::move(name))
    {
    }

    HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (WantsWrite(mode))
            return STG_E_ACCESSDENIED;
        try {
            std::vector<BYTE> bytes;
            WideString streamName;
            {
                std::lock_guard<std::mutex> guard(file_->lock);
                GsfInput* child = ChildNamed(name);
                if (!child)
                    return STG_E_FILENOTFOUND;
                const bool isStream = !IsStorage(child);
                const char* childName = gsf_input_name(child);
                streamName = zedivi::text::Utf16FromUtf8(childName ? childName : "");
                const bool read = isStream && ReadWhole(child, bytes);
                g_object_unref(child);
                if (!isStream)
                    return STG_E_FILENOTFOUND;
                if (!read)
                    return STG_E_READFAULT;
            }
            *out = NewMemoryStream(ViewOfVector(std::move(bytes)), std::move(streamName));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                        IStorage** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name)
            return STG_E_INVALIDPOINTER;
        if (priority || exclude)
            return STG_E_INVALIDFUNCTION;
        if (WantsWrite(mode))
            return STG_E_ACCESSDENIED;
        std::unique_lock<std::mutex> guard(file_->lock);
        GsfInput* child = nullptr;
        try {
            child = ChildNamed(name);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        if (!child)
            return STG_E_FILENOTFOUND;
        if (!IsStorage(child)) {
            g_object_unref(child);
            return STG_E_FILENOTFOUND;
        }
        try {
            const char* childName = gsf_input_name(child);
            *out = new Storage(file_, GSF_INFILE(child), zedivi::text::Utf16FromUtf8(childName ? childName : ""));
            return S_OK;
        } catch (const std::bad_alloc&) {
            g_object_unref(child);
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        try {
            auto elements = std::make_shared<std::vector<ElementFacts>>();
            {
                std::lock_guard<std::mutex> guard(file_->lock);
                const int count = gsf_infile_num_children(storage_);
                for (int i = 0; i < count; ++i) {
                    GsfInput* child = ChildAt(storage_, i);
                    // A child libgsf cannot open (a damaged chain) is left
                    // out rather than listed with made-up facts.
                    if (!child)
                        continue;
                    try {
                        elements->push_back(FactsOf(child));
                    } catch (...) {
                        g_object_unref(child);
                        throw;
                    }
                    g_object_unref(child);
                }
            }
            *out = new ElementEnumerator(std::move(elements), 0);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        CLSID clsid {};
        {
            std::lock_guard<std::mutex> guard(file_->lock);
            clsid = ClassOf(storage_);
        }
        const HRESULT status = FillStat(*stat, flags, STGTY_STORAGE, 0, name_);
        if (SUCCEEDED(status))
            stat->clsid = clsid;
        return status;
    }

    HRESULT CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** out) override
    {
        if (out)
            *out = nullptr;
        return STG_E_ACCESSDENIED;
    }
    HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** out) override
    {
        if (out)
            *out = nullptr;
        return STG_E_ACCESSDENIED;
    }
    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_UNIMPLEMENTEDFUNCTION; }
    HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return STG_E_ACCESSDENIED; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT DestroyElement(const OLECHAR*) override { return STG_E_ACCESSDENIED; }
    HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_ACCESSDENIED; }
    HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override
    {
        return STG_E_ACCESSDENIED;
    }
    HRESULT SetClass(const CLSID&) override { return STG_E_ACCESSDENIED; }
    HRESULT SetStateBits(DWORD, DWORD) override { return STG_E_ACCESSDENIED; }

private:
    friend ComObject;

    ~Storage()
    {
        std::lock_guard<std::mutex> guard(file_->lock);
        if (storage_ != file_->root)
            g_object_unref(storage_);
    }

    // The child named name, with a reference for the caller; null when there
    // is none. Caller holds the file's lock.
    GsfInput* ChildNamed(const OLECHAR* name)
    {
        if (!children_)
            children_ = std::make_unique<ChildIndex>(storage_);
        const int index = children_->Find(name);
        return index >= 0 ? ChildAt(storage_, index) : nullptr;
    }

    const std::shared_ptr<CompoundFile> file_;
    GsfInfile* const storage_;
    const WideString name_;
    std::unique_ptr<ChildIndex> children_; // under the file's lock, made on first use
};

// The bytes of lock bytes: shared when they are our own memory, else read
// through ReadAt.
HRESULT BytesOf(ILockBytes* lockBytes, ByteView& bytes)
{
    if (MemoryOfLockBytes(lockBytes, bytes))
        return S_OK;
    STATSTG stat {};
    const HRESULT statStatus = lockBytes->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(statStatus))
        return statStatus;
    CoTaskMemFree(stat.pwcsName);
    if (stat.cbSize.QuadPart > std::numeric_limits<std::size_t>::max() / 2)
        return STG_E_INSUFFICIENTMEMORY;
    std::vector<BYTE> data(static_cast<std::size_t>(stat.cbSize.QuadPart));
    constexpr ULONG kChunk = 1u << 20;
    for (std::size_t done = 0; done < data.size();) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(kChunk, data.size() - done));
        ULONG read = 0;
        ULARGE_INTEGER offset;
        offset.QuadPart = done;
        const HRESULT status = lockBytes->ReadAt(offset, data.data() + done, chunk, &read);
        if (FAILED(status))
            return status;
        if (read == 0 || read > chunk)
            return STG_E_READFAULT;
        done += read;
    }
    bytes = ViewOfVector(std::move(data));
    return S_OK;
}

// Links from the root to siblings it cannot have, cleared in a copy of the
// bytes (shared bytes are not ours to change): libgsf would read what they
// reach, show none of it, and leak it. Only a damaged or hostile file pays
// for the copy.
void ClearRootSiblings(ByteView& bytes)
{
    const std::size_t root = RootEntryWithSiblings(bytes.data, bytes.size);
    if (root == 0)
        return;
    std::vector<BYTE> copy(bytes.data, bytes.data + bytes.size);
    std::memset(copy.data() + root + kEntryLeftLink, 0xFF, 4);
    std::memset(copy.data() + root + kEntryRightLink, 0xFF, 4);
    bytes = ViewOfVector(std::move(copy));
}

} // namespace

HRESULT OpenCompoundStorage(ILockBytes* lockBytes, DWORD mode, IStorage** out)
{
    if (WantsWrite(mode))
        return STG_E_ACCESSDENIED;
    ByteView bytes;
    const HRESULT read = BytesOf(lockBytes, bytes);
    if (FAILED(read))
        return read;
    if (bytes.size < sizeof kCompoundFileSignature
        || std::memcmp(bytes.data, kCompoundFileSignature, sizeof kCompoundFileSignature) != 0)
        return STG_E_FILEALREADYEXISTS;
    // libgsf recurses along the directory's links and sorts each storage's
    // elements in quadratic time; a directory too deep or too large for
    // that, or one that loops, never reaches it.
    if (CheckCompoundDirectory(bytes.data, bytes.size) != CompoundDirectoryCheck::Sound)
        return STG_E_DOCFILECORRUPT;
    ClearRootSiblings(bytes);

    InitializeLibgsf();
    auto file = std::make_shared<CompoundFile>(std::move(bytes), lockBytes);
    file->input = gsf_input_memory_new(file->bytes.data, static_cast<gsf_off_t>(file->bytes.size), FALSE);
    if (!file->input)
        return STG_E_INSUFFICIENTMEMORY;
    GError* error = nullptr;
    file->root = gsf_infile_msole_new(file->input, &error);
    if (error)
        g_error_free(error);
    if (!file->root)
        return STG_E_DOCFILECORRUPT;
    GsfInfile* root = file->root;
    *out = new Storage(std::move(file), root, WideString());
    return S_OK;
}

} // namespace vudo
