#pragma once

// Internal to the package model: a small reader of the markup of an XML
// entry that keeps what the document model does not show: the namespace
// each element and attribute is in, the namespace declarations, a document
// type declaration and the encoding the XML declaration names. It checks
// nothing of well-formedness beyond what it needs to find the tags; the
// document model is the judge of that.

#include <zedivi/base/zel_wstring.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ruv::opc {

using rvn::zel_wstring;

struct ScannedAttribute {
    zel_wstring name;      // as written, with its prefix
    zel_wstring prefix;    // empty when none
    zel_wstring localName;
    zel_wstring ns;        // the namespace it is in; empty for an unprefixed attribute
    zel_wstring value;     // with references to characters and the five predefined entities replaced
    // When the value reads as "prefix:name" and the prefix is bound where
    // the attribute stands, that namespace (for values that are names, as
    // xsi:type's are); else empty.
    zel_wstring valueNs;
};

struct ScannedElement {
    zel_wstring name; // as written, with its prefix
    zel_wstring prefix;
    zel_wstring localName;
    zel_wstring ns;     // the namespace in scope for its prefix; empty when none
    std::size_t depth;  // 0 for the root element
    std::vector<ScannedAttribute> attributes; // namespace declarations included
};

struct ScannedXml {
    bool hasDoctype = false;
    zel_wstring encoding; // the XML declaration's encoding as written, or empty
    // Every start tag (and empty-element tag) in document order.
    std::vector<ScannedElement> elements;
    // False when the text ended inside markup or a tag could not be read;
    // elements then holds the tags read before that point.
    bool complete = true;
};

// The text of an XML entry as UTF-16: what its first bytes show
// (zedivi::text::DetectXmlEncoding), or a first "<" written in UTF-16,
// chooses UTF-16 little or big endian; otherwise the bytes after any
// byte-order mark are read as UTF-8 with malformed sequences replaced by
// U+FFFD.
zel_wstring DecodeXmlBytes(const std::string& bytes);

// The value of a hexadecimal digit, or -1.
int HexDigitValue(rvn::zel_char c);

// bytes read as UTF-8 into out; false when some sequence is malformed
// (out then holds U+FFFD in its place).
bool DecodeUtf8Exactly(const std::string& bytes, zel_wstring& out);

// Reads the tags of text in one pass, in time and memory linear in its size.
ScannedXml ScanXml(const zel_wstring& text);

// The namespace of the prefix "xml", bound in every document.
inline constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

} // namespace ruv::opc
