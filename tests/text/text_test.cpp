// The text module: UTF-8 and UTF-16 both ways with their stated handling of
// ill-formed input, surrogate-escaped file names, ASCII widening and
// letter case, separators and code page 437.

#include "text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zedivi::text;

zel_wstring Units(std::initializer_list<unsigned> units)
{
    zel_wstring out;
    for (const unsigned u : units)
        out.push_back(static_cast<zel_char>(u));
    return out;
}

constexpr unsigned R = 0xFFFD;

// Cases print as their "why" (the default would print their bytes,
// padding included).
template <typename Case>
    requires requires(const Case& c) { c.why; }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.why;
}

// Test names from each case's "why".
struct ByWhy {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        std::string name;
        for (const char c : std::string(info.param.why))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

// Each byte string with what the replacing decoder and the file-name
// decoder make of it.
struct DecodeCase {
    const char* why;
    std::string bytes;
    zel_wstring replaced;
    zel_wstring escaped;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ReplacesOrEscapesEachIllFormedPart)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Utf16FromUtf8(c.bytes), c.replaced);
    EXPECT_EQ(Utf16FromPath(c.bytes), c.escaped);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.replaced == c.escaped);
}

TEST(Utf8, InvalidUtf8AtFindsTheFirstIllFormedByte)
{
    const struct {
        std::string bytes;
        std::size_t at;
    } cases[] = {
        {"", std::string::npos},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", std::string::npos},
        {"caf\xE9", 3},
        {"ab\xE2\x82", 2},            // cut short at the end
        {"\xC3\xA9\xED\xA0\x80", 2},  // an encoded surrogate after a good character
        {"a\xC0\xAF", 1},             // overlong
        {"\xF4\x90\x80\x80", 0},       // beyond U+10FFFF
        {"ok\x80", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvalidUtf8At(c.bytes), c.at) << testing::PrintToString(c.bytes);
    // After a run of ASCII of any length, within and across eight-byte words.
    for (std::size_t run = 0; run < 20; ++run) {
        const std::string ascii(run, 'a');
        EXPECT_EQ(InvalidUtf8At(ascii + "\x80" + ascii), run) << run;
        EXPECT_EQ(InvalidUtf8At(ascii + "\xC3\xA9" + ascii + "\xE2\x82"), 2 * run + 2) << run;
        EXPECT_TRUE(IsAscii(ascii));
        EXPECT_FALSE(IsAscii(ascii + "\xC3\xA9" + ascii)) << run;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, Decoding,
    testing::Values(
        DecodeCase {"empty", "", {}, {}},
        DecodeCase {"ASCII", "a/b.xml", Units({'a', '/', 'b', '.', 'x', 'm', 'l'}),
                    Units({'a', '/', 'b', '.', 'x', 'm', 'l'})},
        DecodeCase {"two bytes", "\xC3\xA9", Units({0xE9}), Units({0xE9})},
        DecodeCase {"three bytes", "\xE2\x82\xAC", Units({0x20AC}), Units({0x20AC})},
        DecodeCase {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00}),
                    Units({0xD83D, 0xDE00})},
        DecodeCase {"largest code point", "\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF}), Units({0xDBFF, 0xDFFF})},
        DecodeCase {"Latin-1 file name", "caf\xE9", Units({'c', 'a', 'f', R}), Units({'c', 'a', 'f', 0xDCE9})},
        DecodeCase {"stray continuation byte", "\x80", Units({R}), Units({0xDC80})},
        DecodeCase {"sequence cut short, then ASCII", "\xE2\x82" "A", Units({R, 'A'}),
                    Units({0xDCE2, 0xDC82, 'A'})},
        DecodeCase {"sequence cut short at the end", "a\xF0\x9F\x98", Units({'a', R}),
                    Units({'a', 0xDCF0, 0xDC9F, 0xDC98})},
        DecodeCase {"overlong two-byte slash", "\xC0\xAF", Units({R, R}), Units({0xDCC0, 0xDCAF})},
        DecodeCase {"overlong three-byte form", "\xE0\x80\x80", Units({R, R, R}),
                    Units({0xDCE0, 0xDC80, 0xDC80})},
        DecodeCase {"encoded surrogate", "\xED\xA0\x80", Units({R, R, R}), Units({0xDCED, 0xDCA0, 0xDC80})},
        DecodeCase {"beyond U+10FFFF", "\xF4\x90\x80\x80", Units({R, R, R, R}),
                    Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        DecodeCase {"byte that never starts a sequence", "\xFF" "b", Units({R, 'b'}), Units({0xDCFF, 'b'})},
        DecodeCase {"zero byte is a character", std::string("a\0b", 3), Units({'a', 0, 'b'}),
                    Units({'a', 0, 'b'})}),
    ByWhy());

// UTF-16 to bytes: the strict encoder, the replacing one, and the file-name
// encoders.
struct EncodeCase {
    const char* why;
    zel_wstring units;
    bool strictOk;
    std::string replaced; // also the strict result when strictOk
    bool pathOk;
    std::string pathReplaced; // also the path result when pathOk
};

class Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, FailsOrReplacesAsEachFunctionSays)
{
    const EncodeCase& c = GetParam();
    std::string strict = "stale";
    EXPECT_EQ(Utf8FromUtf16(c.units, strict), c.strictOk);
    EXPECT_EQ(strict, c.strictOk ? c.replaced : std::string());
    EXPECT_EQ(Utf8FromUtf16Replacing(c.units), c.replaced);

    std::string path = "stale";
    EXPECT_EQ(PathFromUtf16(c.units, path), c.pathOk);
    EXPECT_EQ(path, c.pathOk ? c.pathReplaced : std::string());
    EXPECT_EQ(PathFromUtf16Replacing(c.units), c.pathReplaced);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Encoding,
    testing::Values(
        EncodeCase {"ASCII", Units({'a', 'b'}), true, "ab", true, "ab"},
        EncodeCase {"BMP", Units({0xE9, 0x20AC}), true, "\xC3\xA9\xE2\x82\xAC", true, "\xC3\xA9\xE2\x82\xAC"},
        EncodeCase {"pair", Units({0xD83D, 0xDE00}), true, "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        EncodeCase {"lone high surrogate at the end", Units({'a', 0xD800}), false, "a\xEF\xBF\xBD", false,
                    "a\xEF\xBF\xBD"},
        EncodeCase {"high surrogate before a letter", Units({0xD800, 'b'}), false, "\xEF\xBF\xBD" "b", false,
                    "\xEF\xBF\xBD" "b"},
        EncodeCase {"lone low surrogate below the escapes", Units({0xDC7F}), false, "\xEF\xBF\xBD", false,
                    "\xEF\xBF\xBD"},
        EncodeCase {"escaped byte", Units({'c', 'a', 'f', 0xDCE9}), false, "caf\xEF\xBF\xBD", true, "caf\xE9"},
        EncodeCase {"lowest and highest escapes", Units({0xDC80, 0xDCFF}), false, "\xEF\xBF\xBD\xEF\xBF\xBD", true,
                    "\x80\xFF"},
        EncodeCase {"escape range after a high surrogate is a pair", Units({0xD83D, 0xDCE9}), true,
                    "\xF0\x9F\x93\xA9", true, "\xF0\x9F\x93\xA9"},
        EncodeCase {"low surrogate above the escapes", Units({0xDD00}), false, "\xEF\xBF\xBD", false,
                    "\xEF\xBF\xBD"}),
    ByWhy());

// Bytes to UTF-16 to bytes gives the bytes back, whatever they are: every
// string of one and two bytes, and random longer ones weighted to the bytes
// that make and break UTF-8.
TEST(FileNames, EveryByteStringSurvivesTheRoundTrip)
{
    std::vector<std::string> samples;
    for (int a = 0; a < 256; ++a) {
        samples.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            samples.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    std::mt19937 random(25);
    std::uniform_int_distribution<int> length(3, 12);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> any(0, 0xFF);
    std::bernoulli_distribution pickHigh(0.8);
    for (int n = 0; n < 100000; ++n) {
        std::string s(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : s)
            c = static_cast<char>(pickHigh(random) ? high(random) : any(random));
        samples.push_back(std::move(s));
    }
    for (const std::string& bytes : samples) {
        const zel_wstring wide = Utf16FromPath(bytes);
        std::string back;
        ASSERT_TRUE(PathFromUtf16(wide, back)) << testing::PrintToString(bytes);
        ASSERT_EQ(back, bytes);
        ASSERT_EQ(PathFromUtf16Replacing(wide), bytes);
        // Well-formed UTF-8 reads as itself, with no escape in it.
        if (IsValidUtf8(bytes)) {
            ASSERT_EQ(wide, Utf16FromUtf8(bytes));
        }
    }
}

TEST(CodePoints, NextCodePointPairsSurrogatesAndKeepsLoneOnes)
{
    const zel_wstring s = Units({'a', 0xD83D, 0xDE00, 0xDC00, 0xD800});
    std::vector<char32_t> seen;
    for (std::size_t i = 0; i < s.size();)
        seen.push_back(NextCodePoint(s, i));
    EXPECT_EQ(seen, (std::vector<char32_t> {'a', 0x1F600, 0xDC00, 0xD800}));
}

TEST(Ascii, WidenKeepsEachByteValue)
{
    EXPECT_EQ(Widen("[Content_Types].xml"), Units({'[', 'C', 'o', 'n', 't', 'e', 'n', 't', '_', 'T', 'y', 'p', 'e',
                                                  's', ']', '.', 'x', 'm', 'l'}));
    EXPECT_EQ(Widen(""), zel_wstring());
    EXPECT_EQ(Widen("\xE9"), Units({0xE9}));
}

// Only A to Z fold: every other unit, including letters of other scripts
// that a locale would fold (the Turkish dotted I, the Kelvin sign, accented
// capitals) and the neighbours of A and Z, stays.
TEST(Ascii, CaseFoldingIsLimitedToAsciiLetters)
{
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const auto c = static_cast<zel_char>(u);
        const zel_char expected = u >= 'A' && u <= 'Z' ? static_cast<zel_char>(u + 0x20) : c;
        ASSERT_EQ(FoldAsciiCase(c), expected) << std::hex << u;
    }
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char expected = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : c;
        ASSERT_EQ(FoldAsciiCase(c), expected) << b;
    }
    EXPECT_EQ(FoldAsciiCase(Units({'W', 'o', 'R', 'd', 0xC9, 0x130, 0x212A})),
              Units({'w', 'o', 'r', 'd', 0xC9, 0x130, 0x212A}));
}

