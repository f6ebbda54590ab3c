// zedivi tokens: the attribute tree the library builds for an XML file.

#include "Command.h"
#include "TokenTree.h"

#include <QFile>

#include <string>

namespace zedivi_tool {

namespace {

const char* const kName = "tokens";

const std::string& Help()
{
    static const std::string text = std::string(
                                        "usage: zedivi tokens [--json] FILE.xml\n"
                                        "\n"
                                        "Reads an XML file the way a document reader does and prints the\n"
                                        "token tree that the library's attribute builder delivers for its\n"
                                        "root element.\n"
                                        "\n") +
                                    kTokenTreeHelp;
    return text;
}

int RunTokens(const QStringList& args)
{
    TokenTreeFormat format = TokenTreeFormat::Text;
    QStringList files;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--json"))
            format = TokenTreeFormat::Json;
        else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
            return UsageError(kName, QStringLiteral("unknown option '%1'").arg(arg));
        else
            files << arg;
    }
    if (files.size() != 1)
        return UsageError(kName, QStringLiteral("expected one FILE.xml"));

    QFile file(files.front());
    if (!file.open(QIODevice::ReadOnly))
        return Failure(kName, QStringLiteral("%1: %2").arg(files.front(), file.errorString()));
    return PrintTokenTree(kName, file, files.front(), format);
}

} // namespace

ZEDIVI_COMMAND({kName, "print the token tree of an XML file", Help().c_str(), &RunTokens});

} // namespace zedivi_tool
