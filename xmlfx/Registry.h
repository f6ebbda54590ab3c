#pragma once

// Internal: filling and emptying of the name registry.

#include <zedivi/xmlfx/XmlMapper.h>

#include <cstdint>

namespace ruv::xmlfx {

// Adds a table's names under uri (null is the empty namespace) to the
// forward map and its tokens under the namespace key of row 0 to the
// inverse map. Existing keys win in both directions. The inverse map keeps
// the very pointers uri and entries[i].localName, so both must point to
// constant data.
void RegisterNamespace(const zel_char* uri, const XmlNameEntry* entries, std::uint32_t count);

// Registers the whole vocabulary unless the forward map already holds an
// entry. The index is built on its first use. While nothing outside the
// library has asked for the maps (never in this process), the maps
// themselves are filled only when they are first used, by the library or by
// the host through GetNSMap or GetNSMapInverse: no one can see them before,
// and a process that never looks a name up in them (the index answers a
// frozen registry's vocabulary) never fills them.
void RegisterAllNamespaces();

// Whether the vocabulary waits to be registered with the maps: they are
// empty until first used, and the index alone holds the vocabulary.
bool RegistrationPending();

// The maps as the library's own code uses them: the pending registration
// is completed first. Unlike the host's accessors they leave the maps
// unclaimed, so that a later start-up may defer the filling again.
XmlMapper::NSMap& ForwardMap();
XmlMapper::NSMapInverse& InverseMap();

// Empties the forward map, then the inverse map; the maps stay usable.
void ClearRegistry();

} // namespace ruv::xmlfx