struct EqualsCase {
    const char* why;
    zel_wstring a;
    zel_wstring b;
    bool equal;
};

class AsciiEquality : public testing::TestWithParam<EqualsCase> {};

TEST_P(AsciiEquality, ComparesWithAsciiLettersFolded)
{
    const EqualsCase& c = GetParam();
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
    // The narrow form agrees wherever the text is ASCII.
    const std::string a = Utf8FromUtf16Replacing(c.a);
    const std::string b = Utf8FromUtf16Replacing(c.b);
    if (IsAscii(a) && IsAscii(b)) {
        EXPECT_EQ(EqualsIgnoringAsciiCase(a, b), c.equal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, AsciiEquality,
    testing::Values(EqualsCase {"mixed case", Widen("External"), Widen("external"), true},
                    EqualsCase {"digits and punctuation", Widen("UTF-8"), Widen("utf-8"), true},
                    EqualsCase {"empty", Widen(""), Widen(""), true},
                    EqualsCase {"prefix", Widen("externa"), Widen("external"), false},
                    EqualsCase {"before A and a", Widen("@"), Widen("`"), false},
                    EqualsCase {"after Z and z", Widen("["), Widen("{"), false},
                    EqualsCase {"accented capital", Units({0xC9}), Units({0xE9}), false},
                    EqualsCase {"dotless i", Units({'I'}), Units({0x131}), false}),
    ByWhy());

struct SeparatorCase {
    const char* why;
    zel_wstring text;
    zel_wstring stripped;
    zel_wstring slashed;
};

class Separators : public testing::TestWithParam<SeparatorCase> {};

TEST_P(Separators, StripLeadingAndReadBackslashesAsSlashes)
{
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(StripLeadingSeparators(c.text), c.stripped);
    EXPECT_EQ(WithForwardSlashes(c.text), c.slashed);
    EXPECT_EQ(WithForwardSlashes(Utf8FromUtf16Replacing(c.text)), Utf8FromUtf16Replacing(c.slashed));
}

INSTANTIATE_TEST_SUITE_P(
    Text, Separators,
    testing::Values(SeparatorCase {"empty", Widen(""), Widen(""), Widen("")},
                    SeparatorCase {"none", Widen("word/a.xml"), Widen("word/a.xml"), Widen("word/a.xml")},
                    SeparatorCase {"one slash", Widen("/word/a.xml"), Widen("word/a.xml"), Widen("/word/a.xml")},
                    SeparatorCase {"mixed run", Widen("\\/\\word\\a.xml/"), Widen("word\\a.xml/"),
                                   Widen("///word/a.xml/")},
                    SeparatorCase {"only separators", Widen("///"), Widen(""), Widen("///")}),
    ByWhy());

TEST(Separators, OnlySlashAndBackslash)
{
    for (unsigned u = 0; u <= 0xFFFF; ++u)
        ASSERT_EQ(IsSeparator(static_cast<zel_char>(u)), u == '/' || u == '\\') << std::hex << u;
}

// Code page 437 as Info-ZIP and Python read it: ASCII below 0x80, and 128
// distinct characters above, none of them ASCII.
TEST(Cp437, UpperHalfIsItsOwnCharacters)
{
    EXPECT_EQ(Utf8FromCp437("a/B.txt"), "a/B.txt");
    EXPECT_EQ(Utf8FromCp437("\x80\x81\xE1\xFF"), "\xC3\x87\xC3\xBC\xC3\x9F\xC2\xA0"); // C-cedilla u-umlaut sharp-s nbsp
    EXPECT_EQ(Utf8FromCp437("\x9E\xB0\xE0"), "\xE2\x82\xA7\xE2\x96\x91\xCE\xB1"); // peseta, light shade, alpha
    std::vector<zel_wstring> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string utf8 = Utf8FromCp437(std::string(1, static_cast<char>(b)));
        ASSERT_TRUE(IsValidUtf8(utf8));
        const zel_wstring wide = Utf16FromUtf8(utf8);
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_GE(wide[0], 0x80);
        seen.push_back(wide);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

struct XmlEncodingCase {
    const char* why;
    std::string bytes;
    const char* name; // null: ASCII-compatible
    std::size_t mark;
};

class XmlEncodings : public testing::TestWithParam<XmlEncodingCase> {};

TEST_P(XmlEncodings, FirstBytesNameTheEncodingAndTheMark)
{
    const XmlEncodingCase& c = GetParam();
    const XmlEncoding found = DetectXmlEncoding(c.bytes);
    EXPECT_EQ(found.name ? std::string(found.name) : "(none)", c.name ? std::string(c.name) : "(none)");
    EXPECT_EQ(found.mark, c.mark);
}

INSTANTIATE_TEST_SUITE_P(
    Text, XmlEncodings,
    testing::Values(XmlEncodingCase {"empty", "", nullptr, 0},
                    XmlEncodingCase {"declaration in ASCII", "<?xml version='1.0'?>", nullptr, 0},
                    XmlEncodingCase {"UTF-8 mark", "\xEF\xBB\xBF<a/>", "UTF-8", 3},
                    XmlEncodingCase {"UTF-8 mark cut short", "\xEF\xBB", nullptr, 0},
                    XmlEncodingCase {"UTF-16LE mark", std::string("\xFF\xFE<\0", 4), "UTF-16LE", 2},
                    XmlEncodingCase {"UTF-16BE mark", std::string("\xFE\xFF\0<", 4), "UTF-16BE", 2},
                    XmlEncodingCase {"UTF-16LE mark alone", "\xFF\xFE", "UTF-16LE", 2},
                    XmlEncodingCase {"UTF-32LE mark before UTF-16LE", std::string("\xFF\xFE\0\0", 4), "UTF-32LE", 4},
                    XmlEncodingCase {"UTF-32BE mark", std::string("\0\0\xFE\xFF", 4), "UTF-32BE", 4},
                    XmlEncodingCase {"UTF-16LE without mark", std::string("<\0?\0", 4), "UTF-16LE", 0},
                    XmlEncodingCase {"UTF-16BE without mark", std::string("\0<\0?", 4), "UTF-16BE", 0},
                    XmlEncodingCase {"UTF-32LE without mark", std::string("<\0\0\0", 4), "UTF-32LE", 0},
                    XmlEncodingCase {"UTF-32BE without mark", std::string("\0\0\0<", 4), "UTF-32BE", 0},
                    XmlEncodingCase {"one stray byte", "\xFF", nullptr, 0}),
    ByWhy());

TEST(Text, TheDeclarationNamesItsEncodingAfterWhiteSpace)
{
    const struct {
        const char* text;
        const char* encoding;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "ISO-8859-1"},
        {"<?xml version='1.0' encoding = 'utf-16' standalone='yes'?>", "utf-16"},
        {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", ""},                   // past the declaration
        {"<?xml version=\"encoding\" encoding=\"windows-1252\"?>", "windows-1252"}, // the word as a value first
        {"<?xml version=\"1.0\"encoding=\"x\"?>", ""},                       // no white space before it
        {"<?xml version=\"1.0\" encoding=\"a b\"?>", ""},                    // not a name
        {"<?xml version=\"1.0\" encoding=\"x\"", ""},                        // no end
        {"<a/><?xml version=\"1.0\" encoding=\"x\"?>", ""},                  // not at the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(zedivi::text::DeclaredXmlEncoding(c.text)), c.encoding) << c.text;
    const std::string far = "<?xml version=\"1.0\"" + std::string(5000, ' ') + " encoding=\"x\"?>";
    EXPECT_EQ(zedivi::text::DeclaredXmlEncoding(far), "");
}

} // namespace
