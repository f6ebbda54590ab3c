#pragma once

// Prints the attribute tree that the XML host builds for a document: the
// `tokens` command's output, shared with any command that shows the token
// tree of XML taken from elsewhere (a package part, for instance); and
// holds that tree compactly for a host that keeps it (TokenTable).

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zedivi_tool {

enum class TokenTreeFormat { Text, Json };

// Reads the XML and prints its token tree on standard output. On malformed
// or refused XML prints nothing there and one line "zedivi COMMAND:
// DISPLAYNAME: line L, column C: message" on standard error. Returns the
// command's exit status (0 or 1).
// Namespace URIs of the Strict form get the tokens of their transitional
// twins, as the tool reads Strict documents.
//
// The tree is never held: the XML is read twice, once to find whether it
// reads and once to print it as it goes, so memory stays within what the
// XML reader holds (about twice the longest run of text, in UTF-16) and
// the pieces of output on their way out. open gives the XML afresh for
// each reading (null when it cannot).
int PrintTokenTree(const char* command, const QByteArray& xml, const QString& displayName, TokenTreeFormat format);
int PrintTokenTree(const char* command, const std::function<std::unique_ptr<QIODevice>()>& open,
                   const QString& displayName, TokenTreeFormat format);

// The token tree of an XML document held in a few flat arrays, for a host
// that keeps the tree (Python's Part.tokens()) rather than printing it. A
// node takes eight bytes (a text node four) and a value its UTF-8 or its
// UTF-16, whichever is shorter (so at most two bytes for each byte it took
// in the XML, in any encoding), and a length of one to five bytes. A tree
// takes at most three times the XML it was read from, whatever its nodes
// are made of (the worst: empty elements each followed by one character of
// text, 15 bytes for 5), and commonly under one and a half times.
// Read-only once read: any number of threads may read one table.
//
// A node is named by its id; the root element is 0. The children of an
// element (its attributes in the attribute tree's order, then its text
// runs and child elements in document order) are FirstChild(id),
// NextSibling of that, and so on while the id is less than End(id).
// Attributes and text have no children.
class TokenTable {
public:
    using Id = std::uint32_t;
    enum class Kind : std::uint8_t { Element, Attribute, Text };

    TokenTable() = default;
    TokenTable(TokenTable&&) noexcept = default;
    TokenTable& operator=(TokenTable&&) noexcept = default;

    Kind KindOf(Id node) const;
    // The element's or attribute's token (0 for an unknown element);
    // ruv::xmlfx::TextToken for text.
    std::uint32_t Token(Id node) const;
    // The vocabulary's local name for the token, "#text" for text, or a null
    // string (an unknown element).
    QString Name(Id node) const;
    // The attribute's value or the text, as it is kept: its UTF-8 bytes, or
    // its UTF-16 code units in the machine's byte order; empty for an
    // element. Points into the table, or into *scratch when the value does
    // not lie in one piece there; valid while both live unchanged.
    struct Text {
        std::string_view bytes;
        bool utf16 = false;
    };
    Text Value(Id node, std::string* scratch) const;

    Id FirstChild(Id node) const;
    // One past the last node of the subtree under node.
    Id End(Id node) const;
    Id NextSibling(Id node) const { return KindOf(node) == Kind::Element ? End(node) : node + Width(KindOf(node)); }

private:
    friend class TokenTableBuilder;

    static Id Width(Kind kind) { return kind == Kind::Text ? 1 : 2; }
    std::uint32_t Word(Id at) const;
    std::uint32_t& Word(Id at);
    char Byte(std::uint64_t at) const;

    // Nodes as words, in document order: the kind in the top two bits of
    // the first word and, below them, an element's End or the offset of a
    // value in the pool; elements and attributes have their token in a
    // second word. The pool holds each value as a number (7 bits a byte,
    // least significant first, the top bit set on all but the last): its
    // size in bytes times two, plus one when it is UTF-16; then its bytes.
    // Both are kept in blocks, so that growing never copies them.
    std::vector<std::unique_ptr<std::uint32_t[]>> words_;
    std::uint32_t wordCount_ = 0;
    std::vector<std::unique_ptr<char[]>> pool_;
    std::uint64_t poolSize_ = 0;
};

// The name of a node's kind, as `tokens --json` writes it: "element",
// "attribute" or "text".
const char* KindName(TokenTable::Kind kind);

// Reads the XML into *table, the tree that `tokens --json` prints. False,
// with *error set to "line L, column C: message", on malformed or refused
// XML, and with "the tree has more nodes or text than a table holds" past
// 2^30 words of nodes or bytes of values (XML of 256 MiB stays below).
// The XML is read once and not kept: its reader holds little beside the
// table.
bool ReadTokenTable(QIODevice& xml, TokenTable* table, QString* error);

// The most bytes of XML that a host should read into a TokenTable: the
// table takes up to three times that (and the host whatever it holds of
// the XML while it is read).
inline constexpr qint64 kMaxTokenTableXmlBytes = qint64(256) << 20;

// The text printed for the help of every command that shows a token tree:
// the format and the XML host's choices.
extern const char* const kTokenTreeHelp;

} // namespace zedivi_tool
