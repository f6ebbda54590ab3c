/*
 * Turns a package's content type declarations into four maps and answers from them which type a
 * part name has. Load files each complete element twice, once under its own text and once under a
 * key folded for letter case, and the lookups walk those maps from the exact match to the loosest.
 * Load has to run before the lookups; it clears nothing, so a second call only adds keys not yet
 * held.
 */
#include "opc/ContentTypes.h"

#include "opc/EntryNames.h"
#include "opc/XmlEntry.h"

namespace ruv::opc {

using namespace rvn::literals;

namespace {

// Calls file(key, contentType) for every element named tag that has both
// attributes, in the order the document model lists them.
template <class File>
void ReadPairs(XDOMDocument& document, const zel_char* tag, const zel_char* keyName, File file)
{
    ForEachPackageElement(document, kContentTypesNamespace, tag, [&](XDOMElement& element) {
        XDOMAttribute* key = element.GetAttributeNode(keyName);
        XDOMAttribute* contentType = element.GetAttributeNode("ContentType"_zw);
        if (key && contentType)
            file(rvn::ZelFrom(key->GetValue()), rvn::ZelFrom(contentType->GetValue()));
    });
}

} // namespace

void ContentTypes::Load(XDOMDocument& document)
{
    ReadPairs(document, "Override"_zw, "PartName"_zw, [this](zel_wstring name, zel_wstring contentType) {
        if (!name.empty() && (name.front() == u'/' || name.front() == u'\\'))
            name.erase(0, 1);
        // The archive stores the characters a part name's escapes stand for.
        zel_wstring decoded;
        // Filed before the moves below, which give up both strings. "/media/%E6%97%A5.PNG" gets
        // the folded key "media/日.png" here, while overrides_ keeps "media/%E6%97%A5.PNG".
        foldedOverrides_.emplace(FoldAsciiCase(PercentDecodedName(name, &decoded) ? decoded : name), contentType);
        overrides_.emplace(std::move(name), std::move(contentType));
    });
    ReadPairs(document, "Default"_zw, "Extension"_zw, [this](zel_wstring extension, zel_wstring contentType) {
        foldedDefaults_.emplace(FoldAsciiCase(extension), contentType);
        defaults_.emplace(std::move(extension), std::move(contentType));
    });
}

namespace {

const zel_wstring* Find(const zedivi::text::ZelHashMap<zel_wstring>& map, const zel_wstring& key)
{
    const auto it = map.find(key);
    return it != map.end() ? &it->second : nullptr;
}

} // namespace

// A missing type and one declared as empty text both come back empty here; FindContentType tells
// them apart by its null.
zel_wstring ContentTypes::LookupContentType(const zel_wstring& partName, const zel_wstring& alias) const
{
    const zel_wstring* found = FindContentType(partName, alias);
    return found ? *found : zel_wstring();
}

const zel_wstring* ContentTypes::FindContentType(const zel_wstring& partName, const zel_wstring& alias) const
{
    // Exact texts first; other letter cases only when no text matches.
    const zel_wstring* found = Find(overrides_, partName);
    if (!found && alias != partName)
        found = Find(overrides_, alias);
    if (!found)
        found = Find(foldedOverrides_, FoldAsciiCase(partName));
    if (!found && alias != partName)
        found = Find(foldedOverrides_, FoldAsciiCase(alias));
    const std::size_t dot = partName.rfind(u'.');
    // Defaults are tried only when no override matched. "xl/media/A.PNG" gives "PNG", looked for
    // as written and then as "png"; a name without a dot gets no default.
    if (!found && dot != zel_wstring::npos) {
        const zel_wstring extension = partName.substr(dot + 1);
        found = Find(defaults_, extension);
        if (!found)
            found = Find(foldedDefaults_, FoldAsciiCase(extension));
    }
    return found;
}

} // namespace ruv::opc
