#pragma once

// What makes the tool's text output readable: short names for type URIs,
// relationship Ids in the order people count them, lines that fit a
// terminal, and names with control characters made visible.

#include <zedivi/opc/Relationship.h>

#include <QString>

#include <vector>

namespace zedivi_tool {

// Text output stays within this many columns.
inline constexpr int kTextWidth = 100;

// The columns to wrap standard output at: 0 (no wrapping) when it is no
// terminal, so that a pipe or a file gets one line per record; on a
// terminal COLUMNS when it is set to a number, else the terminal's width,
// else kTextWidth.
int OutputWidth();

// "1 part", "2 parts", "0 parts".
QString Counted(long long count, const char* singular, const char* plural);

// The last path segment of a type URI: ".../relationships/officeDocument"
// is "officeDocument". "(no type)" for an empty one.
QString ShortTypeName(const QString& uri);

// True when a comes before b with runs of digits compared as numbers, so
// that rId2 comes before rId10; ties fall back to plain order.
bool NaturalLess(const QString& a, const QString& b);

// The relationships of a map with their Ids in natural order.
std::vector<ruv::opc::Relationship*> RelationshipsInNaturalOrder(const ruv::opc::RelationshipMap& map);

// text shortened in its middle with "..." to at most width characters
// (never under 8), or text itself when it fits.
QString Elided(const QString& text, int width);

// text broken at spaces into lines of at most width characters, the
// lines after the first indented by indent spaces; a word longer than a
// line is cut. Lines are joined by "\n", with none at the end.
QString Wrapped(const QString& text, int width, int indent);

// The name with control characters and lone surrogates written
// as escapes (\n, \x01, \u{d800}), for one-line messages about hostile names.
QString Printable(const QString& name);

} // namespace zedivi_tool
