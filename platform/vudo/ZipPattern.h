#pragma once

// Entry-name patterns with Info-ZIP's rules: "*" matches any run of
// characters (including "/"), "?" any one character, "[...]" one character
// of a class (ranges "a-z", negation by a leading "!" or "^"), and "\"
// takes the next character literally, inside a class too. Matching is
// case-sensitive and byte-wise. A "[" without its closing "]" matches
// nothing.

#include <string>
#include <string_view>

namespace vudo {

// True when the pattern has an unquoted "*", "?" or "[": it must be matched
// against every name. Otherwise it names exactly one entry.
bool ZipPatternHasWildcards(std::string_view pattern);

// The name a pattern without wildcards stands for: quotes removed. A
// trailing lone "\" quotes nothing and is dropped.
std::string ZipPatternLiteral(std::string_view pattern);

bool ZipPatternMatches(std::string_view pattern, std::string_view name);

} // namespace vudo
