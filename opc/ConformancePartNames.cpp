// The rules of part names: their grammar, segment by segment, and names
// that differ only in letter case or that extend another by segments.

#include "opc/ConformanceRules.h"

namespace ruv::opc::rules {

// The grammar of a part name, with the segment rules.
void Checker::CheckPartName(const zel_wstring& name, const zel_wstring& where)
{
    // Both forms end the check here: name[0] and back() need a character, and "/" would otherwise
    // be reported again as ending with a slash.
    if (name.empty() || name == Z("/")) {
        Add("M1.1", FindingSeverity::Error, where, Z("A part name is empty."));
        return;
    }
    // The check goes on, so "word/a b.xml" gets M1.4 here and M1.6 for its space.
    if (name[0] != u'/') {
        Add("M1.4", FindingSeverity::Error, where, Z("The part name does not start with \"/\"."));
    }
    if (name.back() == u'/') {
        Add("M1.5", FindingSeverity::Error, where, Z("The part name ends with \"/\"."));
    }
    // Used for the segments only. "/é.xml" is judged as "/%C3%A9.xml", and findings quote it in
    // that form.
    const zel_wstring path = PercentEncodeNonAscii(name);
    std::size_t start = path[0] == u'/' ? 1 : 0;
    bool emptySegment = false;
    // The bound includes path.size() so that a closing slash yields one last empty segment. In
    // "/a//b" the segments start at 1, 3 and 4, and the one at 3 is empty.
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == zel_wstring::npos)
            end = path.size();
        const zel_wstring segment = path.substr(start, end - start);
        // The empty segment after a closing slash already has its M1.5, so it does not count for
        // M1.3 as well.
        const bool trailing = end == path.size() && segment.empty() && path.back() == u'/';
        if (segment.empty() && !trailing)
            emptySegment = true;
        else if (!segment.empty())
            CheckSegment(segment, where);
        start = end + 1;
    }
    if (emptySegment)
        Add("M1.3", FindingSeverity::Error, where, Z("The part name has an empty segment."));
}

void Checker::CheckSegment(const zel_wstring& segment, const zel_wstring& where)
{
    // Catches ".", ".." and longer runs. Returning here avoids a second finding for the closing
    // dot, and keeps back() below from ever seeing an empty segment.
    if (segment.find_first_not_of(u'.') == zel_wstring::npos) {
        Add("M1.10", FindingSeverity::Error, where,
            Z("The segment ") + Quoted(segment) + Z(" has no character other than \".\"."));
        return;
    }
    if (segment.back() == u'.')
        Add("M1.9", FindingSeverity::Error, where, Z("The segment ") + Quoted(segment) + Z(" ends with \".\"."));
    // The faults are gathered over the whole segment, so each rule is reported once for it,
    // however many characters break it.
    bool badChar = false;
    bool badEncoding = false;
    bool encodedSlash = false;
    bool encodedUnreserved = false;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const zel_char c = segment[i];
        if (c != u'%') {
            badChar = badChar || !IsPchar(c);
            continue;
        }
        // Two hex digits must follow: in "a%4" the "%" is at 1 and the size is 3, so 1 + 2 reaches
        // the end and the encoding is bad. The characters after a bad "%" are then judged one by
        // one.
        if (i + 2 >= segment.size() || !IsHex(segment[i + 1]) || !IsHex(segment[i + 2])) {
            badEncoding = true;
            continue;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter "A", which needs no encoding and breaks M1.8.
        // "%2F" gives 2 * 16 + 15 = 47, the "/", and breaks M1.7.
        const zel_char decoded = static_cast<zel_char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
        encodedSlash = encodedSlash || decoded == u'/' || decoded == u'\\';
        encodedUnreserved = encodedUnreserved || IsUnreserved(decoded);
        // Steps over the two digits; the loop's own increment passes the "%".
        i += 2;
    }
    // One finding covers both faults, and the message for a bad character wins if both occur.
    if (badChar || badEncoding)
        Add("M1.6", FindingSeverity::Error, where,
            Z("The segment ") + Quoted(segment) +
                (badChar ? Z(" holds a character that is not allowed in a part name.")
                         : Z(" has a \"%\" that starts no percent-encoded octet.")));
    if (encodedSlash)
        Add("M1.7", FindingSeverity::Error, where,
            Z("The segment ") + Quoted(segment) + Z(" percent-encodes \"/\" or \"\\\"."));
    if (encodedUnreserved)
        Add("M1.8", FindingSeverity::Error, where,
            Z("The segment ") + Quoted(segment) + Z(" percent-encodes an unreserved character."));
}

// Two passes over partEntries_: the first maps each folded name to its first spelling, the second
// looks for names that extend another. They cannot be merged, since the shorter name may be listed
// after the longer.
void Checker::CheckPartNames()
{
    zedivi::text::ZelHashMap<zel_wstring> byFolded;
    // Entered beforehand so that an item such as "[content_types].xml" collides with it. The item
    // with the exact name is not in partEntries_ and cannot collide with itself.
    byFolded.emplace(FoldAsciiCase(Z(kContentTypesEntry)), Z(kContentTypesEntry));
    for (const zel_wstring* listed : partEntries_) {
        const zel_wstring& entry = *listed;
        const zel_wstring name = PartNameOf(entry);
        // The content types item in another letter case is no part:
        // its name breaks M2.14 (below), not the part name rules.
        if (FoldAsciiCase(entry) != FoldAsciiCase(Z(kContentTypesEntry)))
            CheckPartName(name, name);
        // The first spelling stays in the map, so every later one is reported against it.
        const auto [it, fresh] = byFolded.emplace(FoldAsciiCase(entry), entry);
        if (fresh)
            continue;
        if (it->second == Z(kContentTypesEntry))
            Add("M2.14", FindingSeverity::Error, name,
                Z("The item's name differs from \"[Content_Types].xml\" only in letter case."));
        else
            Add("M1.12", FindingSeverity::Error, name,
                Z("The part name differs from ") + Quoted(PartNameOf(it->second)) + Z(" only in letter case."));
    }
    // A part name that another one extends by whole segments.
    for (const zel_wstring* listed : partEntries_) {
        const zel_wstring& entry = *listed;
        const zel_wstring folded = FoldAsciiCase(entry);
        // Tries the text before each slash: for "a/b/c" first "a", then "a/b". Cutting at slashes
        // means that "a/bc" is not taken to extend "a/b", and the full name is never looked up.
        for (std::size_t slash = folded.find(u'/'); slash != zel_wstring::npos; slash = folded.find(u'/', slash + 1)) {
            const auto prefix = byFolded.find(zedivi::text::ZelView(folded).substr(0, slash));
            if (prefix != byFolded.end() && prefix->second != Z(kContentTypesEntry)) {
                Add("M1.11", FindingSeverity::Error, PartNameOf(entry),
                    Z("The part name is derived from the part name ") + Quoted(PartNameOf(prefix->second)) +
                        Z(" by appending segments."));
                // The shortest match is enough: one finding for each part, however many of its
                // prefixes are parts.
                break;
            }
        }
    }
}

} // namespace ruv::opc::rules
