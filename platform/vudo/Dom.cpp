// _XDOMParse and the document model on pugixml.
//
// The bytes are first decoded to UTF-8 (the encoding named by a byte-order
// mark, the first bytes or the XML declaration, through iconv), strictly:
// bytes that are not valid in that encoding, and an encoding the system
// does not know, fail the parse instead of turning into U+FFFD. A scan of
// the UTF-8 text then refuses what pugixml lets through but XML forbids
// ("<" in an attribute value, references to characters XML excludes such
// as "&#0;", raw control characters, an XML declaration anywhere but at
// the very start) and applies the caller's bounds on depth and element
// count, before pugixml builds its tree.
//
// pugixml parses the whole text once; the objects of the model are made on
// first request and kept by the document, so that each element and
// attribute has one stable address and its UTF-16 texts live as long as the
// document. A document is used by one thread at a time and needs no lock.
//
// pugixml never loads anything from outside the text it is given. It skips
// a DOCTYPE (checking only that its brackets balance), so no declaration
// takes effect: references to entities other than the five predefined ones
// stay in the text as written, and only character references expand. A lone
// "&" that starts no reference stays as written too.

#include "platform/Vudo.h"
#include "platform/vudo/WideText.h"
#include "text/Text.h"

#include <pugixml.hpp>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vudo {

namespace {

// As a fragment, pugixml keeps text outside the root element instead of
// dropping it, so that IsWellFormedDocument can refuse it.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_fragment;

// UTF-16 texts of one document, in chunks that never move: a text's
// address stays valid as long as the document, and many short texts cost
// no allocation each.
class TextArena {
public:
    const OLECHAR* Copy(const WideString& text)
    {
        OLECHAR* out = Reserve(text.size() + 1);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
        return out;
    }

    // The UTF-8 text in UTF-16. ASCII, which most names and values of
    // markup are, goes straight into the arena.
    const OLECHAR* CopyUtf8(std::string_view utf8)
    {
        if (!zedivi::text::IsAscii(utf8))
            return Copy(zedivi::text::Utf16FromUtf8(utf8));
        OLECHAR* out = Reserve(utf8.size() + 1);
        std::copy(utf8.begin(), utf8.end(), out);
        out[utf8.size()] = 0;
        return out;
    }

private:
    // Room for need units that never moves.
    OLECHAR* Reserve(std::size_t need)
    {
        if (need > kChunk) {
            large_.push_back(std::make_unique_for_overwrite<OLECHAR[]>(need));
            return large_.back().get();
        }
        if (chunks_.empty() || used_ + need > kChunk) {
            // Not zeroed: the pages of a chunk are touched as its texts fill it.
            chunks_.push_back(std::make_unique_for_overwrite<OLECHAR[]>(kChunk));
            used_ = 0;
        }
        OLECHAR* out = chunks_.back().get() + used_;
        used_ += need;
        return out;
    }

    static constexpr std::size_t kChunk = 16384;
    std::vector<std::unique_ptr<OLECHAR[]>> chunks_;
    std::vector<std::unique_ptr<OLECHAR[]>> large_;
    std::size_t used_ = 0;
};

class AttributeImpl final : public XDOMAttribute {
public:
    AttributeImpl(TextArena& arena, pugi::xml_attribute attribute, AttributeImpl* next)
        : arena_(arena)
        , attribute_(attribute)
        , next_(next)
    {
    }
    ~AttributeImpl() = default;

    const OLECHAR* GetName() override
    {
        if (!name_)
            name_ = arena_.CopyUtf8(attribute_.name());
        return name_;
    }
    const OLECHAR* GetValue() override
    {
        if (!value_)
            value_ = arena_.CopyUtf8(attribute_.value());
        return value_;
    }

    bool Is(pugi::xml_attribute attribute) const { return attribute_ == attribute; }
    // The element's attribute objects made before this one.
    AttributeImpl* Next() const { return next_; }

private:
    TextArena& arena_;
    const pugi::xml_attribute attribute_;
    AttributeImpl* const next_;
    const OLECHAR* name_ = nullptr;
    const OLECHAR* value_ = nullptr;
};

class DocumentImpl;

class ElementImpl final : public XDOMNode, public XDOMElement {
public:
    ElementImpl(DocumentImpl& document, pugi::xml_node node)
        : document_(document)
        , node_(node)
    {
    }
    ~ElementImpl() = default;

