#include "check/xmlhost/XmlTreeReader.h"

#include "check/xmlhost/AttributeBound.h"
#include "check/xmlhost/StreamAttributes.h"

#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include <QXmlStreamReader>

#include <vector>

namespace zedivi_xmlhost {

namespace {

using ruv::xmlfx::XmlAttrBuilder;
using ruv::xmlfx::XmlAttrCallback;
using ruv::xmlfx::XmlRoAttr;

const QString kXmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

bool IsXmlWhitespaceOnly(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u != u' ' && u != u'\t' && u != u'\r' && u != u'\n')
            return false;
    }
    return true;
}

// Holds the root's tree until the whole document has been read, so that a
// document broken after its root element delivers nothing.
class RootHolder final : public XmlAttrCallback {
public:
    void OnNode(std::uint32_t tokenIn, const XmlRoAttr* node) override
    {
        token = tokenIn;
        root = node ? node->ShallowClone() : rvn::OwnerPtr<XmlRoAttr>();
    }

    std::uint32_t token = 0;
    rvn::OwnerPtr<XmlRoAttr> root;
};

struct OpenElement {
    XmlAttrBuilder* builder;
    std::uint32_t token;
    bool preserveSpace;
};

class TreeWalk {
public:
    TreeWalk(QXmlStreamReader& readerIn, XmlAttrCallback& receiver, const ReadOptions& optionsIn)
        : reader(readerIn), options(optionsIn), top(XmlAttrBuilder::New(&receiver))
    {
    }
    // Tells listener what the builders would be given, and builds nothing.
    TreeWalk(QXmlStreamReader& readerIn, TreeListener& listenerIn, const ReadOptions& optionsIn)
        : reader(readerIn), options(optionsIn), listener(&listenerIn)
    {
    }

    bool Run(XmlReadError* error);

private:
    bool Fail(const QString& message, XmlReadError* error);
    bool StartElement(XmlReadError* error);
    void EndElement();
    void FlushText();
    bool PreserveSpace() const;

    QXmlStreamReader& reader;
    const ReadOptions& options;
    rvn::OwnerPtr<XmlAttrBuilder> top;
    TreeListener* listener = nullptr;
    std::vector<OpenElement> open;
    QString pendingText;
    rvn::zel_wstring scratch;
    bool sawRoot = false;
};

bool TreeWalk::Run(XmlReadError* error)
{
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!StartElement(error))
                return false;
            break;
        case QXmlStreamReader::EndElement:
            EndElement();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                pendingText += reader.text();
            break;
        case QXmlStreamReader::DTD:
            // Office Open XML forbids DTDs; refusing them means no declared
            // entity can ever be expanded into a huge text.
            return Fail(QStringLiteral("document type declarations are not accepted"), error);
        case QXmlStreamReader::EntityReference:
            return Fail(QStringLiteral("unresolved entity reference '%1'").arg(reader.name()), error);
        default:
            break;
        }
    }
    if (reader.hasError())
        return Fail(reader.errorString(), error);
    if (!sawRoot)
        return Fail(QStringLiteral("no root element"), error);
    return true;
}

bool TreeWalk::Fail(const QString& message, XmlReadError* error)
{
    if (error)
        *error = XmlReadError {message, reader.lineNumber(), reader.columnNumber()};
    return false;
}

bool TreeWalk::StartElement(XmlReadError* error)
{
    if (open.size() >= static_cast<std::size_t>(options.maxDepth))
        return Fail(QStringLiteral("elements nested deeper than %1 levels").arg(options.maxDepth), error);
    FlushText();

    XmlAttrBuilder* builder =
        listener ? nullptr : open.empty() ? top.Get() : open.back().builder->GetChildBuilder(0);
    const QStringView uri = reader.namespaceUri();
    const std::uint32_t token = ElementToken(uri, reader.name(), options.namespaceTwin);

    const QXmlStreamAttributes attributes = reader.attributes();
    bool preserve = PreserveSpace();
    const QStringView space = attributes.value(kXmlNamespace, QStringLiteral("space"));
    if (space == u"preserve")
        preserve = true;
    else if (space == u"default")
        preserve = false;

    const StreamAttributes list(attributes, options.namespaceTwin);
    AssignUtf16(scratch, uri);
    const rvn::zel_char* twin = options.namespaceTwin ? options.namespaceTwin(scratch.c_str()) : nullptr;
    const rvn::OwnerPtr<XmlRoAttr> node = ruv::xmlfx::Transform(&list, twin ? twin : scratch.c_str(), nullptr);
    if (options.observer)
        options.observer->OnElement(reader.qualifiedName(), token, *node);
    if (listener)
        listener->OnStart(reader.qualifiedName(), token, *node);
    else
        builder->Start(0, *node);
    open.push_back(OpenElement {builder, token, preserve});
    sawRoot = true;
    return true;
}

