#pragma once

// A small host XML reader for the examples: Qt's QXmlStreamReader walks the
// document and drives the library's attribute builder, one builder per
// nesting level, so that the host ends up with the token tree of the root
// element. The library leaves the XML parsing to its host; this is about
// the least a host does. (The zedivi command's own reader, in the source
// tree's check/xmlhost/, also refuses DTDs and bounds the nesting depth.)

#include <zedivi/base/ZelQt.h>
#include <zedivi/xmlfx/Attributes.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include <zedivi/xmlfx/XmlRoAttr.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <cstdint>
#include <vector>

namespace example {

// The token of (namespace URI, local name) in the library's forward map, 0
// when the vocabulary does not know the name.
inline std::uint32_t ElementToken(const QString& namespaceUri, const QString& localName)
{
    const auto& forward = ruv::xmlfx::XmlMapper::GetNSMap();
    const auto names = forward.find(rvn::FromQString(namespaceUri));
    if (names == forward.end())
        return 0;
    const auto found = names->second.find(rvn::FromQString(localName));
    return found == names->second.end() ? 0 : found->second;
}

// The library's view of one start tag's attributes. Each text is copied into
// a scratch string that the next call of the same operation reuses: the
// library reads every text before it asks for the next.
class QtAttributes final : public Attributes {
public:
    explicit QtAttributes(const QXmlStreamAttributes& list) : list_(list) {}

    std::uint32_t AttributeCount() const override { return static_cast<std::uint32_t>(list_.size()); }
    const rvn::zel_char* AttributeUri(std::uint32_t i) const override
    {
        return Keep(uri_, list_[i].namespaceUri().toString());
    }
    const rvn::zel_char* AttributeLocalName(std::uint32_t i) const override
    {
        return Keep(name_, list_[i].name().toString());
    }
    const rvn::zel_char* AttributeValue(std::uint32_t i) const override
    {
        return Keep(value_, list_[i].value().toString());
    }

private:
    static const rvn::zel_char* Keep(rvn::zel_wstring& scratch, const QString& text)
    {
        scratch = rvn::FromQString(text);
        return scratch.c_str();
    }

    QXmlStreamAttributes list_;
    mutable rvn::zel_wstring uri_, name_, value_;
};

// Receives the finished root node and keeps it (the builder only lends it).
class RootKeeper final : public ruv::xmlfx::XmlAttrCallback {
public:
    void OnNode(std::uint32_t token, const ruv::xmlfx::XmlRoAttr* node) override
    {
        rootToken = token;
        root = node ? node->ShallowClone() : rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr>();
    }

    std::uint32_t rootToken = 0;
    rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr> root;
};

// The token tree of the document's root element, or an empty owner (with
// *error set) when the XML is malformed. Runs of white space between tags
// are left out; every other run of text becomes one text child (under
// ruv::xmlfx::TextToken) of its element.
inline rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr> ReadTokenTree(const QByteArray& xml, QString* error)
{
    RootKeeper keeper;
    rvn::OwnerPtr<ruv::xmlfx::XmlAttrBuilder> top = ruv::xmlfx::XmlAttrBuilder::New(&keeper);
    struct Open {
        ruv::xmlfx::XmlAttrBuilder* builder;
        std::uint32_t token;
    };
    std::vector<Open> open;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        if (type == QXmlStreamReader::StartElement) {
            ruv::xmlfx::XmlAttrBuilder* builder = open.empty() ? top.Get() : open.back().builder->GetChildBuilder(0);
            const QString uri = reader.namespaceUri().toString();
            const QtAttributes attributes(reader.attributes());
            const rvn::zel_wstring defaultNamespace = rvn::FromQString(uri);
            const rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr> node =
                ruv::xmlfx::Transform(&attributes, defaultNamespace.c_str(), nullptr);
            builder->Start(0, *node);
            open.push_back({builder, ElementToken(uri, reader.name().toString())});
        } else if (type == QXmlStreamReader::EndElement && !open.empty()) {
            const Open element = open.back();
            open.pop_back();
            element.builder->End(element.token);
        } else if (type == QXmlStreamReader::Characters && !reader.isWhitespace() && !open.empty()) {
            const rvn::zel_wstring text = rvn::FromQString(reader.text().toString());
            open.back().builder->AddText(text.c_str(), 0);
        } else if (type == QXmlStreamReader::DTD) {
            reader.raiseError(QStringLiteral("document type declarations are not accepted"));
        }
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr>();
    }
    return rvn::OwnerPtr<ruv::xmlfx::XmlRoAttr>(keeper.root);
}

} // namespace example
