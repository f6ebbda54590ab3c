#include <zedivi/check/TokenTree.h>

#include <zedivi/opc/PackageWalk.h>

#include <zedivi/check/Output.h>
#include <zedivi/check/Json.h>
#include <zedivi/check/PartDevice.h>

#include "check/xmlhost/XmlTreeReader.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlMapper.h>


#include <QBuffer>

#include <cstdint>
#include <memory>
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

// Where the printers' text goes: standard output in pieces of about
// kPiece characters, or nowhere (a pass that only checks the XML).
class Sink {
public:
    explicit Sink(bool print) : print_(print) {}

    static constexpr qsizetype kPiece = 1 << 16;

    void Write(const QString& text)
    {
        if (print_ && !text.isEmpty())
            Out(text);
    }

private:
    bool print_;
};

// The tree as indented lines, written as the document is walked.
class TextPrinter final : public zedivi_xmlhost::TreeListener {
public:
    explicit TextPrinter(Sink& sink) : sink_(sink) {}

    void OnStart(QStringView qualifiedName, std::uint32_t token, const XmlRoAttr& attributes) override
    {
        const QString name = VocabularyName(token);
        out_ += Indent(depth_) + TokenHex(token) + QLatin1Char(' ');
        if (name.isNull())
            out_ += QStringLiteral("? ") + qualifiedName.toString();
        else
            out_ += name;
        out_ += QLatin1Char('\n');
        const QString childIndent = Indent(depth_ + 1);
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = attributes.GetChildAt(i, &childToken); ++i)
            out_ += childIndent + TokenHex(childToken) + QLatin1Char(' ') + VocabularyName(childToken) +
                    QLatin1Char(' ') + JsonQuoted(rvn::ToQString(child->value)) + QLatin1Char('\n');
        ++depth_;
        Flush(false);
    }

    void OnText(QStringView text) override
    {
        out_ += Indent(depth_) + QStringLiteral("#text ") + JsonQuoted(text) + QLatin1Char('\n');
        Flush(false);
    }

    void OnEnd() override { --depth_; }

    void Flush(bool all)
    {
        if (all || out_.size() >= Sink::kPiece) {
            sink_.Write(out_);
            out_.clear();
        }
    }

private:
    static QString Indent(int depth) { return QString(depth * 2, QLatin1Char(' ')); }

    Sink& sink_;
    QString out_;
    int depth_ = 0;
};

// The tree as one JSON object, written as the document is walked.
class JsonPrinter final : public zedivi_xmlhost::TreeListener {
public:
    JsonPrinter(JsonStyle style, Sink* sink) : out_(style), sink_(sink) {}

    void OnStart(QStringView, std::uint32_t token, const XmlRoAttr& attributes) override
    {
        Node(token, "element", VocabularyName(token), QStringView());
        out_.Key(u"children").BeginArray();
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = attributes.GetChildAt(i, &childToken); ++i)
            Leaf(childToken, "attribute", VocabularyName(childToken), rvn::ToQString(child->value));
        Flush(false);
    }

    void OnText(QStringView text) override
    {
        Leaf(TextToken, "text", QStringLiteral("#text"), text);
        Flush(false);
    }

    void OnEnd() override { out_.EndArray().EndObject(); }

    // Hands what was written to the sink (when there is one; else it
    // stays for Text).
    void Flush(bool all)
    {
        if (sink_ && (all || pending_ >= Sink::kPiece)) {
            sink_->Write(out_.TakeText());
            pending_ = 0;
        }
    }

    QString Text() const { return out_.Text(); }

private:
    // Opens the node's object and writes every member but children.
    void Node(std::uint32_t token, const char* kind, const QString& name, QStringView value)
    {
        out_.BeginObject().Token(u"token", token).Member(u"kind", kind).Key(u"name");
        if (name.isNull())
            out_.Null();
        else
            out_.Value(name);
        out_.Key(u"value").Value(value);
        pending_ += value.size() + 64;
    }

    void Leaf(std::uint32_t token, const char* kind, const QString& name, QStringView value)
    {
        Node(token, kind, name, value);
        out_.Key(u"children").BeginArray().EndArray().EndObject();
    }

    JsonWriter out_;
    Sink* sink_;
    qsizetype pending_ = 0;
};

// Walks xml, telling listener; false with *error set ("line L, column C:
// message") when the XML is malformed or refused.
bool WalkTree(QIODevice& xml, zedivi_xmlhost::TreeListener& listener, QString* error)
{
    zedivi_xmlhost::ReadOptions options;
    // Strict documents read with the tokens of their transitional twins, as
    // the tool opens every package.
    options.namespaceTwin = &ruv::opc::TransitionalNamespace;
    zedivi_xmlhost::XmlReadError failure;
    if (zedivi_xmlhost::WalkXmlTree(xml, listener, &failure, options))
        return true;
    *error = QStringLiteral("line %1, column %2: %3").arg(failure.line).arg(failure.column).arg(failure.message);
    return false;
}

// Nothing printed, nothing kept: the pass that finds whether the XML reads.
class Nothing final : public zedivi_xmlhost::TreeListener {
public:
    void OnStart(QStringView, std::uint32_t, const XmlRoAttr&) override {}
    void OnText(QStringView) override {}
    void OnEnd() override {}
};

// Why the source's data could not be read, or empty.
QString ReadFailure(const QIODevice& device)
{
    const auto* part = dynamic_cast<const PartStreamDevice*>(&device);
    return part && part->Failed() ? QStringLiteral("cannot read the part") : QString();
}

} // namespace

int PrintTokenTree(const char* command, const QByteArray& xml, const QString& displayName, TokenTreeFormat format)
{
    return PrintTokenTree(
        command,
        [&xml]() -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(xml);
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        },
        displayName, format);
}

int PrintTokenTree(const char* command, const std::function<std::unique_ptr<QIODevice>()>& open,
                   const QString& displayName, TokenTreeFormat format)
{
    // The first pass only reads: malformed XML prints nothing but its
    // line. The second prints as it reads, so neither holds the tree.
    QString error;
    for (const bool print : {false, true}) {
        const std::unique_ptr<QIODevice> xml = open();
        if (!xml)
            return Failure(command, QStringLiteral("%1: cannot read the part").arg(displayName));
        Sink sink(print);
        bool read = false;
        if (!print) {
            Nothing nothing;
            read = WalkTree(*xml, nothing, &error);
        } else if (format == TokenTreeFormat::Json) {
            JsonPrinter printer(JsonStyle::Pretty, &sink);
            read = WalkTree(*xml, printer, &error);
            printer.Flush(true);
        } else {
            TextPrinter printer(sink);
            read = WalkTree(*xml, printer, &error);
            printer.Flush(true);
        }
        if (const QString failure = ReadFailure(*xml); !failure.isEmpty())
            return Failure(command, QStringLiteral("%1: %2").arg(displayName, failure));
        if (!read)
            return Failure(command, QStringLiteral("%1: %2").arg(displayName, error));
    }
    return 0;
}

bool TokenTreeJson(QIODevice& xml, QString* json, QString* error)
{
    JsonPrinter printer(JsonStyle::Line, nullptr);
    if (!WalkTree(xml, printer, error))
        return false;
    *json = printer.Text();
    return true;
}

} // namespace zedivi_tool
