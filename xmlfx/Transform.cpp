#include <zedivi/xmlfx/Transform.h>

#include <zedivi/xmlfx/XmlMapper.h>
#include "xmlfx/NameIndex.h"
#include "xmlfx/Registry.h"
#include "xmlfx/XmlRoAttrImpl.h"

namespace ruv::xmlfx {

namespace {

bool IsEmpty(const zel_char* s)
{
    return !s || s[0] == 0;
}

// The texts of one lookup, copied into keys of the map's type. Kept per
// thread so that their buffers are reused rather than allocated for every
// attribute.
struct LookupKeys {
    zel_wstring uri;
    zel_wstring name;
};

LookupKeys& ThreadKeys()
{
    thread_local LookupKeys keys;
    return keys;
}

void AssignText(zel_wstring& key, const zel_char* text)
{
    if (text)
        key.assign(text);
    else
        key.clear();
}

// The token of (uri, name) from the forward map, 0 when unknown. An unknown
// URI becomes a key with an empty table, so later lookups in it are cheap
// misses too, unless the map holds as many keys as the host allows
// (XmlMapper::SetNamespaceKeyLimit).
NameToken LookUpTokenInMap(const zel_wstring& uri, const zel_char* localName)
{
    NSMap& forward = ForwardMap();
    auto known = forward.find(uri);
    if (known == forward.end()) {
        const std::size_t before = forward.size();
        if (before >= XmlMapper::GetNamespaceKeyLimit())
            return 0;
        known = forward.emplace(uri, NameTokenMap()).first;
        // A URI added here is the map's growth that a freeze allows; any
        // other change of the map's size is the host's, and ends it.
        if (name_index::ForwardMapSize() == before)
            name_index::SetForwardMapSize(forward.size());
    }
    const NameTokenMap& names = known->second;
    zel_wstring& name = ThreadKeys().name;
    AssignText(name, localName);
    const auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

// Whether the index may answer for the forward map: only while the host
// has declared the maps frozen, and only while the map's size is the one
// the freeze vouches for. A host that changed the size anyway has changed
// the map, and from then on the map alone answers.
bool IndexAnswers()
{
    if (!XmlMapper::MapsFrozen() || !name_index::IsBuilt())
        return false;
    // Maps still waiting for the vocabulary are the index's own pairs.
    if (RegistrationPending() || name_index::ForwardMapSize() == ForwardMap().size())
        return true;
    XmlMapper::ThawMaps();
    return false;
}

// The token of attribute i of the list under the URI that it reports (or
// the default), 0 when unknown. The URI is looked up before the local name
// is asked for: the list may reuse the URI's text for the name.
NameToken LookUpAttributeToken(const Attributes& attributes, std::uint32_t i, const zel_char* defaultNamespace)
{
    const zel_char* reported = attributes.AttributeUri(i);
    const zel_char* uri = IsEmpty(reported) ? defaultNamespace : reported;
    if (IndexAnswers()) {
        const std::uint16_t number = name_index::FindUri(uri, name_index::TextLength(uri));
        if (number != name_index::kNoUri) {
            const zel_char* localName = attributes.AttributeLocalName(i);
            bool found = false;
            const NameToken token =
                name_index::FindName(number, localName, name_index::TextLength(localName), &found);
            if (found)
                return token;
            // A name the vocabulary lacks may still be one that the host
            // added to the map; the URI is the index's own copy.
            std::size_t length = 0;
            const zel_char* text = name_index::UriText(number, &length);
            zel_wstring& key = ThreadKeys().uri;
            key.assign(text, length);
            return LookUpTokenInMap(key, localName);
        }
    }
    // Copied before the next call on the list, which may reuse the text.
    zel_wstring& key = ThreadKeys().uri;
    AssignText(key, uri);
    return LookUpTokenInMap(key, attributes.AttributeLocalName(i));
}

} // namespace

rvn::OwnerPtr<XmlRoAttr> Transform(const zel_char* value, std::uint32_t token)
{
    if (!value)
        return rvn::OwnerPtr<XmlRoAttr>(GetNullAttr());
    rvn::OwnerPtr<XmlRoAttrImpl> node(new XmlRoAttrImpl);
    node->AddLeaf(token, value);
    return rvn::OwnerPtr<XmlRoAttr>(node);
}

rvn::OwnerPtr<XmlRoAttr> Transform(const Attributes* attributes, const zel_char* defaultNamespace,
                                   const zel_char* nodeValue)
{
    if (!attributes || attributes->AttributeCount() == 0)
        return rvn::OwnerPtr<XmlRoAttr>(GetNullAttr());

    rvn::OwnerPtr<XmlRoAttrImpl> node(new XmlRoAttrImpl);
    node->value = rvn::ZelFrom(nodeValue);
    // The count is asked again each round: the list is the host's, and it is
    // the host that decides how long it is.
    for (std::uint32_t i = 0; i < attributes->AttributeCount(); ++i) {
        const NameToken token = LookUpAttributeToken(*attributes, i, defaultNamespace);
        if (token != 0)
            node->AddLeaf(token, attributes->AttributeValue(i));
    }
    return rvn::OwnerPtr<XmlRoAttr>(node);
}

} // namespace ruv::xmlfx
