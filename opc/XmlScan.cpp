/*
 * Turns the bytes of an XML entry into UTF-16 and collects its start tags with their namespaces
 * resolved, without building a tree. DecodeXmlBytes picks the encoding; ScanXml then runs a
 * Scanner, whose single position at_ moves forward from one "<" to the next while each kind of
 * markup is read or skipped. Two stacks carry the namespace scope: start tags push declarations
 * and end tags cut them back. Text between tags is passed over. A failure clears result_.complete,
 * which ends the loop and keeps the elements gathered so far.
 */
#include "opc/XmlScan.h"

#include "text/Text.h"

#include <string_view>
#include <utility>

namespace ruv::opc {

using rvn::zel_char;

namespace {

// A character reference to no character gives U+FFFD.
void AppendCodePoint(zel_wstring& out, char32_t c)
{
    zedivi::text::AppendUtf16(out, c > 0x10FFFF || zedivi::text::IsSurrogate(c) ? zedivi::text::kReplacement : c);
}

// Needs start no greater than bytes.size(), since the reserve subtracts them unsigned. An odd last
// byte is dropped. The bytes 3C 00 read little-endian give 0x003C, "<".
zel_wstring DecodeUtf16(const std::string& bytes, std::size_t start, bool bigEndian)
{
    zel_wstring out;
    out.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<zel_char>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return out;
}

bool IsSpace(zel_char c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool StartsWith(const zel_wstring& text, std::size_t at, const char* ascii)
{
    // The bounds test comes before the read, so a text that ends inside the pattern is simply no
    // match.
    for (std::size_t k = 0; ascii[k]; ++k) {
        if (at + k >= text.size() || text[at + k] != static_cast<unsigned char>(ascii[k]))
            return false;
    }
    return true;
}

constexpr auto& Ascii = zedivi::text::Widen;

// Splits "p:local" at its first colon.
void SplitName(const zel_wstring& name, zel_wstring& prefix, zel_wstring& local)
{
    const std::size_t colon = name.find(u':');
    if (colon == zel_wstring::npos) {
        prefix.clear();
        local = name;
    } else {
        prefix = name.substr(0, colon);
        local = name.substr(colon + 1);
    }
}


// The value with the references XML defines without a DTD replaced; any
// other "&" stays as written.
zel_wstring ReplaceReferences(const zel_wstring& raw)
{
    zel_wstring out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != u'&') {
            out.push_back(raw[i++]);
            continue;
        }
        const std::size_t semi = raw.find(u';', i);
        // The distance counts the "&" itself, so names of up to 11 characters qualify;
        // "&#x10FFFF;" has a distance of 9. Beyond that the "&" is taken as plain text.
        if (semi == zel_wstring::npos || semi - i > 12) {
            out.push_back(raw[i++]);
            continue;
        }
        const zel_wstring name = raw.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            zel_char c;
        } predefined[] = {{"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}};
        bool replaced = false;
        for (const auto& p : predefined) {
            if (name == Ascii(p.name)) {
                out.push_back(p.c);
                replaced = true;
                break;
            }
        }
        if (!replaced && name.size() >= 2 && name[0] == u'#') {
            const bool hex = name[1] == u'x';
            char32_t c = 0;
            // Demands at least one digit: "&#x;" has the name "#x" of size 2, fails here and stays
            // as written.
            bool ok = name.size() > (hex ? 2u : 1u);
            for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
                const int d = hex ? HexDigitValue(name[k]) : (name[k] >= u'0' && name[k] <= u'9' ? name[k] - u'0' : -1);
                // Testing c before it is multiplied keeps the sum within 32 bits: the largest
                // accepted c, 0x10FFFF, grows to at most 0x10FFFFF. For "&#x41;" c goes 4, then 4
                // * 16 + 1 = 65, which is "A".
                if (d < 0 || c > 0x10FFFF)
                    ok = false;
                else
                    c = c * (hex ? 16 : 10) + static_cast<char32_t>(d);
            }
            if (ok) {
                AppendCodePoint(out, c);
                replaced = true;
            }
        }
        if (replaced) {
            // Continues after the ";" and never rereads its own output, so "&amp;lt;" becomes
            // "&lt;" and not "<".
            i = semi + 1;
        } else {
            // Only the "&" is copied, so a reference starting before the same ";" is still found:
            // "&a&lt;" becomes "&a<".
            out.push_back(raw[i++]);
        }
    }
    return out;
}

class Scanner {
public:
    explicit Scanner(const zel_wstring& source) : text_(source) {}

