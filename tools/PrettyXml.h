#pragma once

// XML indented for reading, as `cat --xml` and `diff` show it.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zedivi_tool {

// The most bytes of XML that are indented. Indenting holds the part's
// bytes until they are decoded, then only their UTF-8 (the bytes are let
// go) and, for each open element, four bytes: a part of n bytes takes at
// most 2n while it is decoded and 2.4n while it is read, however its
// elements are made (measured: 1.4n for a part of four million empty
// elements; diff, which keeps both sides' indented text and four bytes a
// line of each, 3.4n for both of such parts together). Past the bound a
// part is refused once that much is read.
inline constexpr qsizetype kMaxFormattedXmlBytes = qsizetype(256) << 20;

// Receives the indented text a piece at a time; false stops the writing.
using XmlPieces = std::function<bool(const char* data, std::size_t size)>;

struct IndentedXml {
    bool ok = false;
    bool stopped = false; // the receiver refused a piece; error is then empty
    QString error;        // not well-formed, not valid in its encoding, too large or too deep: why, in one line
};

// Decodes bytes by their byte-order mark or declared encoding (any that
// iconv knows; UTF-8 when none is declared), refusing bytes that are not
// valid in it, then writes them indented by two spaces as UTF-8 (the
// declaration then saying UTF-8) to write as they are read, without
// building a tree. Comments, processing instructions and the document
// type are kept; white-space-only text between elements is dropped. The
// whole text is checked before the first piece is written, so a part that
// is not well-formed writes nothing. More than kMaxFormattedXmlBytes are
// refused with the reason, and so is nesting whose indentation would pass
// 64 MB and four times the text. With sized, the indented text is first
// measured (one more pass, writing nothing) and its size given to sized,
// which may stop the writing before it starts by returning false.
IndentedXml WriteIndentedXml(QByteArray bytes, const XmlPieces& write,
                             const std::function<bool(std::uint64_t size)>& sized = {});

struct PrettyXml {
    bool ok = false;
    QByteArray text; // UTF-8, indented by two spaces, declaration saying UTF-8
    QString error;   // when not ok: why, in one line
};

// WriteIndentedXml's text, whole, refused with the reason past maxTextBytes.
PrettyXml FormatXml(QByteArray bytes, qsizetype maxTextBytes);

// True for content types of XML parts ("application/xml", "text/xml" and
// every "...+xml").
bool IsXmlContentType(const QString& contentType);

} // namespace zedivi_tool
