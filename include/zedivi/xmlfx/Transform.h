#pragma once

// Factories of attribute trees (XmlRoAttr.h). Both build a new tree on every
// call, or hand out the library's shared empty node, and never return an
// empty OwnerPtr. The caller owns the result.

#include <zedivi/base/Export.h>
#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/xmlfx/Attributes.h>
#include <zedivi/xmlfx/XmlRoAttr.h>

#include <cstdint>

namespace ruv::xmlfx {

// A node with one child: a leaf under token whose value is the text. The
// node's own value is empty. A null text gives the shared empty node.
ZEDIVI_API rvn::OwnerPtr<XmlRoAttr> Transform(const zel_char* value, std::uint32_t token);

// A node whose value is nodeValue (empty for null) and whose children are
// the attributes whose (namespace URI, local name) the forward registry map
// knows, each a leaf with the attribute's value under the attribute's token,
// in list order. An attribute that reports no namespace URI (null or empty)
// is looked up under defaultNamespace (null: no namespace). Unknown names,
// and names with token 0, are skipped without a word. Matching is exact,
// code unit by code unit. The map is read as it is at each lookup, whatever
// the host did to it; XmlMapper::FreezeMaps lets a host that has stopped
// changing it have the lookups served from a flat index instead.
//
// A null list, or one without attributes, gives the shared empty node, and
// nodeValue is then not used.
//
// Every namespace URI looked up that is not yet in the forward map is added
// to it with an empty name table; before _zedivi_Initialize that keeps the
// vocabulary from being registered. The map so grows by a key per distinct
// unknown URI; XmlMapper::SetNamespaceKeyLimit caps it (past the cap such a
// URI is not added and its attributes are left out) and
// XmlMapper::DropEmptyNamespaces removes what was added. Calls are
// serialised with every other use of the registry.
ZEDIVI_API rvn::OwnerPtr<XmlRoAttr> Transform(const Attributes* attributes, const zel_char* defaultNamespace,
                                              const zel_char* nodeValue);

} // namespace ruv::xmlfx
