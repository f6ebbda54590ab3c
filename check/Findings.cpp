/*
 * Builds findings and tallies them in a CheckReport. A finding goes through Add, which puts its
 * part name into the report's form, asks the filter whether it counts, raises the counters and
 * stores it while there is room. The filter compares its keys with a finding's id and requirement.
 * ExtractionFailure chooses a finding by the reason an entry could not be read.
 */
#include <zedivi/check/Findings.h>

#include "check/ToolFindings.h"

#include <zedivi/check/PackageView.h>
#include <zedivi/base/ZelQt.h>

#include <algorithm>
#include <utility>

namespace zedivi_tool {

using ruv::opc::ArchiveDetail;
using ruv::opc::ArchiveEntry;

const char* SeverityName(FindingSeverity severity)
{
    return severity == FindingSeverity::Warning ? "warning" : "error";
}

namespace {

bool Matches(const QStringList& keys, const Finding& finding)
{
    const QString id = rvn::ToQString(finding.id);
    const QString requirement = rvn::ToQString(finding.requirement);
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) {
        // Without the emptiness test, an empty key would match findings that name no requirement.
        return key == id || (!requirement.isEmpty() && key == requirement);
    });
}

// The report names a part as the archive names its entry, and the
// package itself "/", as the tool does everywhere else.
rvn::zel_wstring ReportPartName(const rvn::zel_wstring& part)
{
    if (part.empty())
        return rvn::zel_wstring(1, u'/');
    // The length test keeps a lone slash whole, while /a/b.xml becomes a/b.xml.
    if (part.size() > 1 && part[0] == u'/')
        return part.substr(1);
    return part;
}

} // namespace

bool FindingFilter::Counts(const Finding& finding) const
{
    // Ignore wins over select: a finding matched by both does not count. An empty select list lets
    // through whatever is not ignored.
    if (Matches(ignore, finding))
        return false;
    return select.isEmpty() || Matches(select, finding);
}

QString UnknownFindingKey(const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!ruv::opc::FindFindingKind(key.toLatin1().constData()))
            return key;
    }
    // Reached when no key was unknown, an empty list included.
    return QString();
}

void CheckReport::Add(Finding finding)
{
    finding.part = ReportPartName(finding.part);
    const bool counts = filter.Counts(finding);
    if (counts) {
        const QString id = rvn::ToQString(finding.id);
        ++findingCounts[id];
        if (finding.severity == FindingSeverity::Error)
            ++errors;
        else
            ++warnings;
    } else {
        ++ignored;
    }
    // Facts about the package, whatever the filter lets count.
    static const rvn::zel_wstring missingTarget = rvn::FromQString(QStringLiteral("missing-target"));
    static const rvn::zel_wstring unreferencedEntry = rvn::FromQString(QStringLiteral("unreferenced-entry"));
    // An ignored finding of either kind still raises its counter here, so missing can be above
    // zero with no errors or warnings.
    if (finding.id == missingTarget)
        ++missing;
    else if (finding.id == unreferencedEntry)
        ++unreferenced;
    // Past the limit a finding is counted but not kept. The report writers rely on this: errors,
    // warnings and ignored add up to the number of findings added, and the shortfall in the list
    // is what was left off.
    if (findings.size() < maxFindings)
        findings.push_back({std::move(finding), !counts});
}

void CheckReport::Add(const char* id, FindingSeverity severity, const QString& part, const QString& message)
{
    Add(ToolFinding(id, severity, part, message));
}


Finding ToolFinding(const char* id, FindingSeverity severity, const QString& part, const QString& message)
{
    return ruv::opc::MakeFinding(id, severity, rvn::FromQString(part), rvn::FromQString(message));
}

// Why an entry whose extraction failed cannot be read. An entry refused
// because the archive itself is damaged there (its local header
// disagreeing with the directory, data shared with another entry) blames
// the archive, not the entry's author.
Finding ExtractionFailure(const QString& name, const ArchiveEntry* entry, ArchiveDetail detail)
{
    // The entry may be null, and then the detail alone decides. Encryption is tested first, so an
    // encrypted entry is reported as such even when the detail is CrcMismatch.
    if ((entry && entry->encrypted) || detail == ArchiveDetail::WrongPassword ||
        detail == ArchiveDetail::PasswordRequired || detail == ArchiveDetail::UnsupportedEncryption)
        return ToolFinding("unreadable-entry", FindingSeverity::Error, name,
                           QStringLiteral("encrypted; it cannot be read without a password"));
    if (detail == ArchiveDetail::CrcMismatch)
        return ToolFinding("crc-mismatch", FindingSeverity::Error, name,
                           QStringLiteral("the data does not match its CRC or size"));
    if (ruv::opc::IsArchiveDamage(detail))
        return ToolFinding("damaged-directory", FindingSeverity::Error, name,
                           QStringLiteral("the archive is damaged at this entry (%1)").arg(ArchiveDetailText(detail)));
    return ToolFinding("unreadable-entry", FindingSeverity::Error, name,
                       QStringLiteral("cannot be extracted (%1)").arg(ArchiveDetailText(detail)));
}

} // namespace zedivi_tool
