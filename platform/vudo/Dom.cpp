// _XDOMParse and the document model on pugixml.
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

#include <pugixml.hpp>

#include <cstring>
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

class AttributeImpl final : public XDOMAttribute {
public:
    explicit AttributeImpl(pugi::xml_attribute attribute)
        : name_(WideFromUtf8(attribute.name()))
        , value_(WideFromUtf8(attribute.value()))
    {
    }
    ~AttributeImpl() = default;

    const OLECHAR* GetName() override { return name_.c_str(); }
    const OLECHAR* GetValue() override { return value_.c_str(); }

private:
    const WideString name_;
    const WideString value_;
};

class DocumentImpl;

class ElementImpl final : public XDOMNode, public XDOMElement {
public:
    ElementImpl(DocumentImpl& document, pugi::xml_node node)
        : document_(document)
        , node_(node)
        , tagName_(WideFromUtf8(node.name()))
    {
    }
    ~ElementImpl() = default;

    XDOMElement* AsElement() override { return this; }
    const OLECHAR* GetTagName() override { return tagName_.c_str(); }
    XDOMAttribute* GetAttributeNode(const OLECHAR* name) override;

private:
    DocumentImpl& document_;
    const pugi::xml_node node_;
    const WideString tagName_;
};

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

    // The pugixml status of parsing the text, which stays with the document
    // because pugixml parses UTF-8 in place.
    pugi::xml_parse_status Parse()
    {
        return tree_.load_buffer_inplace(text_.data(), text_.size(), kParseOptions, pugi::encoding_auto).status;
    }

    const pugi::xml_document& tree() const { return tree_; }

    void Destroy(int) override { delete this; }

    XDOMNodeList* GetElementsByTagName(const OLECHAR* name) override
    {
        try {
            return ElementsNamed(name);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    ElementImpl* ElementFor(pugi::xml_node node)
    {
        std::unique_ptr<ElementImpl>& slot = elements_[node.internal_object()];
        if (!slot)
            slot = std::make_unique<ElementImpl>(*this, node);
        return slot.get();
    }

    AttributeImpl* AttributeFor(pugi::xml_attribute attribute)
    {
        std::unique_ptr<AttributeImpl>& slot = attributes_[attribute.internal_object()];
        if (!slot)
            slot = std::make_unique<AttributeImpl>(attribute);
        return slot.get();
    }

private:
    // One list per name asked for: asking again gives the same list, so a
    // caller that queries in a loop does not grow the document.
    NodeListImpl* ElementsNamed(const OLECHAR* name)
    {
        std::string utf8;
        const bool nameable = Utf8FromWide(name, utf8);
        std::unique_ptr<NodeListImpl>& list = lists_[utf8];
        if (list)
            return list.get();
        list = std::make_unique<NodeListImpl>();
        if (!nameable || utf8.empty())
            return list.get();
        // Walks the tree in document order without recursion, so that the
        // depth of the document is no limit.
        const pugi::xml_node root = tree_;
        pugi::xml_node node = root.first_child();
        while (node && node != root) {
            if (node.type() == pugi::node_element && utf8 == node.name())
                list->Add(ElementFor(node));
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node != root && !node.next_sibling())
                node = node.parent();
            if (node != root)
                node = node.next_sibling();
        }
        return list.get();
    }

    std::vector<char> text_;
    pugi::xml_document tree_;
    std::unordered_map<pugi::xml_node_struct*, std::unique_ptr<ElementImpl>> elements_;
    std::unordered_map<pugi::xml_attribute_struct*, std::unique_ptr<AttributeImpl>> attributes_;
    std::map<std::string, std::unique_ptr<NodeListImpl>> lists_;
};

XDOMAttribute* ElementImpl::GetAttributeNode(const OLECHAR* name)
{
    std::string utf8;
    if (!Utf8FromWide(name, utf8))
        return nullptr;
    pugi::xml_attribute attribute = node_.attribute(utf8.c_str());
    if (!attribute)
        return nullptr;
    try {
        return document_.AttributeFor(attribute);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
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

// The rest of the stream from its position.
HRESULT ReadAll(IStream& stream, std::vector<char>& text)
{
    constexpr ULONG kChunk = 1u << 16;
    for (;;) {
        const std::size_t used = text.size();
        text.resize(used + kChunk);
        ULONG read = 0;
        const HRESULT status = stream.Read(text.data() + used, kChunk, &read);
        if (FAILED(status))
            return status;
        text.resize(used + std::min(read, kChunk));
        if (read == 0)
            return S_OK;
    }
}

HRESULT StatusOf(pugi::xml_parse_status status)
{
    return status == pugi::status_out_of_memory ? E_OUTOFMEMORY : E_FAIL;
}

} // namespace

} // namespace vudo

extern "C" HRESULT _XDOMParse(XDOMDocument** document, IStream* stream, int, int, int, int)
{
    if (!document)
        return E_POINTER;
    if (*document || !stream)
        return E_INVALIDARG;
    try {
        std::vector<char> text;
        const HRESULT read = vudo::ReadAll(*stream, text);
        if (FAILED(read))
            return read;
        auto parsed = std::make_unique<vudo::DocumentImpl>(std::move(text));
        const pugi::xml_parse_status status = parsed->Parse();
        if (status != pugi::status_ok)
            return vudo::StatusOf(status);
        if (!vudo::IsWellFormedDocument(parsed->tree()))
            return E_FAIL;
        *document = parsed.release();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
