/*
 * Converts text between UTF-8, UTF-16 and code page 437, folds ASCII case, unifies path separators
 * and finds the encoding of XML from its first bytes. StepUtf8 judges one UTF-8 sequence at a
 * time, and the two conversion templates walk their input and hand whatever cannot be converted to
 * a callable. The strict, replacing and path conversions differ only in that callable. The path
 * conversions turn undecodable bytes into lone low surrogates and back, so a file name that is not
 * UTF-8 survives the round trip. Nothing here keeps state between calls.
 */
#include "text/Text.h"

#include <initializer_list>

namespace zedivi::text {

namespace {

// The upper half of code page 437, as Info-ZIP and Python decode it.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t kEscapeBase = 0xDC00; // U+DC00 + byte: a byte that is not UTF-8

// What the bytes at s[at] are: a code point and its length, or, when they
// are not well formed, the length of the longest start of a sequence that
// could have been (at least 1), so that a replacing decoder puts one U+FFFD
// for it. The ranges are the Unicode standard's table of well-formed
// sequences: the second byte's range depends on the first.
struct Utf8Step {
    // The defaults describe a single bad byte, which is what StepUtf8 returns for a byte that
    // cannot start a sequence.
    char32_t c = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Reads s[at] without a check, so at must be less than s.size().
Utf8Step StepUtf8(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t need = 0;
    // The range allowed for the next byte. Some lead bytes narrow it for the second byte, and the
    // loop below widens it again for the rest.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // below: overlong
        high = lead == 0xED ? 0x9F : 0xBF; // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;  // below: overlong
        high = lead == 0xF4 ? 0x8F : 0xBF; // above: beyond U+10FFFF
    } else {
        // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and F5
        // upward would pass U+10FFFF.
        return {};
    }
    std::size_t length = 1;
    // Stops at the first byte that does not fit, without counting it: E2 82 41 gives an invalid
    // step of length 2, and 41 is then decoded as 'A'. Input that ends inside a sequence stops the
    // same way.
    for (; length < need && at + length < s.size(); ++length) {
        const unsigned char next = byte(at + length);
        if (next < low || next > high)
            break;
        // For E2 82 AC the value grows from 2 to 0x82 to 0x20AC.
        c = (c << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    if (length < need)
        return {0, length, false};
    return {c, length, true};
}

// The callable gets the output and the ill-formed bytes, and decides what is appended for them.
// Each step is at least one byte long, so the loop always moves on.
template <typename Ill>
zel_wstring DecodeUtf8With(std::string_view bytes, Ill ill)
{
    zel_wstring out;
    // Enough for every caller here: no sequence gives more UTF-16 units than it has bytes, as four
    // bytes make two units and an ill-formed byte at most one.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII (most of every name and URI) are widened as they
        // stand, without stepping code point by code point.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80)
            ++run;
        if (run > i) {
            out.append(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(run));
            i = run;
            continue;
        }
        const Utf8Step step = StepUtf8(bytes, i);
        if (step.valid)
            AppendUtf16(out, step.c);
        else
            ill(out, bytes.substr(i, step.length));
        i += step.length;
    }
    return out;
}

// Walks the code points of utf16, giving each lone surrogate to lone, which
// returns false to stop the walk.
template <typename Lone>
bool EncodeUtf8With(ZelView utf16, std::string& out, Lone lone)
{
    // Earlier contents of out are dropped. When the walk is stopped, out holds what was encoded up
    // to that point, and the caller has to discard it.
    out.clear();
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size();) {
        if (utf16[i] < 0x80) {
            out.push_back(static_cast<char>(utf16[i++]));
            continue;
        }
        // Pairs are joined here, so a surrogate that comes back has no partner.
        const char32_t c = NextCodePoint(utf16, i);
        if (!IsSurrogate(c))
            AppendUtf8(out, c);
        else if (!lone(out, c))
            return false;
    }
    return true;
}

// Starts at U+DC80 because ASCII bytes are never escaped. Accepting lower values would let U+DC2F
// turn into a '/' inside a path.
bool IsEscapedByte(char32_t c)
{
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

} // namespace

// Returns 0 and leaves c unchanged for an ill-formed sequence, so a caller that goes on must
// choose its own step. The position must lie inside s.
std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& c)
{
    const Utf8Step step = StepUtf8(s, at);
    if (!step.valid)
        return 0;
    c = step.c;
    return step.length;
}

// Moves at by two for a pair and by one otherwise, and returns a lone surrogate as it stands. D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The position must be less than s.size() on
// entry.
char32_t NextCodePoint(ZelView s, std::size_t& at)
{
    const char32_t c = s[at++];
    if (c >= 0xD800 && c <= 0xDBFF && at < s.size() && s[at] >= 0xDC00 && s[at] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[at++] - 0xDC00);
    return c;
}

// Does not test for surrogates, so callers have to sort them out first. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(zel_wstring& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<zel_char>(c));
    } else {
        // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, whose upper bits give D83D
        // and whose lower bits give DE00.
        c -= 0x10000;
        out.push_back(static_cast<zel_char>(0xD800 + (c >> 10)));
        out.push_back(static_cast<zel_char>(0xDC00 + (c & 0x3FF)));
    }
}