    XDOMElement* AsElement() override { return this; }
    const OLECHAR* GetTagName() override;
    XDOMAttribute* GetAttributeNode(const OLECHAR* name) override;
    const OLECHAR* GetNamespaceURI() override;

private:
    // The object of one of this element's attributes: made on first
    // request and kept, so that asking again gives the same one. An
    // element has few attributes, and a list of those asked for costs
    // no table.
    AttributeImpl* AttributeFor(pugi::xml_attribute attribute);

    DocumentImpl& document_;
    const pugi::xml_node node_;
    AttributeImpl* attributes_ = nullptr; // made so far, the latest first
    const OLECHAR* tagName_ = nullptr;
    bool namespaceKnown_ = false;
    const OLECHAR* namespace_ = nullptr;
};

constexpr const char* kXmlPrefixNamespace = "http://www.w3.org/XML/1998/namespace";

// The name after its prefix.
std::string_view LocalNameOf(std::string_view name)
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's prefix is bound to where it stands, as UTF-8:
// the nearest declaration among it and its ancestors. Null when none
// binds it (an empty default declaration unbinds). The text is the
// declaration's own, which lives as long as the tree.
const char* NamespaceOf(pugi::xml_node element)
{
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    if (colon == 0)
        return nullptr; // an empty prefix, which no declaration can bind
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    if (prefix == "xml")
        return kXmlPrefixNamespace;
    // "xmlns" for no prefix, "xmlns:" and the prefix for one.
    const auto declares = [prefix](std::string_view attribute) {
        if (attribute.substr(0, 5) != "xmlns")
            return false;
        attribute.remove_prefix(5);
        if (prefix.empty())
            return attribute.empty();
        return attribute.size() == prefix.size() + 1 && attribute[0] == ':' && attribute.substr(1) == prefix;
    };
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            if (declares(a.name()))
                return *a.value() ? a.value() : nullptr;
        }
    }
    return nullptr;
}

class NodeListImpl final : public XDOMNodeList {
public:
    ~NodeListImpl() = default;

    XDOMNode* Item(ULONG index) override { return index < nodes_.size() ? nodes_[index] : nullptr; }
    ULONG GetLength() override { return static_cast<ULONG>(nodes_.size()); }

    void Add(XDOMNode* node) { nodes_.push_back(node); }

private:
    std::vector<XDOMNode*> nodes_;
};

class DocumentImpl final : public XDOMDocument {
public:
    explicit DocumentImpl(std::vector<char> text)
        : text_(std::move(text))
    {
    }
    ~DocumentImpl() = default;

    // The pugixml result of parsing the text (UTF-8 by now), which stays
    // with the document because pugixml parses in place.
    pugi::xml_parse_result Parse()
    {
        return tree_.load_buffer_inplace(text_.data(), text_.size(), kParseOptions, pugi::encoding_utf8);
    }

    const pugi::xml_document& Tree() const { return tree_; }
    const std::vector<char>& Text() const { return text_; }
    TextArena& Arena() { return arena_; }

    void Destroy(int) override { delete this; }

    // An allocation failure propagates: a caller must never take it for a
    // document without such elements.
    XDOMNodeList* GetElementsByTagName(const OLECHAR* name) override { return ElementsNamed(name); }
    XDOMNodeList* GetElementsByTagNameNS(const OLECHAR* namespaceURI, const OLECHAR* localName) override
    {
        return ElementsNamedIn(namespaceURI, localName);
    }

    ElementImpl* ElementFor(pugi::xml_node node)
    {
        ElementImpl*& slot = elements_[node.internal_object()];
        if (!slot) {
            try {
                slot = &elementStore_.emplace_back(*this, node);
            } catch (...) {
                elements_.erase(node.internal_object());
                throw;
            }
        }
        return slot;
    }

    AttributeImpl* NewAttribute(pugi::xml_attribute attribute, AttributeImpl* next)
    {
        return &attributeStore_.emplace_back(arena_, attribute, next);
    }

