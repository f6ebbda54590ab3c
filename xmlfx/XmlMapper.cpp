#include "xmlfx/NameIndex.h"
#include "xmlfx/Registry.h"
#include <zedivi/xmlfx/XmlMapper.h>

namespace ruv::xmlfx {

namespace {
const zel_char kEmptyText[1] = {0};

std::size_t& NamespaceKeyLimit()
{
    static std::size_t limit = XmlMapper::kNoNamespaceKeyLimit;
    return limit;
}

bool mapsFrozen = false;
} // namespace

XmlMapper::NSMap& XmlMapper::GetNSMap()
{
    static NSMap map;
    return map;
}

XmlMapper::NSMapInverse& XmlMapper::GetNSMapInverse()
{
    static NSMapInverse map;
    return map;
}

void XmlMapper::SetNamespaceKeyLimit(std::size_t keys)
{
    NamespaceKeyLimit() = keys;
}

std::size_t XmlMapper::GetNamespaceKeyLimit()
{
    return NamespaceKeyLimit();
}

void XmlMapper::FreezeMaps()
{
    const NSMap& forward = GetNSMap();
    name_index::LeaveToTheMapWhatItDoesNotHold(forward);
    name_index::SetForwardMapSize(forward.size());
    mapsFrozen = true;
}

void XmlMapper::ThawMaps()
{
    mapsFrozen = false;
}

bool XmlMapper::MapsFrozen()
{
    return mapsFrozen;
}

std::size_t XmlMapper::DropEmptyNamespaces()
{
    NSMap& forward = GetNSMap();
    const std::size_t before = forward.size();
    const std::size_t dropped = std::erase_if(forward, [](const auto& key) { return key.second.empty(); });
    // Only keys Transform added are empty (every vocabulary table has
    // names), so the index still answers for what remains.
    if (name_index::IsBuilt() && name_index::ForwardMapSize() == before)
        name_index::SetForwardMapSize(forward.size());
    return dropped;
}

void RegisterNamespace(const zel_char* uri, const XmlNameEntry* entries, std::uint32_t count)
{
    const zel_char* nsUri = uri ? uri : kEmptyText;
    NameTokenMap& names = XmlMapper::GetNSMap()[zel_wstring(nsUri)];
    // Sized once for the whole table rather than grown step by step.
    names.reserve(names.size() + count);
    for (std::uint32_t i = 0; i < count; ++i)
        names.emplace(zel_wstring(entries[i].localName), entries[i].token);

    TokenNameMap& tokens = XmlMapper::GetNSMapInverse()[NamespaceKey(entries[0].token)];
    tokens.reserve(tokens.size() + count);
    for (std::uint32_t i = 0; i < count; ++i)
        tokens.emplace(entries[i].token, XmlNameStr {nsUri, entries[i].localName});
}

void ClearRegistry()
{
    // The freeze was declared for the maps that are emptied here.
    mapsFrozen = false;
    name_index::Clear();
    NSMap& forward = XmlMapper::GetNSMap();
    if (!forward.empty())
        forward.clear();
    NSMapInverse& inverse = XmlMapper::GetNSMapInverse();
    if (!inverse.empty())
        inverse.clear();
}

} // namespace ruv::xmlfx
