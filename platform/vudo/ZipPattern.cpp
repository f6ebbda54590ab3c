#include "platform/vudo/ZipPattern.h"

#include <cstddef>

namespace vudo {
namespace {

using Byte = unsigned char;

Byte At(std::string_view s, std::size_t i)
{
    return static_cast<Byte>(s[i]);
}

// Finds the "]" closing the class whose body starts at `body`; a quoted "]"
// does not close it. Returns npos when the class is never closed.
std::size_t ClassEnd(std::string_view pattern, std::size_t body)
{
    bool quoted = false;
    for (std::size_t i = body; i < pattern.size(); ++i) {
        if (quoted)
            quoted = false;
        else if (pattern[i] == '\\')
            quoted = true;
        else if (pattern[i] == ']')
            return i;
    }
    return std::string_view::npos;
}

// Whether c is in the class body [begin, end). A "-" between two members
// makes a range; at either end of the body it is itself a member.
bool ClassContains(std::string_view pattern, std::size_t begin, std::size_t end, Byte c)
{
    std::size_t i = begin;
    while (i < end) {
        if (pattern[i] == '\\' && i + 1 < end)
            ++i;
        const Byte low = At(pattern, i);
        ++i;
        Byte high = low;
        if (i + 1 < end && pattern[i] == '-') {
            std::size_t h = i + 1;
            if (pattern[h] == '\\' && h + 1 < end)
                ++h;
            high = At(pattern, h);
            i = h + 1;
        }
        if (low <= c && c <= high)
            return true;
    }
    return false;
}

// Matches one pattern element (not "*") at pattern[p] against c. Sets next
// to the index after the element; returns false on mismatch or when the
// element is malformed (unclosed class, trailing "\").
bool ElementMatches(std::string_view pattern, std::size_t p, Byte c, std::size_t& next, bool& malformed)
{
    const char e = pattern[p];
    if (e == '?') {
        next = p + 1;
        return true;
    }
    if (e == '[') {
        std::size_t body = p + 1;
        const bool negated = body < pattern.size() && (pattern[body] == '!' || pattern[body] == '^');
        if (negated)
            ++body;
        const std::size_t close = ClassEnd(pattern, body);
        if (close == std::string_view::npos) {
            malformed = true;
            return false;
        }
        next = close + 1;
        return ClassContains(pattern, body, close, c) != negated;
    }
    if (e == '\\') {
        if (p + 1 >= pattern.size()) {
            malformed = true;
            return false;
        }
        next = p + 2;
        return At(pattern, p + 1) == c;
    }
    next = p + 1;
    return static_cast<Byte>(e) == c;
}

} // namespace

bool ZipPatternHasWildcards(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\')
            ++i;
        else if (c == '*' || c == '?' || c == '[')
            return true;
    }
    return false;
}

std::string ZipPatternLiteral(std::string_view pattern)
{
    std::string name;
    name.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (++i == pattern.size())
                break;
        }
        name.push_back(pattern[i]);
    }
    return name;
}

// Backtracking to the most recent "*" only: a later "*" can absorb whatever
// an earlier one would have, so this finds every match in O(pattern * name)
// steps instead of the exponential worst case of naive recursion.
bool ZipPatternMatches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            std::size_t next = 0;
            bool malformed = false;
            if (ElementMatches(pattern, p, At(name, n), next, malformed)) {
                p = next;
                ++n;
                continue;
            }
            if (malformed)
                return false;
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace vudo