    // The UTF-16 text of a namespace declaration's value, made once for
    // all the elements it binds.
    const OLECHAR* NamespaceText(const char* value)
    {
        const OLECHAR*& text = namespaceTexts_[value];
        if (!text)
            text = arena_.CopyUtf8(value);
        return text;
    }

private:
    // One list per name asked for: asking again gives the same list, so a
    // caller that queries in a loop does not grow the document.
    NodeListImpl* ElementsNamed(const OLECHAR* name)
    {
        std::string utf8;
        const bool nameable = name && zedivi::text::Utf8FromUtf16(name, utf8);
        const auto known = lists_.find(utf8);
        if (known != lists_.end())
            return known->second.get();
        auto list = std::make_unique<NodeListImpl>();
        if (nameable && !utf8.empty())
            CollectElements(utf8, *list);
        NodeListImpl* result = list.get();
        lists_.emplace(std::move(utf8), std::move(list));
        return result;
    }

    // The same for a namespace and a local name; its lists are kept apart
    // from those by name as written.
    NodeListImpl* ElementsNamedIn(const OLECHAR* namespaceURI, const OLECHAR* localName)
    {
        std::string ns;
        std::string local;
        const bool nameable = namespaceURI && localName && zedivi::text::Utf8FromUtf16(namespaceURI, ns)
                              && zedivi::text::Utf8FromUtf16(localName, local);
        std::string key = ns;
        key.push_back('\0');
        key += local;
        const auto known = namespacedLists_.find(key);
        if (known != namespacedLists_.end())
            return known->second.get();
        auto list = std::make_unique<NodeListImpl>();
        if (nameable && !local.empty()) {
            const bool anyNamespace = ns == "*";
            const bool anyName = local == "*";
            CollectElements(*list, [&](pugi::xml_node node) {
                if (!anyName && LocalNameOf(node.name()) != local)
                    return false;
                const char* found = anyNamespace ? nullptr : NamespaceOf(node);
                return anyNamespace || (found && ns == found);
            });
        }
        NodeListImpl* result = list.get();
        namespacedLists_.emplace(std::move(key), std::move(list));
        return result;
    }

    void CollectElements(const std::string& utf8, NodeListImpl& list)
    {
        CollectElements(list, [&](pugi::xml_node node) { return utf8 == node.name(); });
    }

    // Walks the tree in document order without recursion, so that the
    // depth of the document is no limit.
    template <class Wanted>
    void CollectElements(NodeListImpl& list, Wanted wanted)
    {
        const pugi::xml_node root = tree_;
        pugi::xml_node node = root.first_child();
        while (node && node != root) {
            if (node.type() == pugi::node_element && wanted(node))
                list.Add(ElementFor(node));
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node != root && !node.next_sibling())
                node = node.parent();
            if (node != root)
                node = node.next_sibling();
        }
    }

    std::vector<char> text_;
    pugi::xml_document tree_;
    TextArena arena_;
    std::deque<ElementImpl> elementStore_;
    std::deque<AttributeImpl> attributeStore_;
    std::unordered_map<pugi::xml_node_struct*, ElementImpl*> elements_;
    std::unordered_map<const char*, const OLECHAR*> namespaceTexts_; // declaration value -> its text
    std::map<std::string, std::unique_ptr<NodeListImpl>> lists_;
    std::map<std::string, std::unique_ptr<NodeListImpl>> namespacedLists_;
};

const OLECHAR* ElementImpl::GetTagName()
{
    if (!tagName_)
        tagName_ = document_.Arena().CopyUtf8(node_.name());
    return tagName_;
}

const OLECHAR* ElementImpl::GetNamespaceURI()
{
    if (!namespaceKnown_) {
        if (const char* ns = NamespaceOf(node_))
            namespace_ = document_.NamespaceText(ns);
        namespaceKnown_ = true;
    }
    return namespace_;
}

AttributeImpl* ElementImpl::AttributeFor(pugi::xml_attribute attribute)
{
    for (AttributeImpl* made = attributes_; made; made = made->Next()) {
        if (made->Is(attribute))
            return made;
    }
    attributes_ = document_.NewAttribute(attribute, attributes_);
    return attributes_;
}

// Whether the UTF-16 name, all ASCII, is the UTF-8 name utf8.
bool SameAsciiName(const OLECHAR* name, const char* utf8)
{
    for (; *name; ++name, ++utf8) {
        if (static_cast<unsigned char>(*utf8) != *name)
            return false;
    }
    return *utf8 == '\0';
}

