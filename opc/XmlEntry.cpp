#include "opc/XmlEntry.h"

#include "platform/Vudo.h"

namespace ruv::opc {

XmlEntryDocument::XmlEntryDocument(HGLOBAL block)
{
    IStream* stream = nullptr;
    streamStatus = _XCreateStreamOnHGBL(block, TRUE, &stream);
    if (FAILED(streamStatus) || !stream) {
        // The stream never took the block over, so it is still ours.
        if (block)
            _XGblFree(block);
        if (SUCCEEDED(streamStatus))
            streamStatus = E_FAIL;
        return;
    }
    parseStatus = _XDOMParse(&document, stream, -1, 0, 0, 0);
    stream->Release();
}

XmlEntryDocument::~XmlEntryDocument()
{
    if (document)
        document->Destroy(1);
}

const OLECHAR* AttributeText(XDOMElement& element, const OLECHAR* name)
{
    XDOMAttribute* attribute = element.GetAttributeNode(name);
    return attribute ? attribute->GetValue() : nullptr;
}

} // namespace ruv::opc
