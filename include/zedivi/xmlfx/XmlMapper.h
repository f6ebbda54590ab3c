#pragma once

// The registry of XML names: a forward map from (namespace URI, local name)
// to a 32-bit name token and an inverse map from token back to the texts.
// The first _zedivi_Initialize fills both from the library's vocabulary; the
// last _zedivi_Terminate empties them. Neither is guarded: the host
// serialises start-up, shut-down and every call that can change them.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace ruv::xmlfx {

using rvn::zel_char;
using rvn::zel_wstring;

// A name token: namespace id in the high 16 bits, local id in the low 16.
// Token 0 means "no name".
using NameToken = std::uint32_t;

// The namespace key of a token: the token with its low 16 bits cleared.
constexpr std::uint32_t NamespaceKey(NameToken token) { return token & 0xFFFF0000u; }

// One row of a constant name table.
struct XmlNameEntry {
    const zel_char* localName;
    NameToken token;
};

// The value of the inverse map: two pointers into the library's constant
// tables, valid while the library is loaded. nsUri is never null (the empty
// namespace points to an empty string).
struct XmlNameStr {
    const zel_char* nsUri;
    const zel_char* localName;
};

class ZEDIVI_API XmlMapper {
public:
    XmlMapper() = delete;

    // Samples at most about ten code units of the key: a stride of n / 10 + 1
    // over the first n - stride units (all n when the stride is n or more),
    // FNV-1 style. "abc" and "abd" collide; the empty string is 0x811C9DC5.
    struct hash {
        std::uint32_t operator()(const zel_wstring& s) const noexcept
        {
            const std::size_t n = s.size();
            const std::size_t stride = n / 10 + 1;
            const std::size_t last = stride < n ? n - stride : n;
            std::uint32_t h = 2166136261u;
            for (std::size_t i = 0; i < last; i += stride)
                h = (h * 16777619u) ^ static_cast<std::uint32_t>(s[i]);
            return h;
        }
    };

    using NameTokenMap = std::unordered_map<zel_wstring, NameToken, hash>;
    using NSMap = std::unordered_map<zel_wstring, NameTokenMap, hash>;
    using TokenNameMap = std::unordered_map<NameToken, XmlNameStr>;
    using NSMapInverse = std::unordered_map<std::uint32_t, TokenNameMap>;

    // The one forward map (namespace URI -> local name -> token), built on
    // first call.
    static NSMap& GetNSMap();
    // The one inverse map (namespace key -> token -> texts), built on first
    // call.
    static NSMapInverse& GetNSMapInverse();

    // Growth of the forward map. Transform over an attribute list adds every
    // namespace URI it looks up that is not yet a key, with an empty name
    // table: a host that reads documents of unknown origin for a long time
    // grows the map by one key (the URI's text and a table) per distinct URI
    // it ever meets, without end. Two ways bound it:
    //
    // The key limit: while the forward map holds this many keys or more,
    // Transform adds no key, and an attribute in a namespace that is not a
    // key gives token 0 and is left out, as an unknown name always is. Keys
    // already present, the vocabulary's and those added before, are found as
    // before. The limit applies to Transform only (start-up registers the
    // whole vocabulary whatever it is), is kept across _zedivi_Terminate, and
    // is kNoNamespaceKeyLimit (none) until the host sets one. Like the maps,
    // it is not guarded: the host serialises the calls.
    static constexpr std::size_t kNoNamespaceKeyLimit = std::numeric_limits<std::size_t>::max();
    static void SetNamespaceKeyLimit(std::size_t keys);
    static std::size_t GetNamespaceKeyLimit();

    // Removes every key whose name table is empty, which are the URIs that
    // Transform added (the vocabulary's namespaces all have names), and
    // returns how many it removed. Tokens, the inverse map and attribute
    // trees made before are not affected.
    static std::size_t DropEmptyNamespaces();

    // Frozen maps. Transform reads the forward map as it is at each lookup,
    // whatever the host did to it before: a name erased is no longer found,
    // a token overwritten gives the new token, a name added is found. That
    // costs two hash lookups, with copies of both texts, per attribute.
    //
    // A host that is done changing the maps can say so: FreezeMaps declares
    // that it changes neither map until ThawMaps or the last
    // _zedivi_Terminate, and Transform then serves the vocabulary's names
    // from a flat index without copying any text. The call checks the index
    // against the forward map as it is at that moment, so what the host did
    // before it, erasures and overwritten tokens included, still gives the
    // map's answer; names the vocabulary lacks are always looked up in the
    // map. Transform's own growth of the map (and DropEmptyNamespaces) does
    // not end the freeze. A host that changes the map while it is frozen
    // breaks its word: a change of the map's size is noticed and ends the
    // freeze, any other change may be answered from the index as it was.
    // Not guarded, like the maps: the host serialises these calls with
    // every use of the registry.
    static void FreezeMaps();
    static void ThawMaps();
    static bool MapsFrozen();
};

using NameTokenMap = XmlMapper::NameTokenMap;
using NSMap = XmlMapper::NSMap;
using TokenNameMap = XmlMapper::TokenNameMap;
using NSMapInverse = XmlMapper::NSMapInverse;

} // namespace ruv::xmlfx
