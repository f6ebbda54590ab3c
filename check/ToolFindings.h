#pragma once

// The findings of the check's own reading of a package, as the library's
// rules give theirs.

#include <zedivi/check/Findings.h>
#include <zedivi/opc/PackageWalk.h>

#include <QString>

namespace zedivi_tool {

Finding ToolFinding(const char* id, FindingSeverity severity, const QString& part, const QString& message);

// Why an entry whose extraction failed cannot be read. An entry refused
// because the archive itself is damaged there (its local header
// disagreeing with the directory, data shared with another entry) blames
// the archive, not the entry's author.
Finding ExtractionFailure(const QString& name, const ruv::opc::ArchiveEntry* entry, ruv::opc::ArchiveDetail detail);

} // namespace zedivi_tool
