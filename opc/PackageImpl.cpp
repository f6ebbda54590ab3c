#include "opc/PackageImpl.h"

#include "opc/XmlEntry.h"
#include "text/Text.h"

#include <sys/stat.h>

#include <memory>
#include <string>

namespace ruv::opc {

using namespace rvn::literals;

namespace {

const zel_char* const kContentTypesName = "[Content_Types].xml"_zw;
const zel_char* const kPackageRelationshipsName = "_rels/.rels"_zw;

struct ReleasePart {
    void operator()(PartImpl* p) const { p->Release(); }
};

} // namespace

namespace {

// Records a failed step in status (when not null) and gives its HRESULT.
HRESULT Failed(OpenStatus* status, OpenStep step, OpenReason reason, HRESULT result, const zel_wstring& entry = {})
{
    if (status) {
        status->step = step;
        status->reason = reason;
        status->result = result;
        status->entry = entry;
    }
    return result;
}

HRESULT FailedRead(OpenStatus* status, OpenStep step, const XmlReadStatus& read, const zel_wstring& entry)
{
    if (status) {
        status->parserStatus = read.parserStatus;
        status->line = read.line;
        status->column = read.column;
    }
    return Failed(status, step, read.reason, FAILED(read.result) ? read.result : E_FAIL, entry);
}

// The reason of an archive that could not be listed: what was found in it
// when it is a zip archive that is refused, else that it is none.
OpenReason ReasonOfRefusedArchive(ArchiveDetail detail)
{
    switch (detail) {
    case ArchiveDetail::DamagedDirectory:
        return OpenReason::DamagedArchive;
    case ArchiveDetail::NameConfusion:
        return OpenReason::NameConfusion;
    case ArchiveDetail::OverlappingEntries:
        return OpenReason::OverlappingEntries;
    case ArchiveDetail::CannotRead:
        return OpenReason::CannotRead;
    default:
        return OpenReason::NotZip;
    }
}

// A directory, a FIFO or a device is no package; opening a FIFO would
// block until some writer appears.
bool IsOtherThanRegularFile(const zel_wstring& path)
{
    struct stat info {};
    std::string local;
    return zedivi::text::PathFromUtf16(path, local) && !local.empty() && ::stat(local.c_str(), &info) == 0
        && !S_ISREG(info.st_mode);
}

} // namespace

rvn::OwnerPtr<Package> Package::Open(const zel_char* path, unsigned int flags)
{
    rvn::OwnerPtr<PackageImpl> package(new PackageImpl(flags));
    if (!package->OpenSteps(path, nullptr))
        return rvn::OwnerPtr<Package>();
    return rvn::OwnerPtr<Package>(package);
}

rvn::OwnerPtr<Package> Package::Open(const zel_char* path, unsigned int flags, OpenStatus* status)
{
    OpenStatus local;
    OpenStatus* out = status ? status : &local;
    *out = OpenStatus();
    try {
        rvn::OwnerPtr<PackageImpl> package(new PackageImpl(flags));
        if (!package->OpenSteps(path, out))
            return rvn::OwnerPtr<Package>();
        return rvn::OwnerPtr<Package>(package);
    } catch (const std::bad_alloc&) {
        // The step in progress stays recorded; the partly opened package
        // is gone with its owner.
        out->reason = OpenReason::OutOfMemory;
        out->result = E_OUTOFMEMORY;
        return rvn::OwnerPtr<Package>();
    }
}

PackageImpl::~PackageImpl()
{
    Close();
}

bool PackageImpl::OpenSteps(const zel_char* filePath, OpenStatus* status)
{
    if (FAILED(Attach(filePath, status)) || FAILED(LoadContentTypes(status)) ||
        FAILED(LoadPackageRelationships(status)))
        return false;
    if (status) {
        status->step = OpenStep::Ok;
        status->entry.clear();
    }
    return true;
}

HRESULT PackageImpl::Attach(const zel_char* filePath, OpenStatus* status)
{
    if (status)
        status->step = OpenStep::Archive;
    path_ = rvn::ZelFrom(filePath);
    if (IsOtherThanRegularFile(path_))
        return Failed(status, OpenStep::Archive, OpenReason::NotAFile, E_FAIL);
    const HRESULT attached = archive_.Open(path_.c_str());
    if (FAILED(attached)) {
        if (status)
            status->archive = archive_.GetDetail();
        const bool absent = path_.empty() || archive_.GetDetail() == ArchiveDetail::NoSuchFile;
        return Failed(status, OpenStep::Archive, absent ? OpenReason::FileNotFound : OpenReason::CannotRead, attached);
    }
    // The directory is read here rather than on the first lookup, so that
    // an archive that cannot be listed is told from a missing entry.
    const HRESULT listed = archive_.ListEntries();
    const auto* data = archive_.GetData();
    if (status)
        status->archive = archive_.GetDetail();
    if (FAILED(listed) && (!data || data->entries.empty()))
        return Failed(status, OpenStep::Archive, ReasonOfRefusedArchive(archive_.GetDetail()), listed);
    return S_OK;
}

HRESULT PackageImpl::LoadContentTypes(OpenStatus* status)
{
    if (status)
        status->step = OpenStep::ContentTypes;
    zel_wstring entry;
    if (!names_.Resolve(kContentTypesName, &entry))
        return Failed(status, OpenStep::ContentTypes, OpenReason::EntryMissing, E_FAIL, kContentTypesName);
    HGLOBAL block = nullptr;
    const XmlReadStatus extracted = ExtractPackageXml(archive_, entry, &block);
    if (FAILED(extracted.result)) {
        if (status)
            status->archive = archive_.GetDetail();
        return FailedRead(status, OpenStep::ContentTypes, extracted, entry);
    }
    const XmlEntryDocument parsed(block, MaxContentTypeEntries);
    if (FAILED(parsed.StreamStatus())) {
        XmlReadStatus read;
        read.result = parsed.StreamStatus();
        read.reason = read.result == E_OUTOFMEMORY ? OpenReason::OutOfMemory : OpenReason::EntryUnreadable;
        return FailedRead(status, OpenStep::ContentTypes, read, entry);
    }
    // Any parser complaint fails the package, a positive status included:
    // content types read from half a document would silently be wrong.
    if (parsed.ParseStatus() != S_OK || !parsed.Document()) {
        XmlReadStatus read;
        read.result = E_FAIL;
        read.reason = ReasonOfParse(parsed.ParseResult().code);
        read.parserStatus = parsed.ParseStatus();
        read.line = parsed.ParseResult().line;
        read.column = parsed.ParseResult().column;
        return FailedRead(status, OpenStep::ContentTypes, read, entry);
    }
    contentTypes_.Load(*parsed.Document());
    return S_OK;
}

HRESULT PackageImpl::LoadPackageRelationships(OpenStatus* status)
{
    if (status)
        status->step = OpenStep::PackageRelationships;
    archive_.Close();
    names_.Reset();
    const HRESULT attached = archive_.Open(path_.c_str());
    if (FAILED(attached))
        return Failed(status, OpenStep::PackageRelationships, OpenReason::CannotRead, attached);
    zel_wstring entry;
    if (!names_.Resolve(kPackageRelationshipsName, &entry))
        return Failed(status, OpenStep::PackageRelationships, OpenReason::EntryMissing, E_FAIL,
                      kPackageRelationshipsName);
    HGLOBAL block = nullptr;
    const XmlReadStatus extracted = ExtractPackageXml(archive_, entry, &block);
    if (FAILED(extracted.result)) {
        if (status)
            status->archive = archive_.GetDetail();
        return FailedRead(status, OpenStep::PackageRelationships, extracted, entry);
    }
    const XmlReadStatus read = ReadRelationshipPart(block, zel_wstring(), relationships_);
    if (FAILED(read.result))
        return FailedRead(status, OpenStep::PackageRelationships, read, entry);
    // Real documents carry external targets (hyperlinks, templates) and
    // targets their producer never wrote: neither fails the package. An
    // external target names no part, so it is not looked up; a missing one
    // is simply not opened. The target is resolved as text, unparsed; one
    // that names the package itself (only a fragment) opens nothing.
    for (Relationship* relationship : relationships_.InReadingOrder()) {
        if (relationship->IsExternal())
            continue;
        const zel_wstring target = static_cast<RelationshipImpl*>(relationship)->ResolvedTargetText();
        if (!target.empty())
            GetPartByEntryName(zedivi::text::StripLeadingSeparators(target));
    }
    return S_OK;
}

void PackageImpl::Close()
{
    for (PartImpl* part : parts_)
        part->Release();
    parts_.clear();
    partCache_.clear();
    relationships_.Clear();
    for (auto& entry : partsByName_)
        entry.second->Release();
    partsByName_.clear();
    archive_.Close();
    names_.Reset();
}

rvn::Object* PackageImpl::FindPartByName(const zel_char* name)
{
    const auto it = partsByName_.find(rvn::ZelFrom(name));
    return it != partsByName_.end() ? it->second : nullptr;
}

Part* PackageImpl::GetPart(const Uri& name)
{
    return GetPartByEntryName(zedivi::text::StripLeadingSeparators(name.text));
}

Part* PackageImpl::GetPartByEntryName(const zel_wstring& keyText)
{
    // The cache is keyed by text alone, so the name is parsed only for a
    // part that is about to be made.
    const auto cached = partCache_.find(keyText);
    if (cached != partCache_.end())
        return parts_[cached->second];
    zel_wstring entry;
    if (!names_.Resolve(keyText, &entry))
        return nullptr;
    if (entry != keyText) {
        // Another letter case of a part already open is that part.
        const auto opened = partCache_.find(entry);
        if (opened != partCache_.end()) {
            partCache_.emplace(keyText, opened->second);
            return parts_[opened->second];
        }
    }
    // The part keeps the package's own text of its content type: parts go
    // before the content types do.
    static constexpr zel_char kNoContentType[] = {0};
    const zel_wstring* contentType = contentTypes_.FindContentType(entry, keyText);
    std::unique_ptr<PartImpl, ReleasePart> part(
        new PartImpl(entry, contentType ? contentType->c_str() : kNoContentType, &archive_));
    part->SetLookup(&names_, (flags_ & OpenStrict) != 0);
    part->SetKeptData(&kept_);
    // A part without a relationship part, or with an unreadable one, is a
    // part all the same.
    LoadPartRelationships(*part);
    // Cached only once it is in parts, so that a failure on the way never
    // leaves an index to a part that does not exist.
    parts_.push_back(part.get());
    PartImpl* opened = part.release();
    const auto index = static_cast<std::uint32_t>(parts_.size() - 1);
    partCache_.emplace(entry, index);
    if (entry != keyText)
        partCache_.emplace(keyText, index);
    return opened;
}

std::int32_t PackageImpl::HasPart(const Uri& name)
{
    const zel_wstring entry = name.text.empty() ? zel_wstring() : name.text.substr(1);
    zel_wstring found;
    return names_.Resolve(entry, &found) ? 1 : 0;
}

const RelationshipMap& PackageImpl::GetRelationships() const
{
    return relationships_.GetRelationships();
}

Relationship* PackageImpl::GetRelationshipByType(RelationshipType code, RelationshipRange* out)
{
    return relationships_.GetRelationshipByType(code, out);
}

Relationship* PackageImpl::GetRelationshipById(const zel_char* id)
{
    return relationships_.GetRelationshipById(id);
}

RelationshipRange PackageImpl::GetRelationshipsByType(const zel_char* type)
{
    return relationships_.GetRelationshipsByType(type);
}

std::int32_t PackageImpl::HasRelationship(const zel_char* id)
{
    return relationships_.HasRelationship(id);
}

} // namespace ruv::opc