bool IsAsciiName(const OLECHAR* name)
{
    for (; *name; ++name) {
        if (*name >= 0x80)
            return false;
    }
    return true;
}

XDOMAttribute* ElementImpl::GetAttributeNode(const OLECHAR* name)
{
    // The package's attribute names are ASCII: compared as they stand,
    // with no text made for the name asked for.
    if (name && IsAsciiName(name)) {
        for (pugi::xml_attribute attribute = node_.first_attribute(); attribute; attribute = attribute.next_attribute()) {
            if (SameAsciiName(name, attribute.name()))
                return AttributeFor(attribute);
        }
        return nullptr;
    }
    std::string utf8;
    if (!name || !zedivi::text::Utf8FromUtf16(name, utf8))
        return nullptr;
    pugi::xml_attribute attribute = node_.attribute(utf8.c_str());
    if (!attribute)
        return nullptr;
    return AttributeFor(attribute);
}

// Whether some element repeats an attribute name, which XML forbids and
// pugixml lets through.
bool HasRepeatedAttribute(pugi::xml_node element)
{
    constexpr int kLinearLimit = 8;
    int count = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a && count <= kLinearLimit; a = a.next_attribute())
        ++count;
    if (count <= kLinearLimit) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
                if (std::strcmp(a.name(), b.name()) == 0)
                    return true;
            }
        }
        return false;
    }
    std::unordered_set<std::string_view> seen;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (!seen.insert(a.name()).second)
            return true;
    }
    return false;
}

