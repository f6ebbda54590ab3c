// The URI-reference parser: RFC 2396 with the bracketed IPv6 hosts of
// RFC 2732, by recursive descent over the bytes of the local code page.
// Every production returns a status (see UriGrammar.h); only the top level
// turns it into a record or null.

#include <zedivi/uri/Uri.h>
#include "uri/UriGrammar.h"

#include <zedivi/platform/Com.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace ruv::opc {

namespace {

constexpr int kOk = 0;
constexpr int kNoMemory = -1;
constexpr int kLeftOver = 1;
constexpr int kNoScheme = 2;
constexpr int kBadFirstByte = 3;
constexpr int kBadHostStart = 4;
constexpr int kLabelStartsWithHyphen = 5;
constexpr int kEmptyRegName = 5;
constexpr int kLabelEndsWithHyphen = 6;
constexpr int kEmptyLabel = 7;
constexpr int kTopLabelNotAlpha = 8;

// Character classes. They see bytes; everything from 0x80 up, controls, the
// space and the delimiters "<", ">", "#", "%" (unless escaped) and the double
// quote are in none of them, so non-ASCII text never parses.
constexpr bool IsAlpha(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsAlnum(unsigned char c)
{
    return IsAlpha(c) || IsDigit(c);
}

constexpr bool IsHex(unsigned char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool IsOneOf(unsigned char c, const char* set)
{
    for (; *set; ++set) {
        if (c == static_cast<unsigned char>(*set))
            return true;
    }
    return false;
}

constexpr bool IsMark(unsigned char c)
{
    return IsOneOf(c, "-_.!~*'()");
}

constexpr bool IsUnreserved(unsigned char c)
{
    return IsAlnum(c) || IsMark(c);
}

constexpr bool IsReserved(unsigned char c)
{
    return IsOneOf(c, ";/?:@&=+$,");
}

constexpr bool IsSchemeByte(unsigned char c)
{
    return IsAlnum(c) || c == '+' || c == '-' || c == '.';
}

// The byte sets of the productions, apart from escapes.
constexpr bool IsUserInfoByte(unsigned char c)
{
    return IsUnreserved(c) || IsOneOf(c, ";:&=+$,");
}

constexpr bool IsRegNameByte(unsigned char c)
{
    return IsUnreserved(c) || IsOneOf(c, "$,;:@&=+");
}

constexpr bool IsPathByte(unsigned char c) // pchar
{
    return IsUnreserved(c) || IsOneOf(c, ":@&=+$,");
}

constexpr bool IsRelSegmentByte(unsigned char c)
{
    return IsUnreserved(c) || IsOneOf(c, ";@&=+$,");
}

constexpr bool IsOpaqueFirstByte(unsigned char c)
{
    return IsUnreserved(c) || IsOneOf(c, ";?:@&=+$,");
}

constexpr bool IsQueryByte(unsigned char c) // uric, with "[" and "]" for IPv6 texts
{
    return IsUnreserved(c) || IsReserved(c) || c == '[' || c == ']';
}

constexpr bool IsFragmentByte(unsigned char c)
{
    return IsQueryByte(c) || IsOneOf(c, "{}|\\^`");
}

unsigned char HexValue(unsigned char c)
{
    if (IsDigit(c))
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    return static_cast<unsigned char>(c - 'A' + 10);
}

void FreeString(char*& field)
{
    if (field) {
        CoTaskMemFree(field);
        field = nullptr;
    }
}

class UriParser {
public:
    UriParser(const char* text, UriParts* out)
        : bytes_(reinterpret_cast<const unsigned char*>(text)), size_(std::strlen(text)), parts_(out)
    {
    }

    std::size_t Position() const { return pos_; }

    // Steps of ParseUri: absolute form, else relative form, then the
    // fragment, and nothing may be left.
    int ReadReference()
    {
        int status = ReadAbsolute();
        if (status != kOk) {
            ResetRecord();
            pos_ = 0;
            status = ReadRelative();
            if (status != kOk) {
                ResetRecord();
                return status;
            }
        }
        if (At(pos_) == '#') {
            ++pos_;
            ReadFragment();
        }
        if (pos_ < size_) {
            ResetRecord();
            return kLeftOver;
        }
        return kOk;
    }

    int ReadAbsolute()
    {
        const std::size_t start = pos_;
        if (!IsAlpha(At(pos_)))
            return kNoScheme;
        ++pos_;
        while (IsSchemeByte(At(pos_)))
            ++pos_;
        if (At(pos_) != ':') {
            pos_ = start;
            return kLeftOver;
        }
        StoreVerbatim(parts_->scheme, start, pos_);
        ++pos_;
        if (At(pos_) == '/')
            return ReadHierarchicalPart();
        return ReadOpaquePart();
    }

    int ReadRelative()
    {
        int status = kOk;
        if (At(pos_) == '/') {
            status = ReadNetOrAbsolutePath();
        } else if (At(pos_) == '#') {
            return kOk; // an empty reference before its fragment
        } else if (At(pos_) != '?') {
            status = ReadRelativeSegment();
            if (status == kOk && At(pos_) == '/') {
                ++pos_;
                status = ReadPathSegments();
            }
        }
        if (status != kOk)
            return status;
        ReadOptionalQuery();
        return kOk;
    }

    int ReadAuthority()
    {
        const std::size_t start = pos_;
        if (ReadServer() == kOk && AtAuthorityEnd())
            return kOk;

        // Anything a hostname may hold is also a registry name, so a server
        // that failed only gets here; its port must not outlive it.
        pos_ = start;
        const std::size_t end = Scan(start, IsRegNameByte);
        if (end == start)
            return kEmptyRegName;
        Store(parts_->regName, start, end);
        FreeString(parts_->host);
        FreeString(parts_->userInfo);
        parts_->port = 0;
        pos_ = end;
        return kOk;
    }

    int ReadServer()
    {
        const std::size_t start = pos_;
        const std::size_t userEnd = Scan(start, IsUserInfoByte);
        std::size_t hostStart = start;
        if (At(userEnd) == '@') {
            Store(parts_->userInfo, start, userEnd);
            hostStart = userEnd + 1;
        } else {
            FreeString(parts_->userInfo);
        }

        // An empty authority ("s:///p"). The cursor stays where the
        // authority began, so "u@/p" falls through to a registry name.
        if (At(hostStart) == '/') {
            FreeString(parts_->host);
            FreeString(parts_->regName);
            parts_->port = 0;
            return kOk;
        }
        if (At(hostStart) == '[')
            return ReadIPv6Host(hostStart);
        return ReadHost(hostStart);
    }

private:
    unsigned char At(std::size_t i) const { return i < size_ ? bytes_[i] : 0; }

    bool IsEscape(std::size_t i) const { return At(i) == '%' && IsHex(At(i + 1)) && IsHex(At(i + 2)); }

    // The end of the run of bytes from start that are in the class or are
    // escapes.
    std::size_t Scan(std::size_t start, bool (*inClass)(unsigned char)) const
    {
        std::size_t i = start;
        for (;;) {
            if (IsEscape(i))
                i += 3;
            else if (inClass(At(i)))
                ++i;
            else
                return i;
        }
    }

    // The authority may be followed by a path, a query, a fragment or
    // nothing.
    bool AtAuthorityEnd() const
    {
        const unsigned char c = At(pos_);
        return c == 0 || c == '/' || c == '?' || c == '#';
    }

    int ReadAuthorityThenPath()
    {
        const int status = ReadAuthority();
        if (status != kOk)
            return status;
        if (At(pos_) == '/') {
            ++pos_;
            return ReadPathSegments();
        }
        return kOk;
    }

    // At a "/": "//" and an authority with an optional path after it, or
    // else an absolute path.
    int ReadNetOrAbsolutePath()
    {
        if (At(pos_ + 1) == '/') {
            pos_ += 2;
            return ReadAuthorityThenPath();
        }
        ++pos_;
        return ReadPathSegments();
    }

    int ReadHierarchicalPart()
    {
        if (At(pos_) != '/')
            return kBadHostStart;
        const int status = ReadNetOrAbsolutePath();
        if (status != kOk)
            return status;
        ReadOptionalQuery();
        return kOk;
    }

    int ReadIPv6Host(std::size_t bracket)
    {
        std::size_t i = bracket + 1;
        int groups = 0;
        bool elided = false;
        while (groups < 8) {
            if (At(i) == ':') {
                if (elided)
                    return kBadFirstByte;
                if (groups == 0) {
                    if (At(i + 1) != ':')
                        return kBadFirstByte;
                    i += 2;
                } else {
                    ++i;
                }
                elided = true;
                ++groups;
                continue;
            }
            while (IsHex(At(i)))
                ++i;
            if (groups == 7) {
                groups = 8;
                break;
            }
            if (At(i) != ':')
                break;
            ++i;
            ++groups;
        }
        if ((!elided && groups != 8) || At(i) != ']')
            return kBadFirstByte;
        StoreVerbatim(parts_->host, bracket + 1, i);
        FreeString(parts_->regName);
        pos_ = i + 1;
        ReadPort();
        return kOk;
    }

    // A dotted IPv4 address, or else a hostname. The scan of digit groups
    // decides where the hostname check starts.
    int ReadHost(std::size_t hostStart)
    {
        std::size_t i = hostStart;
        int groups = 0;
        for (;;) {
            if (At(i) == '.')
                return kBadFirstByte;
            while (IsDigit(At(i)))
                ++i;
            if (groups == 3) {
                groups = 4;
                break;
            }
            if (At(i) != '.')
                break;
            ++i;
            ++groups;
        }

        std::size_t end = i;
        if (groups == 4 && At(i) != '.' && !IsAlpha(At(i))) {
            // A dotted address.
        } else {
            if (groups == 4 && At(i) == '.')
                ++i;
            const int status = CheckHostname(hostStart, i, end);
            if (status != kOk)
                return status;
        }
        Store(parts_->host, hostStart, end);
        FreeString(parts_->regName);
        pos_ = end;
        ReadPort();
        return kOk;
    }

    int CheckHostname(std::size_t hostStart, std::size_t from, std::size_t& end) const
    {
        if (!IsAlnum(At(from)))
            return kBadHostStart;
        unsigned char previous = At(from);
        std::size_t i = from + 1;
        for (;; ++i) {
            const unsigned char c = At(i);
            if (!IsAlnum(c) && c != '-' && c != '.')
                break;
            if (c == '-' && previous == '.')
                return kLabelStartsWithHyphen;
            if (c == '.' && previous == '-')
                return kLabelEndsWithHyphen;
            if (c == '.' && previous == '.')
                return kEmptyLabel;
            previous = c;
        }
        end = i;

        // The last label, before a trailing ".", must begin with a letter
        // when it is a whole label.
        std::size_t labelEnd = end;
        if (At(labelEnd - 1) == '.')
            --labelEnd;
        std::size_t labelStart = labelEnd;
        while (labelStart > hostStart && IsAlnum(At(labelStart - 1)))
            --labelStart;
        const bool wholeLabel = labelStart == hostStart || At(labelStart - 1) == '.';
        if (wholeLabel && labelStart < labelEnd && !IsAlpha(At(labelStart)))
            return kTopLabelNotAlpha;
        return kOk;
    }

    // Digits wrap around in unsigned 32-bit arithmetic, as a port of many
    // digits would on a 32-bit register; the stored value is that pattern.
    void ReadPort()
    {
        if (At(pos_) != ':')
            return;
        ++pos_;
        std::uint32_t port = 0;
        while (IsDigit(At(pos_))) {
            port = port * 10u + static_cast<std::uint32_t>(At(pos_) - '0');
            ++pos_;
        }
        parts_->port = static_cast<std::int32_t>(port);
    }

    // Called after the "/" that introduces the segments; the path grows by
    // that "/" and everything read, parameters and slashes included.
    int ReadPathSegments()
    {
        const std::size_t start = pos_;
        for (;;) {
            pos_ = Scan(pos_, IsPathByte);
            while (At(pos_) == ';')
                pos_ = Scan(pos_ + 1, IsPathByte);
            if (At(pos_) != '/')
                break;
            ++pos_;
        }
        return StorePath(start, pos_, true);
    }

    int ReadRelativeSegment()
    {
        const std::size_t end = Scan(pos_, IsRelSegmentByte);
        if (end == pos_)
            return kBadFirstByte;
        const int status = StorePath(pos_, end, false);
        pos_ = end;
        return status;
    }

    int ReadOpaquePart()
    {
        if (!IsEscape(pos_) && !IsOpaqueFirstByte(At(pos_)))
            return kBadFirstByte;
        StoreRun(parts_->opaquePart, IsQueryByte);
        return kOk;
    }

    void ReadOptionalQuery()
    {
        if (At(pos_) != '?')
            return;
        ++pos_;
        StoreRun(parts_->query, IsQueryByte);
    }

    void ReadFragment() { StoreRun(parts_->fragment, IsFragmentByte); }

    // Percent-decodes bytes [start, end) to out; a decoded zero ends the
    // text there, as it would end any C string made from it. Returns
    // whether a zero cut the text.
    bool Decode(std::size_t start, std::size_t end, char* out) const
    {
        std::size_t n = 0;
        bool cut = false;
        for (std::size_t i = start; i < end;) {
            unsigned char c = bytes_[i];
            // Every "%" inside a scanned run starts an escape.
            if (c == '%' && IsEscape(i)) {
                c = static_cast<unsigned char>(HexValue(bytes_[i + 1]) << 4 | HexValue(bytes_[i + 2]));
                i += 3;
            } else {
                ++i;
            }
            if (c == 0) {
                cut = true;
                break;
            }
            out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
        return cut;
    }

    // Replaces field by the decoded bytes; when no buffer can be had, the
    // component is left absent.
    void Store(char*& field, std::size_t start, std::size_t end)
    {
        FreeString(field);
        char* buffer = static_cast<char*>(CoTaskMemAlloc(end - start + 1));
        if (!buffer)
            return;
        Decode(start, end, buffer);
        field = buffer;
    }

    // Stores the run of the class (escapes included) at the cursor, decoded,
    // and moves past it.
    void StoreRun(char*& field, bool (*inClass)(unsigned char))
    {
        const std::size_t end = Scan(pos_, inClass);
        Store(field, pos_, end);
        pos_ = end;
    }

    // Scheme and IPv6 host are kept as written.
    void StoreVerbatim(char*& field, std::size_t start, std::size_t end)
    {
        FreeString(field);
        char* buffer = static_cast<char*>(CoTaskMemAlloc(end - start + 1));
        if (!buffer)
            return;
        std::memcpy(buffer, bytes_ + start, end - start);
        buffer[end - start] = 0;
        field = buffer;
    }

    // A relative segment starts the path; segments after a "/" extend it
    // by that "/" and their decoded bytes. Once a decoded zero has ended the
    // path, nothing more is appended: text from both sides of the zero would
    // make a name the input never had.
    int StorePath(std::size_t start, std::size_t end, bool afterSlash)
    {
        if (!afterSlash)
            pathCut_ = false;
        else if (pathCut_)
            return kOk;
        const std::size_t kept = afterSlash && parts_->path ? std::strlen(parts_->path) : 0;
        const std::size_t slash = afterSlash ? 1 : 0;
        char* buffer = static_cast<char*>(CoTaskMemAlloc(kept + slash + (end - start) + 1));
        if (!buffer)
            return kNoMemory;
        if (kept)
            std::memcpy(buffer, parts_->path, kept);
        if (slash)
            buffer[kept] = '/';
        pathCut_ = Decode(start, end, buffer + kept + slash);
        FreeString(parts_->path);
        parts_->path = buffer;
        return kOk;
    }

    void ResetRecord()
    {
        ClearUriParts(parts_);
        parts_->port = 0;
        pathCut_ = false;
    }

    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
    UriParts* parts_;
    bool pathCut_ = false;
};

} // namespace

UriParts* ParseUri(const char* text)
{
    if (!text)
        return nullptr;
    auto* parts = static_cast<UriParts*>(CoTaskMemAlloc(sizeof(UriParts)));
    if (!parts)
        return nullptr;
    *parts = UriParts {};

    UriParser parser(text, parts);
    if (parser.ReadReference() != kOk) {
        FreeUriParts(parts);
        return nullptr;
    }
    return parts;
}

void ClearUriParts(UriParts* parts)
{
    if (!parts)
        return;
    FreeString(parts->scheme);
    FreeString(parts->opaquePart);
    FreeString(parts->regName);
    FreeString(parts->host);
    FreeString(parts->userInfo);
    FreeString(parts->path);
    FreeString(parts->query);
    FreeString(parts->fragment);
}

void FreeUriParts(UriParts* parts)
{
    if (!parts)
        return;
    ClearUriParts(parts);
    CoTaskMemFree(parts);
}

namespace detail {

UriProductionResult RunUriProduction(UriProduction production, const char* text, UriParts* parts)
{
    UriParser parser(text, parts);
    int status = kOk;
    switch (production) {
    case UriProduction::Reference:
        status = parser.ReadReference();
        break;
    case UriProduction::Absolute:
        status = parser.ReadAbsolute();
        break;
    case UriProduction::Relative:
        status = parser.ReadRelative();
        break;
    case UriProduction::Authority:
        status = parser.ReadAuthority();
        break;
    case UriProduction::Server:
        status = parser.ReadServer();
        break;
    }
    return {status, parser.Position()};
}

} // namespace detail

} // namespace ruv::opc
