// The grammars the rules judge texts by: media types, part names and their
// segments' characters, XML identifiers, URI schemes and relationship part
// names.

#include "opc/ConformanceRules.h"

#include <cstring>

namespace ruv::opc::rules {

bool EndsWith(const zel_wstring& text, const zel_wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

namespace {

bool IsAlpha(zel_char c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(zel_char c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool IsHex(zel_char c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(zel_char c)
{
    return IsDigit(c) ? c - u'0' : zedivi::text::FoldAsciiCase(c) - u'a' + 10;
}

bool IsUnreserved(zel_char c)
{
    return IsAlpha(c) || IsDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool IsPchar(zel_char c)
{
    static const char* const others = "!$&'()*+,;=:@";
    return IsUnreserved(c) || (c < 0x80 && c != 0 && std::strchr(others, static_cast<char>(c)));
}

namespace {

bool IsSpace(zel_char c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsTokenChar(zel_char c)
{
    static const char* const others = "!#$%&'*+-.^_`|~";
    return IsAlpha(c) || IsDigit(c) || (c < 0x80 && c != 0 && std::strchr(others, static_cast<char>(c)));
}

} // namespace

// The name of an item outside the ASCII range, as the mapping from ZIP item
// names to part names writes it: every such character percent-encoded as
// UTF-8, so that only the ASCII characters are judged.
zel_wstring PercentEncodeNonAscii(const zel_wstring& name)
{
    static const char* const hex = "0123456789ABCDEF";
    zel_wstring out;
    const auto put = [&](unsigned byte) {
        out.push_back(u'%');
        out.push_back(static_cast<unsigned char>(hex[byte >> 4]));
        out.push_back(static_cast<unsigned char>(hex[byte & 15]));
    };
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = zedivi::text::NextCodePoint(name, i);
        if (c < 0x80) {
            out.push_back(static_cast<zel_char>(c));
            continue;
        }
        // A lone surrogate is encoded as itself: the name still maps.
        std::string utf8;
        zedivi::text::AppendUtf8(utf8, c);
        for (const char byte : utf8)
            put(static_cast<unsigned char>(byte));
    }
    return out;
}

// type "/" subtype *( OWS ";" OWS attribute "=" value ), value a token or a
// quoted string. strict refuses white space anywhere else, as package
// content types must; lenient allows it around every delimiter.
bool ParseMediaType(const zel_wstring& text, bool lenient)
{
    std::size_t at = 0;
    const auto space = [&](bool allowed) {
        const std::size_t start = at;
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        return allowed || at == start;
    };
    const auto token = [&] {
        const std::size_t start = at;
        while (at < text.size() && IsTokenChar(text[at]))
            ++at;
        return at > start;
    };
    const auto expect = [&](zel_char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    if (!space(lenient) || !token() || !space(lenient) || !expect(u'/') || !space(lenient) || !token())
        return false;
    for (;;) {
        const std::size_t beforeSpace = at;
        space(true);
        if (at == text.size())
            return lenient || at == beforeSpace;
        if (!expect(u';'))
            return false;
        space(true);
        if (!token() || !space(lenient) || !expect(u'=') || !space(lenient))
            return false;
        if (expect(u'"')) {
            bool closed = false;
            while (at < text.size() && !closed) {
                if (text[at] == u'\\')
                    ++at;
                else if (text[at] == u'"')
                    closed = true;
                ++at;
            }
            if (!closed)
                return false;
        } else if (!token()) {
            return false;
        }
    }
}

// xsd:ID is an NCName: a letter or "_" first, then letters, digits, ".",
// "-", "_"; characters outside ASCII are taken as name characters.
bool IsNcName(const zel_wstring& text)
{
    if (text.empty())
        return false;
    const zel_char first = text[0];
    if (!(IsAlpha(first) || first == u'_' || first >= 0x80))
        return false;
    for (zel_char c : text) {
        if (!(IsAlpha(c) || IsDigit(c) || c == u'.' || c == u'-' || c == u'_' || c >= 0x80))
            return false;
    }
    return true;
}

// A scheme ends before the first ":" that comes before any "/", "?", "#".
bool HasScheme(const zel_wstring& text)
{
    if (text.empty() || !IsAlpha(text[0]))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const zel_char c = text[i];
        if (c == u':')
            return true;
        if (!(IsAlpha(c) || IsDigit(c) || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return false;
}

// Whether target's ".." segments climb above the root of the package from
// the folder of source (a part name without leading "/", empty for the
// package itself).
bool ClimbsAboveRoot(const zel_wstring& source, const zel_wstring& target)
{
    static constexpr zel_char kQueryOrFragment[] = {u'?', u'#', 0};
    static constexpr zel_char kDot[] = {u'.', 0};
    static constexpr zel_char kDots[] = {u'.', u'.', 0};
    zedivi::text::ZelView path(target);
    path = path.substr(0, path.find_first_of(kQueryOrFragment));
    long depth = 0;
    if (!path.empty() && path[0] == u'/') {
        path.remove_prefix(1);
    } else {
        for (zel_char c : source)
            depth += c == u'/' ? 1 : 0;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == zedivi::text::ZelView::npos)
            end = path.size();
        const zedivi::text::ZelView segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == kDots) {
            if (--depth < 0)
                return true;
        } else if (segment != kDot && !segment.empty() && !last) {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// "word/_rels/document.xml.rels" names the relationships of
// "word/document.xml", "_rels/.rels" those of the package (source empty).
bool RelationshipsSource(const zel_wstring& entry, zel_wstring& source)
{
    const zel_wstring suffix = Z(".rels");
    const zel_wstring folderName = Z("_rels");
    const std::size_t slash = entry.rfind(u'/');
    if (!EndsWith(entry, suffix) || slash == zel_wstring::npos || entry.size() - slash - 1 < suffix.size())
        return false;
    const zel_wstring folder = entry.substr(0, slash);
    if (folder != folderName && !EndsWith(folder, Z("/") + folderName))
        return false;
    source = folder.substr(0, folder.size() - folderName.size()) +
             entry.substr(slash + 1, entry.size() - slash - 1 - suffix.size());
    return true;
}

bool IsRelationshipsEntry(const zel_wstring& entry)
{
    zel_wstring source;
    return RelationshipsSource(entry, source);
}



} // namespace ruv::opc::rules
