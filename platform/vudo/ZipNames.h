#pragma once

// How the bytes of a stored entry name become the UTF-8 name that listings
// report and lookups match: the zip format's rule is UTF-8 when the entry
// says so (general-purpose flag bit 11) and IBM code page 437 otherwise.

#include "text/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vudo {

using zedivi::text::IsAscii;
using zedivi::text::IsValidUtf8;

// The name the entry is listed under. A name flagged UTF-8 that is not
// valid UTF-8 is read as CP437, so that it still lists as a unique name
// that extracts by itself.
std::string ListedName(std::string_view stored, bool flaggedUtf8);

} // namespace vudo
