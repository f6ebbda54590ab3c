#include "opc/EntryNames.h"

#include "opc/XmlScan.h"
#include "text/Text.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace ruv::opc {

zel_wstring FoldEntryName(const zel_wstring& name)
{
    return zedivi::text::WithForwardSlashes(zedivi::text::FoldAsciiCase(name));
}

namespace {

std::size_t HashOf(const zel_wstring& folded)
{
    return zedivi::text::ZelHash()(folded);
}

} // namespace

bool PercentDecodedName(const zel_wstring& name, zel_wstring* decoded)
{
    // Most names hold no escape: nothing to build for them.
    if (name.find(u'%') == zel_wstring::npos)
        return false;
    zel_wstring out;
    std::string octets; // a run of escapes, decoded as one piece of UTF-8
    bool escaped = false;
    const auto flush = [&] {
        if (octets.empty())
            return true;
        zel_wstring text;
        if (!DecodeUtf8Exactly(octets, text))
            return false;
        out += text;
        octets.clear();
        return true;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const int high = i + 2 < name.size() && name[i] == u'%' ? HexDigitValue(name[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(name[i + 2]) : -1;
        const int octet = low >= 0 ? high * 16 + low : -1;
        // "/", "\" and NUL stay escaped: a name never gains a folder or
        // an end by decoding.
        if (octet > 0 && octet != '/' && octet != '\\') {
            octets.push_back(static_cast<char>(octet));
            escaped = true;
            i += 2;
            continue;
        }
        if (!flush())
            return false;
        out.push_back(name[i]);
    }
    if (!escaped || !flush())
        return false;
    *decoded = std::move(out);
    return true;
}

bool EntryNames::Resolve(const zel_wstring& name, zel_wstring* entry)
{
    if (name.empty())
        return false;
    if (archive_.HasEntry(name.c_str())) {
        *entry = name;
        return true;
    }
    // Part names are URIs, and the archive stores the characters their
    // escapes stand for: "media/%E6%97%A5.png" is the item "media/日.png".
    zel_wstring decoded;
    const bool hasDecoded = PercentDecodedName(name, &decoded);
    if (hasDecoded && archive_.HasEntry(decoded.c_str())) {
        *entry = decoded;
        return true;
    }
    if (ResolveIgnoringCase(name, entry))
        return true;
    return hasDecoded && ResolveIgnoringCase(decoded, entry);
}

bool EntryNames::ResolveIgnoringCase(const zel_wstring& name, zel_wstring* entry)
{
    if (!built_)
        BuildIndex();
    const auto* data = archive_.GetData();
    if (!data)
        return false;
    const zel_wstring wanted = FoldEntryName(name);
    const std::size_t hash = HashOf(wanted);
    const zel_wstring* found = nullptr;
    for (auto it = std::lower_bound(slots_.begin(), slots_.end(), Slot {hash, 0}); it != slots_.end() && it->hash == hash;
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

bool EntryNames::MayHoldRelationshipPart(const zel_wstring& relsName)
{
    // Every entry Resolve can give has the folded name of relsName or of
    // its decoded form, and ends in ".rels" as they do.
    if (!relationshipPartsKnown_) {
        static const zel_wstring suffix = zedivi::text::Widen(".rels");
        const auto* data = archive_.GetData();
        if (!data)
            return true;
        for (const auto& listed : data->entries) {
            const zedivi::text::ZelView name(listed.name);
            if (name.size() >= suffix.size() &&
                zedivi::text::EqualsIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix))
                relationshipParts_.insert(FoldEntryName(listed.name));
        }
        relationshipPartsKnown_ = true;
    }
    if (relationshipParts_.count(FoldEntryName(relsName)))
        return true;
    zel_wstring decoded;
    return PercentDecodedName(relsName, &decoded) && relationshipParts_.count(FoldEntryName(decoded));
}

void EntryNames::Reset()
{
    built_ = false;
    slots_.clear();
    slots_.shrink_to_fit();
    relationshipPartsKnown_ = false;
    relationshipParts_.clear();
}

void EntryNames::BuildIndex()
{
    built_ = true;
    const auto* data = archive_.GetData();
    if (!data)
        return;
    slots_.reserve(data->entries.size());
    for (std::size_t i = 0; i < data->entries.size(); ++i)
        slots_.push_back({HashOf(FoldEntryName(data->entries[i].name)), static_cast<std::uint32_t>(i)});
    std::sort(slots_.begin(), slots_.end());
}

} // namespace ruv::opc
