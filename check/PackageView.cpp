/*
 * Opens packages, puts into words why one would not open, and reads the data and lists that checks
 * work on. OpenAndWalkPackage is the whole path: the package is opened, a failure is printed at
 * once under the command's name, and an opened package is walked for its parts, missing targets
 * and unreferenced entries. The stream helpers either feed a sink in chunks or hand out a separate
 * stream. Failure comes back as null or false, which callers must test.
 */
#include <zedivi/check/PackageView.h>

#include <zedivi/check/Output.h>
#include <zedivi/check/Reading.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/platform/Com.h>

#include <set>

namespace zedivi_tool {

using ruv::opc::ArchiveDetail;
using ruv::opc::OpenReason;
using ruv::opc::OpenStatus;
using ruv::opc::Package;
using ruv::opc::Part;
using ruv::opc::Relationship;
using ruv::opc::RelationshipMap;
using ruv::opc::Uri;

namespace {

QString Place(const OpenStatus& status)
{
    if (status.line == 0)
        return QString();
    return QStringLiteral(" (line %1, column %2)").arg(status.line).arg(status.column);
}

QString DetailSuffix(ArchiveDetail detail)
{
    const QString text = ArchiveDetailText(detail);
    return text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(text);
}

} // namespace

QString Text(const rvn::zel_char* s)
{
    return rvn::ToQString(s);
}

QString Text(const Uri& uri)
{
    return rvn::ToQString(uri.text);
}

std::vector<Relationship*> RelationshipList(const RelationshipMap& map)
{
    std::vector<Relationship*> list;
    list.reserve(map.size());
    for (const auto& entry : map)
        list.push_back(entry.second);
    return list;
}

QString ArchiveDetailText(ArchiveDetail detail)
{
    return detail == ArchiveDetail::Ok ? QString() : QString::fromUtf8(ruv::opc::Describe(detail));
}

QString OpenFailureMessage(const QString& path, const OpenStatus& status)
{
    const QString entry = rvn::ToQString(status.entry);
    // There is no default case: Ok and any reason not listed here reach the general message at the
    // end, so a new OpenReason still gets a text.
    switch (status.reason) {
    case OpenReason::Ok:
        break;
    case OpenReason::FileNotFound:
        return QStringLiteral("cannot read %1: no such file").arg(path);
    case OpenReason::NotAFile:
        return QStringLiteral("cannot read %1: not a regular file").arg(path);
    case OpenReason::CannotRead:
        return QStringLiteral("cannot read %1").arg(path);
    case OpenReason::NotZip:
        if (status.archive == ArchiveDetail::EncryptedDocument)
            return QStringLiteral("%1 is a password-protected document, not a zip archive").arg(path);
        return QStringLiteral("%1 is not a zip archive").arg(path);
    case OpenReason::NameConfusion:
    case OpenReason::OverlappingEntries:
        return QStringLiteral("%1 is refused as a zip archive: %2").arg(path, ArchiveDetailText(status.archive));
    case OpenReason::DamagedArchive:
        return QStringLiteral("%1 is a damaged zip archive%2").arg(path, DetailSuffix(status.archive));
    case OpenReason::EntryMissing:
        return QStringLiteral("%1 has no %2").arg(path, entry);
    case OpenReason::EntryUnreadable:
        return QStringLiteral("cannot extract %1 from %2%3").arg(entry, path, DetailSuffix(status.archive));
    case OpenReason::MalformedXml:
        return QStringLiteral("malformed XML in %1%2").arg(entry, Place(status));
    case OpenReason::BadEncoding:
        return QStringLiteral("%1 has bytes that are not valid in its encoding%2").arg(entry, Place(status));
    case OpenReason::UnknownEncoding:
        return QStringLiteral("%1 declares an encoding this system cannot decode").arg(entry);
    case OpenReason::TooLarge:
        // The shift turns bytes into whole MiB: 67108864 would show as 64.
        return QStringLiteral("%1 is larger than %2 MiB").arg(entry).arg(ruv::opc::MaxPackageXmlBytes >> 20);
    case OpenReason::TooDeep:
        return QStringLiteral("%1 nests elements deeper than %2 levels%3")
            .arg(entry)
            .arg(ruv::opc::MaxPackageXmlDepth)
            .arg(Place(status));
    // One reason covers two limits, and the step that failed tells which of them to print.
    case OpenReason::TooManyEntries:
        return QStringLiteral("%1 has more entries than the %2 allowed")
            .arg(entry)
            .arg(status.step == ruv::opc::OpenStep::ContentTypes ? ruv::opc::MaxContentTypeEntries
                                                                 : ruv::opc::MaxRelationshipsPerPart);
    case OpenReason::OutOfMemory:
        // The status may name no entry, and then the package's path takes its place.
        return QStringLiteral("out of memory reading %1").arg(entry.isEmpty() ? path : entry);
    }
    return QStringLiteral("cannot open %1 as a package").arg(path);
}

rvn::OwnerPtr<Package> OpenPackageOrExplain(const char* command, const QString& path)
{
    OpenStatus status;
    rvn::OwnerPtr<Package> package;
    {
        const ReadingScope reading(path);
        package = Package::Open(rvn::FromQString(path).c_str(), kToolOpenFlags, &status);
    }
    // When null is returned the failure has already been printed, so callers need no message of
    // their own. A recovered archive only draws a warning and is returned as usual.
    if (!package)
        Failure(command, OpenFailureMessage(path, status));
    else if (status.archive == ArchiveDetail::Recovered)
        Err(QStringLiteral("zedivi %1: warning: %2 was %3\n")
                .arg(QString::fromUtf8(command), path, ArchiveDetailText(status.archive)));
    return package;
}

Part* FindPart(Package& package, const QString& name)
{
    return package.GetPart(Uri(rvn::FromQString(name)));
}

bool ReadStreamData(IStream& stream, const std::function<bool(const char* data, std::size_t size)>& sink)
{
    // A stream of 150000 bytes can arrive as 65536, 65536 and 18928, and a read of 0 bytes then
    // ends it. An empty stream succeeds without a call to sink. False means either a failed read
    // or a sink that stopped; a caller who must tell them apart has to note it in the sink.
    char buffer[65536];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream.Read(buffer, sizeof buffer, &read)))
            return false;
        if (read == 0)
            return true;
        if (!sink(buffer, read))
            return false;
    }
}

