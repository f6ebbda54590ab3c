// zedivi reltype TEXT: how the library reads a relationship type text.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/RelationshipType.h>

namespace zedivi_tool {

namespace {

// Normalises one text, looks up the numeric code of the normalised form, and prints both as a
// tab-separated line or as one JSON object. The lookup gets the normalised text and not the
// operand, so the two printed values belong together.
const char* const kName = "reltype";

int RunReltype(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}});
    if (!options)
        return 2;
    // The text must arrive as a single argument, so one that contains blanks has to be quoted in
    // the shell; unquoted it would split into several operands and end here with status 2.
    if (options->Operands().size() != 1)
        return UsageError(kName, QStringLiteral("expected one TEXT"));
    const QString& text = options->Operands().front();
    const rvn::zel_wstring normalized = ruv::opc::NormalizeRelationshipType(rvn::FromQString(text));
    const std::int32_t code = ruv::opc::RelationshipTypeFromUri(normalized.c_str(), nullptr);
    if (!options->Has("--json")) {
        // An unknown type is still a normal result: its code is printed and the status stays 0.
        Out(QStringLiteral("%1\t%2\n").arg(rvn::ToQString(normalized)).arg(code));
        return 0;
    }
    JsonWriter w(JsonStyle::Pretty);
    w.BeginObject().Member(u"text", text).Member(u"normalized", rvn::ToQString(normalized)).Member(u"code", code);
    Out(w.EndObject().Text());
    return 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "normalise a relationship type and show its code",
                "usage: zedivi reltype [--json] TEXT\n"
                "\n"
                "Prints TEXT as the library normalises relationship types (leading\n"
                "blanks and line ends dropped, cut at the next white space, \"\\\" read\n"
                "as \"/\", lower case), a tab, and the type's code: 0 to 59 for the\n"
                "types the library knows, -1 for any other.\n"
                "\n"
                "  --json  one object with the members text, normalized and code\n",
                &RunReltype});

} // namespace zedivi_tool
