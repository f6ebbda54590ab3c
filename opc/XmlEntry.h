#pragma once

// Internal to the package model: an XML entry of the archive, extracted into
// a global memory block, as a parsed document of the core runtime, within
// the bounds the package model sets for its own XML.

#include <zedivi/base/Object.h>
#include <zedivi/opc/OpenStatus.h>
#include "platform/Dom.h"
#include <zedivi/platform/Types.h>
#include "opc/RelationshipImpl.h"
#include "zip/UnZipArchive.h"

#include <functional>

namespace ruv::opc {

class XmlEntryDocument : public rvn::Noncopyable {
public:
    // Takes over block (0 for an empty entry): a stream that frees it is
    // made over it and parsed at once; the stream is released right after
    // parsing, the document keeping the texts it hands out. When no stream
    // can be made the block is freed here. maxEntries bounds the elements
    // (0: none); size and depth are always bounded.
    explicit XmlEntryDocument(HGLOBAL block, std::uint32_t maxEntries = 0);
    ~XmlEntryDocument();

    // Negative when no stream could be made over the block.
    HRESULT StreamStatus() const { return streamStatus_; }
    // The parser's status; not meaningful when the stream failed.
    HRESULT ParseStatus() const { return parseStatus_; }
    // Why and where the parser stopped.
    const XDOMParseResult& ParseResult() const { return parseResult_; }
    // The document, or null.
    XDOMDocument* Document() const { return document_; }

private:
    HRESULT streamStatus_ = S_OK;
    HRESULT parseStatus_ = E_FAIL;
    XDOMParseResult parseResult_;
    XDOMDocument* document_ = nullptr;
};

// The reason for the parser's code.
OpenReason ReasonOfParse(int code);

// Extracts the archive entry of exactly that name into *block (set to 0
// by the caller), after checking its size against MaxPackageXmlBytes so
// that an oversized entry is never inflated. knownSize, when given, is the
// entry's uncompressed size as a listing of the archive gave it, which
// spares this archive a listing of its own.
XmlReadStatus ExtractPackageXml(rvn::Compression::Zip::UnZipArchive& archive, const zel_wstring& entry, HGLOBAL* block,
                                const std::uint64_t* knownSize = nullptr);

// The namespaces of the package's own XML.
inline constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

// Calls visit(element) for every element named localName, at any depth and
// in document order, that the package's own XML counts: a prefixed one
// when its prefix is bound to ns ("r:Relationship", "ns0:Override"), an
// unprefixed one whatever its namespace (as it has always been read).
// Running out of memory throws.
void ForEachPackageElement(XDOMDocument& document, const char* ns, const OLECHAR* localName,
                           const std::function<void(XDOMElement&)>& visit);

// The value of element's attribute name, or null when it is absent (or the
// document model gives it no text).
const OLECHAR* AttributeText(XDOMElement& element, const OLECHAR* name);

} // namespace ruv::opc
