#include "opc/XmlEntry.h"

#include "opc/PartImpl.h"
#include "platform/Vudo.h"

namespace ruv::opc {

XmlEntryDocument::XmlEntryDocument(HGLOBAL block, std::uint32_t maxEntries)
{
    IStream* stream = nullptr;
    streamStatus_ = _XCreateStreamOnHGBL(block, TRUE, &stream);
    if (FAILED(streamStatus_) || !stream) {
        // The stream never took the block over, so it is still ours.
        if (block)
            _XGblFree(block);
        if (SUCCEEDED(streamStatus_))
            streamStatus_ = E_FAIL;
        return;
    }
    XDOMParseLimits limits;
    limits.maxBytes = MaxPackageXmlBytes;
    limits.maxDepth = MaxPackageXmlDepth;
    // The root element is one more than the entries it holds.
    limits.maxElements = maxEntries ? maxEntries + 1 : 0;
    parseStatus_ = _XDOMParseChecked(&document_, stream, &limits, &parseResult_);
    stream->Release();
}

XmlEntryDocument::~XmlEntryDocument()
{
    if (document_)
        document_->Destroy(1);
}

OpenReason ReasonOfParse(int code)
{
    switch (code) {
    case XDOM_PARSE_OK:
        return OpenReason::Ok;
    case XDOM_PARSE_BAD_ENCODING:
        return OpenReason::BadEncoding;
    case XDOM_PARSE_UNKNOWN_ENCODING:
        return OpenReason::UnknownEncoding;
    case XDOM_PARSE_TOO_LARGE:
        return OpenReason::TooLarge;
    case XDOM_PARSE_TOO_DEEP:
        return OpenReason::TooDeep;
    case XDOM_PARSE_TOO_MANY_ELEMENTS:
        return OpenReason::TooManyEntries;
    case XDOM_PARSE_OUT_OF_MEMORY:
        return OpenReason::OutOfMemory;
    case XDOM_PARSE_READ_ERROR:
        return OpenReason::EntryUnreadable;
    default:
        return OpenReason::MalformedXml;
    }
}

XmlReadStatus ExtractPackageXml(rvn::Compression::Zip::UnZipArchive& archive, const zel_wstring& entry, HGLOBAL* block,
                                const std::uint64_t* knownSize)
{
    XmlReadStatus status;
    const std::uint64_t size = knownSize ? *knownSize : archive.GetEntryInfo(entry.c_str()).size;
    if (size > MaxPackageXmlBytes) {
        status.result = E_FAIL;
        status.reason = OpenReason::TooLarge;
        return status;
    }
    status.result = archive.ExtractToGlobal(LiteralEntryPattern(entry).c_str(), block, nullptr);
    if (FAILED(status.result))
        status.reason = status.result == E_OUTOFMEMORY ? OpenReason::OutOfMemory : OpenReason::EntryUnreadable;
    return status;
}

namespace {

bool HasPrefix(const OLECHAR* name)
{
    for (; name && *name; ++name) {
        if (*name == u':')
            return true;
    }
    return false;
}

bool EqualsAscii(const OLECHAR* text, const char* ascii)
{
    if (!text)
        return false;
    for (; *ascii; ++text, ++ascii) {
        if (*text != static_cast<unsigned char>(*ascii))
            return false;
    }
    return *text == 0;
}

} // namespace

void ForEachPackageElement(XDOMDocument& document, const char* ns, const OLECHAR* localName,
                           const std::function<void(XDOMElement&)>& visit)
{
    static const OLECHAR anyNamespace[] = {u'*', 0};
    XDOMNodeList* list = document.GetElementsByTagNameNS(anyNamespace, localName);
    if (!list)
        return;
    const ULONG count = list->GetLength();
    for (ULONG i = 0; i < count; ++i) {
        XDOMNode* node = list->Item(i);
        XDOMElement* element = node ? node->AsElement() : nullptr;
        if (!element)
            continue;
        if (HasPrefix(element->GetTagName()) && !EqualsAscii(element->GetNamespaceURI(), ns))
            continue;
        visit(*element);
    }
}

const OLECHAR* AttributeText(XDOMElement& element, const OLECHAR* name)
{
    XDOMAttribute* attribute = element.GetAttributeNode(name);
    return attribute ? attribute->GetValue() : nullptr;
}

} // namespace ruv::opc
