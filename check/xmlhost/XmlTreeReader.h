#pragma once

// A host-side XML reader: walks a document with Qt's QXmlStreamReader and
// builds the library's attribute tree of its root element, one attribute
// builder per nesting level.
//
// The choices this host makes (the library leaves them to the host):
// - Element names become tokens through the forward registry map (looked up,
//   never inserted). An element the vocabulary does not know is delivered
//   under token 0 and keeps its attributes, text and children.
// - The default namespace URI handed to Transform for an element's
//   attributes is the element's own namespace URI, so unprefixed attributes
//   are looked up in their element's namespace.
// - A node's own value text is null (empty).
// - Each run of character data between two tags (text, CDATA sections,
//   character and predefined entity references, joined; comments and
//   processing instructions do not end a run) is one AddText on the builder
//   of the enclosing element.
// - A run of XML whitespace only (space, tab, CR, LF) is left out unless
//   xml:space="preserve" is in force (set on the element or an ancestor, and
//   not reset by xml:space="default").
//
// Hostile input: a document type declaration is refused (so no entity is
// ever expanded; Qt resolves no external entity anyway), and so are nesting
// deeper than ReadOptions::maxDepth and an element with more attributes
// than kMaxAttributesPerElement (AttributeBound.h).

#include <zedivi/xmlfx/XmlAttrBuilder.h>
#include <zedivi/xmlfx/XmlRoAttr.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace zedivi_xmlhost {

// The deepest nesting accepted by default. Office documents stay far below;
// the bound keeps the builder stack and every walk over the tree small.
inline constexpr int kDefaultMaxDepth = 2048;

struct XmlReadError {
    QString message;
    qint64 line = 0;   // from 1, as QXmlStreamReader counts
    qint64 column = 0; // characters read on that line, as QXmlStreamReader counts
};

// Sees every start tag in document order, after its attributes went through
// Transform: the qualified name as written, the element's token (0 when
// unknown) and the attribute node the element's tree node extends (its
// children are the first children of that tree node).
class ElementObserver {
public:
    virtual void OnElement(QStringView qualifiedName, std::uint32_t token, const ruv::xmlfx::XmlRoAttr& attributes) = 0;

protected:
    ~ElementObserver() = default;
};

// Sees the tree that ReadXmlTree would build, in its order, without its
// being built: an element's start with the attribute node its tree node
// extends (whose children are its first ones), each run of text as the
// value of the text leaf the builder files, and the element's end.
class TreeListener {
public:
    virtual void OnStart(QStringView qualifiedName, std::uint32_t token, const ruv::xmlfx::XmlRoAttr& attributes) = 0;
    // XML character data holds no U+0000: text is what the leaf holds.
    virtual void OnText(QStringView text) = 0;
    virtual void OnEnd() = 0;

protected:
    ~TreeListener() = default;
};

// Maps a namespace URI to the one whose tokens it should get, or gives
// null to keep it (for instance ruv::opc::TransitionalNamespace, which
// reads Strict documents as transitional ones).
using NamespaceTwin = const rvn::zel_char* (*)(const rvn::zel_char* uri);

struct ReadOptions {
    int maxDepth = kDefaultMaxDepth;
    ElementObserver* observer = nullptr; // optional
    NamespaceTwin namespaceTwin = nullptr; // optional: applied to every element and attribute URI
};

// Reads a whole document. On success returns true, having called
// receiver.OnNode once with the root element's token and tree; the node is
// valid during that call only (the builders go away when this returns), so
// a receiver that keeps it takes a ShallowClone. On failure returns false,
// fills *error (if not null) and delivers nothing.
bool ReadXmlTree(const QByteArray& xml, ruv::xmlfx::XmlAttrCallback& receiver, XmlReadError* error,
                 const ReadOptions& options = {});
bool ReadXmlTree(QIODevice& device, ruv::xmlfx::XmlAttrCallback& receiver, XmlReadError* error,
                 const ReadOptions& options = {});

// Walks the document as ReadXmlTree reads it, with the same choices and
// refusals, telling listener instead of building the tree: memory stays
// within the reader's own and the deepest path's. On failure returns false
// with *error (if not null) filled; what listener saw until then it saw.
bool WalkXmlTree(QIODevice& device, TreeListener& listener, XmlReadError* error, const ReadOptions& options = {});

// The element token of (namespace URI, local name) in the forward map, 0 when
// unknown.
std::uint32_t ElementToken(QStringView namespaceUri, QStringView localName, NamespaceTwin twin = nullptr);

} // namespace zedivi_xmlhost
