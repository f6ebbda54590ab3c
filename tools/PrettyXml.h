#pragma once

// XML indented for reading, as `cat --xml` and `diff` show it.

#include <QByteArray>
#include <QString>

namespace zedivi_tool {

struct PrettyXml {
    bool ok = false;
    QByteArray text; // UTF-8, indented by two spaces, declaration saying UTF-8
    QString error;   // when not ok: why, in one line
};

// The most bytes of XML that FormatXml indents. Formatting holds the
// document as pugixml's tree and its indented text, up to about seventeen
// times the bytes of the part (an element of a few bytes is a node of 64),
// so the bound keeps `cat --xml` of any part below 600 MB, and `diff`, which
// formats both sides, below twice that.
inline constexpr qsizetype kMaxFormattedXmlBytes = qsizetype(32) << 20;

// Decodes bytes by their byte-order mark or declared encoding (any that
// iconv knows; UTF-8 when none is declared), refusing bytes that are not
// valid in it, then parses and indents them with pugixml's formatter.
// Comments, processing instructions and the document type are kept;
// white-space-only text between elements is dropped. More than
// kMaxFormattedXmlBytes are refused with the reason.
PrettyXml FormatXml(const QByteArray& bytes);

// True for content types of XML parts ("application/xml", "text/xml" and
// every "...+xml").
bool IsXmlContentType(const QString& contentType);

} // namespace zedivi_tool
