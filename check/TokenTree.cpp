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

#include <algorithm>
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

// The name a node of kind has in the tree: "#text" for text, else the
// vocabulary's name for its token.
QString NodeName(TokenTable::Kind kind, std::uint32_t token)
{
    return kind == TokenTable::Kind::Text ? QStringLiteral("#text") : VocabularyName(token);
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
    explicit JsonPrinter(Sink& sink) : out_(JsonStyle::Pretty), sink_(sink) {}

    void OnStart(QStringView, std::uint32_t token, const XmlRoAttr& attributes) override
    {
        Node(token, TokenTable::Kind::Element, QStringView());
        out_.Key(u"children").BeginArray();
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = attributes.GetChildAt(i, &childToken); ++i)
            Leaf(childToken, TokenTable::Kind::Attribute, rvn::ToQString(child->value));
        Flush(false);
    }

    void OnText(QStringView text) override
    {
        Leaf(TextToken, TokenTable::Kind::Text, text);
        Flush(false);
    }

    void OnEnd() override { out_.EndArray().EndObject(); }

    // Hands what was written to the sink.
    void Flush(bool all)
    {
        if (all || pending_ >= Sink::kPiece) {
            sink_.Write(out_.TakeText());
            pending_ = 0;
        }
    }

private:
    // Opens the node's object and writes every member but children.
    void Node(std::uint32_t token, TokenTable::Kind kind, QStringView value)
    {
        const QString name = NodeName(kind, token);
        out_.BeginObject().Token(u"token", token).Member(u"kind", KindName(kind)).Key(u"name");
        if (name.isNull())
            out_.Null();
        else
            out_.Value(name);
        out_.Key(u"value").Value(value);
        pending_ += value.size() + 64;
    }

    void Leaf(std::uint32_t token, TokenTable::Kind kind, QStringView value)
    {
        Node(token, kind, value);
        out_.Key(u"children").BeginArray().EndArray().EndObject();
    }

    JsonWriter out_;
    Sink& sink_;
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

// Words a block of the node table, bytes a block of the value pool.
constexpr unsigned kWordBlockBits = 16;
constexpr unsigned kPoolBlockBits = 20;
constexpr std::uint32_t kWordBlock = 1u << kWordBlockBits;
constexpr std::uint32_t kPoolBlock = 1u << kPoolBlockBits;

// A node's first word: its kind in the top two bits, its payload (an
// element's End, a value's offset in the pool) in the rest.
constexpr unsigned kPayloadBits = 30;
constexpr std::uint32_t kPayloadMask = (1u << kPayloadBits) - 1;

} // namespace

const char* KindName(TokenTable::Kind kind)
{
    switch (kind) {
    case TokenTable::Kind::Element: return "element";
    case TokenTable::Kind::Attribute: return "attribute";
    case TokenTable::Kind::Text: break;
    }
    return "text";
}

std::uint32_t TokenTable::Word(Id at) const
{
    return words_[at >> kWordBlockBits][at & (kWordBlock - 1)];
}

std::uint32_t& TokenTable::Word(Id at)
{
    return words_[at >> kWordBlockBits][at & (kWordBlock - 1)];
}

char TokenTable::Byte(std::uint64_t at) const
{
    return pool_[at >> kPoolBlockBits][at & (kPoolBlock - 1)];
}

TokenTable::Kind TokenTable::KindOf(Id node) const
{
    return static_cast<Kind>(Word(node) >> kPayloadBits);
}

std::uint32_t TokenTable::Token(Id node) const
{
    return KindOf(node) == Kind::Text ? TextToken : Word(node + 1);
}

QString TokenTable::Name(Id node) const
{
    return NodeName(KindOf(node), Token(node));
}

TokenTable::Text TokenTable::Value(Id node, std::string* scratch) const
{
    if (KindOf(node) == Kind::Element)
        return {};
    std::uint64_t at = Word(node) & kPayloadMask;
    std::uint64_t header = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(Byte(at++));
        header |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    const std::uint64_t size = header >> 1;
    const bool utf16 = header & 1;
    // An empty value's header may end the last block, past which there is
    // no block to point into.
    if (size == 0)
        return {{}, utf16};
    const std::uint64_t offset = at & (kPoolBlock - 1);
    if (offset + size <= kPoolBlock)
        return {{pool_[at >> kPoolBlockBits].get() + offset, static_cast<std::size_t>(size)}, utf16};
    scratch->clear();
    scratch->reserve(static_cast<std::size_t>(size));
    for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t within = at & (kPoolBlock - 1);
        const std::uint64_t piece = std::min<std::uint64_t>(left, kPoolBlock - within);
        scratch->append(pool_[at >> kPoolBlockBits].get() + within, static_cast<std::size_t>(piece));
        at += piece;
        left -= piece;
    }
    return {*scratch, utf16};
}

TokenTable::Id TokenTable::FirstChild(Id node) const
{
    return node + Width(KindOf(node));
}

TokenTable::Id TokenTable::End(Id node) const
{
    return KindOf(node) == Kind::Element ? Word(node) & kPayloadMask : node + Width(KindOf(node));
}