namespace {

// The top bit of each of eight bytes. A word that shares no bit with it is all ASCII, whatever the
// byte order of the machine.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// How many bytes from at on are ASCII, eight at a time: markup is mostly
// ASCII, and a byte at a time is a branch a byte.
std::size_t AsciiRunFrom(std::string_view bytes, std::size_t at)
{
    std::size_t i = at;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the position need not be aligned
        // for a 64-bit read.
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word & kHighBits)
            break;
    }
    // Finds the exact place within the word that stopped the loop above, and takes the last bytes
    // that do not fill a word: 20 ASCII bytes are two words and four single steps.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i - at;
}

} // namespace

bool IsAscii(std::string_view bytes)
{
    return AsciiRunFrom(bytes, 0) == bytes.size();
}

bool IsValidUtf8(std::string_view bytes)
{
    return InvalidUtf8At(bytes) == std::string_view::npos;
}

// Gives the offset where the first ill-formed sequence starts, so a sequence cut off by the end is
// reported at its lead byte. Empty input is valid and gives npos.
std::size_t InvalidUtf8At(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        i += AsciiRunFrom(bytes, i);
        // Needed before StepUtf8, which would otherwise read past the end.
        if (i == bytes.size())
            break;
        const Utf8Step step = StepUtf8(bytes, i);
        if (!step.valid)
            return i;
        i += step.length;
    }
    return std::string_view::npos;
}

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

zel_wstring Utf16FromUtf8(std::string_view utf8)
{
    return DecodeUtf8With(utf8, [](zel_wstring& out, std::string_view) { out.push_back(kReplacement); });
}

// Strict: one lone surrogate fails the whole conversion, and the output is then emptied so that no
// half-converted text is left behind.
bool Utf8FromUtf16(ZelView utf16, std::string& utf8)
{
    if (EncodeUtf8With(utf16, utf8, [](std::string&, char32_t) { return false; }))
        return true;
    utf8.clear();
    return false;
}

std::string Utf8FromUtf16Replacing(ZelView utf16)
{
    std::string utf8;
    // The result can be ignored, because this callable never stops the walk.
    EncodeUtf8With(utf16, utf8, [](std::string& out, char32_t) {
        AppendUtf8(out, kReplacement);
        return true;
    });
    return utf8;
}

// Escapes each byte of an ill-formed sequence by itself, so a lone E9 becomes U+DCE9. Well-formed
// UTF-8 never decodes to a surrogate, so an escape cannot be confused with real text and
// PathFromUtf16 gets the same bytes back.
zel_wstring Utf16FromPath(std::string_view bytes)
{
    return DecodeUtf8With(bytes, [](zel_wstring& out, std::string_view ill) {
        for (const char b : ill)
            out.push_back(static_cast<zel_char>(kEscapeBase + static_cast<unsigned char>(b)));
    });
}

// Undoes the escapes of Utf16FromPath. Any other lone surrogate stands for no byte, so it fails
// the conversion and empties the output.
bool PathFromUtf16(ZelView utf16, std::string& bytes)
{
    const bool whole = EncodeUtf8With(utf16, bytes, [](std::string& out, char32_t c) {
        if (!IsEscapedByte(c))
            return false;
        out.push_back(static_cast<char>(c - kEscapeBase));
        return true;
    });
    if (!whole)
        bytes.clear();
    return whole;
}

// Restores escaped bytes like PathFromUtf16 but cannot fail, so a path containing a replacement
// may no longer name the original file.
std::string PathFromUtf16Replacing(ZelView utf16)
{
    std::string bytes;
    EncodeUtf8With(utf16, bytes, [](std::string& out, char32_t c) {
        if (IsEscapedByte(c))
            out.push_back(static_cast<char>(c - kEscapeBase));
        else
            AppendUtf8(out, kReplacement);
        return true;
    });
    return bytes;
}

std::string Utf8FromCp437(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Every byte has a mapping, so this cannot fail: 82 reads index 2 of the table and gives
        // U+00E9. Bytes below 80 stay as they are, control characters included.
        AppendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(kCp437High[b - 0x80]));
    }
    return out;
}

