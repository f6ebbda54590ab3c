#pragma once

// The one place where texts change form: UTF-8 and UTF-16 both ways, file
// names that are not UTF-8, ASCII widening and letter case, path
// separators, and the code page of old zip names. libvudo, libzedivi, the
// command and the Python module all link it; none exports it.
//
// Each conversion says what it does with input that is not well formed:
// "replacing" functions put U+FFFD in its place and always succeed, the
// others fail and leave their output empty.

#include <zedivi/base/zel_wstring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zedivi::text {

using rvn::zel_char;
using rvn::zel_wstring;
using ZelView = std::basic_string_view<zel_char, rvn::zel_char_traits>;

inline constexpr char32_t kReplacement = 0xFFFD;

// ---- Code points

// The well-formed UTF-8 sequence at s[at]: its code point in c and its
// length, or 0 when the bytes there are not one (overlong forms, encoded
// surrogates and values above U+10FFFF included). at < s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& c);

// The code point at s[at], moving at past it: a surrogate pair is one code
// point, a lone surrogate comes back as itself. at < s.size().
char32_t NextCodePoint(ZelView s, std::size_t& at);

// Appends the UTF-8 form of c (below 0x110000). A surrogate code point is
// written in its three-byte form: callers that need well-formed UTF-8 do
// not pass one.
void AppendUtf8(std::string& out, char32_t c);

// Appends c (below 0x110000) as one unit or a surrogate pair.
void AppendUtf16(zel_wstring& out, char32_t c);

bool IsAscii(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// Where the first byte that is not part of well-formed UTF-8 lies, or npos.
std::size_t InvalidUtf8At(std::string_view bytes);
bool IsSurrogate(char32_t c);

// ---- UTF-8 and UTF-16

// Replacing: each maximal ill-formed subpart (a stray byte, a sequence cut
// short, an overlong form) becomes one U+FFFD, as the Unicode standard
// recommends and Python's "replace" does.
zel_wstring Utf16FromUtf8(std::string_view utf8);

// Fails on a lone surrogate, which no UTF-8 can hold.
bool Utf8FromUtf16(ZelView utf16, std::string& utf8);

// Replacing: a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16Replacing(ZelView utf16);

// ---- File names
//
// A file name is bytes; most are UTF-8, some (from old archives, other
// systems) are not. A byte that is not part of well-formed UTF-8 travels
// in UTF-16 as the lone surrogate U+DC00 + byte, U+DC80 to U+DCFF, as
// Python's surrogateescape does, so that every name survives a trip
// through zel_wstring, QString or a Python str and opens as itself. The
// decoder never makes such a surrogate from well-formed UTF-8, so bytes to
// text and back gives the same bytes.

// Never fails.
zel_wstring Utf16FromPath(std::string_view bytes);

// Fails on a lone surrogate outside U+DC80 to U+DCFF.
bool PathFromUtf16(ZelView utf16, std::string& bytes);

// Replacing, for display: escaped bytes come back as themselves, other lone
// surrogates become U+FFFD.
std::string PathFromUtf16Replacing(ZelView utf16);

// ---- Code page 437

// Every byte as its IBM code page 437 character, in UTF-8 (the zip
// format's reading of a name not flagged UTF-8). The low half is ASCII.
std::string Utf8FromCp437(std::string_view bytes);

// ---- ASCII

// Each byte as the code unit of the same value. Meant for ASCII constants;
// a byte from 0x80 up reads as Latin-1.
zel_wstring Widen(std::string_view ascii);

// Letter case in ASCII only: other characters, in any script, are left
// as they are (a locale's rules would make names compare differently from
// one machine to the next).
char FoldAsciiCase(char c);
zel_char FoldAsciiCase(zel_char c);
zel_wstring FoldAsciiCase(ZelView text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool EqualsIgnoringAsciiCase(ZelView a, ZelView b);

// ---- The encoding of XML text

// What the first bytes of XML text show of its encoding (XML 1.0, appendix
// F): by a byte-order mark, or by how "<?" is written in a two- or
// four-byte encoding. name is iconv's name for it ("UTF-16LE", ...) and
// mark the length of the byte-order mark; a null name means an
// ASCII-compatible encoding, which only the XML declaration can name.
struct XmlEncoding {
    const char* name = nullptr;
    std::size_t mark = 0;
};
XmlEncoding DetectXmlEncoding(std::string_view bytes);

// The encoding the XML declaration at the start of text names, as written:
// the first `encoding = "NAME"` after white space, within a declaration
// that ends in its first 4096 bytes; empty when there is none. text is
// read as ASCII, which the declaration of any ASCII-compatible encoding
// is (and UTF-8 converted from another encoding is too).
std::string_view DeclaredXmlEncoding(std::string_view text);

// ---- Separators: "/" and the Windows "\"

inline bool IsSeparator(zel_char c)
{
    return c == u'/' || c == u'\\';
}

// Every leading "/" and "\" removed.
zel_wstring StripLeadingSeparators(ZelView text);

// Every "\" read as "/".
zel_wstring WithForwardSlashes(ZelView text);
std::string WithForwardSlashes(std::string_view bytes);

// ---- Hashed containers of texts

// Hash and equality for unordered containers keyed by zel_wstring, which
// find a ZelView as well without building a key for it.
struct ZelHash {
    using is_transparent = void;
    // Not noexcept on purpose: the standard library's hash tables keep the
    // hash of every node only for hashers that may throw (libstdc++), and
    // without it each step along a bucket hashes the next node's name
    // again, on names that are mostly cache misses in tables of tens of
    // thousands of entries.
    std::size_t operator()(ZelView text) const
    {
        // Four code units a step, each step a multiply and a shift: names
        // run to dozens of units, and a hash of one unit a step would be
        // a chain of as many multiplies.
        std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ text.size();
        const zel_char* at = text.data();
        std::size_t left = text.size();
        for (; left >= 4; at += 4, left -= 4) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            hash = (hash ^ word) * 0xbf58476d1ce4e5b9ull;
            hash ^= hash >> 31;
        }
        std::uint64_t tail = 0;
        if (left)
            std::memcpy(&tail, at, left * sizeof(zel_char));
        hash = (hash ^ tail) * 0x94d049bb133111ebull;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
};

struct ZelEqual {
    using is_transparent = void;
    bool operator()(ZelView a, ZelView b) const noexcept { return a == b; }
};

template <class Value>
using ZelHashMap = std::unordered_map<zel_wstring, Value, ZelHash, ZelEqual>;
using ZelHashSet = std::unordered_set<zel_wstring, ZelHash, ZelEqual>;

} // namespace zedivi::text
