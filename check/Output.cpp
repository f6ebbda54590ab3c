// The tool's output and failure lines, in the check library so that its
// other hosts report as the command does.

#include <zedivi/check/Output.h>

#include <zedivi/base/ZelQt.h>

#include "text/Text.h"

#include <QString>

#include <cstdio>
#include <string>

namespace zedivi_tool {

namespace {

void WriteUtf8(std::FILE* f, const QString& text)
{
    const std::string bytes = LocalBytes(text);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
}

} // namespace

std::string LocalBytes(const QString& text)
{
    return zedivi::text::PathFromUtf16Replacing(rvn::FromQString(text));
}

void Out(const QString& text)
{
    WriteUtf8(stdout, text);
}

void Err(const QString& text)
{
    WriteUtf8(stderr, text);
}

int UsageError(const char* command, const QString& message)
{
    Err(QStringLiteral("zedivi %1: %2 (see 'zedivi %1 --help')\n").arg(QString::fromUtf8(command), message));
    return 2;
}

int Failure(const char* command, const QString& message)
{
    Err(QStringLiteral("zedivi %1: %2\n").arg(QString::fromUtf8(command), message));
    return 1;
}

} // namespace zedivi_tool
