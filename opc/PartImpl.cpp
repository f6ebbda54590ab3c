/*
 * Serves one part's bytes and relationships from the package's archive. A data request extracts
 * the entry into a global memory block, which a stream or storage then takes over. What the part
 * keeps is counted in an account shared by the package's parts: FitsBudget weighs the entry before
 * extraction, Keep adds it after success and Unkeep takes it off on release. LoadPartRelationships
 * fills the set that the relationship lookups read, and SetLookup has to come before it.
 */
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

// Puts a backslash before each pattern character and copies the rest, so a[1].xml becomes
// a\[1\].xml. A name without such characters comes back unchanged.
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

namespace {

// Stands in for a null content type, so GetContentType has a text to return either way.
constexpr zel_char kNoContentType[] = {0};

} // namespace

// Only the text of partName is kept; GetName parses a Uri of its own from it later.
PartImpl::PartImpl(const Uri& partName, const zel_char* type, rvn::Compression::Zip::UnZipArchive* reader)
    : PartImpl(partName.text, type, reader)
{
}

PartImpl::PartImpl(const zel_wstring& partName, const zel_char* type, rvn::Compression::Zip::UnZipArchive* reader)
    : nameText_(partName)
    , contentType_(type ? type : kNoContentType)
    , archive_(reader)
{
    // The 4096 bytes of the record are allocated when a caller first asks
    // for it: most parts of a large package are never read that way, and
    // the buffer would be most of a part's cost.
}

// Once made, the Uri is not replaced, so the returned reference holds for as long as the part
// lives.
const Uri& PartImpl::GetName() const
{
    if (!name_)
        name_ = std::make_unique<Uri>(nameText_);
    return *name_;
}

// The flag is stored for a set that LoadPartRelationships makes later and passed on to one that
// exists already. With null entryNames the load asks the archive itself for the relationship part.
void PartImpl::SetLookup(EntryNames* entryNames, bool strict)
{
    names_ = entryNames;
    strict_ = strict;
    if (relationships_)
        relationships_->SetStrict(strict);
}

// Close leaves the stream alone, so it is released here. stream_ needs no Release of its own,
// because it shares the record's single reference.
PartImpl::~PartImpl()
{
    Close();
    if (streamBuffer_.stream)
        streamBuffer_.stream->Release();
    // Writes to the package's account, which therefore has to outlive the part. With no stream
    // kept the slot is 0 and nothing changes.
    Unkeep(keptStream_);
    if (streamBuffer_.ownsData)
        delete[] streamBuffer_.data;
}

const RelationshipSet& PartImpl::NoRelationships()
{
    // Never destroyed: a part that a host releases late (from a static of
    // its own) may still ask for it.
    static const RelationshipSet* const none = new RelationshipSet;
    return *none;
}

// Can be called repeatedly. Afterwards the lookups answer from the shared empty set and GetStorage
// extracts anew, while the stream record stays until the destructor. References into the old set
// are no longer valid.
void PartImpl::Close()
{
    relationships_.reset();
    if (storage_) {
        storage_->Release();
        storage_ = nullptr;
        Unkeep(keptStorage_);
    }
}

// Like the lookups that follow, this never loads anything: until LoadPartRelationships has
// succeeded, it searches an empty set.
Relationship* PartImpl::GetRelationshipByType(RelationshipType code, RelationshipRange* out)
{
    return Relationships().GetRelationshipByType(code, out);
}

Relationship* PartImpl::GetRelationshipById(const zel_char* id)
{
    return Relationships().GetRelationshipById(id);
}

const RelationshipMap& PartImpl::GetRelationships() const
{
    return Relationships().GetRelationships();
}

RelationshipRange PartImpl::GetRelationshipsByType(const zel_char* type)
{
    return Relationships().GetRelationshipsByType(type);
}

std::int32_t PartImpl::HasRelationship(const zel_char* id)
{
    return Relationships().HasRelationship(id);
}

