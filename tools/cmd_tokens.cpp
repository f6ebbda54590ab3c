// zedivi tokens: the attribute tree the library builds for an XML file or
// an XML part of a package.

#include "Command.h"
#include "Options.h"
#include <zedivi/check/PackageView.h>
#include <zedivi/check/PartDevice.h>
#include <zedivi/check/Reading.h>
#include <zedivi/check/TokenTree.h>

#include <QFile>

#include <string>

namespace zedivi_tool {

namespace {

// Prints the token tree of either a plain XML file or one part of a package, chosen by the number
// of operands. Both paths end in PrintTokenTree, which gets a function that opens a new device on
// the input, or the bytes themselves when the input cannot be opened twice. Whatever those
// functions capture has to outlive the call, so the package and the file stay in local variables
// until it returns.
const char* const kName = "tokens";

// Joined on the first call into a static string, so the pointer that the registration takes from
// it stays valid until the process ends.
const std::string& Help()
{
    static const std::string text = std::string(
                                        "usage: zedivi tokens [--json] FILE.xml\n"
                                        "       zedivi tokens [--json] PACKAGE PART\n"
                                        "\n"
                                        "Reads an XML file, or the part PART of the package PACKAGE (for\n"
                                        "instance word/document.xml), the way a document reader does and\n"
                                        "prints the token tree that the library's attribute builder delivers\n"
                                        "for its root element.\n"
                                        "\n") +
                                    kTokenTreeHelp;
    return text;
}

int PrintPartTokens(const QString& path, const QString& name, TokenTreeFormat format)
{
    rvn::OwnerPtr<ruv::opc::Package> package = OpenPackageOrExplain(kName, path);
    if (!package)
        return 1;
    // A plain pointer into the package, captured as such below; it is good only while the package
    // above is alive.
    ruv::opc::Part* part = FindPart(*package, name);
    if (!part)
        return Failure(kName, QStringLiteral("%1 has no part %2").arg(path, name));
    const ReadingScope reading(name);
    // The XML reader takes the part in chunks from a stream of the part's
    // own, which holds the part once and goes with the device.
    return PrintTokenTree(
        kName,
        [part]() -> std::unique_ptr<QIODevice> {
            IStream* stream = nullptr;
            // A success code with no stream is treated like a failure: the caller gets a null
            // device.
            if (FAILED(part->GetStream(&stream)) || !stream)
                return nullptr;
            auto device = std::make_unique<PartStreamDevice>(stream);
            // Gives up the reference that GetStream handed over. This comes after the device is
            // built, so that the stream cannot vanish before the device has it.
            stream->Release();
            return device;
        },
        path + u':' + name, format);
}

int RunTokens(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}});
    if (!options)
        return 2;
    const TokenTreeFormat format = options->Has("--json") ? TokenTreeFormat::Json : TokenTreeFormat::Text;
    const QStringList& files = options->Operands();
    if (files.size() == 2)
        return PrintPartTokens(files[0], files[1], format);
    if (files.size() != 1)
        return UsageError(kName, QStringLiteral("expected FILE.xml, or PACKAGE PART"));

    // Opened here first so that a missing or unreadable file is reported with the system's reason.
    QFile file(files.front());
    if (!file.open(QIODevice::ReadOnly))
        return Failure(kName, QStringLiteral("%1: %2").arg(files.front(), file.errorString()));
    // A pipe cannot be read twice: its bytes are kept instead.
    if (file.isSequential())
        return PrintTokenTree(kName, file.readAll(), files.front(), format);
    return PrintTokenTree(
        kName,
        [&file]() -> std::unique_ptr<QIODevice> {
            // Each call opens the file afresh by name and so starts at its first byte, whatever
            // position an earlier device reached. The result is null if the file can no longer be
            // opened.
            auto again = std::make_unique<QFile>(file.fileName());
            return again->open(QIODevice::ReadOnly) ? std::move(again) : nullptr;
        },
        files.front(), format);
}

} // namespace

ZEDIVI_COMMAND({kName, "print the token tree of an XML file or part", Help().c_str(), &RunTokens});

} // namespace zedivi_tool
