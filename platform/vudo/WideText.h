#pragma once

// The runtime's UTF-16 texts. Conversions to and from UTF-8 are in
// text/Text.h.

#include <zedivi/base/zel_wstring.h>
#include <zedivi/platform/Types.h>

namespace vudo {

using WideString = rvn::zel_wstring;

// A copy of text allocated with CoTaskMemAlloc, as STATSTG names are; null
// when memory is short.
OLECHAR* TaskMemCopy(const WideString& text);

} // namespace vudo
