#pragma once

// Part names (archive entry names without a leading separator, "/" between
// folders) and the resolution of relationship targets against them. Pure
// functions with no limits on length.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>

namespace ruv::opc {

using rvn::zel_char;
using rvn::zel_wstring;

// The relationship part of partName: its folder, "_rels/", its file name
// and ".rels". "word/document.xml" gives "word/_rels/document.xml.rels".
ZEDIVI_API zel_wstring GetRelsPartName(const zel_wstring& partName);

// 1 when text is a relative reference, else 0.
ZEDIVI_API int IsRelativeReference(const zel_char* text);

// The part name that target designates relative to the part sourcePartName
// (empty: the package, whose base is its root), as RFC 3986 resolves a
// reference: merged with the source's folder, dot segments removed ("\"
// counts as a separator), no leading separator, the fragment dropped. A
// target that is only a fragment (or empty) names the source part itself,
// and for the package the empty name: the package is no part. A target
// with a scheme or an authority ("//host") is returned as written.
ZEDIVI_API zel_wstring ResolveTarget(zel_wstring sourcePartName, zel_wstring target);

} // namespace ruv::opc
