#include <zedivi/opc/Conformance.h>

#include "opc/EntryNames.h"
#include "opc/PackageImpl.h"
#include "opc/PartImpl.h"
#include "opc/XmlEntry.h"
#include "opc/XmlScan.h"
#include "platform/Vudo.h"
#include "text/Text.h"
#include <zedivi/uri/PartName.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ruv::opc {

using namespace rvn::literals;
using rvn::Compression::Zip::UnZipArchive;
using rvn::Compression::Zip::ZipEntry;

namespace {

constexpr const char* kContentTypesEntry = "[Content_Types].xml";
constexpr const char* kRelationshipsContentType = "application/vnd.openxmlformats-package.relationships+xml";
constexpr const char* kCorePropertiesContentType = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* kCorePropertiesTypeEnd = "/metadata/core-properties";
constexpr const char* kMarkupCompatibilityNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kDcTermsNs = "http://purl.org/dc/terms/";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// The rules read best with this short name.
constexpr auto& Z = zedivi::text::Widen;

bool EndsWith(const zel_wstring& text, const zel_wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsAlpha(zel_char c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(zel_char c)
{
    return c >= u'0' && c <= u'9';
}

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

bool IsSpace(zel_char c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsTokenChar(zel_char c)
{
    static const char* const others = "!#$%&'*+-.^_`|~";
    return IsAlpha(c) || IsDigit(c) || (c < 0x80 && c != 0 && std::strchr(others, static_cast<char>(c)));
}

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
    zel_wstring path = target.substr(0, target.find_first_of(Z("?#")));
    long depth = 0;
    if (!path.empty() && path[0] == u'/') {
        path.erase(0, 1);
    } else {
        for (zel_char c : source)
            depth += c == u'/' ? 1 : 0;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == zel_wstring::npos)
            end = path.size();
        const zel_wstring segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == Z("..")) {
            if (--depth < 0)
                return true;
        } else if (segment != Z(".") && !segment.empty() && !last) {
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

bool ReadEntryBytes(UnZipArchive& archive, const zel_wstring& entry, std::string& bytes, ArchiveDetail* detail)
{
    UzpBuffer buffer {0, nullptr};
    const HRESULT hr = archive.ExtractToMemory(LiteralEntryPattern(entry).c_str(), nullptr, &buffer);
    if (detail)
        *detail = archive.GetDetail();
    if (FAILED(hr) || !buffer.strptr) {
        std::free(buffer.strptr);
        return false;
    }
    try {
        bytes.assign(buffer.strptr, buffer.strlength);
    } catch (const std::bad_alloc&) {
        std::free(buffer.strptr);
        return false;
    }
    std::free(buffer.strptr);
    return true;
}

// A copy of bytes in a global memory block, as the package's readers take
// their entries; 0 for no bytes. False when no block could be had.
bool BlockOf(const std::string& bytes, HGLOBAL& block)
{
    block = nullptr;
    if (bytes.empty())
        return true;
    block = _XGblAlloc(GMEM_FIXED, bytes.size());
    if (!block)
        return false;
    void* data = _XGblLock(block);
    if (!data) {
        _XGblFree(block);
        block = nullptr;
        return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    _XGblUnlock(block);
    return true;
}

// The bytes parsed by the runtime's document model (a copy is handed over).
std::unique_ptr<XmlEntryDocument> ParseBytes(const std::string& bytes)
{
    HGLOBAL block = nullptr;
    if (!BlockOf(bytes, block))
        return nullptr;
    return std::make_unique<XmlEntryDocument>(block);
}

bool WellFormed(const XmlEntryDocument& document)
{
    return SUCCEEDED(document.StreamStatus()) && document.ParseStatus() == S_OK && document.Document();
}

// One raw element of the content types: an attribute left out is null
// there, so that "absent" and "empty" stay apart.
struct TypeEntry {
    bool hasKey = false;
    zel_wstring key; // Extension or PartName as written
    bool hasContentType = false;
    zel_wstring contentType;
};

std::vector<TypeEntry> ReadTypeEntries(XDOMDocument& document, const zel_char* tag, const zel_char* keyName)
{
    std::vector<TypeEntry> out;
    ForEachPackageElement(document, kContentTypesNamespace, tag, [&](XDOMElement& element) {
        TypeEntry entry;
        const OLECHAR* key = AttributeText(element, keyName);
        const OLECHAR* type = AttributeText(element, "ContentType"_zw);
        entry.hasKey = key != nullptr;
        entry.key = rvn::ZelFrom(key);
        entry.hasContentType = type != nullptr;
        entry.contentType = rvn::ZelFrom(type);
        out.push_back(std::move(entry));
    });
    return out;
}

// The package relationships by which XPS, OpenXPS and NuGet packages name
// their start part; from there on their parts are reached through markup.
const char* const kMarkupReachedTypes[] = {
    "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation",
    "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation",
    "http://schemas.microsoft.com/packaging/2010/07/manifest",
};

bool IsMarkupReachedType(const zel_wstring& type)
{
    const zel_wstring folded = FoldAsciiCase(type);
    for (const char* known : kMarkupReachedTypes) {
        if (folded == Z(known))
            return true;
    }
    return false;
}

// An XPS document sequence ("application/vnd.ms-package.xps-
// fixeddocumentsequence+xml", and OpenXPS's form of it).
bool IsMarkupReachedContentType(const zel_wstring& contentType)
{
    return EndsWith(FoldAsciiCase(contentType), Z("fixeddocumentsequence+xml"));
}

// " (styles)" for a relationship type's URI: its last segment.
zel_wstring TypeNote(const zel_wstring& type)
{
    const std::size_t slash = type.find_last_of(u'/');
    const zel_wstring name = slash == zel_wstring::npos ? type : type.substr(slash + 1);
    return name.empty() ? zel_wstring() : Z(" (") + name + Z(")");
}

struct RawRelationship {
    const OLECHAR* id;
    const OLECHAR* type;
    const OLECHAR* target;
    const OLECHAR* targetMode;
};

class Checker {
public:
    Checker(UnZipArchive& zip, EntryNames& entryNames, unsigned int options, std::vector<Finding>& sink)
        : archive(zip)
        , entryNames(entryNames)
        , flags(options)
        , out(sink)
    {
    }

    void Run()
    {
        if (FAILED(archive.ListEntries()) && !archive.GetData()) {
            Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The archive's entries could not be listed."));
            return;
        }
        const auto* data = archive.GetData();
        if (!data) {
            Add("not-checked", FindingSeverity::Error, zel_wstring(), Z("The package is closed, so nothing could be checked."));
            return;
        }
        CheckEntries(data->entries, data->detail);
        CheckPartNames();
        CheckContentTypes();
        CheckRelationshipParts();
        CheckCoreProperties();
        CheckReachability();
    }

private:
    void Add(const char* id, FindingSeverity severity, const zel_wstring& part, const zel_wstring& message)
    {
        out.push_back(MakeFinding(id, severity, part, message));
    }

    static zel_wstring PartNameOf(const zel_wstring& entry) { return Z("/") + entry; }

    static zel_wstring Quoted(const zel_wstring& text) { return Z("\"") + text + Z("\""); }

    // Entries: exact duplicates, encryption, damaged data; and which
    // entries stand for parts.
    void CheckEntries(const std::vector<ZipEntry>& entries, ArchiveDetail detail)
    {
        if (detail == ArchiveDetail::Recovered)
            Add("damaged-directory", FindingSeverity::Error, zel_wstring(),
                Z("The archive has no usable central directory; its entries were recovered from local headers."));
        else if (IsArchiveDamage(detail))
            Add("damaged-directory", FindingSeverity::Error, zel_wstring(),
                Z("The archive is damaged: ") + Z(Describe(detail)) + Z("."));
        if (detail == ArchiveDetail::NameConfusion)
            Add("M3.14", FindingSeverity::Error, zel_wstring(),
                Z("The central directory and the local headers disagree about entry names."));
        std::set<zel_wstring> seen;
        for (const ZipEntry& entry : entries) {
            if (!seen.insert(entry.name).second) {
                Add("M3.3", FindingSeverity::Error, entry.name,
                    Z("The archive holds more than one item named ") + Quoted(entry.name) + Z("."));
                continue;
            }
            if (entry.info.isDirectory || (!entry.name.empty() && entry.name.back() == u'/'))
                continue;
            if (entry.info.encrypted)
                Add("M3.9", FindingSeverity::Error, entry.name, Z("The item is encrypted, which packages do not allow."));
            else if (!(flags & ConformanceSkipData))
                CheckData(entry.name);
            names.insert(entry.name);
            foldedNames.insert(FoldEntryName(entry.name));
            if (entry.name == Z(kContentTypesEntry))
                continue;
            partEntries.push_back(entry.name);
        }
    }

    void CheckData(const zel_wstring& entry)
    {
        std::string bytes;
        ArchiveDetail detail = ArchiveDetail::Ok;
        if (ReadEntryBytes(archive, entry, bytes, &detail))
            return;
        zel_wstring reason;
        if (detail != ArchiveDetail::Ok)
            reason = Z(Describe(detail));
        Add("unreadable-entry", FindingSeverity::Error, entry,
            reason.empty() ? Z("The item's data cannot be read: it is damaged or does not match its CRC or size.")
                           : Z("The item's data cannot be read: ") + reason + Z("."));
    }

    // The grammar of a part name, with the segment rules.
    void CheckPartName(const zel_wstring& name, const zel_wstring& where)
    {
        if (name.empty() || name == Z("/")) {
            Add("M1.1", FindingSeverity::Error, where, Z("A part name is empty."));
            return;
        }
        if (name[0] != u'/') {
            Add("M1.4", FindingSeverity::Error, where, Z("The part name does not start with \"/\"."));
        }
        if (name.back() == u'/') {
            Add("M1.5", FindingSeverity::Error, where, Z("The part name ends with \"/\"."));
        }
        const zel_wstring path = PercentEncodeNonAscii(name);
        std::size_t start = path[0] == u'/' ? 1 : 0;
        bool emptySegment = false;
        while (start <= path.size()) {
            std::size_t end = path.find(u'/', start);
            if (end == zel_wstring::npos)
                end = path.size();
            const zel_wstring segment = path.substr(start, end - start);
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

    void CheckSegment(const zel_wstring& segment, const zel_wstring& where)
    {
        if (segment.find_first_not_of(u'.') == zel_wstring::npos) {
            Add("M1.10", FindingSeverity::Error, where,
                Z("The segment ") + Quoted(segment) + Z(" has no character other than \".\"."));
            return;
        }
        if (segment.back() == u'.')
            Add("M1.9", FindingSeverity::Error, where, Z("The segment ") + Quoted(segment) + Z(" ends with \".\"."));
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
            if (i + 2 >= segment.size() || !IsHex(segment[i + 1]) || !IsHex(segment[i + 2])) {
                badEncoding = true;
                continue;
            }
            const zel_char decoded = static_cast<zel_char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
            encodedSlash = encodedSlash || decoded == u'/' || decoded == u'\\';
            encodedUnreserved = encodedUnreserved || IsUnreserved(decoded);
            i += 2;
        }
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

    void CheckPartNames()
    {
        std::map<zel_wstring, zel_wstring> byFolded;
        byFolded.emplace(FoldAsciiCase(Z(kContentTypesEntry)), Z(kContentTypesEntry));
        for (const zel_wstring& entry : partEntries) {
            const zel_wstring name = PartNameOf(entry);
            // The content types item in another letter case is no part:
            // its name breaks M2.14 (below), not the part name rules.
            if (FoldAsciiCase(entry) != FoldAsciiCase(Z(kContentTypesEntry)))
                CheckPartName(name, name);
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
        for (const zel_wstring& entry : partEntries) {
            const zel_wstring folded = FoldAsciiCase(entry);
            for (std::size_t slash = folded.find(u'/'); slash != zel_wstring::npos; slash = folded.find(u'/', slash + 1)) {
                const auto prefix = byFolded.find(folded.substr(0, slash));
                if (prefix != byFolded.end() && prefix->second != Z(kContentTypesEntry)) {
                    Add("M1.11", FindingSeverity::Error, PartNameOf(entry),
                        Z("The part name is derived from the part name ") + Quoted(PartNameOf(prefix->second)) +
                            Z(" by appending segments."));
                    break;
                }
            }
        }
    }

    // Checks the markup rules every XML part of the package itself obeys.
    void CheckPackageXml(const zel_wstring& where, const ScannedXml& scanned)
    {
        if (scanned.hasDoctype)
            Add("M1.18", FindingSeverity::Error, where, Z("The XML holds a document type declaration."));
        const zel_wstring encoding = FoldAsciiCase(scanned.encoding);
        if (!encoding.empty() && encoding != Z("utf-8") && encoding != Z("utf-16"))
            Add("M1.17", FindingSeverity::Error, where,
                Z("The XML declares the encoding ") + Quoted(scanned.encoding) + Z(", neither UTF-8 nor UTF-16."));
    }

    // The package's own XML has no element of another namespace (its
    // schemas allow none), unprefixed ones included: one finding per part,
    // for the first such element.
    void CheckPackageNamespace(const zel_wstring& where, const ScannedXml& scanned, const char* ns)
    {
        const zel_wstring wanted = Z(ns);
        for (const ScannedElement& element : scanned.elements) {
            if (element.ns == wanted)
                continue;
            Add("M1.20", FindingSeverity::Error, where,
                Z("The element <") + element.name + Z(">") +
                    (element.ns.empty() ? Z(" is in no namespace") : Z(" is in the namespace ") + Quoted(element.ns)) +
                    Z(", not ") + Quoted(wanted) + Z("."));
            return;
        }
    }

    void CheckContentTypeText(const zel_wstring& contentType, const zel_wstring& where)
    {
        if (ParseMediaType(contentType, false))
            return;
        if (ParseMediaType(contentType, true))
            Add("M1.14", FindingSeverity::Error, where,
                Z("The content type ") + Quoted(contentType) + Z(" has white space around a delimiter or at an end."));
        else
            Add("M1.13", FindingSeverity::Error, where,
                Z("The content type ") + Quoted(contentType) + Z(" is not a media type of the form type/subtype."));
    }

    void CheckContentTypes()
    {
        const zel_wstring where = Z(kContentTypesEntry);
        std::string bytes;
        if (!ReadEntryBytes(archive, where, bytes, nullptr))
            return;
        const ScannedXml scanned = ScanXml(DecodeXmlBytes(bytes));
        CheckPackageXml(where, scanned);
        const std::unique_ptr<XmlEntryDocument> document = ParseBytes(bytes);
        if (!document || !WellFormed(*document)) {
            Add("M1.20", FindingSeverity::Error, where, Z("The content types are not well-formed XML."));
            return;
        }
        CheckPackageNamespace(where, scanned, kContentTypesNamespace);
        const std::vector<TypeEntry> defaults = ReadTypeEntries(*document->Document(), "Default"_zw, "Extension"_zw);
        const std::vector<TypeEntry> overrides = ReadTypeEntries(*document->Document(), "Override"_zw, "PartName"_zw);

        std::set<zel_wstring> extensions;
        for (const TypeEntry& d : defaults) {
            if (!d.hasKey || d.key.empty())
                Add("M2.6", FindingSeverity::Error, where, Z("A Default element has no extension."));
            if (!d.hasContentType || d.contentType.empty())
                Add("M2.6", FindingSeverity::Error, where,
                    Z("The Default element for ") + Quoted(d.key) + Z(" has no content type."));
            else
                CheckContentTypeText(d.contentType, where);
            if (d.hasKey && !d.key.empty() && !extensions.insert(FoldAsciiCase(d.key)).second)
                Add("M2.5", FindingSeverity::Error, where,
                    Z("More than one Default element is given for the extension ") + Quoted(d.key) + Z("."));
            if (d.hasKey && !d.key.empty() && d.hasContentType && !d.contentType.empty())
                defaultTypes.emplace(FoldAsciiCase(d.key), d.contentType);
            markupReached = markupReached || IsMarkupReachedContentType(d.contentType);
        }
        std::set<zel_wstring> partNames;
        for (const TypeEntry& o : overrides) {
            if (!o.hasKey || o.key.empty())
                Add("M2.7", FindingSeverity::Error, where, Z("An Override element has no part name."));
            if (!o.hasContentType || o.contentType.empty())
                Add("M2.7", FindingSeverity::Error, o.key.empty() ? where : o.key,
                    Z("The Override element has no content type."));
            else
                CheckContentTypeText(o.contentType, o.key.empty() ? where : o.key);
            if (!o.hasKey || o.key.empty())
                continue;
            if (FoldAsciiCase(o.key) == FoldAsciiCase(PartNameOf(Z(kContentTypesEntry)))) {
                Add("M2.1", FindingSeverity::Error, o.key, Z("An Override element makes the content types stream a part."));
                continue;
            }
            CheckPartName(o.key, o.key);
            if (!partNames.insert(FoldAsciiCase(o.key)).second)
                Add("M2.5", FindingSeverity::Error, o.key,
                    Z("More than one Override element is given for the part name."));
            if (o.hasContentType && !o.contentType.empty())
                overrideTypes.emplace(FoldAsciiCase(o.key), o.contentType);
            markupReached = markupReached || IsMarkupReachedContentType(o.contentType);
        }
        haveContentTypes = true;
        for (const zel_wstring& entry : partEntries) {
            if (ContentTypeOf(entry).empty())
                Add("M2.4", FindingSeverity::Error, PartNameOf(entry),
                    Z("The part has no content type: no Override names it and no Default gives its extension."));
        }
    }

    // The content type by the content types' own rules: an Override for the
    // part name, else the Default for its extension, both without regard to
    // case. Empty when none applies.
    zel_wstring ContentTypeOf(const zel_wstring& entry) const
    {
        const auto byName = overrideTypes.find(FoldAsciiCase(PartNameOf(entry)));
        if (byName != overrideTypes.end())
            return byName->second;
        const std::size_t slash = entry.rfind(u'/');
        const std::size_t dot = entry.rfind(u'.');
        if (dot == zel_wstring::npos || (slash != zel_wstring::npos && dot < slash))
            return zel_wstring();
        const auto byExtension = defaultTypes.find(FoldAsciiCase(entry.substr(dot + 1)));
        return byExtension != defaultTypes.end() ? byExtension->second : zel_wstring();
    }

    void CheckRelationshipParts()
    {
        for (const zel_wstring& entry : partEntries) {
            zel_wstring source;
            if (!RelationshipsSource(entry, source))
                continue;
            const zel_wstring where = PartNameOf(entry);
            if (haveContentTypes) {
                const zel_wstring type = ContentTypeOf(entry);
                if (!type.empty() && FoldAsciiCase(type) != Z(kRelationshipsContentType))
                    Add("M1.30", FindingSeverity::Error, where,
                        Z("The part is named as a relationships part but has the content type ") + Quoted(type) +
                            Z("."));
            }
            if (IsRelationshipsEntry(source))
                Add("M1.25", FindingSeverity::Error, where,
                    Z("The relationships part ") + Quoted(PartNameOf(source)) + Z(" has relationships of its own."));
            if (source == Z(kContentTypesEntry))
                Add("M2.1", FindingSeverity::Error, where, Z("The content types stream is given relationships as if it were a part."));
            CheckRelationshipPart(entry, source, where);
        }
    }

    void CheckRelationshipPart(const zel_wstring& entry, const zel_wstring& source, const zel_wstring& where)
    {
        std::string bytes;
        if (!ReadEntryBytes(archive, entry, bytes, nullptr))
            return;
        const ScannedXml scanned = ScanXml(DecodeXmlBytes(bytes));
        CheckPackageXml(where, scanned);
        // Read by the package's own reader, which keeps what its
        // relationships drop (an attribute left out, an odd TargetMode).
        RelationshipSet relationships;
        HGLOBAL block = nullptr;
        if (!BlockOf(bytes, block) || FAILED(ReadRelationshipPart(block, PartNameOf(source), relationships).result)) {
            Add("M1.20", FindingSeverity::Error, where, Z("The relationships part is not well-formed XML."));
            return;
        }
        CheckPackageNamespace(where, scanned, kRelationshipsNamespace);
        std::set<zel_wstring> ids;
        std::vector<zel_wstring>& targets = internalTargets[FoldEntryName(source)];
        const std::vector<Relationship*>& read = relationships.InReadingOrder();
        const std::vector<RelationshipSet::AsWritten>& unusual = relationships.Unusual();
        auto written = unusual.begin();
        for (std::size_t i = 0; i < read.size(); ++i) {
            const auto& relationship = static_cast<const RelationshipImpl&>(*read[i]);
            const RelationshipSet::AsWritten* odd = written != unusual.end() && written->index == i ? &*written++ : nullptr;
            CheckRelationship(AsWrittenOf(relationship, odd), source, where, ids, targets);
        }
    }

    // The attributes of a relationship as its element had them.
    static RawRelationship AsWrittenOf(const RelationshipImpl& relationship, const RelationshipSet::AsWritten* odd)
    {
        RawRelationship r {relationship.GetId(), relationship.GetType(), relationship.TargetText().c_str(), nullptr};
        if (odd && odd->noId)
            r.id = nullptr;
        if (odd && odd->noTarget)
            r.target = nullptr;
        // Any other TargetMode was "Internal", "External" or none, which
        // the rules tell apart only as external or not.
        if (odd && odd->oddMode)
            r.targetMode = odd->mode.c_str();
        else if (relationship.IsExternal())
            r.targetMode = "External"_zw;
        return r;
    }

    void CheckRelationship(const RawRelationship& r, const zel_wstring& source, const zel_wstring& where,
                           std::set<zel_wstring>& ids, std::vector<zel_wstring>& targets)
    {
        const zel_wstring id = rvn::ZelFrom(r.id);
        const zel_wstring label = r.id ? Z("The relationship ") + Quoted(id) : Z("A relationship");
        // A reader keeps the first relationship of an Id and drops the others.
        const bool dropped = r.id && !ids.insert(id).second;
        if (!r.id || id.empty())
            Add("M1.26", FindingSeverity::Error, where, Z("A relationship has no Id."));
        else if (!IsNcName(id))
            Add("M1.26", FindingSeverity::Error, where, label + Z(" has an Id that is not a valid XML identifier."));
        else if (dropped)
            Add("M1.26", FindingSeverity::Error, where,
                label + Z(" repeats an Id used before in the part, so the relationship") +
                    (r.target ? Z(" to ") + Quoted(rvn::ZelFrom(r.target)) : zel_wstring()) + Z(" is dropped."));

        const zel_wstring type = rvn::ZelFrom(r.type);
        if (type.empty())
            Add("M1.27", FindingSeverity::Error, where, label + Z(" has no Type."));
        else if (!HasScheme(type))
            Add("M1.27", FindingSeverity::Error, where, label + Z(" has a Type that is not an absolute URI."));
        if (source.empty() && IsMarkupReachedType(type))
            markupReached = true;
        if (source.empty() && EndsWith(FoldAsciiCase(type), Z(kCorePropertiesTypeEnd)))
            coreRelationships.push_back({id, rvn::ZelFrom(r.target), r.targetMode ? rvn::ZelFrom(r.targetMode) : zel_wstring()});

        const zel_wstring mode = rvn::ZelFrom(r.targetMode);
        if (r.targetMode && mode != Z("Internal") && mode != Z("External"))
            Add("M1.20", FindingSeverity::Error, where,
                label + Z(" has the TargetMode ") + Quoted(mode) + Z("; only \"Internal\" and \"External\" are allowed."));
        if (!r.target) {
            Add("M1.28", FindingSeverity::Error, where, label + Z(" has no Target."));
            return;
        }
        // The reader takes any letter case of "External" as external.
        if (r.targetMode && EqualsIgnoringAsciiCase(r.targetMode, "external"_zw))
            return;
        const zel_wstring target = r.target;
        // "#name" names a place in the source part itself.
        if (target.substr(0, target.find(u'#')).empty())
            return;
        if (HasScheme(target)) {
            Add("M1.29", FindingSeverity::Error, where,
                label + Z(" is internal but its Target ") + Quoted(target) + Z(" is not a relative reference."));
            return;
        }
        if (ClimbsAboveRoot(source, target))
            Add("M1.29", FindingSeverity::Warning, where,
                label + Z(" has the Target ") + Quoted(target) + Z(", which climbs above the root of the package."));
        if (dropped)
            return;
        const zel_wstring resolved = zedivi::text::StripLeadingSeparators(ResolveTarget(source, target));
        if (resolved == Z(kContentTypesEntry)) {
            Add("M2.1", FindingSeverity::Error, where, label + Z(" targets the content types stream as if it were a part."));
            return;
        }
        // The empty name is the package itself (a package relationship to
        // a fragment): no part, and none missing.
        if (resolved.empty())
            return;
        zel_wstring entry;
        if (TargetEntry(resolved, entry)) {
            // Reached as the package reaches it (percent-decoded, another
            // letter case, "\" for "/"): referenced, whatever the rules say
            // of the name.
            targets.push_back(entry);
        } else if (reportedMissing.insert({source, resolved}).second) {
            Add("missing-target", FindingSeverity::Error, source.empty() ? zel_wstring() : PartNameOf(source),
                label + TypeNote(type) + Z(" targets ") + Quoted(PartNameOf(resolved)) +
                    Z(", which the archive does not hold."));
        }
    }

    // The item a resolved target names, found as the package finds it
    // (exact name, percent-decoded, letter case); only items the archive
    // lists as files count ("\\" read as "/" among them).
    bool TargetEntry(const zel_wstring& resolved, zel_wstring& entry)
    {
        return entryNames.Resolve(resolved, &entry) && (names.count(entry) || foldedNames.count(FoldEntryName(entry)));
    }

    struct CoreRelationship {
        zel_wstring id;
        zel_wstring target;
        zel_wstring mode;
    };

    void CheckCoreProperties()
    {
        const zel_wstring where = Z("/_rels/.rels");
        if (coreRelationships.size() > 1)
            Add("M4.1", FindingSeverity::Error, where,
                Z("The package has more than one core properties relationship."));
        std::set<zel_wstring> checked;
        for (const CoreRelationship& r : coreRelationships) {
            if (EqualsIgnoringAsciiCase(r.mode.c_str(), "external"_zw))
                continue;
            zel_wstring resolved;
            if (!TargetEntry(zedivi::text::StripLeadingSeparators(ResolveTarget(zel_wstring(), r.target)), resolved) ||
                !checked.insert(resolved).second)
                continue;
            const zel_wstring part = PartNameOf(resolved);
            const zel_wstring type = haveContentTypes ? ContentTypeOf(resolved) : zel_wstring();
            if (haveContentTypes && !type.empty() && FoldAsciiCase(type) != Z(kCorePropertiesContentType))
                Add("M4.1", FindingSeverity::Error, part,
                    Z("The core properties relationship targets a part of the content type ") + Quoted(type) + Z("."));
            CheckCorePropertiesPart(resolved, part);
        }
    }

    void CheckCorePropertiesPart(const zel_wstring& entry, const zel_wstring& where)
    {
        std::string bytes;
        if (!ReadEntryBytes(archive, entry, bytes, nullptr))
            return;
        const ScannedXml scanned = ScanXml(DecodeXmlBytes(bytes));
        CheckPackageXml(where, scanned);
        const std::unique_ptr<XmlEntryDocument> document = ParseBytes(bytes);
        if (!document || !WellFormed(*document) || !scanned.complete) {
            Add("M1.20", FindingSeverity::Error, where, Z("The core properties are not well-formed XML."));
            return;
        }
        // One finding per rule and name, however often the name occurs.
        std::set<std::pair<std::string, zel_wstring>> reported;
        const auto once = [&](const char* id, const zel_wstring& name, const zel_wstring& message) {
            if (reported.insert({id, name}).second)
                Add(id, FindingSeverity::Error, where, message);
        };
        const zel_wstring mc = Z(kMarkupCompatibilityNs);
        const zel_wstring dcterms = Z(kDcTermsNs);
        const zel_wstring xsi = Z(kXsiNs);
        for (const ScannedElement& element : scanned.elements) {
            const zel_wstring tag = Z("<") + element.name + Z(">");
            if (element.ns == mc)
                once("M4.2", element.name, Z("The element ") + tag + Z(" is in the Markup Compatibility namespace."));
            const bool dated = element.ns == dcterms && (element.localName == Z("created") || element.localName == Z("modified"));
            if (element.ns == dcterms && !dated)
                once("M4.3", element.name,
                     Z("The element ") + tag + Z(" refines a Dublin Core element, which only created and modified may."));
            bool typed = false;
            for (const ScannedAttribute& attribute : element.attributes) {
                const bool declaration = attribute.name == Z("xmlns") || attribute.prefix == Z("xmlns");
                if ((declaration && attribute.value == mc) || (!declaration && attribute.ns == mc))
                    once("M4.2", attribute.name,
                         Z("The attribute ") + attribute.name + Z(" uses the Markup Compatibility namespace."));
                if (attribute.ns == Z(kXmlNamespace) && attribute.localName == Z("lang"))
                    once("M4.4", element.name, Z("The element ") + tag + Z(" has an xml:lang attribute."));
                if (attribute.ns != xsi || attribute.localName != Z("type"))
                    continue;
                typed = true;
                const std::size_t colon = attribute.value.find(u':');
                const zel_wstring local = colon == zel_wstring::npos ? attribute.value : attribute.value.substr(colon + 1);
                if (!dated)
                    once("M4.5", element.name, Z("The element ") + tag + Z(" has an xsi:type attribute."));
                else if (attribute.valueNs != dcterms || local != Z("W3CDTF"))
                    once("M4.5", element.name,
                         Z("The element ") + tag + Z(" has the xsi:type ") + Quoted(attribute.value) +
                             Z(", not the Dublin Core W3CDTF."));
            }
            if (dated && !typed)
                once("M4.5", element.name, Z("The element ") + tag + Z(" has no xsi:type attribute of dcterms:W3CDTF."));
        }
    }

    // Marks target reached: the entry of that exact name, or, for a name
    // that the package found another way ("\\" for "/"), every entry the
    // archive reads under it. False when it was reached already.
    bool Reach(const zel_wstring& target, std::set<zel_wstring>& reached, std::set<zel_wstring>& foldedReached) const
    {
        if (names.count(target))
            return reached.insert(target).second;
        return foldedReached.insert(FoldEntryName(target)).second;
    }

    // Parts that no chain of relationships from the package reaches.
    void CheckReachability()
    {
        std::set<zel_wstring> reached;
        std::set<zel_wstring> foldedReached;
        std::vector<zel_wstring> queue;
        const auto follow = [&](const zel_wstring& source) {
            const auto it = internalTargets.find(FoldEntryName(source));
            if (it == internalTargets.end())
                return;
            for (const zel_wstring& target : it->second) {
                if (Reach(target, reached, foldedReached))
                    queue.push_back(target);
            }
        };
        follow(zel_wstring());
        for (std::size_t i = 0; i < queue.size(); ++i)
            follow(queue[i]);
        // Formats that reach their content through markup (an XPS fixed
        // document's pages, a NuGet package's files) leave most entries
        // without a relationship by design: warning of each would drown
        // what else is found.
        if (markupReached)
            return;
        for (const zel_wstring& entry : partEntries) {
            if (!reached.count(entry) && !foldedReached.count(FoldEntryName(entry)) && !IsRelationshipsEntry(entry))
                Add("unreferenced-entry", FindingSeverity::Warning, PartNameOf(entry),
                    Z("No relationship reaches the part from the package."));
        }
    }

    UnZipArchive& archive;
    EntryNames& entryNames; // the package's own lookup of part names
    const unsigned int flags;
    std::vector<Finding>& out;
    std::set<zel_wstring> names;            // every item name, exactly
    std::set<zel_wstring> foldedNames;      // the same, as FoldEntryName gives them
    std::vector<zel_wstring> partEntries;   // items that stand for parts, in archive order, each once
    bool haveContentTypes = false;
    std::map<zel_wstring, zel_wstring> defaultTypes;  // folded extension -> content type
    std::map<zel_wstring, zel_wstring> overrideTypes; // folded part name -> content type
    std::map<zel_wstring, std::vector<zel_wstring>> internalTargets; // source -> targets present
    std::set<std::pair<zel_wstring, zel_wstring>> reportedMissing; // (source, target): once on each part
    std::vector<CoreRelationship> coreRelationships;
    bool markupReached = false; // the package's format reaches its parts through markup
};

} // namespace

std::vector<Finding> CheckConformance(Package& package, unsigned int flags)
{
    std::vector<Finding> findings;
    auto* impl = dynamic_cast<PackageImpl*>(&package);
    if (!impl) {
        findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                       Z("The package was not opened by this library, so nothing could be checked.")));
        return findings;
    }
    try {
        Checker(impl->Archive(), impl->Names(), flags, findings).Run();
    } catch (const std::bad_alloc&) {
        findings.push_back(MakeFinding("not-checked", FindingSeverity::Error, zel_wstring(),
                                       Z("The package could not be checked completely: out of memory.")));
    }
    return findings;
}

} // namespace ruv::opc
