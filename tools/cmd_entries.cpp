// zedivi entries: the archive's directory as the package reader sees it.

#include "Command.h"
#include <zedivi/check/Json.h>
#include "Options.h"
#include <zedivi/check/PackageView.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/PackageWalk.h>

#include <QDate>
#include <QStringList>

#include <sys/stat.h>

#include <cmath>

namespace zedivi_tool {

namespace {

using ruv::opc::ArchiveEntry;
using ruv::opc::ArchiveDetail;
using ruv::opc::ArchiveListing;

constexpr const char* kName = "entries";

// An OLE Automation date counts days from 1899-12-30; the fraction is the
// time of day, and stays positive for dates before the epoch.
QString FormatOleDate(double date)
{
    double wholeDays = std::trunc(date);
    long long minutes = std::llround(std::fabs(date - wholeDays) * 24.0 * 60.0);
    QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(wholeDays));
    if (minutes >= 24 * 60) {
        minutes -= 24 * 60;
        day = day.addDays(1);
    }
    return QStringLiteral("%1 %2:%3")
        .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString Crc(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

QString Flags(const ArchiveEntry& e)
{
    QStringList flags;
    if (e.directory)
        flags << QStringLiteral("directory");
    if (e.encrypted)
        flags << QStringLiteral("encrypted");
    return flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(','));
}

QString TextLine(const ArchiveEntry& e)
{
    const QString modified = e.modified != 0.0 ? FormatOleDate(e.modified) : QStringLiteral("-");
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
        .arg(rvn::ToQString(e.name))
        .arg(e.size)
        .arg(e.compressedSize)
        .arg(Crc(e.crc32), modified, Flags(e));
}

QString JsonLine(const ArchiveEntry& e)
{
    JsonWriter w(JsonStyle::Line);
    w.BeginObject();
    w.Member(u"name", rvn::ToQString(e.name));
    w.Member(u"size", e.size);
    w.Member(u"compressedSize", e.compressedSize);
    w.Member(u"crc32", Crc(e.crc32));
    w.Key(u"modified");
    if (e.modified != 0.0)
        w.Value(FormatOleDate(e.modified));
    else
        w.Null();
    w.Member(u"directory", e.directory);
    w.Member(u"encrypted", e.encrypted);
    w.EndObject();
    return w.Text();
}

int RunEntries(const QStringList& args)
{
    const auto options = ParseOptions(kName, args, {{"--json"}});
    if (!options)
        return 2;
    const bool json = options->Has("--json");
    if (options->Operands().size() > 1)
        return UsageError(kName, QStringLiteral("expects one FILE"));
    const QString file = options->Operands().value(0);
    if (file.isEmpty())
        return UsageError(kName, QStringLiteral("missing FILE"));

    // A folder passes the readability test but is no file to read.
    struct stat info {};
    if (::stat(LocalBytes(file).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Failure(kName, QStringLiteral("cannot read '%1': it is a directory").arg(file));

    const ArchiveListing listing = ruv::opc::ListArchiveEntries(rvn::FromQString(file).c_str());
    const std::size_t count = listing.entries.size();
    const ArchiveDetail detail = listing.detail;
    if (listing.result < 0 && count == 0) {
        if (detail == ArchiveDetail::NoSuchFile || detail == ArchiveDetail::CannotRead)
            return Failure(kName, QStringLiteral("cannot read '%1'").arg(file));
        if (detail == ArchiveDetail::NotZip || detail == ArchiveDetail::Ok)
            return Failure(kName, QStringLiteral("'%1' is not a zip archive").arg(file));
        return Failure(kName, QStringLiteral("'%1': %2").arg(file, ArchiveDetailText(detail)));
    }

    QString text;
    for (const ArchiveEntry& e : listing.entries)
        text += json ? JsonLine(e) : TextLine(e);
    Out(text);
    if (detail == ArchiveDetail::Recovered)
        Err(QStringLiteral("zedivi %1: '%2': recovered %3 entries from local headers (no central directory)\n")
                .arg(QString::fromUtf8(kName), file)
                .arg(count));

    if (listing.result < 0)
        return Failure(kName, QStringLiteral("'%1' is damaged: its directory ends after %2 entries").arg(file).arg(count));
    return 0;
}

} // namespace

ZEDIVI_COMMAND({kName, "list the entries of a zip archive",
                "usage: zedivi entries [--json] FILE\n"
                "\n"
                "Lists the entries of the zip archive FILE in directory order, as the\n"
                "package reader sees them, repeated names included. One line per entry,\n"
                "fields separated by tabs:\n"
                "\n"
                "  name  size  compressed-size  crc32  modified  flags\n"
                "\n"
                "crc32 is eight hexadecimal digits, modified is YYYY-MM-DD HH:MM in the\n"
                "archive's local time ('-' when not set), flags is 'directory',\n"
                "'encrypted', both separated by a comma, or '-'.\n"
                "\n"
                "  --json   one JSON object per line instead, with the keys name, size,\n"
                "           compressedSize, crc32 (text), modified (text or null),\n"
                "           directory and encrypted (booleans)\n"
                "\n"
                "An empty archive prints nothing. Exit status 1 when FILE cannot be read\n"
                "or is not a zip archive.\n",
                &RunEntries});

} // namespace zedivi_tool
