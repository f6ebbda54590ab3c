#pragma once

// The rules of the package format that a reader can check, run over an
// opened package. Opening never depends on them: a package that opens is
// checked as it is, and every breach found is handed back as a finding.

#include <zedivi/base/Export.h>
#include <zedivi/base/zel_wstring.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ruv::opc {

// Error: the rule says "shall", or the package cannot be read as it was
// written (a damaged archive, a relationship to a part that is not there).
// Warning: the rule says "should", or the finding names something a reader
// may want to know that breaks no rule (an external target).
enum class FindingSeverity : std::int32_t {
    Warning = 1,
    Error = 2,
};

// One thing found wrong with a package: by the rules below, or by a host's
// own checks (reading every part's data, say), which use the same ids.
struct Finding {
    // What kind of finding, stable across releases: lower case with dashes
    // ("missing-target", "damaged-directory", "no-content-type"). Every id
    // the library gives is one of FindingKinds().
    zel_wstring id;
    // The package format's requirement the finding breaches, as the format
    // numbers them ("M2.4"); empty where no numbered requirement applies.
    zel_wstring requirement;
    FindingSeverity severity = FindingSeverity::Error;
    // The part name ("/word/document.xml"), or the archive entry name for
    // what is no part ("[Content_Types].xml"), or the name as written where
    // the finding is about a text of the content types ("/a/b/" of an
    // Override); empty for the package as a whole.
    zel_wstring part;
    // One sentence saying what is wrong, ending with a full stop.
    zel_wstring message;
};

// A kind of finding: its id, the requirement it stands for (an empty
// string for none) and a short title for summaries ("part name that
// differs from another only in letter case"). Texts are ASCII and static.
struct FindingKind {
    const char* id;
    const char* requirement;
    const char* title;
};

// Every kind of finding, those of CheckConformance and those a host's
// checks of part data give ("crc-mismatch", "bad-storage",
// "external-target", ...), in a fixed order; *count gets their number.
ZEDIVI_API const FindingKind* FindingKinds(std::size_t* count);

// The kind whose id (or, failing that, whose requirement) is key, as in
// "missing-target" or "M2.4"; null when there is none.
ZEDIVI_API const FindingKind* FindFindingKind(const char* key);

// The short title of a finding's id; "" for an id no kind has.
ZEDIVI_API const char* DescribeFinding(const zel_wstring& id);

// A finding of the kind key names (an id or a requirement, as
// FindFindingKind takes it), with its id and requirement from the kind;
// an unknown key becomes the id itself, with no requirement.
ZEDIVI_API Finding MakeFinding(const char* key, FindingSeverity severity, const zel_wstring& part,
                               const zel_wstring& message);

// Whether the zip reader's account of an archive or of one of its entries
// means the archive itself is damaged (its directory unusable, recovered
// from local headers, or disagreeing with them), so that what is read from
// it may not be what was written: such a package is an error to check, as
// unzip -t has it, even when it opens.
ZEDIVI_API bool IsArchiveDamage(ArchiveDetail detail);

// Flags of CheckConformance.
inline constexpr unsigned int ConformanceSkipData = 1; // extract no entry to check that its data reads

// Every finding for package, in a fixed order: archive entries, part names,
// content types, relationships, core properties, reachability. A target is
// reached as the package reaches it (through its letter-case and "\"
// fallbacks too); packages that reach their content through markup (XPS,
// OpenXPS and NuGet, known by their package relationship or their
// document sequence's content type) get no "unreferenced-entry". The
// relationship parts the package has read (its own, and those of the parts
// opened so far, as a walk opens them) are judged as it read them; what
// else the rules need (the content types, the other relationship parts,
// the core properties, the markup of each) is read again from its archive.
// The package is left as it was; no part is opened through it. A package of another implementation than
// Package::Open's, or a closed one, gives the one finding "not-checked". Never
// throws for bad input; the memory used is linear in the size of the
// entries read.
ZEDIVI_API std::vector<Finding> CheckConformance(Package& package, unsigned int flags);

// CheckConformance in two steps, for a host that goes on with the package
// (walks it, opens its parts) while the rules of the archive run: those of
// its entries, part names and content types need only what the package
// listed when it opened and the content types, which the constructor reads.
class ZEDIVI_API ConformanceCheck {
public:
    // On the package's thread: reads what the archive's rules need.
    ConformanceCheck(Package& package, unsigned int flags);
    ~ConformanceCheck();
    ConformanceCheck(const ConformanceCheck&) = delete;
    ConformanceCheck& operator=(const ConformanceCheck&) = delete;

    // The rules of the archive, once. With ConformanceSkipData they read
    // nothing of the package, and may run on any thread while the
    // package's thread goes on with it; without, they read every entry
    // through the package and belong to its thread.
    void CheckArchive();
    // On the package's thread, once CheckArchive has returned: the other
    // rules (relationships, core properties, reachability), judged on what
    // the package has read by now, and every finding of both steps, as
    // CheckConformance would give them.
    std::vector<Finding> Finish();

private:
    struct Steps;
    std::unique_ptr<Steps> steps_;
};

} // namespace ruv::opc