    ScannedXml Run()
    {
        // The bindings in force: a stack of (prefix, namespace) pairs, and
        // for each open element the size the stack had before its own.
        bindings_.push_back({Ascii("xml"), Ascii(kXmlNamespace)});
        while (result_.complete) {
            const std::size_t lt = text_.find(u'<', at_);
            if (lt == zel_wstring::npos)
                break;
            at_ = lt;
            // The longer openings must be tested before the bare "<!", or a comment or CDATA
            // section holding ">" would end there and its content be read as tags. Each branch
            // moves at_ forward or clears complete, so the loop ends.
            if (StartsWith(text_, at_, "<?"))
                ReadInstruction();
            else if (StartsWith(text_, at_, "<!--"))
                SkipPast("-->");
            else if (StartsWith(text_, at_, "<![CDATA["))
                SkipPast("]]>");
            else if (StartsWith(text_, at_, "<!DOCTYPE"))
                SkipDoctype();
            else if (StartsWith(text_, at_, "<!"))
                SkipPast(">");
            else if (StartsWith(text_, at_, "</"))
                ReadEndTag();
            else
                ReadStartTag();
        }
        // Moves the result out, so a Scanner serves for one Run only.
        return std::move(result_);
    }

private:
    void SkipPast(const char* terminator)
    {
        std::size_t length = 0;
        while (terminator[length])
            ++length;
        // Leaves at_ just behind the terminator, or at the end of the text with complete cleared
        // when there is none.
        const std::size_t end = text_.find(Ascii(terminator), at_ + 1);
        if (end == zel_wstring::npos) {
            result_.complete = false;
            at_ = text_.size();
            return;
        }
        at_ = end + length;
    }

    void ReadInstruction()
    {
        // Kept because SkipPast moves at_ to the end of the instruction.
        const std::size_t start = at_;
        SkipPast("?>");
        // Only an instruction at index 0 is the XML declaration, so the text must come without its
        // byte-order mark. The space test keeps "<?xml-stylesheet" out.
        if (start != 0 || !StartsWith(text_, start, "<?xml") || start + 5 >= text_.size() || !IsSpace(text_[start + 5]))
            return;
        const zel_wstring declaration = text_.substr(start, at_ - start);
        const std::size_t key = declaration.find(Ascii("encoding"));
        if (key == zel_wstring::npos)
            return;
        // 8 is the length of "encoding". From here the code expects "=", with optional space on
        // either side, and a quoted name; anything else leaves result_.encoding empty.
        std::size_t i = key + 8;
        while (i < declaration.size() && IsSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || declaration[i] != u'=')
            return;
        ++i;
        while (i < declaration.size() && IsSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || (declaration[i] != u'"' && declaration[i] != u'\''))
            return;
        const zel_char quote = declaration[i];
        const std::size_t close = declaration.find(quote, i + 1);
        if (close != zel_wstring::npos)
            result_.encoding = declaration.substr(i + 1, close - i - 1);
    }

    // The internal subset may hold ">" inside brackets and quoted literals.
    void SkipDoctype()
    {
        result_.hasDoctype = true;
        int brackets = 0;
        zel_char quote = 0;
        // Starts behind the 9 characters of "<!DOCTYPE". In <!DOCTYPE a [<!ENTITY b "]>">]> the
        // quoted "]>" is ignored, the next ">" falls inside the bracket, and only the last one
        // ends the declaration.
        for (std::size_t i = at_ + 9; i < text_.size(); ++i) {
            const zel_char c = text_[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'[') {
                ++brackets;
            } else if (c == u']') {
                // A stray "]" must not take the count below zero, or no later ">" would meet it at
                // 0.
                if (brackets > 0)
                    --brackets;
            } else if (c == u'>' && brackets == 0) {
                at_ = i + 1;
                return;
            }
        }
        result_.complete = false;
        at_ = text_.size();
    }

    void ReadEndTag()
    {
        SkipPast(">");
        // The tag's name is not compared with the open element's. An end tag with no element open
        // changes nothing.
        if (!frames_.empty()) {
            bindings_.resize(frames_.back());
            frames_.pop_back();
        }
    }

