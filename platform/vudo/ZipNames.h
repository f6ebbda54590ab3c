#pragma once

// How the bytes of a stored entry name become the UTF-8 name that listings
// report and lookups match. The zip format's rule is UTF-8 when the entry
// says so (general-purpose flag bit 11) and IBM code page 437 otherwise;
// but writers that leave the flag out often store UTF-8 all the same
// (libzip guesses so, and Java's readers take it so), while CP437 text
// outside ASCII is almost never valid UTF-8. So a name that is valid UTF-8
// is read as UTF-8 whatever the flag, and any other name as CP437.

#include "text/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vudo {

using zedivi::text::IsAscii;
using zedivi::text::IsValidUtf8;

// The name the entry is listed under: the stored bytes when they are valid
// UTF-8 (flagged or not), else each byte as its CP437 character. A name
// flagged UTF-8 that is not valid UTF-8 is thus read as CP437 too, so that
// it still lists as a unique name that extracts by itself. A NUL byte,
// which no C string of the listing can carry, is listed as U+FFFD.
std::string ListedName(std::string_view stored);

} // namespace vudo