// pugixml accepts fragments; a document has exactly one root element, no
// text outside it, and unique attribute names on every element.
bool IsWellFormedDocument(const pugi::xml_document& tree)
{
    int roots = 0;
    for (pugi::xml_node child = tree.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            ++roots;
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return false;
    }
    if (roots != 1)
        return false;
    for (pugi::xml_node node = tree.document_element(); node;) {
        if (node.type() == pugi::node_element && HasRepeatedAttribute(node))
            return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
    return true;
}

// The outcome of one stage: a code of XDOMParseCode and, for a failure
// with a place, the byte offset into the UTF-8 text (npos: none).
struct Stage {
    int code = XDOM_PARSE_OK;
    std::size_t offset = std::string::npos;
};

Stage Fail(int code, std::size_t offset = std::string::npos)
{
    return Stage {code, offset};
}

// The rest of the stream from its position, at most maxBytes (0: no bound).
// Reads grow with what came so far, from 4 KiB up to 64 KiB: most package
// XML (content types, relationship parts) is far smaller than the largest
// read, and every byte a read is offered is zeroed first.
Stage ReadAll(IStream& stream, std::vector<char>& text, SIZE_T maxBytes)
{
    constexpr std::size_t kFirstChunk = 1u << 12;
    constexpr std::size_t kLargestChunk = 1u << 16;
    for (;;) {
        const std::size_t used = text.size();
        const auto chunk = static_cast<ULONG>(std::clamp(used, kFirstChunk, kLargestChunk));
        text.resize(used + chunk);
        ULONG read = 0;
        const HRESULT status = stream.Read(text.data() + used, chunk, &read);
        if (FAILED(status))
            return Fail(XDOM_PARSE_READ_ERROR);
        text.resize(used + std::min(read, chunk));
        if (maxBytes && text.size() > maxBytes)
            return Fail(XDOM_PARSE_TOO_LARGE);
        if (read == 0)
            return Stage {};
    }
}

using zedivi::text::EqualsIgnoringAsciiCase;

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding the text's XML declaration names, or empty.
std::string DeclaredEncoding(const std::vector<char>& text)
{
    return std::string(zedivi::text::DeclaredXmlEncoding(std::string_view(text.data(), text.size())));
}

// Converts bytes from encoding to UTF-8 with iconv; the offset of a
// failure is in the UTF-8 written so far.
Stage ConvertToUtf8(const char* encoding, const char* bytes, std::size_t size, std::vector<char>& utf8)
{
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return Fail(errno == ENOMEM ? XDOM_PARSE_OUT_OF_MEMORY : XDOM_PARSE_UNKNOWN_ENCODING);
    std::unique_ptr<void, int (*)(iconv_t)> closer(converter, &iconv_close);
    utf8.assign(size + size / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = size;
    std::size_t written = 0;
    for (;;) {
        char* out = utf8.data() + written;
        std::size_t outLeft = utf8.size() - written;
        const std::size_t result = iconv(converter, inLeft ? &in : nullptr, &inLeft, &out, &outLeft);
        written = utf8.size() - outLeft;
        if (result != static_cast<std::size_t>(-1) && inLeft == 0)
            break;
        if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
            utf8.resize(utf8.size() * 2);
            continue;
        }
        if (result == static_cast<std::size_t>(-1))
            return Fail(XDOM_PARSE_BAD_ENCODING, written);
    }
    utf8.resize(written);
    return Stage {};
}

bool NamesUtf8(std::string_view name)
{
    return name.empty() || EqualsIgnoringAsciiCase(name, "UTF-8") || EqualsIgnoringAsciiCase(name, "UTF8");
}

// Two-byte and four-byte encodings cannot describe bytes that read as
// ASCII: such a declaration contradicts its own bytes.
bool NamesWideEncoding(std::string_view name)
{
    for (std::string_view wide : {"UTF-16", "UTF16", "UCS-2", "UCS2", "UTF-32", "UTF32", "UCS-4", "UCS4", "ISO-10646-UCS"}) {
        if (name.size() >= wide.size() && EqualsIgnoringAsciiCase(name.substr(0, wide.size()), wide))
            return true;
    }
    return false;
}

// Replaces text by its UTF-8 form without byte-order mark.
Stage DecodeToUtf8(std::vector<char>& text)
{
    const zedivi::text::XmlEncoding detected = zedivi::text::DetectXmlEncoding(std::string_view(text.data(), text.size()));
    if (detected.name && std::strcmp(detected.name, "UTF-8") != 0) {
        std::vector<char> utf8;
        const Stage converted =
            ConvertToUtf8(detected.name, text.data() + detected.mark, text.size() - detected.mark, utf8);
        if (converted.code != XDOM_PARSE_OK)
            return converted;
        text.swap(utf8);
        return Stage {};
    }
    if (detected.mark)
        text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(detected.mark));
    const std::string declared = DeclaredEncoding(text);
    if (detected.mark || NamesUtf8(declared)) {
        const std::size_t invalid = zedivi::text::InvalidUtf8At(std::string_view(text.data(), text.size()));
        if (invalid != std::string::npos)
            return Fail(XDOM_PARSE_BAD_ENCODING, invalid);
        return Stage {};
    }
    if (NamesWideEncoding(declared))
        return Fail(XDOM_PARSE_BAD_ENCODING, 0);
    std::vector<char> utf8;
    const Stage converted = ConvertToUtf8(declared.c_str(), text.data(), text.size(), utf8);
    if (converted.code != XDOM_PARSE_OK)
        return converted;
    text.swap(utf8);
    return Stage {};
}

bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Raw characters that XML excludes: the C0 controls but tab and line ends,
// and U+FFFE, U+FFFF. The text is valid UTF-8 by now.
// Whether some byte of the eight is below 0x20 or is 0xEF, the only bytes
// that can start an excluded character: most words of a text hold none,
// and are passed over whole.
bool MayHoldExcluded(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    const std::uint64_t below = (word - 0x20 * ones) & ~word & high;
    const std::uint64_t ef = word ^ (0xEF * ones);
    return (below | ((ef - ones) & ~ef & high)) != 0;
}

std::size_t ExcludedCharacterAt(const std::vector<char>& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((i & 7) == 0 && i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            if (!MayHoldExcluded(word)) {
                i += 7;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return i;
        if (c == 0xEF && i + 2 < text.size() && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))
            return i;
    }
    return std::string::npos;
}

// Checks a character reference at text[i] ("&#"): digits, ";" and a
// character XML allows. Returns the offset just past it, or npos.
std::size_t CharacterReferenceEnd(std::string_view text, std::size_t i)
{
    std::size_t at = i + 2;
    int base = 10;
    if (at < text.size() && text[at] == 'x') {
        base = 16;
        ++at;
    }
    unsigned long value = 0;
    const std::size_t digits = at;
    for (; at < text.size() && text[at] != ';'; ++at) {
        const char c = text[at];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::string::npos;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        if (value > 0x10FFFF)
            return std::string::npos;
    }
    if (at == digits || at >= text.size() || !IsXmlChar(value))
        return std::string::npos;
    return at + 1;
}

