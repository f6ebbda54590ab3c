#include "TokenTree.h"

#include <zedivi/opc/PackageWalk.h>

#include "Command.h"
#include "Json.h"

#include "tools/xmlhost/XmlTreeReader.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlMapper.h>


#include <cstdint>
#include <vector>

namespace zedivi_tool {

const char* const kTokenTreeHelp =
    "One line per node, indented two spaces per nesting level:\n"
    "  element:    0xTTTTTTTT NAME       its token and the local name the\n"
    "                                    vocabulary gives that token\n"
    "              0x00000000 ? QNAME    an element the vocabulary does not\n"
    "                                    know, with its name as written\n"
    "  attribute:  0xTTTTTTTT NAME \"VALUE\"\n"
    "  text:       #text \"VALUE\"\n"
    "Values are quoted with \\\" \\\\ \\n \\r \\t and \\uXXXX for other control\n"
    "characters. Attributes the vocabulary does not know are not in the tree.\n"
    "\n"
    "--json prints the same tree as one JSON object; every node has \"token\"\n"
    "(a number), \"tokenHex\" (\"0xTTTTTTTT\"), \"kind\" (\"element\",\n"
    "\"attribute\" or \"text\"), \"name\" (the vocabulary's local name for the\n"
    "token, \"#text\" for text, null for an unknown element), \"value\" (a\n"
    "string) and \"children\" (an array in child order), in that order.\n"
    "\n"
    "How the XML is read:\n"
    "- element names become tokens through the vocabulary; an unknown element\n"
    "  gets token 0 and keeps its attributes, text and children;\n"
    "- an attribute without a prefix is looked up in its element's namespace;\n"
    "- an element's own value is empty;\n"
    "- each run of character data between two tags (text, CDATA sections and\n"
    "  references, joined; comments do not split it) is one text node;\n"
    "- runs of whitespace only are left out unless xml:space=\"preserve\" is in\n"
    "  force;\n"
    "- documents with a DTD, elements nested deeper than 2048 levels and\n"
    "  elements with more than 1024 attributes are refused.\n"
    "Malformed XML prints one line naming its line and column; exit status 1.\n";

namespace {

using ruv::xmlfx::TextToken;
using ruv::xmlfx::XmlRoAttr;

struct ElementRecord {
    QString qualifiedName;
    std::uint32_t attributeCount;
};

// Collects, in document order, what the tree alone cannot tell: which of an
// element node's children are its attributes (the first ones, as many as the
// attribute node it extends has) and the name of an unknown element. The
// walks below meet element nodes in the same order.
class TreeCollector final : public ruv::xmlfx::XmlAttrCallback, public zedivi_xmlhost::ElementObserver {
public:
    void OnElement(QStringView qualifiedName, std::uint32_t, const XmlRoAttr& attributes) override
    {
        elements.push_back(ElementRecord {qualifiedName.toString(), attributes.GetChildCount()});
    }

    void OnNode(std::uint32_t tokenIn, const XmlRoAttr* node) override
    {
        token = tokenIn;
        if (node)
            root = node->ShallowClone();
    }

    std::vector<ElementRecord> elements;
    std::uint32_t token = 0;
    rvn::OwnerPtr<XmlRoAttr> root;
};

// The vocabulary's local name for token, or a null string. Token 0 means "no
// name" here even though the inverse map files one under it.
QString VocabularyName(std::uint32_t token)
{
    if (token == 0)
        return QString();
    const auto& inverse = ruv::xmlfx::XmlMapper::GetNSMapInverse();
    const auto names = inverse.find(ruv::xmlfx::NamespaceKey(token));
    if (names == inverse.end())
        return QString();
    const auto found = names->second.find(token);
    if (found == names->second.end())
        return QString();
    return rvn::ToQString(found->second.localName);
}

QString Quoted(const rvn::zel_wstring& value)
{
    return JsonQuoted(rvn::ToQString(value));
}

class TreePrinter {
public:
    explicit TreePrinter(const std::vector<ElementRecord>& elementsIn) : elements(elementsIn) {}

