// zedivi uri / resolve / rels-name: the URI parser and the part-name rules
// as the package reader applies them.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/uri/PartName.h>
#include <zedivi/uri/Uri.h>


namespace zedivi_tool {

namespace {

// Three small commands over text alone: one splits URI references into components, one resolves a
// relationship target against its source, and one derives the name of a relationship part. Each
// parses its options, checks the number of operands, makes its library call and prints the result;
// no package is opened, so the names given need not exist anywhere. Bad usage returns 2 and
// everything else 0.
const char* const kUri = "uri";
const char* const kResolve = "resolve";
const char* const kRelsName = "rels-name";

// Writes each component even when it is empty, so that every line has the same members in the same
// order and a consumer need not test for missing keys.
QString UriJsonLine(const ruv::opc::Uri& uri)
{
    JsonWriter w(JsonStyle::Line);
    w.BeginObject();
    w.Member(u"text", rvn::ToQString(uri.text));
    w.Member(u"scheme", rvn::ToQString(uri.scheme));
    w.Member(u"opaquePart", rvn::ToQString(uri.opaquePart));
    w.Member(u"regName", rvn::ToQString(uri.regName));
    w.Member(u"host", rvn::ToQString(uri.host));
    w.Member(u"userInfo", rvn::ToQString(uri.userInfo));
    // The one member written as a number; the others are text.
    w.Member(u"port", static_cast<long long>(uri.port));
    w.Member(u"path", rvn::ToQString(uri.path));
    w.Member(u"query", rvn::ToQString(uri.query));
    w.Member(u"fragment", rvn::ToQString(uri.fragment));
    w.EndObject();
    return w.Text();
}

// Takes any number of texts and prints their lines in the order given, repeated texts included.
// The result of the parse does not touch the exit status, so a script has to look at the members
// to tell whether a text was split.
int RunUri(const QStringList& args)
{
    // Always JSON Lines; --json is accepted like on every other command.
    const auto options = ParseOptions(kUri, args, {{"--json"}});
    if (!options)
        return 2;
    if (options->Operands().isEmpty())
        return UsageError(kUri, QStringLiteral("expected at least one TEXT"));
    // The lines are gathered and written in one go after the last text is parsed.
    QString lines;
    for (const QString& text : options->Operands())
        lines += UriJsonLine(ruv::opc::Uri(rvn::FromQString(text)));
    Out(lines);
    return 0;
}

// The order of the operands matters: the first is the part that holds the relationship, the second
// the target written in it. From "word/document.xml" the target "styles.xml" gives
// "word/styles.xml", and "../media/a.png" gives "media/a.png", since the source's file name is
// dropped before the target is joined on.
int RunResolve(const QStringList& args)
{
    const auto options = ParseOptions(kResolve, args, {{"--json"}});
    if (!options)
        return 2;
    const QStringList& operands = options->Operands();
    // An empty source is an operand like any other and has to be passed as a quoted empty
    // argument; leaving it out gives one operand and a usage error.
    if (operands.size() != 2)
        return UsageError(kResolve, QStringLiteral("expected SOURCE and TARGET"));
    const QString resolved =
        rvn::ToQString(ruv::opc::ResolveTarget(rvn::FromQString(operands[0]), rvn::FromQString(operands[1])));
    // The line end is written even after an empty result, so a reader can count on exactly one
    // line.
    if (!options->Has("--json")) {
        Out(resolved + QLatin1Char('\n'));
        return 0;
    }
    JsonWriter w(JsonStyle::Pretty);
    // Source and target are repeated as they were typed, so that the object can be read without
    // the command line that made it.
    w.BeginObject().Member(u"source", operands[0]).Member(u"target", operands[1]).Member(u"resolved", resolved);
    Out(w.EndObject().Text());
    return 0;
}

// Applies a naming rule and looks nothing up: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"
// whether or not such a part exists.
int RunRelsName(const QStringList& args)
{
    const auto options = ParseOptions(kRelsName, args, {{"--json"}});
    if (!options)
        return 2;
    const QStringList& operands = options->Operands();
    if (operands.size() != 1)
        return UsageError(kRelsName, QStringLiteral("expected one PART"));
    const QString name = rvn::ToQString(ruv::opc::GetRelsPartName(rvn::FromQString(operands[0])));
    if (!options->Has("--json")) {
        Out(name + QLatin1Char('\n'));
        return 0;
    }
    JsonWriter w(JsonStyle::Pretty);
    // The given part name stands beside the derived one, unchanged even where the derivation
    // altered its folder.
    w.BeginObject().Member(u"part", operands[0]).Member(u"relsName", name);
    Out(w.EndObject().Text());
    return 0;
}

} // namespace

// The name registered here is the same constant that RunUri passes to ParseOptions and UsageError,
// so the messages name the command as the user typed it. The two registrations below follow the
// same pattern.
ZEDIVI_COMMAND({kUri, "parse texts as URI references (JSON lines)",
                "usage: zedivi uri [--json] TEXT...\n"
                "\n"
                "Parses each TEXT as a URI reference and prints one line of JSON per\n"
                "TEXT with the keys text, scheme, opaquePart, regName, host, userInfo,\n"
                "port (a number), path, query and fragment, as the library stores them:\n"
                "components percent-decoded except scheme and an IPv6 host, text as\n"
                "given. A TEXT that is not a URI reference keeps only its text; every\n"
                "other key is then empty and port is 0. A TEXT that starts with \"-\"\n"
                "follows \"--\". --json changes nothing: the output is JSON already.\n",
                &RunUri});

ZEDIVI_COMMAND({kResolve, "resolve a relationship target against its source part",
                "usage: zedivi resolve [--json] SOURCE TARGET\n"
                "\n"
                "Prints the part name that the relationship target TARGET designates\n"
                "when written in the relationship part of the part SOURCE, resolved as\n"
                "RFC 3986 resolves a reference: \".\" and \"..\" segments removed, the\n"
                "fragment dropped, no leading \"/\". A target that is only a fragment\n"
                "names SOURCE itself. An empty SOURCE stands for the package, whose base\n"
                "is its root. A target with a scheme, a drive or a host (\"//\") is\n"
                "printed unchanged. A resolution that leaves nothing (the package's\n"
                "root) prints an empty line.\n"
                "\n"
                "  --json  one object with the members source, target and resolved\n",
                &RunResolve});

// The place of a registration in the file has no effect on the command list, which main.cpp sorts
// by name before printing.
ZEDIVI_COMMAND({kRelsName, "name the relationship part of a part",
                "usage: zedivi rels-name [--json] PART\n"
                "\n"
                "Prints the name of the relationship part that belongs to the part PART:\n"
                "its folder, \"_rels/\", its file name and \".rels\" (\"word/document.xml\"\n"
                "gives \"word/_rels/document.xml.rels\"). A drive is dropped and \"\\\"\n"
                "in the folder becomes \"/\".\n"
                "\n"
                "  --json  one object with the members part and relsName\n",
                &RunRelsName});

} // namespace zedivi_tool