    zel_wstring ReadName()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != u'/' && text_[at_] != u'>' && text_[at_] != u'='
               && text_[at_] != u'<')
            ++at_;
        return text_.substr(start, at_ - start);
    }

    void SkipSpace()
    {
        while (at_ < text_.size() && IsSpace(text_[at_]))
            ++at_;
    }

    // Searches from the innermost declaration outwards, so a redeclared prefix hides the outer
    // one. The result is empty both for an unbound prefix and for one bound to the empty string,
    // as by xmlns="".
    zel_wstring Lookup(const zel_wstring& prefix) const
    {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->first == prefix)
                return it->second;
        }
        return zel_wstring();
    }

    // Reads the whole tag first and resolves namespaces afterwards. A tag that fails midway
    // returns before touching either stack or result_.elements.
    void ReadStartTag()
    {
        ++at_;
        ScannedElement element;
        element.name = ReadName();
        // Taken before this element's own frame is pushed, which gives the root 0.
        element.depth = frames_.size();
        if (element.name.empty()) {
            result_.complete = false;
            return;
        }
        bool empty = false;
        for (;;) {
            SkipSpace();
            if (at_ >= text_.size()) {
                result_.complete = false;
                return;
            }
            if (text_[at_] == u'>') {
                ++at_;
                break;
            }
            if (text_[at_] == u'/') {
                if (at_ + 1 >= text_.size() || text_[at_ + 1] != u'>') {
                    result_.complete = false;
                    return;
                }
                at_ += 2;
                empty = true;
                break;
            }
            ScannedAttribute attribute;
            attribute.name = ReadName();
            SkipSpace();
            if (attribute.name.empty() || at_ >= text_.size() || text_[at_] != u'=') {
                result_.complete = false;
                return;
            }
            ++at_;
            SkipSpace();
            if (at_ >= text_.size() || (text_[at_] != u'"' && text_[at_] != u'\'')) {
                result_.complete = false;
                return;
            }
            const zel_char quote = text_[at_];
            // Only the same quote character closes the value, so ">" or "/" inside it does not end
            // the tag.
            const std::size_t close = text_.find(quote, at_ + 1);
            if (close == zel_wstring::npos) {
                result_.complete = false;
                return;
            }
            // References are replaced after the closing quote is found, so a "&quot;" cannot end
            // the value.
            attribute.value = ReplaceReferences(text_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
            element.attributes.push_back(std::move(attribute));
        }

        // The size is recorded before this element's declarations are pushed, so cutting back to
        // it removes exactly those.
        frames_.push_back(bindings_.size());
        // All declarations are bound before any name is looked up, because one may follow its use:
        // in <a:b a:c="1" xmlns:a="u"> both a:b and a:c are in "u".
        for (const ScannedAttribute& attribute : element.attributes) {
            if (attribute.name == Ascii("xmlns"))
                bindings_.push_back({zel_wstring(), attribute.value});
            else if (attribute.name.size() > 6 && attribute.name.compare(0, 6, Ascii("xmlns:")) == 0)
                bindings_.push_back({attribute.name.substr(6), attribute.value});
        }
        SplitName(element.name, element.prefix, element.localName);
        // An unprefixed name looks up the empty prefix, which is how the default namespace is
        // stored.
        element.ns = Lookup(element.prefix);
        for (ScannedAttribute& attribute : element.attributes) {
            SplitName(attribute.name, attribute.prefix, attribute.localName);
            // The default namespace does not apply to attributes, so an unprefixed one keeps an
            // empty ns, as do the xmlns declarations.
            if (!attribute.prefix.empty() && attribute.prefix != Ascii("xmlns"))
                attribute.ns = Lookup(attribute.prefix);
            const std::size_t colon = attribute.value.find(u':');
            if (colon != zel_wstring::npos && colon > 0)
                attribute.valueNs = Lookup(attribute.value.substr(0, colon));
        }
        result_.elements.push_back(std::move(element));
        // An empty-element tag has no end tag to close its scope, so it is closed here.
        if (empty) {
            bindings_.resize(frames_.back());
            frames_.pop_back();
        }
    }

    // Borrowed, not copied: the text must outlive the Scanner.
    const zel_wstring& text_;
    std::size_t at_ = 0;
    ScannedXml result_;
    // Entry 0 is the "xml" prefix that Run pushes before any frame exists, so no cut removes it.
    std::vector<std::pair<zel_wstring, zel_wstring>> bindings_;
    std::vector<std::size_t> frames_;
};

} // namespace

int HexDigitValue(zel_char c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    // The letters continue after 9: "c" gives 2 + 10 = 12.
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

zel_wstring DecodeXmlBytes(const std::string& bytes)
{
    const zedivi::text::XmlEncoding detected = zedivi::text::DetectXmlEncoding(bytes);
    // The name can be null, so it is tested before a string_view is made from it.
    if (detected.name && std::string_view(detected.name) == "UTF-16LE")
        return DecodeUtf16(bytes, detected.mark, false);
    if (detected.name && std::string_view(detected.name) == "UTF-16BE")
        return DecodeUtf16(bytes, detected.mark, true);
    // Text in UTF-16 with neither mark nor declaration is read by its first
    // "<" too: the document model refuses it, and the rules that say why
    // still need its tags.
    if (!detected.name && bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == 0)
        return DecodeUtf16(bytes, 0, false);
    if (!detected.name && bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == '<')
        return DecodeUtf16(bytes, 0, true);
    // Every other detected name ends here too and is read as UTF-8.
    return zedivi::text::Utf16FromUtf8(std::string_view(bytes).substr(detected.mark));
}

bool DecodeUtf8Exactly(const std::string& bytes, zel_wstring& out)
{
    if (!zedivi::text::IsValidUtf8(bytes))
        return false;
    out = zedivi::text::Utf16FromUtf8(bytes);
    return true;
}

ScannedXml ScanXml(const zel_wstring& text)
{
    return Scanner(text).Run();
}

} // namespace ruv::opc