// On success the block belongs to the caller, who frees it or hands it to a stream or lock bytes.
HRESULT PartImpl::ExtractData(HGLOBAL* block)
{
    *block = nullptr;
    if (!archive_)
        return E_FAIL;
    // Unquoted, a name such as [Content_Types].xml would be taken as a character class and miss
    // its entry.
    return archive_->ExtractToGlobal(LiteralEntryPattern(nameText_).c_str(), block, nullptr);
}

// Starts a fresh dataStatus_, so it runs before extraction and any failure is noted after it. The
// size is recorded even when nothing will be kept.
bool PartImpl::FitsBudget(bool keep)
{
    dataStatus_ = PartDataStatus();
    dataStatus_.size = archive_ ? archive_->GetEntryInfo(nameText_.c_str()).size : 0;
    // Testing the size against the whole budget first keeps the unsigned subtraction from
    // wrapping. With a budget of 100 and 70 bytes kept, an entry of 30 fits (70 <= 70) and one of
    // 40 does not (70 > 60).
    if (!keep || !kept_ || (dataStatus_.size <= kept_->budget && kept_->bytes <= kept_->budget - dataStatus_.size))
        return true;
    dataStatus_.failure = PartDataFailure::OverBudget;
    return false;
}

// Takes the size FitsBudget last recorded, so no other request may come between the two. The slot
// is overwritten, not added to, and must be empty beforehand.
void PartImpl::Keep(std::uint64_t& slot)
{
    slot = dataStatus_.size;
    if (kept_)
        kept_->bytes += slot;
}

// Takes off what Keep added, so the part needs the same account at both calls. Zeroing the slot
// makes a second call harmless.
void PartImpl::Unkeep(std::uint64_t& slot)
{
    if (kept_)
        kept_->bytes -= slot;
    slot = 0;
}

void PartImpl::NoteExtractionFailure(HRESULT hr)
{
    dataStatus_.failure = hr == E_OUTOFMEMORY ? PartDataFailure::OutOfMemory : PartDataFailure::Unreadable;
    if (!archive_) {
        dataStatus_.archive = ArchiveDetail::NoSuchEntry;
        return;
    }
    dataStatus_.archive = archive_->GetDetail();
    // Should the runtime give no detail, the directory still says whether
    // the entry is encrypted.
    if (dataStatus_.archive == ArchiveDetail::Ok)
        dataStatus_.archive = archive_->GetEntryInfo(nameText_.c_str()).encrypted ? ArchiveDetail::PasswordRequired
                                                                               : ArchiveDetail::DamagedData;
}

// FitsBudget goes first, so an entry over the budget is refused without being inflated.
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
        // A stream that was made owns the block, and releasing it disposes of both. The block is
        // freed directly only when there is no stream.
        if (opened)
            opened->Release();
        else if (block)
            _XGblFree(block);
        dataStatus_.failure = PartDataFailure::OutOfMemory;
        return nullptr;
    }
    return opened;
}

// Returns the record even on failure; its stream is then null, dataStatus_ has the cause, and the
// next call tries again. The stream is kept in transient mode too, since the record itself holds
// it.
StreamBuffer* PartImpl::GetStreamBuffer()
{
    if (streamBuffer_.stream)
        return &streamBuffer_;
    if (!streamBuffer_.data) {
        streamBuffer_.data = new unsigned char[kBufferCapacity]();
        streamBuffer_.capacity = kBufferCapacity;
        streamBuffer_.ownsData = 1;
        // Cursor and limit at the same place mean that no bytes are buffered yet.
        streamBuffer_.cursor = streamBuffer_.data;
        streamBuffer_.limit = streamBuffer_.data;
    }
    IStream* opened = OpenDataStream(true);
    if (!opened)
        return &streamBuffer_;
    Keep(keptStream_);
    stream_ = opened;
    streamBuffer_.stream = opened;
    streamBuffer_.cursor = streamBuffer_.data;
    streamBuffer_.limit = streamBuffer_.data;
    return &streamBuffer_;
}

