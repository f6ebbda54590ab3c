#include "opc/EntryNames.h"

#include "text/Text.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace ruv::opc {

zel_wstring FoldEntryName(const zel_wstring& name)
{
    return zedivi::text::WithForwardSlashes(zedivi::text::FoldAsciiCase(name));
}

namespace {

std::size_t HashOf(const zel_wstring& folded)
{
    return std::hash<std::u16string_view>()(
        std::u16string_view(reinterpret_cast<const char16_t*>(folded.data()), folded.size()));
}

} // namespace

bool EntryNames::Resolve(const zel_wstring& name, zel_wstring* entry)
{
    if (name.empty())
        return false;
    if (archive.HasEntry(name.c_str())) {
        *entry = name;
        return true;
    }
    if (!built)
        BuildIndex();
    const auto* data = archive.GetData();
    if (!data)
        return false;
    const zel_wstring wanted = FoldEntryName(name);
    const std::size_t hash = HashOf(wanted);
    const zel_wstring* found = nullptr;
    for (auto it = std::lower_bound(slots.begin(), slots.end(), Slot {hash, 0}); it != slots.end() && it->hash == hash;
         ++it) {
        const zel_wstring& candidate = data->entries[it->index].name;
        if (FoldEntryName(candidate) != wanted)
            continue;
        // Another spelling of the same folded name: two entries differing
        // only in case keep the exact rule.
        if (found && *found != candidate)
            return false;
        found = &candidate;
    }
    if (!found)
        return false;
    *entry = *found;
    return true;
}

void EntryNames::Reset()
{
    built = false;
    slots.clear();
    slots.shrink_to_fit();
}

void EntryNames::BuildIndex()
{
    built = true;
    const auto* data = archive.GetData();
    if (!data)
        return;
    slots.reserve(data->entries.size());
    for (std::size_t i = 0; i < data->entries.size(); ++i)
        slots.push_back({HashOf(FoldEntryName(data->entries[i].name)), static_cast<std::uint32_t>(i)});
    std::sort(slots.begin(), slots.end());
}

} // namespace ruv::opc