// Fills a table as the document is walked. Past what a table can name it
// stops filling and says so once the walk is over (a listener cannot stop
// the walk).
class TokenTableBuilder final : public zedivi_xmlhost::TreeListener {
public:
    explicit TokenTableBuilder(TokenTable& table) : table_(table) {}

    void OnStart(QStringView, std::uint32_t token, const XmlRoAttr& attributes) override
    {
        open_.push_back(table_.wordCount_);
        Node(TokenTable::Kind::Element, 0, token);
        std::uint32_t childToken = 0;
        for (std::uint32_t i = 0; const XmlRoAttr* child = attributes.GetChildAt(i, &childToken); ++i)
            Node(TokenTable::Kind::Attribute, Append(rvn::ToQString(child->value)), childToken);
    }

    void OnText(QStringView text) override { Node(TokenTable::Kind::Text, Append(text)); }

    void OnEnd() override
    {
        const TokenTable::Id start = open_.back();
        open_.pop_back();
        if (!full_)
            table_.Word(start) |= table_.wordCount_;
    }

    bool Full() const { return full_; }
    bool Empty() const { return table_.wordCount_ == 0; }

    // Gives back the unused end of each last block: a small tree takes
    // what it uses, not a block of each.
    void Trim()
    {
        TrimLast(table_.words_, table_.wordCount_ & (kWordBlock - 1));
        TrimLast(table_.pool_, static_cast<std::size_t>(table_.poolSize_ & (kPoolBlock - 1)));
    }

private:
    // Files a node whose first word carries payload; an element's End is
    // filled in when it ends.
    void Node(TokenTable::Kind kind, std::uint32_t payload, std::uint32_t token = 0)
    {
        // An End is at most the word count, which must stay a payload.
        if (full_ || kPayloadMask - table_.wordCount_ < 2) {
            full_ = true;
            return;
        }
        Push(static_cast<std::uint32_t>(kind) << kPayloadBits | payload);
        if (kind != TokenTable::Kind::Text)
            Push(token);
    }

    void Push(std::uint32_t word)
    {
        if ((table_.wordCount_ & (kWordBlock - 1)) == 0)
            table_.words_.emplace_back(new std::uint32_t[kWordBlock]);
        table_.Word(table_.wordCount_++) = word;
    }

    // Adds a value to the pool, as UTF-8 or, where that is shorter (three
    // bytes of UTF-8 for what may have been one byte of the XML's
    // encoding), as UTF-16; its offset there.
    std::uint32_t Append(QStringView text)
    {
        const std::uint64_t at = table_.poolSize_;
        if (full_ || at > kPayloadMask) {
            full_ = true;
            return 0;
        }
        const QByteArray utf8 = text.toUtf8();
        const auto utf16Size = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
        const bool utf16 = utf16Size < static_cast<std::size_t>(utf8.size());
        const std::size_t size = utf16 ? utf16Size : static_cast<std::size_t>(utf8.size());
        char header[10];
        std::size_t used = 0;
        for (std::uint64_t value = std::uint64_t(size) << 1 | (utf16 ? 1 : 0);; value >>= 7) {
            header[used++] = static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
            if (value <= 0x7F)
                break;
        }
        Bytes(header, used);
        Bytes(utf16 ? reinterpret_cast<const char*>(text.utf16()) : utf8.constData(), size);
        return static_cast<std::uint32_t>(at);
    }

    void Bytes(const char* data, std::size_t size)
    {
        while (size > 0) {
            const std::uint64_t within = table_.poolSize_ & (kPoolBlock - 1);
            if (within == 0)
                table_.pool_.emplace_back(new char[kPoolBlock]);
            const std::size_t piece = std::min<std::size_t>(size, kPoolBlock - within);
            std::copy_n(data, piece, table_.pool_.back().get() + within);
            table_.poolSize_ += piece;
            data += piece;
            size -= piece;
        }
    }

    // A used of 0 means the last block is full (or there is none).
    template <class T>
    static void TrimLast(std::vector<std::unique_ptr<T[]>>& blocks, std::size_t used)
    {
        if (blocks.empty() || used == 0)
            return;
        std::unique_ptr<T[]> exact(new T[used]);
        std::copy_n(blocks.back().get(), used, exact.get());
        blocks.back() = std::move(exact);
    }

    TokenTable& table_;
    std::vector<TokenTable::Id> open_; // the elements not yet ended
    bool full_ = false;
};

bool ReadTokenTable(QIODevice& xml, TokenTable* table, QString* error)
{
    TokenTable read;
    TokenTableBuilder builder(read);
    if (!WalkTree(xml, builder, error))
        return false;
    if (builder.Full() || builder.Empty()) {
        *error = builder.Full() ? QStringLiteral("the tree has more nodes or text than a table holds")
                                : QStringLiteral("no root element");
        return false;
    }
    builder.Trim();
    *table = std::move(read);
    return true;
}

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
            JsonPrinter printer(sink);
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

} // namespace zedivi_tool
