#pragma once

// The document model that _XDOMParse hands out. Every object belongs to its
// document: pointers and texts stay valid until the document is destroyed,
// and nobody frees them separately. Texts are zero-terminated UTF-16.

#include <zedivi/platform/Types.h>

class XDOMElement;
namespace vudo {
class IStream;
}

class XDOMAttribute {
public:
    virtual const OLECHAR* GetName() = 0;
    virtual const OLECHAR* GetValue() = 0;

protected:
    ~XDOMAttribute() = default;
};

class XDOMNode {
public:
    // The element this node is, or null when the node is no element.
    virtual XDOMElement* AsElement() = 0;

protected:
    ~XDOMNode() = default;
};

class XDOMElement {
public:
    // The name as written in the document (with its prefix, if any).
    virtual const OLECHAR* GetTagName() = 0;
    // The attribute of that name as written, or null when absent; running
    // out of memory throws std::bad_alloc rather than reading as absent.
    virtual XDOMAttribute* GetAttributeNode(const OLECHAR* name) = 0;
    // The namespace the name's prefix (or, unprefixed, the default
    // namespace) is bound to by the declarations in scope; null when it is
    // bound to none.
    virtual const OLECHAR* GetNamespaceURI() = 0;

protected:
    ~XDOMElement() = default;
};

class XDOMNodeList {
public:
    virtual XDOMNode* Item(ULONG index) = 0; // null past the end
    virtual ULONG GetLength() = 0;

protected:
    ~XDOMNodeList() = default;
};

class XDOMDocument {
public:
    // Destroys the document and everything it handed out (pass 1).
    virtual void Destroy(int freeMemory) = 0;
    // All elements whose name as written equals name, at any depth, in
    // document order. The list belongs to the document. Running out of
    // memory throws std::bad_alloc: an empty list always means no element.
    virtual XDOMNodeList* GetElementsByTagName(const OLECHAR* name) = 0;
    // All elements whose local name (the name after its prefix) equals
    // localName (any for "*") and whose namespace (GetNamespaceURI) is
    // namespaceURI, or any namespace or none for "*", at any depth, in
    // document order. The
    // same ownership and failure as GetElementsByTagName.
    virtual XDOMNodeList* GetElementsByTagNameNS(const OLECHAR* namespaceURI, const OLECHAR* localName) = 0;

protected:
    ~XDOMDocument() = default;
};

// Why a parse gave no document, beside its HRESULT, and where the reading
// stopped. Positions count from 1; the column counts characters, whatever
// the encoding of the bytes.
enum XDOMParseCode : int {
    XDOM_PARSE_OK = 0,
    XDOM_PARSE_MALFORMED = 1,        // not well-formed XML
    XDOM_PARSE_BAD_ENCODING = 2,     // bytes that are not valid in the document's encoding
    XDOM_PARSE_UNKNOWN_ENCODING = 3, // the declaration names an encoding the system cannot decode
    XDOM_PARSE_TOO_LARGE = 4,        // more bytes than the limit
    XDOM_PARSE_TOO_DEEP = 5,         // elements nested deeper than the limit
    XDOM_PARSE_TOO_MANY_ELEMENTS = 6,
    XDOM_PARSE_OUT_OF_MEMORY = 7,
    XDOM_PARSE_READ_ERROR = 8, // the stream failed
};

// Bounds for one parse; 0 leaves a bound open.
struct XDOMParseLimits {
    SIZE_T maxBytes = 0;
    ULONG maxDepth = 0;
    ULONG maxElements = 0;
};

struct XDOMParseResult {
    int code = XDOM_PARSE_OK; // an XDOMParseCode
    ULONG line = 0;           // 0 when no position applies
    ULONG column = 0;
    // Of a document parsed: whether its prolog holds a document type
    // declaration, and the encoding its XML declaration names as written
    // (empty for none), as far as encoding holds it; encodingLength is
    // the name's whole length in bytes.
    int hasDoctype = 0;
    char encoding[64] = {};
    ULONG encodingLength = 0;
};

extern "C" {
// _XDOMParse with bounds (null: none) and the reason of a failure (null:
// not wanted). The status is the one _XDOMParse gives: S_OK with a
// document, E_OUTOFMEMORY, or E_FAIL.
VUDO_API HRESULT _XDOMParseChecked(XDOMDocument** document, IStream* stream, const XDOMParseLimits* limits,
                                   XDOMParseResult* result);
}