// A scan of the markup for what pugixml accepts and XML does not, and for
// the bounds. Constructs that do not end are left for pugixml to report.
class MarkupScan {
public:
    MarkupScan(std::string_view text, const XDOMParseLimits& limits)
        : text_(text)
        , limits_(limits)
    {
    }

    Stage Run()
    {
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            std::size_t next = i + 1;
            Stage stage;
            if (c == '<')
                stage = Markup(i, next);
            else if (c == '&' && i + 1 < text_.size() && text_[i + 1] == '#')
                stage = Reference(i, next);
            if (stage.code != XDOM_PARSE_OK)
                return stage;
            if (next == std::string_view::npos)
                return Stage {};
            i = next;
        }
        return Stage {};
    }

private:
    Stage Reference(std::size_t i, std::size_t& next) const
    {
        const std::size_t end = CharacterReferenceEnd(text_, i);
        if (end == std::string_view::npos)
            return Fail(XDOM_PARSE_MALFORMED, i);
        next = end;
        return Stage {};
    }

    // Past the end of what starts at i and ends with terminator, or npos.
    std::size_t Past(std::size_t from, std::string_view terminator) const
    {
        const std::size_t at = text_.find(terminator, from);
        return at == std::string_view::npos ? at : at + terminator.size();
    }

    Stage Markup(std::size_t i, std::size_t& next)
    {
        const std::string_view rest = text_.substr(i);
        if (rest.starts_with("<!--")) {
            next = Past(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = Past(i + 9, "]]>");
        } else if (rest.starts_with("<!")) {
            // Before the root element only the prolog's declaration can
            // stand there.
            if (elements_ == 0 && rest.starts_with("<!DOCTYPE"))
                sawDoctype_ = true;
            next = DeclarationEnd(i + 2);
        } else if (rest.starts_with("<?")) {
            std::size_t end = i + 2;
            while (end < text_.size() && !IsXmlSpace(text_[end]) && text_[end] != '?')
                ++end;
            if (i != 0 && EqualsIgnoringAsciiCase(text_.substr(i + 2, end - i - 2), "xml"))
                return Fail(XDOM_PARSE_MALFORMED, i);
            next = Past(end, "?>");
        } else if (rest.starts_with("</")) {
            if (depth_ > 0)
                --depth_;
            next = Past(i + 2, ">");
        } else {
            return StartTag(i, next);
        }
        return Stage {};
    }

    // A DOCTYPE or other declaration: up to the ">" outside quotes and
    // brackets.
    std::size_t DeclarationEnd(std::size_t at) const
    {
        int brackets = 0;
        char quote = 0;
        for (; at < text_.size(); ++at) {
            const char c = text_[at];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return at + 1;
            }
        }
        return std::string_view::npos;
    }

    Stage StartTag(std::size_t i, std::size_t& next)
    {
        ++elements_;
        if (limits_.maxElements && elements_ > limits_.maxElements)
            return Fail(XDOM_PARSE_TOO_MANY_ELEMENTS, i);
        std::size_t at = i + 1;
        for (; at < text_.size() && text_[at] != '>'; ++at) {
            const char quote = text_[at];
            if (quote != '"' && quote != '\'')
                continue;
            for (++at; at < text_.size() && text_[at] != quote; ++at) {
                if (text_[at] == '<')
                    return Fail(XDOM_PARSE_MALFORMED, at);
                if (text_[at] == '&' && at + 1 < text_.size() && text_[at + 1] == '#') {
                    std::size_t end = 0;
                    const Stage reference = Reference(at, end);
                    if (reference.code != XDOM_PARSE_OK)
                        return reference;
                    at = end - 1;
                }
            }
            if (at >= text_.size())
                break;
        }
        if (at >= text_.size()) {
            next = std::string_view::npos;
            return Stage {};
        }
        if (text_[at - 1] != '/') {
            ++depth_;
            if (limits_.maxDepth && depth_ > limits_.maxDepth)
                return Fail(XDOM_PARSE_TOO_DEEP, i);
        }
        next = at + 1;
        return Stage {};
    }

