#pragma once

// Internal to the package model: what the rules share with the table of
// finding kinds.

#include <zedivi/base/zel_wstring.h>

namespace ruv::opc {

// ASCII text as UTF-16, one code unit a character.
rvn::zel_wstring WidenAscii(const char* ascii);

} // namespace ruv::opc
