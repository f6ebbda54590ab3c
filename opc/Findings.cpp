// The kinds of finding, one table for the library's rules and for the
// hosts that add checks of their own, so that one breach has one id.

#include <zedivi/opc/Conformance.h>

#include "text/Text.h"

#include <cstring>
#include <iterator>

namespace ruv::opc {

namespace {

// Ids are kept once published: tools filter by them and stored reports
// carry them. Requirements are the package format's own numbering.
const FindingKind kKinds[] = {
    // The archive.
    {"damaged-directory", "", "damaged zip archive: directory unusable or disagreeing with the local headers"},
    {"duplicate-entry", "M3.3", "archive name held more than once"},
    {"encrypted-entry", "M3.9", "encrypted archive entry"},
    {"name-confusion", "M3.14", "directory and local headers disagree about entry names"},
    {"unreadable-entry", "", "entry that cannot be extracted"},
    {"crc-mismatch", "", "data that does not match its CRC or size"},
    {"bad-storage", "", "compound-file part that does not read"},
    // Part names.
    {"part-name-empty", "M1.1", "empty part name"},
    {"part-name-empty-segment", "M1.3", "part name with an empty segment"},
    {"part-name-no-slash", "M1.4", "part name that does not start with \"/\""},
    {"part-name-trailing-slash", "M1.5", "part name that ends with \"/\""},
    {"part-name-character", "M1.6", "part name with a character or \"%\" not allowed"},
    {"part-name-encoded-slash", "M1.7", "part name that percent-encodes \"/\" or \"\\\""},
    {"part-name-encoded-unreserved", "M1.8", "part name that percent-encodes an unreserved character"},
    {"part-name-dot-end", "M1.9", "part name segment that ends with \".\""},
    {"part-name-dots-only", "M1.10", "part name segment of dots only"},
    {"part-name-prefix", "M1.11", "part name that extends another one by segments"},
    {"part-name-case", "M1.12", "part names that differ only in letter case"},
    // Package XML and content types.
    {"content-type-syntax", "M1.13", "content type that is no media type"},
    {"content-type-space", "M1.14", "content type with white space around a delimiter"},
    {"xml-encoding", "M1.17", "package XML neither in UTF-8 nor in UTF-16"},
    {"xml-doctype", "M1.18", "package XML with a document type declaration"},
    {"malformed-package-xml", "M1.20", "package XML that is not well-formed or breaks its schema"},
    {"content-types-as-part", "M2.1", "content types stream treated as a part"},
    {"no-content-type", "M2.4", "part without a content type"},
    {"content-type-repeated", "M2.5", "Default or Override given twice"},
    {"default-incomplete", "M2.6", "Default without extension or content type"},
    {"override-incomplete", "M2.7", "Override without part name or content type"},
    {"content-types-name-case", "M2.14", "content types stream named in another letter case"},
    // Relationships.
    {"relationships-of-relationships", "M1.25", "relationships part with relationships of its own"},
    {"relationship-id", "M1.26", "relationship Id missing, invalid or repeated"},
    {"relationship-type", "M1.27", "relationship Type missing or not an absolute URI"},
    {"relationship-no-target", "M1.28", "relationship without a Target"},
    {"relationship-target", "M1.29", "internal target that is not a relative reference inside the package"},
    {"relationships-content-type", "M1.30", "relationships part of another content type"},
    {"missing-target", "", "relationship to a part that is not in the package"},
    {"external-target", "", "relationship to a target outside the package"},
    {"unreferenced-entry", "", "entry that no relationship reaches"},
    // Core properties.
    {"core-properties-relationship", "M4.1", "core properties relationship repeated or of another type"},
    {"core-properties-compatibility", "M4.2", "core properties using the Markup Compatibility namespace"},
    {"core-properties-refinement", "M4.3", "core properties refining a Dublin Core element"},
    {"core-properties-lang", "M4.4", "core properties element with xml:lang"},
    {"core-properties-type", "M4.5", "core properties element with a wrong xsi:type"},
    // The check itself.
    {"not-checked", "", "package that could not be checked"},
};

} // namespace

// Hands out the table itself, not a copy, so the pointer stays valid for the whole run and the
// caller must not free it. The rows have no end marker: a caller that walks them needs count,
// which may be null when only the first row matters.
const FindingKind* FindingKinds(std::size_t* count)
{
    if (count)
        *count = std::size(kKinds);
    return kKinds;
}

// Takes either an id or a requirement number and compares it exactly, letter case included. Ids
// are searched through the whole table before the first requirement is looked at, so an id wins
// wherever its row stands. A null or unknown key gives null, which callers have to expect.
const FindingKind* FindFindingKind(const char* key)
{
    if (!key)
        return nullptr;
    for (const FindingKind& kind : kKinds) {
        if (std::strcmp(kind.id, key) == 0)
            return &kind;
    }
    // "M3.3" matches no id above and finds the "duplicate-entry" row here. Rows without a
    // requirement are passed over, since otherwise an empty key would match the first of them,
    // "damaged-directory".
    for (const FindingKind& kind : kKinds) {
        if (*kind.requirement && std::strcmp(kind.requirement, key) == 0)
            return &kind;
    }
    return nullptr;
}

// Knows ids only: "crc-mismatch" gives its title, but a requirement number such as "M3.3" gives
// the empty text, unlike in FindFindingKind. The result is never null and points to a literal, so
// it outlives the id passed in.
const char* DescribeFinding(const zel_wstring& id)
{
    for (const FindingKind& kind : kKinds) {
        if (id == zedivi::text::Widen(kind.id))
            return kind.title;
    }
    return "";
}

// The key may be an id or a requirement number, and the finding carries the table's id either way:
// "M3.9" yields the id "encrypted-entry" with requirement "M3.9". Severity is not part of the
// table, so each caller chooses it, and the same kind can be reported with different severities.
Finding MakeFinding(const char* key, FindingSeverity severity, const zel_wstring& part, const zel_wstring& message)
{
    const FindingKind* kind = FindFindingKind(key);
    Finding finding;
    // A key the table lacks is kept as the id, so a host's own kind of finding still gets through,
    // with its requirement left unset. A null key becomes an empty id, which keeps null away from
    // Widen.
    finding.id = zedivi::text::Widen(kind ? kind->id : key ? key : "");
    if (kind)
        finding.requirement = zedivi::text::Widen(kind->requirement);
    finding.severity = severity;
    finding.part = part;
    finding.message = message;
    return finding;
}

// Separates details that put the archive's structure in doubt from the rest. Recovered counts as
// damage although the listing could be read. Whatever is not named here, Ok included, gives false,
// so a new ArchiveDetail value is no damage until it is added to these cases.
bool IsArchiveDamage(ArchiveDetail detail)
{
    switch (detail) {
    case ArchiveDetail::DamagedDirectory:
    case ArchiveDetail::Recovered:
    case ArchiveDetail::HeaderMismatch:
    case ArchiveDetail::OverlappingEntries:
        return true;
    default:
        return false;
    }
}

} // namespace ruv::opc
