#pragma once

// Prints the attribute tree that the XML host builds for a document: the
// `tokens` command's output, shared with any command that shows the token
// tree of XML taken from elsewhere (a package part, for instance).

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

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

// The tree as the one compact JSON object that `tokens --json` prints
// (indented there), for hosts of the tool's code. False, with *error set to
// "line L, column C: message", on malformed or refused XML.
bool TokenTreeJson(QIODevice& xml, QString* json, QString* error);

// The most bytes of XML that a host should hand TokenTreeJson: the text it
// gives, in UTF-16, takes up to about thirty times the XML (a node of a
// few bytes is some sixty characters of JSON), and whatever the host makes
// of it more.
inline constexpr qint64 kMaxTokenTreeJsonBytes = qint64(4) << 20;

// The text printed for the help of every command that shows a token tree:
// the format and the XML host's choices.
extern const char* const kTokenTreeHelp;

} // namespace zedivi_tool