void TreeWalk::EndElement()
{
    FlushText();
    const OpenElement element = open.back();
    open.pop_back();
    if (listener)
        listener->OnEnd();
    else
        element.builder->End(element.token);
}

void TreeWalk::FlushText()
{
    if (pendingText.isEmpty())
        return;
    if (!open.empty() && (PreserveSpace() || !IsXmlWhitespaceOnly(pendingText))) {
        // XML character data cannot contain U+0000, so the zero-terminated
        // copy carries the whole run.
        if (listener) {
            listener->OnText(pendingText);
        } else {
            AssignUtf16(scratch, pendingText);
            open.back().builder->AddText(scratch.c_str(), 0);
        }
    }
    pendingText.clear();
}

bool TreeWalk::PreserveSpace() const
{
    return !open.empty() && open.back().preserveSpace;
}

bool Read(QXmlStreamReader& reader, XmlAttrCallback& receiver, XmlReadError* error, const ReadOptions& options)
{
    RootHolder holder;
    TreeWalk walk(reader, holder, options);
    if (!walk.Run(error))
        return false;
    receiver.OnNode(holder.token, holder.root.Get());
    return true;
}

} // namespace

std::uint32_t ElementToken(QStringView namespaceUri, QStringView localName, NamespaceTwin twin)
{
    const auto& forward = ruv::xmlfx::XmlMapper::GetNSMap();
    rvn::zel_wstring key;
    AssignUtf16(key, namespaceUri);
    if (const rvn::zel_char* mapped = twin ? twin(key.c_str()) : nullptr)
        key = mapped;
    const auto names = forward.find(key);
    if (names == forward.end())
        return 0;
    AssignUtf16(key, localName);
    const auto found = names->second.find(key);
    return found == names->second.end() ? 0 : found->second;
}

namespace {

// The refusal of a document with an element past the attribute bound.
bool RefuseForAttributes(const AttributeCounter& counter, XmlReadError* error)
{
    if (error)
        *error = XmlReadError {counter.Reason(), counter.Line(), 0};
    return false;
}

} // namespace

bool ReadXmlTree(const QByteArray& xml, XmlAttrCallback& receiver, XmlReadError* error, const ReadOptions& options)
{
    AttributeCounter counter;
    if (!WithinAttributeBound(xml, &counter))
        return RefuseForAttributes(counter, error);
    QXmlStreamReader reader(xml);
    return Read(reader, receiver, error, options);
}

bool WalkXmlTree(QIODevice& device, TreeListener& listener, XmlReadError* error, const ReadOptions& options)
{
    AttributeBoundDevice bounded(device);
    QXmlStreamReader reader(&bounded);
    TreeWalk walk(reader, listener, options);
    if (walk.Run(error))
        return true;
    return bounded.Counter().Exceeded() ? RefuseForAttributes(bounded.Counter(), error) : false;
}

bool ReadXmlTree(QIODevice& device, XmlAttrCallback& receiver, XmlReadError* error, const ReadOptions& options)
{
    AttributeBoundDevice bounded(device);
    QXmlStreamReader reader(&bounded);
    if (Read(reader, receiver, error, options))
        return true;
    return bounded.Counter().Exceeded() ? RefuseForAttributes(bounded.Counter(), error) : false;
}

} // namespace zedivi_xmlhost