bool ReadPartData(Part& part, const std::function<bool(const char* data, std::size_t size)>& sink)
{
    const ReadingScope reading(Text(part.GetName()));
    IStream* stream = nullptr;
    if (FAILED(part.GetStream(&stream)) || !stream)
        return false;
    const bool ok = ReadStreamData(*stream, sink);
    stream->Release();
    return ok;
}

IStream* ClonedPartStream(Part& part)
{
    IStream* shared = nullptr;
    if (FAILED(part.GetStream(&shared)) || !shared)
        return nullptr;
    IStream* stream = nullptr;
    const HRESULT cloned = shared->Clone(&stream);
    shared->Release();
    if (FAILED(cloned) || !stream)
        return nullptr;
    // A clone starts at the position of the stream it came from, so it has to be moved to the
    // start; this leaves the shared stream where it was. The caller owns the returned stream and
    // must release it.
    LARGE_INTEGER start {};
    start.QuadPart = 0;
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

PackageWalk WalkPackage(Package& package)
{
    PackageWalk walk;
    const ruv::opc::ReachableParts reachable = ruv::opc::WalkReachableParts(package);
    walk.parts = reachable.parts;
    for (const rvn::zel_wstring& target : reachable.missing)
        walk.missing << rvn::ToQString(target);
    std::set<rvn::zel_wstring> listed;
    for (const ruv::opc::ArchiveEntry& entry : ruv::opc::ListPackageEntries(package).entries) {
        // The name is recorded only after the first two tests pass, so an entry they leave out
        // does not hide a later one of the same name. Repeated names are listed once.
        if (!entry.reached && !entry.bookkeeping && listed.insert(entry.name).second)
            walk.unreferenced << rvn::ToQString(entry.name);
    }
    return walk;
}

bool IsStrict(Package& package)
{
    // Only the package's own relationships are looked at, not those of its parts, and one match is
    // enough.
    for (const auto& [id, relationship] : package.GetRelationships()) {
        if (Text(relationship->GetType()).startsWith(QStringLiteral("http://purl.oclc.org/ooxml/"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool IsRelationshipPartName(const QString& name)
{
    // The slash before the folder name matters: a/_rels/b.rels passes, a/my_rels/b.rels does not.
    return name.endsWith(QStringLiteral(".rels"))
        && (name.startsWith(QStringLiteral("_rels/")) || name.contains(QStringLiteral("/_rels/")));
}

WalkedPackage OpenAndWalkPackage(const char* command, const QString& path)
{
    WalkedPackage opened;
    opened.package = OpenPackageOrExplain(command, path);
    // After a failed open the walk keeps its initial state, so callers must test package before
    // relying on it.
    if (opened.package)
        opened.walk = WalkPackage(*opened.package);
    return opened;
}

} // namespace zedivi_tool