zel_wstring Widen(std::string_view ascii)
{
    zel_wstring out;
    out.reserve(ascii.size());
    for (const char c : ascii)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Touches only A to Z and ignores the locale, so results are the same on every machine and the
// bytes of multi-byte UTF-8 sequences stay intact.
char FoldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

zel_char FoldAsciiCase(zel_char c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<zel_char>(c - u'A' + u'a') : c;
}

zel_wstring FoldAsciiCase(ZelView text)
{
    zel_wstring out(text);
    for (zel_char& c : out)
        c = FoldAsciiCase(c);
    return out;
}

namespace {

template <typename View>
bool EqualFolded(View a, View b)
{
    // Folding maps one unit to one unit, so different lengths can never be equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return EqualFolded(a, b);
}

bool EqualsIgnoringAsciiCase(ZelView a, ZelView b)
{
    return EqualFolded(a, b);
}


// Text made up only of separators gives an empty string.
zel_wstring StripLeadingSeparators(ZelView text)
{
    std::size_t skip = 0;
    while (skip < text.size() && IsSeparator(text[skip]))
        ++skip;
    return zel_wstring(text.substr(skip));
}

namespace {

// String cannot be deduced from the argument, so callers name it. Working byte by byte is sound
// for UTF-8 too, since a backslash byte never occurs inside a multi-byte sequence.
template <typename String, typename View>
String Slashed(View text)
{
    String out(text);
    for (auto& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

} // namespace

zel_wstring WithForwardSlashes(ZelView text)
{
    return Slashed<zel_wstring>(text);
}

std::string WithForwardSlashes(std::string_view bytes)
{
    return Slashed<std::string>(bytes);
}

namespace {

bool IsDeclarationSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsEncodingNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == ':' || c == '-';
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

} // namespace

// The result is a view into text and lives no longer than the text does. It is empty when there is
// no complete declaration or it names no encoding.
std::string_view DeclaredXmlEncoding(std::string_view text)
{
    constexpr std::size_t kLongestDeclaration = 4096;
    if (!text.starts_with("<?xml"))
        return {};
    // The closing "?>" must lie within the first 4096 bytes, which keeps a broken declaration from
    // causing a search through the whole document.
    const std::size_t end = text.substr(0, kLongestDeclaration).find("?>");
    if (end == std::string_view::npos)
        return {};
    const std::string_view head = text.substr(0, end);
    constexpr std::string_view kName = "encoding";
    for (std::size_t at = head.find(kName); at != std::string_view::npos; at = head.find(kName, at + 1)) {
        // The word must follow white space, so a longer name ending in "encoding" is passed over
        // and the search goes on behind it.
        if (at == 0 || !IsDeclarationSpace(head[at - 1]))
            continue;
        std::size_t i = at + kName.size();
        while (i < head.size() && IsDeclarationSpace(head[i]))
            ++i;
        if (i >= head.size() || head[i] != '=')
            continue;
        ++i;
        while (i < head.size() && IsDeclarationSpace(head[i]))
            ++i;
        if (i >= head.size() || !IsQuote(head[i]))
            continue;
        const std::size_t first = ++i;
        while (i < head.size() && IsEncodingNameChar(head[i]))
            ++i;
        // Accepts only a name that is not empty and runs right up to a quote: for encoding="UTF-8"
        // the scan stops at the closing quote and returns UTF-8.
        if (i > first && i < head.size() && IsQuote(head[i]))
            return head.substr(first, i - first);
    }
    return {};
}

// Returns the encoding with the length of the byte order mark, which is 0 when the encoding was
// recognised from the markup itself.
XmlEncoding DetectXmlEncoding(std::string_view bytes)
{
    const auto starts = [bytes](std::initializer_list<unsigned char> prefix) {
        if (bytes.size() < prefix.size())
            return false;
        std::size_t i = 0;
        for (unsigned char c : prefix) {
            if (static_cast<unsigned char>(bytes[i++]) != c)
                return false;
        }
        return true;
    };
    // The four-byte marks first: FF FE 00 00 would otherwise read as UTF-16.
    if (starts({0xEF, 0xBB, 0xBF}))
        return {"UTF-8", 3};
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return {"UTF-32LE", 4};
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return {"UTF-32BE", 4};
    if (starts({0xFF, 0xFE}))
        return {"UTF-16LE", 2};
    if (starts({0xFE, 0xFF}))
        return {"UTF-16BE", 2};
    // Without a mark, the zeros around '<' (3C) give away the unit width and byte order. The
    // 16-bit forms also require the '?' (3F) that follows.
    if (starts({0x3C, 0x00, 0x00, 0x00}))
        return {"UTF-32LE", 0};
    if (starts({0x00, 0x00, 0x00, 0x3C}))
        return {"UTF-32BE", 0};
    if (starts({0x3C, 0x00, 0x3F, 0x00}))
        return {"UTF-16LE", 0};
    if (starts({0x00, 0x3C, 0x00, 0x3F}))
        return {"UTF-16BE", 0};
    // Plain ASCII and UTF-8 without a mark end up here as well, so an empty result means only that
    // the first bytes do not decide the encoding.
    return {};
}

} // namespace zedivi::text
