#include "opc/PackageImpl.h"

#include "opc/XmlEntry.h"

#include <memory>

namespace ruv::opc {

using namespace rvn::literals;

namespace {

// In the zip library's pattern syntax: unquoted, the brackets would be a
// character class and the entry would not match its own name.
constexpr const zel_char* ContentTypesPattern = "\\[Content_Types\\].xml"_zw;
constexpr const zel_char* PackageRelationshipsPattern = "_rels/.rels"_zw;

struct ReleasePart {
    void operator()(PartImpl* p) const { p->Release(); }
};

} // namespace

rvn::OwnerPtr<Package> Package::Open(const zel_char* path, unsigned int /*flags*/)
{
    rvn::OwnerPtr<PackageImpl> package(new PackageImpl);
    if (FAILED(package->Attach(path)) || FAILED(package->LoadContentTypes()) ||
        FAILED(package->LoadPackageRelationships()))
        return rvn::OwnerPtr<Package>();
    return rvn::OwnerPtr<Package>(package);
}

PackageImpl::~PackageImpl()
{
    Close();
}

HRESULT PackageImpl::Attach(const zel_char* filePath)
{
    path = rvn::zel_from(filePath);
    return archive.Open(path.c_str());
}

HRESULT PackageImpl::LoadContentTypes()
{
    HGLOBAL block = nullptr;
    const HRESULT extracted = archive.ExtractToGlobal(ContentTypesPattern, &block, nullptr);
    if (FAILED(extracted))
        return extracted;
    const XmlEntryDocument entry(block);
    if (FAILED(entry.StreamStatus()))
        return entry.StreamStatus();
    // Any parser complaint fails the package, a positive status included:
    // content types read from half a document would silently be wrong.
    if (entry.ParseStatus() != S_OK)
        return E_FAIL;
    if (entry.Document())
        contentTypes.Load(*entry.Document());
    return S_OK;
}

HRESULT PackageImpl::LoadPackageRelationships()
{
    archive.Close();
    const HRESULT attached = archive.Open(path.c_str());
    if (FAILED(attached))
        return attached;
    HGLOBAL block = nullptr;
    const HRESULT extracted = archive.ExtractToGlobal(PackageRelationshipsPattern, &block, nullptr);
    if (FAILED(extracted))
        return extracted;
    const HRESULT read = ReadRelationshipPart(block, zel_wstring(), relationships);
    if (FAILED(read))
        return read;
    // Real documents carry external targets (hyperlinks, templates) and
    // targets their producer never wrote: neither fails the package. An
    // external target names no part, so it is not looked up; a missing one
    // is simply not opened.
    for (Relationship* relationship : relationships.InReadingOrder()) {
        if (!relationship->IsExternal())
            GetPart(relationship->GetTarget());
    }
    return S_OK;
}

void PackageImpl::Close()
{
    for (PartImpl* part : parts)
        part->Release();
    parts.clear();
    partCache.clear();
    relationships.Clear();
    for (auto& entry : partsByName)
        entry.second->Release();
    partsByName.clear();
    archive.Close();
}

rvn::Object* PackageImpl::FindPartByName(const zel_char* name)
{
    const auto it = partsByName.find(rvn::zel_from(name));
    return it != partsByName.end() ? it->second : nullptr;
}

Part* PackageImpl::GetPart(const Uri& name)
{
    std::size_t skip = 0;
    while (skip < name.text.size() && (name.text[skip] == u'/' || name.text[skip] == u'\\'))
        ++skip;
    zel_wstring keyText = name.text.substr(skip);

    // The cache is keyed by text alone, so the name is parsed only for a
    // part that is about to be made.
    const auto cached = partCache.find(keyText);
    if (cached != partCache.end())
        return parts[cached->second];
    if (!archive.HasEntry(keyText.c_str()))
        return nullptr;
    const Uri key(keyText);

    const zel_wstring contentType = contentTypes.LookupContentType(key);
    std::unique_ptr<PartImpl, ReleasePart> part(new PartImpl(key, contentType.c_str(), &archive));
    // A part without a relationship part, or with an unreadable one, is a
    // part all the same.
    LoadPartRelationships(*part);
    // Cached only once it is in parts, so that a failure on the way never
    // leaves an index to a part that does not exist.
    parts.push_back(part.get());
    PartImpl* opened = part.release();
    partCache.emplace(key.text, static_cast<std::uint32_t>(parts.size() - 1));
    return opened;
}

std::int32_t PackageImpl::HasPart(const Uri& name)
{
    const zel_wstring entry = name.text.empty() ? zel_wstring() : name.text.substr(1);
    return archive.HasEntry(entry.c_str());
}

const RelationshipMap& PackageImpl::GetRelationships() const
{
    return relationships.GetRelationships();
}

Relationship* PackageImpl::GetRelationshipByType(RelationshipType code, RelationshipRange* out)
{
    return relationships.GetRelationshipByType(code, out);
}

Relationship* PackageImpl::GetRelationshipById(const zel_char* id)
{
    return relationships.GetRelationshipById(id);
}

RelationshipRange PackageImpl::GetRelationshipsByType(const zel_char* type)
{
    return relationships.GetRelationshipsByType(type);
}

std::int32_t PackageImpl::HasRelationship(const zel_char* id)
{
    return relationships.HasRelationship(id);
}

} // namespace ruv::opc
