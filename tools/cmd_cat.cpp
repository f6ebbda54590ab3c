// zedivi cat [--xml] FILE PART: a part's bytes, as the part's data stream
// gives them, or its XML indented for reading, on standard output.

#include "ArchiveFiles.h"
#include "Command.h"
#include "Options.h"
#include <zedivi/check/PackageView.h>
#include "PrettyXml.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zedivi_tool {

namespace {

using ruv::opc::Package;
using ruv::opc::Part;

const char* const kName = "cat";

// The line saying that the part's data cannot be read, with the archive
// reader's reason when it gives one.
int Unreadable(const QString& path, const QString& name)
{
    ArchiveFiles archive;
    QByteArray bytes;
    QString why;
    if (!archive.Open(path))
        why = archive.Error();
    else if (archive.Read(name, &bytes, &why))
        why.clear();
    if (why.isEmpty())
        return Failure(kName, QStringLiteral("cannot read part %1 of %2").arg(name, path));
    return Failure(kName, QStringLiteral("cannot read part %1 of %2: %3").arg(name, path, why));
}

int CatXml(Part& part, const QString& path, const QString& name)
{
    QByteArray bytes;
    // Past the bound the formatter refuses, the rest is not read.
    const bool read = ReadPartData(part, [&bytes](const char* data, std::size_t size) {
        bytes.append(data, static_cast<qsizetype>(std::min<std::size_t>(size, kMaxFormattedXmlBytes + 1)));
        return bytes.size() <= kMaxFormattedXmlBytes;
    });
    if (!read && bytes.size() <= kMaxFormattedXmlBytes)
        return Unreadable(path, name);
    const IndentedXml xml = WriteIndentedXml(std::move(bytes), [](const char* data, std::size_t size) {
        return std::fwrite(data, 1, size, stdout) == size;
    });
    if (xml.stopped)
        return Failure(kName, QStringLiteral("cannot write to standard output"));
    if (!xml.ok)
        return Failure(kName, QStringLiteral("%1:%2: %3").arg(path, name, xml.error));
    return 0;
}

int RunCat(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--xml"}});
    if (!options)
        return 2;
    const bool xml = options->Has("--xml");
    const QStringList& operands = options->Operands();
    if (operands.size() != 2)
        return UsageError(kName, QStringLiteral("expected FILE PART"));
    const QString& path = operands[0];
    const QString& name = operands[1];
    rvn::OwnerPtr<Package> package = OpenPackageOrExplain(kName, path);
    if (!package)
        return 1;
    Part* part = FindPart(*package, name);
    if (!part)
        return Failure(kName, QStringLiteral("%1 has no part %2").arg(path, name));
    if (xml)
        return CatXml(*part, path, name);
    bool written = true;
    const bool copied = ReadPartData(*part, [&written](const char* data, std::size_t size) {
        written = std::fwrite(data, 1, size, stdout) == size;
        return written;
    });
    if (!written)
        return Failure(kName, QStringLiteral("cannot write to standard output"));
    if (!copied)
        return Unreadable(path, name);
    return 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "write a part's bytes, or its XML indented, to standard output",
                "usage: zedivi cat [--xml] FILE PART\n"
                "\n"
                "Writes the bytes of the part PART (for instance word/document.xml;\n"
                "a leading \"/\" is allowed) of the package FILE to standard output,\n"
                "unchanged.\n"
                "\n"
                "  --xml  the part's XML indented for reading instead, decoded from its\n"
                "         byte-order mark or declared encoding and written as UTF-8\n"
                "         (the declaration then says UTF-8). White space between\n"
                "         elements is not kept. Fails with the position when the part\n"
                "         is not well-formed XML or not valid in its encoding, and\n"
                "         refuses parts of more than 256 MiB.\n",
                &RunCat});

} // namespace zedivi_tool
