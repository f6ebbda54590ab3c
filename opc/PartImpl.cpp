#include "opc/PartImpl.h"

#include "opc/PackageImpl.h"
#include "opc/XmlEntry.h"
#include "platform/Vudo.h"
#include <zedivi/uri/PartName.h>

#include <new>

namespace ruv::opc {

namespace {

// Read mode with exclusive sharing: the structured-storage open mode for a
// read-only view of data nobody else holds.
constexpr DWORD kStorageOpenMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A part that could not read its relationships for want of memory would
// pass for a part without relationships; the failure goes on instead, as
// every allocation failure of the package model does.
void ThrowWhenOutOfMemory(const XmlReadStatus& status)
{
    if (status.reason == OpenReason::OutOfMemory)
        throw std::bad_alloc();
}

} // namespace

zel_wstring LiteralEntryPattern(const zel_wstring& name)
{
    zel_wstring pattern;
    pattern.reserve(name.size());
    for (const zel_char c : name) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\')
            pattern.push_back(u'\\');
        pattern.push_back(c);
    }
    return pattern;
}

PartImpl::PartImpl(const Uri& partName, const zel_char* type, rvn::Compression::Zip::UnZipArchive* reader)
    : PartImpl(partName.text, type, reader)
{
}

PartImpl::PartImpl(const zel_wstring& partName, const zel_char* type, rvn::Compression::Zip::UnZipArchive* reader)
    : nameText(partName)
    , contentType(rvn::ZelFrom(type))
    , archive(reader)
{
    // The 4096 bytes of the record are allocated when a caller first asks
    // for it: most parts of a large package are never read that way, and
    // the buffer would be most of a part's cost.
}

const Uri& PartImpl::GetName() const
{
    if (!name)
        name = std::make_unique<Uri>(nameText);
    return *name;
}

void PartImpl::SetLookup(EntryNames* entryNames, bool strict)
{
    names = entryNames;
    relationships.SetStrict(strict);
}

PartImpl::~PartImpl()
{
    Close();
    if (streamBuffer.stream)
        streamBuffer.stream->Release();
    Unkeep(keptStream);
    if (streamBuffer.ownsData)
        delete[] streamBuffer.data;
}

void PartImpl::Close()
{
    relationships.Clear();
    if (storage) {
        storage->Release();
        storage = nullptr;
        Unkeep(keptStorage);
    }
}

Relationship* PartImpl::GetRelationshipByType(RelationshipType code, RelationshipRange* out)
{
    return relationships.GetRelationshipByType(code, out);
}

Relationship* PartImpl::GetRelationshipById(const zel_char* id)
{
    return relationships.GetRelationshipById(id);
}

const RelationshipMap& PartImpl::GetRelationships() const
{
    return relationships.GetRelationships();
}

RelationshipRange PartImpl::GetRelationshipsByType(const zel_char* type)
{
    return relationships.GetRelationshipsByType(type);
}

std::int32_t PartImpl::HasRelationship(const zel_char* id)
{
    return relationships.HasRelationship(id);
}

HRESULT PartImpl::ExtractData(HGLOBAL* block)
{
    *block = nullptr;
    if (!archive)
        return E_FAIL;
    return archive->ExtractToGlobal(LiteralEntryPattern(nameText).c_str(), block, nullptr);
}

bool PartImpl::FitsBudget(bool keep)
{
    dataStatus = PartDataStatus();
    dataStatus.size = archive ? archive->GetEntryInfo(nameText.c_str()).size : 0;
    if (!keep || !kept || (dataStatus.size <= kept->budget && kept->bytes <= kept->budget - dataStatus.size))
        return true;
    dataStatus.failure = PartDataFailure::OverBudget;
    return false;
}

void PartImpl::Keep(std::uint64_t& slot)
{
    slot = dataStatus.size;
    if (kept)
        kept->bytes += slot;
}

void PartImpl::Unkeep(std::uint64_t& slot)
{
    if (kept)
        kept->bytes -= slot;
    slot = 0;
}

void PartImpl::NoteExtractionFailure(HRESULT hr)
{
    dataStatus.failure = hr == E_OUTOFMEMORY ? PartDataFailure::OutOfMemory : PartDataFailure::Unreadable;
    if (!archive) {
        dataStatus.archive = ArchiveDetail::NoSuchEntry;
        return;
    }
    dataStatus.archive = archive->GetDetail();
    // Should the runtime give no detail, the directory still says whether
    // the entry is encrypted.
    if (dataStatus.archive == ArchiveDetail::Ok)
        dataStatus.archive = archive->GetEntryInfo(nameText.c_str()).encrypted ? ArchiveDetail::PasswordRequired
                                                                               : ArchiveDetail::DamagedData;
}