    void Text(std::uint32_t token, const XmlRoAttr& node, int depth, QString& out)
    {
        const ElementRecord* record = NextElement();
        const QString indent(depth * 2, QLatin1Char(' '));
        const QString name = VocabularyName(token);
        out += indent + TokenHex(token) + QLatin1Char(' ');
        if (name.isNull())
            out += QStringLiteral("? ") + (record ? record->qualifiedName : QString());
        else
            out += name;
        out += QLatin1Char('\n');

        const std::uint32_t attributes = record ? record->attributeCount : 0;
        const QString childIndent(depth * 2 + 2, QLatin1Char(' '));
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &childToken); ++i) {
            if (i < attributes) {
                out += childIndent + TokenHex(childToken) + QLatin1Char(' ') + VocabularyName(childToken) + QLatin1Char(' ') +
                       Quoted(child->value) + QLatin1Char('\n');
            } else if (childToken == TextToken) {
                out += childIndent + QStringLiteral("#text ") + Quoted(child->value) + QLatin1Char('\n');
            } else {
                Text(childToken, *child, depth + 1, out);
            }
        }
    }

    void Json(std::uint32_t token, const XmlRoAttr& node, JsonWriter& out)
    {
        const ElementRecord* record = NextElement();
        const std::uint32_t attributes = record ? record->attributeCount : 0;
        Node(token, "element", VocabularyName(token), node, out);
        out.Key(u"children").BeginArray();
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &childToken); ++i) {
            if (i < attributes)
                Leaf(childToken, "attribute", VocabularyName(childToken), *child, out);
            else if (childToken == TextToken)
                Leaf(childToken, "text", QStringLiteral("#text"), *child, out);
            else
                Json(childToken, *child, out);
        }
        out.EndArray().EndObject();
    }

private:
    const ElementRecord* NextElement()
    {
        return next < elements.size() ? &elements[next++] : nullptr;
    }

    // Opens the node's object and writes every member but children.
    static void Node(std::uint32_t token, const char* kind, const QString& name, const XmlRoAttr& node, JsonWriter& out)
    {
        out.BeginObject().Token(u"token", token).Member(u"kind", kind).Key(u"name");
        if (name.isNull())
            out.Null();
        else
            out.Value(name);
        out.Member(u"value", rvn::ToQString(node.value));
    }

    static void Leaf(std::uint32_t token, const char* kind, const QString& name, const XmlRoAttr& node, JsonWriter& out)
    {
        Node(token, kind, name, node, out);
        out.Key(u"children").BeginArray().EndArray().EndObject();
    }

    const std::vector<ElementRecord>& elements;
    std::size_t next = 0;
};

// Reads xml into its tree; false with *error set ("line L, column C:
// message") when the XML is malformed or refused.
template <class Source>
bool ReadTree(Source& xml, TreeCollector& collector, QString* error)
{
    zedivi_xmlhost::ReadOptions options;
    options.observer = &collector;
    // Strict documents read with the tokens of their transitional twins, as
    // the tool opens every package.
    options.namespaceTwin = &ruv::opc::TransitionalNamespace;
    zedivi_xmlhost::XmlReadError failure;
    if (zedivi_xmlhost::ReadXmlTree(xml, collector, &failure, options))
        return true;
    *error = QStringLiteral("line %1, column %2: %3").arg(failure.line).arg(failure.column).arg(failure.message);
    return false;
}

template <class Source>
int Print(const char* command, Source& xml, const QString& displayName, TokenTreeFormat format)
{
    TreeCollector collector;
    QString error;
    if (!ReadTree(xml, collector, &error))
        return Failure(command, QStringLiteral("%1: %2").arg(displayName, error));
    TreePrinter printer(collector.elements);
    if (format == TokenTreeFormat::Json) {
        JsonWriter out(JsonStyle::Pretty);
        printer.Json(collector.token, *collector.root, out);
        Out(out.Text());
    } else {
        QString out;
        printer.Text(collector.token, *collector.root, 0, out);
        Out(out);
    }
    return 0;
}

} // namespace

int PrintTokenTree(const char* command, const QByteArray& xml, const QString& displayName, TokenTreeFormat format)
{
    return Print(command, xml, displayName, format);
}

int PrintTokenTree(const char* command, QIODevice& xml, const QString& displayName, TokenTreeFormat format)
{
    return Print(command, xml, displayName, format);
}

bool TokenTreeJson(QIODevice& xml, QString* json, QString* error)
{
    TreeCollector collector;
    if (!ReadTree(xml, collector, error))
        return false;
    JsonWriter out(JsonStyle::Line);
    TreePrinter(collector.elements).Json(collector.token, *collector.root, out);
    *json = out.Text();
    return true;
}

} // namespace zedivi_tool
