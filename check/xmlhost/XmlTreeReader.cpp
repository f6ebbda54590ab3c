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
        : reader_(readerIn), options_(optionsIn), top_(XmlAttrBuilder::New(&receiver))
    {
    }
    // Tells listener what the builders would be given, and builds nothing.
    TreeWalk(QXmlStreamReader& readerIn, TreeListener& listenerIn, const ReadOptions& optionsIn)
        : reader_(readerIn), options_(optionsIn), listener_(&listenerIn)
    {
    }

    bool Run(XmlReadError* error);

private:
    bool Fail(const QString& message, XmlReadError* error);
    bool StartElement(XmlReadError* error);
    void EndElement();
    void FlushText();
    bool PreserveSpace() const;

    QXmlStreamReader& reader_;
    const ReadOptions& options_;
    rvn::OwnerPtr<XmlAttrBuilder> top_;
    TreeListener* listener_ = nullptr;
    std::vector<OpenElement> open_;
    QString pendingText_;
    rvn::zel_wstring scratch_;
    bool sawRoot_ = false;
};

bool TreeWalk::Run(XmlReadError* error)
{
    while (!reader_.atEnd()) {
        switch (reader_.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!StartElement(error))
                return false;
            break;
        case QXmlStreamReader::EndElement:
            EndElement();
            break;
        case QXmlStreamReader::Characters:
            if (!open_.empty())
                pendingText_ += reader_.text();
            break;
        case QXmlStreamReader::DTD:
            // Office Open XML forbids DTDs; refusing them means no declared
            // entity can ever be expanded into a huge text.
            return Fail(QStringLiteral("document type declarations are not accepted"), error);
        case QXmlStreamReader::EntityReference:
            return Fail(QStringLiteral("unresolved entity reference '%1'").arg(reader_.name()), error);
        default:
            break;
        }
    }
    if (reader_.hasError())
        return Fail(reader_.errorString(), error);
    if (!sawRoot_)
        return Fail(QStringLiteral("no root element"), error);
    return true;
}

bool TreeWalk::Fail(const QString& message, XmlReadError* error)
{
    if (error)
        *error = XmlReadError {message, reader_.lineNumber(), reader_.columnNumber()};
    return false;
}

bool TreeWalk::StartElement(XmlReadError* error)
{
    if (open_.size() >= static_cast<std::size_t>(options_.maxDepth))
        return Fail(QStringLiteral("elements nested deeper than %1 levels").arg(options_.maxDepth), error);
    FlushText();

    XmlAttrBuilder* builder =
        listener_ ? nullptr : open_.empty() ? top_.Get() : open_.back().builder->GetChildBuilder(0);
    const QStringView uri = reader_.namespaceUri();
    const std::uint32_t token = ElementToken(uri, reader_.name(), options_.namespaceTwin);

    const QXmlStreamAttributes attributes = reader_.attributes();
    bool preserve = PreserveSpace();
    const QStringView space = attributes.value(kXmlNamespace, QStringLiteral("space"));
    if (space == u"preserve")
        preserve = true;
    else if (space == u"default")
        preserve = false;

    const StreamAttributes list(attributes, options_.namespaceTwin);
    AssignUtf16(scratch_, uri);
    const rvn::zel_char* twin = options_.namespaceTwin ? options_.namespaceTwin(scratch_.c_str()) : nullptr;
    const rvn::OwnerPtr<XmlRoAttr> node = ruv::xmlfx::Transform(&list, twin ? twin : scratch_.c_str(), nullptr);
    if (options_.observer)
        options_.observer->OnElement(reader_.qualifiedName(), token, *node);
    if (listener_)
        listener_->OnStart(reader_.qualifiedName(), token, *node);
    else
        builder->Start(0, *node);
    open_.push_back(OpenElement {builder, token, preserve});
    sawRoot_ = true;
    return true;
}

void TreeWalk::EndElement()
{
    FlushText();
    const OpenElement element = open_.back();
    open_.pop_back();
    if (listener_)
        listener_->OnEnd();
    else
        element.builder->End(element.token);
}

void TreeWalk::FlushText()
{
    if (pendingText_.isEmpty())
        return;
    if (!open_.empty() && (PreserveSpace() || !IsXmlWhitespaceOnly(pendingText_))) {
        // XML character data cannot contain U+0000, so the zero-terminated
        // copy carries the whole run.
        if (listener_) {
            listener_->OnText(pendingText_);
        } else {
            AssignUtf16(scratch_, pendingText_);
            open_.back().builder->AddText(scratch_.c_str(), 0);
        }
    }
    pendingText_.clear();
}

bool TreeWalk::PreserveSpace() const
{
    return !open_.empty() && open_.back().preserveSpace;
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
