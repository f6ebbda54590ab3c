#include "PrettyXml.h"

#include "text/Text.h"


#include <string>
#include <string_view>

#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <vector>

namespace zedivi_tool {

namespace {

struct Encoding {
    QByteArray name;   // as iconv knows it
    qsizetype skip = 0; // bytes of a byte-order mark
};

// By the byte-order mark first, then by how "<?" is written, then by the
// declaration.
Encoding DetectEncoding(const QByteArray& bytes)
{
    const zedivi::text::XmlEncoding detected =
        zedivi::text::DetectXmlEncoding(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (detected.name)
        return {detected.name, static_cast<qsizetype>(detected.mark)};
    const std::string_view declared =
        zedivi::text::DeclaredXmlEncoding(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return {declared.empty() ? QByteArray("UTF-8") : QByteArray(declared.data(), static_cast<qsizetype>(declared.size())), 0};
}

// bytes converted to UTF-8, or false with error set. Unlike a lenient
// decoder, bytes that are not valid in the encoding fail the conversion
// instead of becoming replacement characters.
bool ToUtf8(const QByteArray& bytes, const Encoding& encoding, QByteArray* out, QString* error)
{
    iconv_t cd = iconv_open("UTF-8", encoding.name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *error = QStringLiteral("unknown encoding '%1'").arg(QString::fromLatin1(encoding.name));
        return false;
    }
    out->clear();
    // Reserved once at the size of the bytes, which the UTF-8 of most parts
    // matches: grown piece by piece it could hold up to twice the text.
    out->reserve(bytes.size() - encoding.skip);
    char* in = const_cast<char*>(bytes.constData()) + encoding.skip;
    std::size_t inLeft = static_cast<std::size_t>(bytes.size() - encoding.skip);
    char chunk[16384];
    bool ok = true;
    while (inLeft > 0) {
        char* o = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out->append(chunk, static_cast<qsizetype>(o - chunk));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            const qsizetype offset = static_cast<qsizetype>(in - bytes.constData());
            *error = errno == EINVAL
                ? QStringLiteral("the text ends inside a %1 character").arg(QString::fromLatin1(encoding.name))
                : QStringLiteral("byte %1 is not valid %2").arg(offset).arg(QString::fromLatin1(encoding.name));
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// Lines and columns count characters of the UTF-8 text, from 1.
QString Position(const QByteArray& utf8, std::ptrdiff_t offset)
{
    int line = 1;
    int column = 1;
    const qsizetype end = std::min<qsizetype>(offset, utf8.size());
    for (qsizetype i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Character classes of the reader, one bit each.
enum : std::uint8_t {
    kEndsText = 1,     // NUL & \r <
    kEndsValue = 2,    // NUL & \r ' "
    kEndsValueWs = 4,  // those and \n \t
    kSpace = 8,        // \r \n space \t
    kEndsCData = 16,   // NUL ] > \r
    kEndsComment = 32, // NUL - > \r
    kNameChar = 64,    // letters, digits, _ : - . and every byte past 127
    kNameStart = 128,  // letters, _ : and every byte past 127
};

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> table {};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t t = 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == 0)
            t |= kEndsText | kEndsValue | kEndsValueWs | kEndsCData | kEndsComment;
        if (c == '&')
            t |= kEndsText | kEndsValue | kEndsValueWs;
        if (c == '\r')
            t |= kEndsText | kEndsValue | kEndsValueWs | kSpace | kEndsCData | kEndsComment;
        if (c == '<')
            t |= kEndsText;
        if (c == '\'' || c == '"')
            t |= kEndsValue | kEndsValueWs;
        if (c == '\n' || c == '\t')
            t |= kEndsValueWs | kSpace;
        if (c == ' ')
            t |= kSpace;
        if (c == ']')
            t |= kEndsCData;
        if (c == '>')
            t |= kEndsCData | kEndsComment;
        if (c == '-')
            t |= kEndsComment;
        if (c >= 128 || letter || c == '_' || c == ':')
            t |= kNameChar | kNameStart;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            t |= kNameChar;
        table[static_cast<std::size_t>(c)] = t;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

bool Is(char c, std::uint8_t classes)
{
    return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

enum class Fault { None, Unrecognized, BadPi, BadComment, BadCData, BadDoctype, BadStart, BadAttribute, BadEnd, Mismatch, NoElement };

const char* Describe(Fault fault)
{
    switch (fault) {
    case Fault::None: break;
    case Fault::Unrecognized: return "Could not determine tag type";
    case Fault::BadPi: return "Error parsing document declaration/processing instruction";
    case Fault::BadComment: return "Error parsing comment";
    case Fault::BadCData: return "Error parsing CDATA section";
    case Fault::BadDoctype: return "Error parsing document type declaration";
    case Fault::BadStart: return "Error parsing start element tag";
    case Fault::BadAttribute: return "Error parsing element attribute";
    case Fault::BadEnd: return "Error parsing end element tag";
    case Fault::Mismatch: return "Start-end tags mismatch";
    case Fault::NoElement: return "No document element found";
    }
    return "No error";
}

// A code point as UTF-8, as the reader writes a character reference: four
// bytes for anything past the basic plane, whatever its value.
std::size_t EncodeUtf8(unsigned int ch, char* out)
{
    const auto byte = [](unsigned int v) { return static_cast<char>(static_cast<std::uint8_t>(v)); };
    if (ch < 0x80) {
        out[0] = byte(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = byte(0xC0 | (ch >> 6));
        out[1] = byte(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = byte(0xE0 | (ch >> 12));
        out[1] = byte(0x80 | ((ch >> 6) & 0x3F));
        out[2] = byte(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (ch >> 18));
    out[1] = byte(0x80 | ((ch >> 12) & 0x3F));
    out[2] = byte(0x80 | ((ch >> 6) & 0x3F));
    out[3] = byte(0x80 | (ch & 0x3F));
    return 4;
}

// A reader of the whole text in one pass, telling Out of each node as it
// is read: it holds no tree, only where each open element's name starts.
// What it accepts and how it decodes are pugixml's (so that the output is
// byte for byte what pugixml's formatter writes of its tree): predefined and
// character references are decoded and any other kept as written, line
// ends become \n, white space in attribute values becomes spaces, text of
// white space alone is dropped, and a fault is reported where pugixml
// reports it. The text ends in a NUL that stands for its last character,
// given as last (so that no scan runs past the end).
//
// Out receives: StartElement(name, size, depth), Attribute(name, size),
// Value(data, size) for the decoded characters of the current attribute
// or node, EndAttribute(), EndStartTag(empty), EndElement(name, size),
// StartText(cdata, depth), EndText(), StartComment(depth),
// StartInstruction(target, size, hasValue, depth), StartDoctype(depth),
// EndOther(), StartDeclaration(name, size, depth), EndDeclaration().
template <class Out>
class Reader {
public:
    Reader(const char* text, std::size_t size, char last, Out& out) : begin_(text), size_(size), last_(last), out_(out) {}

    // True when the text is well-formed as far as the reader checks.
    bool Read()
    {
        if (size_ == 0)
            return Fail(Fault::NoElement, begin_), false;
        const char* s = begin_;
        if (s[0] == '\xef' && s[1] == '\xbb' && s[2] == '\xbf')
            s += 3;
        if (!Tree(s)) {
            if (offset_ > 0 && static_cast<std::size_t>(offset_) == size_ - 1 && last_ == 0)
                --offset_;
            return false;
        }
        if (last_ == '<')
            return Fail(Fault::Unrecognized, begin_ + size_ - 1), false;
        if (!sawElement_)
            return Fail(Fault::NoElement, begin_ + size_ - 1), false;
        return true;
    }

    Fault fault() const { return fault_; }
    std::ptrdiff_t offset() const { return offset_; }

private:
    const char* Fail(Fault fault, const char* at)
    {
        fault_ = fault;
        offset_ = at - begin_;
        return nullptr;
    }

    bool EndsWith(char c, char e) const { return c == e || (c == 0 && last_ == e); }

    std::size_t Depth() const { return open_.size(); }

    std::size_t NameSize(const char* name) const
    {
        const char* s = name;
        while (Is(*s, kNameChar))
            ++s;
        return static_cast<std::size_t>(s - name);
    }

    bool Tree(const char* s)
    {
        while (*s) {
            if (*s == '<') {
                s = Tag(s + 1);
                if (!s)
                    return false;
                continue;
            }
            const char* mark = s;
            while (Is(*s, kSpace))
                ++s;
            if (*s == '<' || !*s)
                continue;
            s = mark;
            if (!open_.empty()) {
                out_.StartText(false, Depth());
                s = Text(s);
                out_.EndText();
                if (!*s)
                    break;
            } else {
                // Text outside the document element is not kept.
                while (*s && *s != '<')
                    ++s;
                if (!*s)
                    break;
                ++s;
            }
            s = Tag(s);
            if (!s)
                return false;
        }
        if (!open_.empty())
            return Fail(Fault::Mismatch, s), false;
        return true;
    }

    // s is just past "<".
    const char* Tag(const char* s)
    {
        if (Is(*s, kNameStart))
            return StartTag(s);
        if (*s == '/')
            return EndTag(s + 1);
        if (*s == '?')
            return Question(s + 1);
        if (*s == '!')
            return Exclamation(s + 1);
        if (*s == 0 && last_ == '?')
            return Fail(Fault::BadPi, s);
        return Fail(Fault::Unrecognized, s);
    }

    const char* StartTag(const char* s)
    {
        const char* name = s;
        while (Is(*s, kNameChar))
            ++s;
        out_.StartElement(name, static_cast<std::size_t>(s - name), Depth());
        if (open_.empty())
            sawElement_ = true;
        open_.push_back(static_cast<std::uint32_t>(name - begin_));
        const char ch = *s++;
        if (ch == '>') {
            out_.EndStartTag(false);
            return s;
        }
        if (Is(ch, kSpace))
            return Attributes(s);
        if (ch == '/') {
            if (!EndsWith(*s, '>'))
                return Fail(Fault::BadStart, s);
            open_.pop_back();
            out_.EndStartTag(true);
            return s + (*s == '>');
        }
        if (ch == 0) {
            --s;
            if (last_ != '>')
                return Fail(Fault::BadStart, s);
            out_.EndStartTag(false);
            return s;
        }
        return Fail(Fault::BadStart, s);
    }

    // The attributes of a start tag, or of the declaration when
    // declarationEnd_ is set: the "?" there ends them as "/" ends a tag.
    const char* Attributes(const char* s)
    {
        for (;;) {
            while (Is(*s, kSpace))
                ++s;
            if (Is(*s, kNameStart)) {
                const char* name = s;
                while (Is(*s, kNameChar))
                    ++s;
                out_.Attribute(name, static_cast<std::size_t>(s - name));
                char ch = *s++;
                if (Is(ch, kSpace)) {
                    while (Is(*s, kSpace))
                        ++s;
                    ch = *s++;
                }
                if (ch != '=')
                    return Fail(Fault::BadAttribute, s);
                while (Is(*s, kSpace))
                    ++s;
                if (*s != '"' && *s != '\'')
                    return Fail(Fault::BadAttribute, s);
                const char quote = *s++;
                const char* value = s;
                s = AttributeValue(s, quote);
                if (!s)
                    return Fail(Fault::BadAttribute, value);
                out_.EndAttribute();
                if (Is(*s, kNameStart))
                    return Fail(Fault::BadAttribute, s);
            } else if (*s == '/' || s == declarationEnd_) {
                ++s;
                if (*s != '>' && !(*s == 0 && last_ == '>'))
                    return Fail(Fault::BadStart, s);
                if (declarationEnd_) {
                    declarationEnd_ = nullptr;
                    out_.EndDeclaration();
                } else {
                    open_.pop_back();
                    out_.EndStartTag(true);
                }
                return s + (*s == '>');
            } else if (*s == '>' || (*s == 0 && last_ == '>')) {
                // A declaration ended by ">" alone would hold what follows
                // as its children: refused instead.
                if (declarationEnd_)
                    return Fail(Fault::BadPi, s);
                out_.EndStartTag(false);
                return s + (*s == '>');
            } else {
                return Fail(Fault::BadStart, s);
            }
        }
    }

    // Decodes up to the closing quote; returns what follows it, or null at
    // the end of the text.
    const char* AttributeValue(const char* s, char quote)
    {
        for (;;) {
            const char* run = s;
            while (!Is(*s, kEndsValueWs))
                ++s;
            out_.Value(run, static_cast<std::size_t>(s - run));
            if (*s == quote)
                return s + 1;
            if (Is(*s, kSpace)) {
                out_.Value(" ", 1);
                s += (s[0] == '\r' && s[1] == '\n') ? 2 : 1;
            } else if (*s == '&') {
                s = Reference(s);
            } else if (!*s) {
                return nullptr;
            } else {
                out_.Value(s, 1);
                ++s;
            }
        }
    }

    // Decodes up to the next "<"; returns what follows it, or the end.
    const char* Text(const char* s)
    {
        for (;;) {
            const char* run = s;
            while (!Is(*s, kEndsText))
                ++s;
            out_.Value(run, static_cast<std::size_t>(s - run));
            if (*s == '<')
                return s + 1;
            if (*s == '\r') {
                out_.Value("\n", 1);
                s += s[1] == '\n' ? 2 : 1;
            } else if (*s == '&') {
                s = Reference(s);
            } else {
                return s;
            }
        }
    }

    // s is at "&". A reference the reader does not know is kept as written
    // as far as it was read.
    const char* Reference(const char* s)
    {
        const char* e = s + 1;
        const auto keep = [&] {
            out_.Value(s, static_cast<std::size_t>(e - s));
            return e;
        };
        const auto put = [&](const char* text, std::size_t size) {
            out_.Value(text, size);
            return e + 1;
        };
        switch (*e) {
        case '#': {
            unsigned int code = 0;
            if (e[1] == 'x') {
                e += 2;
                char ch = *e;
                if (ch == ';')
                    return keep();
                for (;;) {
                    if (static_cast<unsigned int>(ch - '0') <= 9)
                        code = 16 * code + static_cast<unsigned int>(ch - '0');
                    else if (static_cast<unsigned int>((ch | ' ') - 'a') <= 5)
                        code = 16 * code + static_cast<unsigned int>((ch | ' ') - 'a' + 10);
                    else if (ch == ';')
                        break;
                    else
                        return keep();
                    ch = *++e;
                }
            } else {
                char ch = *++e;
                if (ch == ';')
                    return keep();
                for (;;) {
                    if (static_cast<unsigned int>(ch - '0') <= 9)
                        code = 10 * code + static_cast<unsigned int>(ch - '0');
                    else if (ch == ';')
                        break;
                    else
                        return keep();
                    ch = *++e;
                }
            }
            char utf8[4];
            return put(utf8, EncodeUtf8(code, utf8));
        }
        case 'a':
            ++e;
            if (*e == 'm') {
                if (*++e == 'p' && *++e == ';')
                    return put("&", 1);
            } else if (*e == 'p') {
                if (*++e == 'o' && *++e == 's' && *++e == ';')
                    return put("'", 1);
            }
            return keep();
        case 'g':
            if (*++e == 't' && *++e == ';')
                return put(">", 1);
            return keep();
        case 'l':
            if (*++e == 't' && *++e == ';')
                return put("<", 1);
            return keep();
        case 'q':
            if (*++e == 'u' && *++e == 'o' && *++e == 't' && *++e == ';')
                return put("\"", 1);
            return keep();
        default:
            return keep();
        }
    }

    // s is just past "<?".
    const char* Question(const char* s)
    {
        const char* target = s;
        if (!Is(*s, kNameStart))
            return Fail(Fault::BadPi, s);
        while (Is(*s, kNameChar))
            ++s;
        if (!*s)
            return Fail(Fault::BadPi, s);
        const bool declaration = (target[0] | ' ') == 'x' && (target[1] | ' ') == 'm' && (target[2] | ' ') == 'l'
            && target + 3 == s;
        if (declaration && !open_.empty())
            return Fail(Fault::BadPi, s);
        const std::size_t size = static_cast<std::size_t>(s - target);
        const char ch = *s++;
        if (ch == '?') {
            if (!EndsWith(*s, '>'))
                return Fail(Fault::BadPi, s);
            if (declaration) {
                out_.StartDeclaration(target, size, Depth());
                out_.EndDeclaration();
            } else {
                out_.StartInstruction(target, size, false, Depth());
                out_.EndOther();
            }
            return s + (*s == '>');
        }
        if (!Is(ch, kSpace))
            return Fail(Fault::BadPi, s);
        while (Is(*s, kSpace))
            ++s;
        const char* value = s;
        while (*s && !(s[0] == '?' && EndsWith(s[1], '>')))
            ++s;
        if (!*s)
            return Fail(Fault::BadPi, s);
        if (declaration) {
            out_.StartDeclaration(target, size, Depth());
            declarationEnd_ = s;
            return Attributes(value);
        }
        out_.StartInstruction(target, size, true, Depth());
        out_.Value(value, static_cast<std::size_t>(s - value));
        out_.EndOther();
        ++s;
        return s + (*s == '>');
    }

    // s is just past "<!".
    const char* Exclamation(const char* s)
    {
        if (*s == '-') {
            ++s;
            if (*s != '-')
                return Fail(Fault::BadComment, s);
            ++s;
            out_.StartComment(Depth());
            const char* value = s;
            s = CommentBody(s);
            if (!s)
                return Fail(Fault::BadComment, value);
            out_.EndOther();
            return s;
        }
        if (*s == '[') {
            if (*++s == 'C' && *++s == 'D' && *++s == 'A' && *++s == 'T' && *++s == 'A' && *++s == '[') {
                ++s;
                out_.StartText(true, Depth());
                const char* value = s;
                s = CDataBody(s);
                if (!s)
                    return Fail(Fault::BadCData, value);
                out_.EndText();
                return s + (s[1] == '>' ? 2 : 1);
            }
            return Fail(Fault::BadCData, s);
        }
        if (s[0] == 'D' && s[1] == 'O' && s[2] == 'C' && s[3] == 'T' && s[4] == 'Y' && s[5] == 'P' && EndsWith(s[6], 'E')) {
            s -= 2;
            if (!open_.empty())
                return Fail(Fault::BadDoctype, s);
            const char* mark = s + 9;
            s = DoctypeGroup(s);
            if (!s)
                return nullptr;
            const char* end = s;
            if (*s)
                ++s;
            while (Is(*mark, kSpace))
                ++mark;
            out_.StartDoctype(Depth());
            out_.Value(mark, static_cast<std::size_t>(end - mark));
            out_.EndOther();
            return s;
        }
        if (*s == 0 && last_ == '-')
            return Fail(Fault::BadComment, s);
        if (*s == 0 && last_ == '[')
            return Fail(Fault::BadCData, s);
        return Fail(Fault::Unrecognized, s);
    }

    // Returns what follows "-->", or null at the end of the text.
    const char* CommentBody(const char* s)
    {
        for (;;) {
            const char* run = s;
            while (!Is(*s, kEndsComment))
                ++s;
            out_.Value(run, static_cast<std::size_t>(s - run));
            if (*s == '\r') {
                out_.Value("\n", 1);
                s += s[1] == '\n' ? 2 : 1;
            } else if (s[0] == '-' && s[1] == '-' && EndsWith(s[2], '>')) {
                return s + (s[2] == '>' ? 3 : 2);
            } else if (!*s) {
                return nullptr;
            } else {
                out_.Value(s, 1);
                ++s;
            }
        }
    }

    // Returns the second "]" of "]]>", or null at the end of the text.
    const char* CDataBody(const char* s)
    {
        for (;;) {
            const char* run = s;
            while (!Is(*s, kEndsCData))
                ++s;
            out_.Value(run, static_cast<std::size_t>(s - run));
            if (*s == '\r') {
                out_.Value("\n", 1);
                s += s[1] == '\n' ? 2 : 1;
            } else if (s[0] == ']' && s[1] == ']' && EndsWith(s[2], '>')) {
                return s + 1;
            } else if (!*s) {
                return nullptr;
            } else {
                out_.Value(s, 1);
                ++s;
            }
        }
    }

    // The document type declaration's nested groups are skipped, not read;
    // s is at its "<"; returns its ">" (or the end standing for it).
    const char* DoctypeGroup(const char* s)
    {
        std::size_t depth = 0;
        s += 2;
        while (*s) {
            if (s[0] == '<' && s[1] == '!' && s[2] != '-') {
                if (s[2] == '[') {
                    s = DoctypeIgnore(s);
                    if (!s)
                        return nullptr;
                } else {
                    s += 2;
                    ++depth;
                }
            } else if (s[0] == '<' || s[0] == '"' || s[0] == '\'') {
                s = DoctypePrimitive(s);
                if (!s)
                    return nullptr;
            } else if (*s == '>') {
                if (depth == 0)
                    return s;
                --depth;
                ++s;
            } else {
                ++s;
            }
        }
        if (depth != 0 || last_ != '>')
            return Fail(Fault::BadDoctype, s);
        return s;
    }

    const char* DoctypePrimitive(const char* s)
    {
        if (*s == '"' || *s == '\'') {
            const char quote = *s++;
            while (*s && *s != quote)
                ++s;
            if (!*s)
                return Fail(Fault::BadDoctype, s);
            return s + 1;
        }
        if (s[0] == '<' && s[1] == '?') {
            s += 2;
            while (*s && !(s[0] == '?' && s[1] == '>'))
                ++s;
            if (!*s)
                return Fail(Fault::BadDoctype, s);
            return s + 2;
        }
        if (s[0] == '<' && s[1] == '!' && s[2] == '-' && s[3] == '-') {
            s += 4;
            while (*s && !(s[0] == '-' && s[1] == '-' && s[2] == '>'))
                ++s;
            if (!*s)
                return Fail(Fault::BadDoctype, s);
            return s + 3;
        }
        return Fail(Fault::BadDoctype, s);
    }

    const char* DoctypeIgnore(const char* s)
    {
        std::size_t depth = 0;
        s += 3;
        while (*s) {
            if (s[0] == '<' && s[1] == '!' && s[2] == '[') {
                s += 3;
                ++depth;
            } else if (s[0] == ']' && s[1] == ']' && s[2] == '>') {
                s += 3;
                if (depth == 0)
                    return s;
                --depth;
            } else {
                ++s;
            }
        }
        return Fail(Fault::BadDoctype, s);
    }

    // s is just past "</".
    const char* EndTag(const char* s)
    {
        const char* mark = s;
        if (open_.empty())
            return Fail(Fault::Mismatch, mark);
        const char* name = begin_ + open_.back();
        const std::size_t size = NameSize(name);
        std::size_t i = 0;
        while (Is(*s, kNameChar)) {
            if (i >= size || *s++ != name[i++])
                return Fail(Fault::Mismatch, mark);
        }
        if (i < size) {
            if (*s == 0 && i + 1 == size && name[i] == last_)
                return Fail(Fault::BadEnd, s);
            return Fail(Fault::Mismatch, mark);
        }
        open_.pop_back();
        out_.EndElement(name, size);
        while (Is(*s, kSpace))
            ++s;
        if (*s == 0) {
            if (last_ != '>')
                return Fail(Fault::BadEnd, s);
            return s;
        }
        if (*s != '>')
            return Fail(Fault::BadEnd, s);
        return s + 1;
    }

    const char* begin_;
    std::size_t size_;
    char last_;
    Out& out_;
    std::vector<std::uint32_t> open_; // offsets of the names of the open elements
    const char* declarationEnd_ = nullptr;
    bool sawElement_ = false;
    Fault fault_ = Fault::None;
    std::ptrdiff_t offset_ = 0;
};

// The first pass: what indenting would add, counted without writing.
// Indentation costs each node its depth in spaces, twice for an element
// that gets a closing line, so a deeply nested document grows with the
// square of its depth.
class IndentationCount {
public:
    std::uint64_t Bytes() const { return bytes_; }

    void StartElement(const char*, std::size_t, std::size_t depth) { Node(depth); }
    void Attribute(const char*, std::size_t) {}
    void Value(const char*, std::size_t) {}
    void EndAttribute() {}
    void EndStartTag(bool) {}
    void EndElement(const char*, std::size_t) {}
    void StartText(bool, std::size_t depth) { Node(depth); }
    void EndText() {}
    void StartComment(std::size_t depth) { Node(depth); }
    void StartInstruction(const char*, std::size_t, bool, std::size_t depth) { Node(depth); }
    void StartDoctype(std::size_t depth) { Node(depth); }
    void EndOther() {}
    void StartDeclaration(const char*, std::size_t, std::size_t depth) { Node(depth); }
    void EndDeclaration() {}

private:
    void Node(std::size_t depth) { bytes_ += 4 * static_cast<std::uint64_t>(depth) + 2; }

    std::uint64_t bytes_ = 0;
};

// The second pass: the nodes written as they are read, indented by two
// spaces a level. Text goes on the line of what precedes it, and so does
// whatever follows text; an element with no children is written "<a />".
class Indenter {
public:
    explicit Indenter(const XmlPieces& write) : write_(write) {}
    ~Indenter() = default;
    Indenter(const Indenter&) = delete;
    Indenter& operator=(const Indenter&) = delete;

    // False when write refused a piece.
    bool Finish()
    {
        if (breakLine_)
            Put('\n');
        Flush();
        return !failed_;
    }

    void StartElement(const char* name, std::size_t size, std::size_t)
    {
        BeginLine();
        Put('<');
        Put(name, size);
        breakLine_ = indent_ = true;
    }
    void Attribute(const char* name, std::size_t size)
    {
        Put(' ');
        Put(name, size);
        Put("=\"", 2);
        mode_ = Mode::Attribute;
        cut_ = false;
        if (inFirstDeclaration_ && !encodingSet_ && std::string_view(name, size) == "encoding") {
            // The text is written as UTF-8, whatever it was.
            encodingSet_ = true;
            Put("UTF-8", 5);
            mode_ = Mode::Drop;
        }
    }
    void Value(const char* data, std::size_t size)
    {
        switch (mode_) {
        case Mode::Text:
            Escape(data, size, false);
            break;
        case Mode::Attribute:
            Escape(data, size, true);
            break;
        case Mode::Raw:
            Put(data, size);
            break;
        case Mode::Comment:
            comment_.append(data, size);
            break;
        case Mode::Drop:
            break;
        }
    }
    void EndAttribute()
    {
        Put('"');
        mode_ = Mode::Drop;
    }
    void EndStartTag(bool empty)
    {
        if (empty)
            Put(" />", 3);
        else
            open_ = true;
    }
    void EndElement(const char* name, std::size_t size)
    {
        if (open_) {
            Put(" />", 3);
            open_ = false;
        } else {
            --depth_;
            BreakAndIndent();
            Put("</", 2);
            Put(name, size);
            Put('>');
        }
        breakLine_ = indent_ = true;
    }
    void StartText(bool cdata, std::size_t)
    {
        CloseStartTag();
        if (cdata) {
            Put("<![CDATA[", 9);
            mode_ = Mode::Raw;
        } else {
            mode_ = Mode::Text;
            cut_ = false;
        }
        cdata_ = cdata;
    }
    void EndText()
    {
        if (cdata_)
            Put("]]>", 3);
        mode_ = Mode::Drop;
        breakLine_ = indent_ = false;
    }
    void StartComment(std::size_t)
    {
        BeginLine();
        comment_.clear();
        mode_ = Mode::Comment;
        other_ = Other::Comment;
    }
    void StartInstruction(const char* target, std::size_t size, bool hasValue, std::size_t)
    {
        BeginLine();
        Put("<?", 2);
        Put(target, size);
        if (hasValue)
            Put(' ');
        mode_ = Mode::Raw;
        other_ = Other::Instruction;
    }
    void StartDoctype(std::size_t)
    {
        BeginLine();
        Put("<!DOCTYPE ", 10);
        mode_ = Mode::Raw;
        other_ = Other::Doctype;
    }
    void EndOther()
    {
        switch (other_) {
        case Other::Comment:
            WriteComment();
            break;
        case Other::Instruction:
            Put("?>", 2);
            break;
        case Other::Doctype:
            Put('>');
            break;
        }
        mode_ = Mode::Drop;
        breakLine_ = indent_ = true;
    }
    void StartDeclaration(const char* name, std::size_t size, std::size_t)
    {
        BeginLine();
        Put("<?", 2);
        Put(name, size);
        inFirstDeclaration_ = !sawDeclaration_;
        sawDeclaration_ = true;
    }
    void EndDeclaration()
    {
        Put("?>", 2);
        inFirstDeclaration_ = false;
        breakLine_ = indent_ = true;
    }

private:
    enum class Mode { Drop, Text, Attribute, Raw, Comment };
    enum class Other { Comment, Instruction, Doctype };

    void CloseStartTag()
    {
        if (open_) {
            Put('>');
            ++depth_;
            open_ = false;
        }
    }
    void BreakAndIndent()
    {
        if (breakLine_)
            Put('\n');
        if (indent_) {
            for (std::size_t i = 0; i < depth_; ++i)
                Put("  ", 2);
        }
    }
    void BeginLine()
    {
        CloseStartTag();
        BreakAndIndent();
    }

    // "&", "<" and control characters as references, then ">" in text and
    // '"', tab and line ends in an attribute value; a NUL (from "&#0;")
    // ends the value.
    void Escape(const char* data, std::size_t size, bool attribute)
    {
        if (cut_)
            return;
        const char* end = data + size;
        const char* run = data;
        for (const char* p = data; p < end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const bool plain = c >= 32 ? (c != '&' && c != '<' && (attribute ? c != '"' : c != '>'))
                                       : (!attribute && (c == '\t' || c == '\n' || c == '\r'));
            if (plain)
                continue;
            Put(run, static_cast<std::size_t>(p - run));
            run = p + 1;
            switch (c) {
            case 0:
                cut_ = true;
                return;
            case '&':
                Put("&amp;", 5);
                break;
            case '<':
                Put("&lt;", 4);
                break;
            case '>':
                Put("&gt;", 4);
                break;
            case '"':
                Put("&quot;", 6);
                break;
            default: {
                const char reference[5] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
                Put(reference, 5);
            }
            }
        }
        Put(run, static_cast<std::size_t>(end - run));
    }

    // "--" cannot stand inside a comment, nor "-" at its end: a space
    // follows each such "-".
    void WriteComment()
    {
        Put("<!--", 4);
        const std::size_t size = comment_.size();
        std::size_t run = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (comment_[i] == '-' && (i + 1 == size || comment_[i + 1] == '-')) {
                Put(comment_.data() + run, i + 1 - run);
                Put(' ');
                run = i + 1;
            }
        }
        Put(comment_.data() + run, size - run);
        Put("-->", 3);
    }

    void Put(char c) { Put(&c, 1); }
    void Put(const char* data, std::size_t size)
    {
        if (buffer_.size() + size > kBufferBytes)
            Flush();
        if (size > kBufferBytes) {
            Deliver(data, size);
            return;
        }
        buffer_.append(data, size);
    }
    void Flush()
    {
        Deliver(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void Deliver(const char* data, std::size_t size)
    {
        if (size > 0 && !failed_ && !write_(data, size))
            failed_ = true;
    }

    static constexpr std::size_t kBufferBytes = 64 * 1024;

    const XmlPieces& write_;
    std::string buffer_;
    std::string comment_;
    std::size_t depth_ = 0;
    Mode mode_ = Mode::Drop;
    Other other_ = Other::Comment;
    bool breakLine_ = false;
    bool indent_ = true;
    bool open_ = false; // a start tag written up to its ">" or " />"
    bool cdata_ = false;
    bool cut_ = false;
    bool sawDeclaration_ = false;
    bool inFirstDeclaration_ = false;
    bool encodingSet_ = false;
    bool failed_ = false;
};

// What indenting may add beyond the text itself.
constexpr std::uint64_t kMaxIndentationBytes = 64ull << 20;

} // namespace

IndentedXml WriteIndentedXml(QByteArray bytes, const XmlPieces& write, const std::function<bool(std::uint64_t size)>& sized)
{
    IndentedXml result;
    if (bytes.size() > kMaxFormattedXmlBytes) {
        result.error = QStringLiteral("larger than %1 MiB, the most XML that is indented").arg(kMaxFormattedXmlBytes >> 20);
        return result;
    }
    const Encoding encoding = DetectEncoding(bytes);
    QByteArray utf8;
    if (!ToUtf8(bytes, encoding, &utf8, &result.error))
        return result;
    bytes = QByteArray(); // only the UTF-8 is read from here on

    // Read twice: once to find whether the text is well-formed (so that
    // output never begins for a text that then fails) and how much
    // indenting adds, once to write it.
    const std::size_t size = static_cast<std::size_t>(utf8.size());
    const char last = size > 0 ? utf8[utf8.size() - 1] : '\0';
    if (size > 0)
        utf8[utf8.size() - 1] = '\0';
    IndentationCount count;
    Reader<IndentationCount> check(utf8.constData(), size, last, count);
    if (!check.Read()) {
        if (size > 0)
            utf8[utf8.size() - 1] = last;
        result.error = QStringLiteral("not well-formed XML (%1: %2)")
                           .arg(Position(utf8, check.offset()), QString::fromLatin1(Describe(check.fault())));
        return result;
    }
    if (count.Bytes() > kMaxIndentationBytes + 4 * static_cast<std::uint64_t>(size)) {
        result.error = QStringLiteral("nested too deep to indent (%1 MB of indentation)").arg(count.Bytes() >> 20);
        return result;
    }
    if (sized) {
        std::uint64_t total = 0;
        const XmlPieces counter = [&total](const char*, std::size_t piece) {
            total += piece;
            return true;
        };
        Indenter counting(counter);
        Reader<Indenter>(utf8.constData(), size, last, counting).Read();
        counting.Finish();
        if (!sized(total)) {
            result.stopped = true;
            return result;
        }
    }
    Indenter indenter(write);
    Reader<Indenter> reader(utf8.constData(), size, last, indenter);
    reader.Read();
    result.ok = indenter.Finish();
    result.stopped = !result.ok;
    return result;
}

PrettyXml FormatXml(QByteArray bytes, qsizetype maxTextBytes)
{
    PrettyXml result;
    // Measured first, so that the text is held in one block of its size.
    const auto sized = [&result, maxTextBytes](std::uint64_t size) {
        if (size > static_cast<std::uint64_t>(maxTextBytes))
            return false;
        result.text.reserve(static_cast<qsizetype>(size));
        return true;
    };
    const IndentedXml written = WriteIndentedXml(
        std::move(bytes),
        [&result](const char* data, std::size_t size) {
            result.text.append(data, static_cast<qsizetype>(size));
            return true;
        },
        sized);
    result.ok = written.ok;
    result.error = written.stopped
        ? QStringLiteral("more than %1 MiB once indented, the most that is kept").arg(maxTextBytes >> 20)
        : written.error;
    if (!result.ok)
        result.text = QByteArray();
    return result;
}

bool IsXmlContentType(const QString& contentType)
{
    const QString type = contentType.trimmed().toLower().section(u';', 0, 0).trimmed();
    return type == QStringLiteral("application/xml") || type == QStringLiteral("text/xml") || type.endsWith(QStringLiteral("+xml"));
}

} // namespace zedivi_tool
