// The runtime's DOM parser over arbitrary bytes in a memory stream, read the
// way the package model reads a relationship part: every element named
// "Relationship" and its attributes, and the elements of that local name
// with their namespaces.

#include <zedivi/base/zel_wstring.h>
#include "platform/Vudo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace rvn::literals;

namespace {

std::size_t Length(const OLECHAR* text)
{
    std::size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

std::size_t ReadAttribute(XDOMElement* element, const OLECHAR* name)
{
    XDOMAttribute* attribute = element->GetAttributeNode(name);
    return attribute ? Length(attribute->GetName()) + Length(attribute->GetValue()) : 0;
}

IStream* StreamOver(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = _XGblAlloc(GMEM_FIXED, size);
    if (!block)
        return nullptr;
    if (size) {
        std::memcpy(_XGblLock(block), data, size);
        _XGblUnlock(block);
    }
    IStream* stream = nullptr;
    if (_XCreateStreamOnHGBL(block, 1, &stream) != S_OK || !stream) {
        _XGblFree(block);
        return nullptr;
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    _XMLInitialize(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IStream* stream = StreamOver(data, size);
    if (!stream)
        return 0;
    XDOMDocument* document = nullptr;
    if (_XDOMParse(&document, stream, -1, 0, 0, 0) == S_OK && document) {
        std::size_t total = 0;
        XDOMNodeList* list = document->GetElementsByTagName("Relationship"_zw);
        const ULONG count = list ? list->GetLength() : 0;
        for (ULONG i = 0; list && i <= count; ++i) { // one past the end must give null
            XDOMNode* node = list->Item(i);
            XDOMElement* element = node ? node->AsElement() : nullptr;
            if (!element)
                continue;
            total += Length(element->GetTagName());
            for (const OLECHAR* name : {"Id"_zw, "Type"_zw, "Target"_zw, "TargetMode"_zw, ""_zw})
                total += ReadAttribute(element, name);
        }
        // The query by namespace, and each element's namespace, as the
        // package model asks for the elements under a prefix.
        XDOMNodeList* any = document->GetElementsByTagNameNS("*"_zw, "Relationship"_zw);
        for (ULONG i = 0; any && i < any->GetLength(); ++i) {
            XDOMElement* element = any->Item(i) ? any->Item(i)->AsElement() : nullptr;
            if (element)
                total += Length(element->GetNamespaceURI());
        }
        volatile std::size_t sink = total;
        (void)sink;
        document->Destroy(1);
    }
    stream->Release();
    return 0;
}