IStream* PartImpl::OpenDataStream(bool keep)
{
    if (!FitsBudget(keep))
        return nullptr;
    HGLOBAL block = nullptr;
    const HRESULT extracted = ExtractData(&block);
    if (FAILED(extracted)) {
        NoteExtractionFailure(extracted);
        return nullptr;
    }
    IStream* opened = nullptr;
    if (FAILED(_XCreateStreamOnHGBL(block, TRUE, &opened)) || !opened) {
        if (opened)
            opened->Release();
        else if (block)
            _XGblFree(block);
        dataStatus.failure = PartDataFailure::OutOfMemory;
        return nullptr;
    }
    return opened;
}

StreamBuffer* PartImpl::GetStreamBuffer()
{
    if (streamBuffer.stream)
        return &streamBuffer;
    if (!streamBuffer.data) {
        streamBuffer.data = new unsigned char[kBufferCapacity]();
        streamBuffer.capacity = kBufferCapacity;
        streamBuffer.ownsData = 1;
        streamBuffer.cursor = streamBuffer.data;
        streamBuffer.limit = streamBuffer.data;
    }
    IStream* opened = OpenDataStream(true);
    if (!opened)
        return &streamBuffer;
    Keep(keptStream);
    stream = opened;
    streamBuffer.stream = opened;
    streamBuffer.cursor = streamBuffer.data;
    streamBuffer.limit = streamBuffer.data;
    return &streamBuffer;
}

HRESULT PartImpl::GetStream(IStream** out)
{
    if (!out)
        return E_INVALIDARG;
    if (!KeepsData()) {
        *out = OpenDataStream(false);
        return *out ? S_OK : E_FAIL;
    }
    if (!streamBuffer.stream)
        GetStreamBuffer();
    *out = stream;
    if (*out)
        (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
}

HRESULT PartImpl::GetStorage(IStorage** out)
{
    if (!out)
        return E_INVALIDARG;
    const bool keep = KeepsData();
    if (!keep || !storage) {
        IStorage* opened = nullptr;
        HGLOBAL block = nullptr;
        HRESULT extracted = E_FAIL;
        if (FitsBudget(keep)) {
            extracted = ExtractData(&block);
            if (FAILED(extracted))
                NoteExtractionFailure(extracted);
        }
        if (SUCCEEDED(extracted)) {
            ILockBytes* lockBytes = nullptr;
            if (FAILED(_XCreateILockBytesOnHGBL(block, TRUE, &lockBytes)) || !lockBytes) {
                if (block)
                    _XGblFree(block);
                dataStatus.failure = PartDataFailure::OutOfMemory;
                return E_FAIL;
            }
            const HRESULT hr = StgOpenStorageOnILockBytes(lockBytes, nullptr, kStorageOpenMode, nullptr, 0, &opened);
            // The storage holds its own reference to the bytes.
            lockBytes->Release();
            if (FAILED(hr) || !opened) {
                dataStatus.failure = PartDataFailure::NotAStorage;
                return E_FAIL;
            }
        }
        if (!keep) {
            // The caller's reference is the only one.
            *out = opened;
            return opened ? S_OK : E_FAIL;
        }
        if (opened) {
            storage = opened;
            Keep(keptStorage);
        }
    }
    *out = storage;
    if (*out)
        (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
}

std::uint32_t PartImpl::GetSize()
{
    if (!archive)
        return 0;
    return archive->GetEntryInfo(nameText.c_str()).uncompressedSize;
}

void SetPartDataBudget(Package& package, std::uint64_t bytes)
{
    if (auto* opened = dynamic_cast<PackageImpl*>(&package))
        opened->Kept().budget = bytes;
}

std::uint64_t GetPartDataBudget(const Package& package)
{
    const auto* opened = dynamic_cast<const PackageImpl*>(&package);
    return opened ? opened->Kept().budget : 0;
}

std::uint64_t GetKeptPartData(const Package& package)
{
    const auto* opened = dynamic_cast<const PackageImpl*>(&package);
    return opened ? opened->Kept().bytes : 0;
}

PartDataStatus GetPartDataStatus(const Part& part)
{
    const auto* impl = dynamic_cast<const PartImpl*>(&part);
    return impl ? impl->DataStatus() : PartDataStatus();
}

HRESULT LoadPartRelationships(PartImpl& part)
{
    XmlReadStatus& status = part.relationshipsStatus;
    status = XmlReadStatus();
    status.result = E_FAIL;
    if (!part.archive) {
        status.reason = OpenReason::EntryUnreadable;
        return E_FAIL;
    }
    const zel_wstring relsName = GetRelsPartName(part.nameText);
    zel_wstring entry = relsName;
    if (part.names ? !part.names->Resolve(relsName, &entry) : !part.archive->HasEntry(relsName.c_str())) {
        status.reason = OpenReason::EntryMissing;
        return E_FAIL;
    }
    HGLOBAL block = nullptr;
    status = ExtractPackageXml(*part.archive, entry, &block);
    ThrowWhenOutOfMemory(status);
    if (FAILED(status.result))
        return E_FAIL;
    status = ReadRelationshipPart(block, part.nameText, part.relationships);
    ThrowWhenOutOfMemory(status);
    return FAILED(status.result) ? E_FAIL : S_OK;
}

} // namespace ruv::opc
