// zedivi cat FILE PART: a part's bytes, as the part's data stream gives
// them, on standard output.

#include "Command.h"
#include "Inspect.h"

#include "platform/Com.h"

#include <cstdio>

namespace zedivi_tool {

namespace {

using ruv::opc::Package;
using ruv::opc::Part;

const char* const kName = "cat";

// Copies the stream to stdout; false when reading fails midway.
bool CopyToStdout(IStream& stream)
{
    unsigned char buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream.Read(buffer, sizeof buffer, &read);
        if (FAILED(hr))
            return false;
        if (read == 0)
            return true;
        if (std::fwrite(buffer, 1, read, stdout) != read)
            return false;
    }
}

int RunCat(const QStringList& args)
{
    if (args.size() != 2)
        return UsageError(kName, QStringLiteral("expected FILE PART"));
    const QString& path = args[0];
    const QString& name = args[1];
    rvn::OwnerPtr<Package> package = OpenPackageOrExplain(kName, path);
    if (!package)
        return 1;
    Part* part = FindPart(*package, name);
    if (!part)
        return Failure(kName, QStringLiteral("%1 has no part %2").arg(path, name));
    IStream* stream = nullptr;
    if (FAILED(part->GetStream(&stream)) || !stream)
        return Failure(kName, QStringLiteral("cannot read part %1 of %2").arg(name, path));
    const bool copied = CopyToStdout(*stream);
    stream->Release();
    if (!copied)
        return Failure(kName, QStringLiteral("reading part %1 of %2 failed").arg(name, path));
    return 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "write a part's bytes to standard output",
                "usage: zedivi cat FILE PART\n"
                "\n"
                "Writes the bytes of the part PART (for instance word/document.xml;\n"
                "a leading \"/\" is allowed) of the package FILE to standard output,\n"
                "unchanged.\n",
                &RunCat});

} // namespace zedivi_tool