public:
    bool SawDoctype() const { return sawDoctype_; }

private:
    const std::string_view text_;
    const XDOMParseLimits& limits_;
    ULONG depth_ = 0;
    ULONG elements_ = 0;
    bool sawDoctype_ = false;
};

// What the result tells of the prolog of text, which is UTF-8 by now.
void NoteProlog(const std::vector<char>& text, bool sawDoctype, XDOMParseResult& result)
{
    result.hasDoctype = sawDoctype ? 1 : 0;
    const std::string encoding = DeclaredEncoding(text);
    result.encodingLength = static_cast<ULONG>(encoding.size());
    const std::size_t kept = std::min(encoding.size(), sizeof result.encoding - 1);
    std::memcpy(result.encoding, encoding.data(), kept);
    result.encoding[kept] = '\0';
}

// Line and column (in characters) of a byte offset of UTF-8 text.
void SetPosition(const std::vector<char>& text, std::size_t offset, XDOMParseResult& result)
{
    offset = std::min(offset, text.size());
    ULONG line = 1;
    ULONG column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    result.line = line;
    result.column = column;
}

HRESULT StatusOf(int code)
{
    return code == XDOM_PARSE_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
}

// Every stage of a parse; the document on success.
Stage ParseText(std::vector<char>& text, const XDOMParseLimits& limits, std::unique_ptr<DocumentImpl>& parsed,
                XDOMParseResult& result)
{
    const Stage decoded = DecodeToUtf8(text);
    if (decoded.code != XDOM_PARSE_OK)
        return decoded;
    if (limits.maxBytes && text.size() > limits.maxBytes)
        return Fail(XDOM_PARSE_TOO_LARGE);
    const std::size_t excluded = ExcludedCharacterAt(text);
    if (excluded != std::string::npos)
        return Fail(XDOM_PARSE_MALFORMED, excluded);
    MarkupScan scan(std::string_view(text.data(), text.size()), limits);
    const Stage scanned = scan.Run();
    if (scanned.code != XDOM_PARSE_OK)
        return scanned;
    NoteProlog(text, scan.SawDoctype(), result);
    parsed = std::make_unique<DocumentImpl>(std::move(text));
    const pugi::xml_parse_result status = parsed->Parse();
    if (status.status == pugi::status_out_of_memory)
        return Fail(XDOM_PARSE_OUT_OF_MEMORY);
    if (status.status != pugi::status_ok)
        return Fail(XDOM_PARSE_MALFORMED, static_cast<std::size_t>(status.offset));
    if (!IsWellFormedDocument(parsed->Tree()))
        return Fail(XDOM_PARSE_MALFORMED);
    return Stage {};
}

} // namespace

} // namespace vudo

extern "C" HRESULT _XDOMParseChecked(XDOMDocument** document, IStream* stream, const XDOMParseLimits* limits,
                                     XDOMParseResult* result)
{
    XDOMParseResult ignored;
    XDOMParseResult& out = result ? *result : ignored;
    out = XDOMParseResult {};
    if (!document)
        return E_POINTER;
    if (*document || !stream)
        return E_INVALIDARG;
    const XDOMParseLimits none;
    const XDOMParseLimits& bounds = limits ? *limits : none;
    vudo::Stage stage;
    std::unique_ptr<vudo::DocumentImpl> parsed;
    std::vector<char> text;
    try {
        stage = vudo::ReadAll(*stream, text, bounds.maxBytes);
        if (stage.code == XDOM_PARSE_OK)
            stage = vudo::ParseText(text, bounds, parsed, out);
    } catch (const std::bad_alloc&) {
        stage = vudo::Fail(XDOM_PARSE_OUT_OF_MEMORY);
    }
    out.code = stage.code;
    if (stage.code == XDOM_PARSE_OK) {
        *document = parsed.release();
        return S_OK;
    }
    if (stage.offset != std::string::npos)
        vudo::SetPosition(parsed ? parsed->Text() : text, stage.offset, out);
    return vudo::StatusOf(stage.code);
}

extern "C" HRESULT _XDOMParse(XDOMDocument** document, IStream* stream, int, int, int, int)
{
    return _XDOMParseChecked(document, stream, nullptr, nullptr);
}