HRESULT PartImpl::GetStream(IStream** out)
{
    if (!out)
        return E_INVALIDARG;
    // In transient mode each call extracts again, and the caller holds the sole reference.
    // Otherwise callers share one stream, and with it one read position.
    if (!KeepsData()) {
        *out = OpenDataStream(false);
        return *out ? S_OK : E_FAIL;
    }
    if (!streamBuffer_.stream)
        GetStreamBuffer();
    *out = stream_;
    if (*out)
        (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
}

HRESULT PartImpl::GetStorage(IStorage** out)
{
    if (!out)
        return E_INVALIDARG;
    const bool keep = KeepsData();
    // A kept storage is reused without another extraction or budget check.
    if (!keep || !storage_) {
        IStorage* opened = nullptr;
        HGLOBAL block = nullptr;
        HRESULT extracted = E_FAIL;
        // When the budget refuses, extracted stays E_FAIL and NoteExtractionFailure is skipped, so
        // OverBudget remains the recorded cause.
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
                dataStatus_.failure = PartDataFailure::OutOfMemory;
                return E_FAIL;
            }
            const HRESULT hr = StgOpenStorageOnILockBytes(lockBytes, nullptr, kStorageOpenMode, nullptr, 0, &opened);
            // The storage holds its own reference to the bytes.
            lockBytes->Release();
            // The lock bytes own the block by now, so a failed open has nothing left to free.
            if (FAILED(hr) || !opened) {
                dataStatus_.failure = PartDataFailure::NotAStorage;
                return E_FAIL;
            }
        }
        if (!keep) {
            // The caller's reference is the only one.
            *out = opened;
            return opened ? S_OK : E_FAIL;
        }
        if (opened) {
            // Stream and storage are separate extractions and are counted separately: a part that
            // keeps both for an entry of 1000 bytes adds 2000 to the account.
            storage_ = opened;
            Keep(keptStorage_);
        }
    }
    *out = storage_;
    if (*out)
        (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
}

// Read from the archive's directory without extracting. 0 means an empty entry or no archive.
std::uint32_t PartImpl::GetSize()
{
    if (!archive_)
        return 0;
    return archive_->GetEntryInfo(nameText_.c_str()).uncompressedSize;
}

// Releases nothing already kept. With 70 bytes kept and a new budget of 50, the 70 stay and
// further keeping is refused until enough is released.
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

// Returns a copy, which later requests on the part do not alter. A part of another class gives a
// default status.
PartDataStatus GetPartDataStatus(const Part& part)
{
    const auto* impl = dynamic_cast<const PartImpl*>(&part);
    return impl ? impl->DataStatus() : PartDataStatus();
}

HRESULT LoadPartRelationships(PartImpl& part)
{
    XmlReadStatus& status = part.relationshipsStatus_;
    status = XmlReadStatus();
    // Failure is the starting point, so the early returns below only have to add their reason.
    status.result = E_FAIL;
    if (!part.archive_) {
        status.reason = OpenReason::EntryUnreadable;
        return E_FAIL;
    }
    const zel_wstring relsName = GetRelsPartName(part.nameText_);
    // Resolve may replace this with the name the archive really uses, and extraction needs that
    // one.
    zel_wstring entry = relsName;
    if (part.names_ ? !part.names_->MayHoldRelationshipPart(relsName) || !part.names_->Resolve(relsName, &entry)
                    : !part.archive_->HasEntry(relsName.c_str())) {
        status.reason = OpenReason::EntryMissing;
        return E_FAIL;
    }
    HGLOBAL block = nullptr;
    status = ExtractPackageXml(*part.archive_, entry, &block);
    ThrowWhenOutOfMemory(status);
    if (FAILED(status.result))
        return E_FAIL;
    if (!part.relationships_) {
        try {
            part.relationships_ = std::make_unique<RelationshipSet>();
        } catch (...) {
            // The block is still owned here; only ReadRelationshipPart, further down, takes it
            // over.
            if (block)
                _XGblFree(block);
            throw;
        }
        // Has to precede the reading, because the flag decides the key each relationship is filed
        // under.
        part.relationships_->SetStrict(part.strict_);
    }
    status = ReadRelationshipPart(block, part.nameText_, *part.relationships_);
    ThrowWhenOutOfMemory(status);
    return FAILED(status.result) ? E_FAIL : S_OK;
}

} // namespace ruv::opc
