// zedivi vocab: lists the library's name registry.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zedivi_tool {

namespace {

using ruv::xmlfx::NameToken;
using ruv::xmlfx::XmlMapper;
using rvn::zel_char;

// Lists the name registry in one of three views: by namespace and name, by token, or as totals
// only. RunVocab reads the options, sets the shared output flag and picks the view. The two
// listings copy pointers out of the registry's maps into rows, sort the rows and pass them to
// FormatRows, while the totals are counted straight from the maps.
const char kName[] = "vocab";

// Borrows its texts from the registry and owns nothing, so sorting moves only a token and two
// pointers. A row is valid only as long as the maps it was filled from stay unchanged.
struct Row {
    NameToken token;
    const zel_char* nsUri;
    const zel_char* localName;
};

QString FormatRow(const Row& row)
{
    // Token 16777217 is "1000001" in hexadecimal and is padded to "01000001". The prefix is added
    // after the upper-casing, so its "x" stays small.
    const QString hex = QString::number(row.token, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    return QStringLiteral("0x%1\t%2\t%3\n").arg(hex, rvn::ToQString(row.nsUri), rvn::ToQString(row.localName));
}

QString JsonRow(const Row& row)
{
    JsonWriter w(JsonStyle::Line);
    // Uses the writer's Token call and not Member, because the help promises each token twice, as
    // a number and as hexadecimal text.
    w.BeginObject().Token(u"token", row.token);
    w.Member(u"namespace", rvn::ToQString(row.nsUri)).Member(u"name", rvn::ToQString(row.localName));
    return w.EndObject().Text();
}

// Shared by FormatRows and PrintStats; RunVocab has to set it before it calls any of the printers.
bool printJson = false;

QString FormatRows(const std::vector<Row>& rows)
{
    QString text;
    for (const Row& row : rows)
        text += printJson ? JsonRow(row) : FormatRow(row);
    return text;
}

// Negative, zero or positive as a sorts before, with or after b, by code
// units: the order in which the registry itself compares texts.
int CompareCodeUnits(const zel_char* a, const zel_char* b)
{
    // Testing a for its end is enough: if b ends first, its zero differs from the unit in a and
    // the loop stops there too, so neither text is read past its end.
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    // For "ab" and "abc" the loop stops at the end of the first, and 0 minus 99 is negative, so a
    // prefix sorts before the longer text.
    return int(*a) - int(*b);
}

// Lists the forward map, one row for each name under each namespace URI.
int PrintForward()
{
    std::vector<Row> rows;
    // Bound by reference on purpose: the rows keep c_str pointers, and these would dangle if the
    // loop worked on copies of the strings.
    for (const auto& [uri, names] : XmlMapper::GetNSMap()) {
        for (const auto& [localName, token] : names)
            rows.push_back(Row {token, uri.c_str(), localName.c_str()});
    }
    // Sorted explicitly so that the output does not depend on how the maps iterate. The local name
    // decides only between rows of the same URI.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int byUri = CompareCodeUnits(a.nsUri, b.nsUri);
        return byUri != 0 ? byUri < 0 : CompareCodeUnits(a.localName, b.localName) < 0;
    });
    Out(FormatRows(rows));
    return 0;
}

int PrintInverse()
{
    std::vector<Row> rows;
    // The outer key only groups the tokens; the namespace that is printed comes from the texts
    // stored with each token.
    for (const auto& [key, tokens] : XmlMapper::GetNSMapInverse()) {
        for (const auto& [token, texts] : tokens)
            rows.push_back(Row {token, texts.nsUri, texts.localName});
    }
    // Tokens are unique across the whole map: each sits under its own
    // namespace key.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.token < b.token; });
    Out(FormatRows(rows));
    return 0;
}

// Adds up the sizes of the inner maps: two namespaces with 3 and 5 names are reported as 2 and 8.
// The forward and inverse totals are counted separately, neither being derived from the other.
int PrintStats()
{
    std::size_t names = 0;
    for (const auto& entry : XmlMapper::GetNSMap())
        names += entry.second.size();
    std::size_t tokens = 0;
    for (const auto& entry : XmlMapper::GetNSMapInverse())
        tokens += entry.second.size();
    if (printJson) {
        // One indented object, unlike the listings, which print one compact object per line.
        JsonWriter w(JsonStyle::Pretty);
        w.BeginObject();
        w.Member(u"forwardNamespaces", XmlMapper::GetNSMap().size()).Member(u"forwardNames", names);
        w.Member(u"inverseKeys", XmlMapper::GetNSMapInverse().size()).Member(u"inverseTokens", tokens);
        Out(w.EndObject().Text());
        return 0;
    }
    Out(QStringLiteral("forward namespace URIs: %1\n"
                       "forward names: %2\n"
                       "inverse namespace keys: %3\n"
                       "inverse tokens: %4\n")
            .arg(XmlMapper::GetNSMap().size())
            .arg(names)
            .arg(XmlMapper::GetNSMapInverse().size())
            .arg(tokens));
    return 0;
}

int RunVocab(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--inverse"}, {"--stats"}, {"--json"}});
    if (!options)
        return 2;
    if (!options->Operands().isEmpty())
        return UsageError(kName, QStringLiteral("unexpected operand '%1'").arg(options->Operands().front()));
    // Refused rather than settled by precedence; the checks below would otherwise take --inverse
    // and silently drop --stats.
    if (options->Has("--inverse") && options->Has("--stats"))
        return UsageError(kName, QStringLiteral("takes --inverse or --stats, not both"));
    printJson = options->Has("--json");
    if (options->Has("--inverse"))
        return PrintInverse();
    if (options->Has("--stats"))
        return PrintStats();
    // The forward map is the default view when neither option is given.
    return PrintForward();
}

} // namespace

ZEDIVI_COMMAND({kName, "list the XML name vocabulary and its tokens",
                "usage: zedivi vocab [--json] [--inverse | --stats]\n"
                "\n"
                "Lists the name registry as the library fills it at start-up.\n"
                "\n"
                "  (no option)  the forward map: one line per (namespace URI, local name)\n"
                "               pair, sorted by URI, then by local name, in UTF-16\n"
                "               code-unit order\n"
                "  --inverse    the inverse map: one line per token, sorted by token\n"
                "  --stats      the number of namespace URIs and names in the forward map\n"
                "               and of namespace keys and tokens in the inverse map\n"
                "\n"
                "Each line holds the token (0x and eight hexadecimal digits), the\n"
                "namespace URI (empty for names in no namespace) and the local name,\n"
                "separated by tabs.\n"
                "\n"
                "  --json       JSON Lines instead, one object per line with the members\n"
                "               token (a number), tokenHex, namespace and name; with\n"
                "               --stats one object with forwardNamespaces, forwardNames,\n"
                "               inverseKeys and inverseTokens\n",
                &RunVocab});

} // namespace zedivi_tool
