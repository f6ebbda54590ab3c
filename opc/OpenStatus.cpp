// The texts of the reasons a package or an archive entry could not be
// read: the one table each, which the tool, the check's findings and hosts
// all show. Each phrase stays short enough to follow "cannot extract
// [Content_Types].xml from FILE" within a line of the tool's summaries.

#include <zedivi/opc/OpenStatus.h>

#include "platform/ZipMethods.h"
#include <zedivi/base/ZelQt.h>

#include <QString>

namespace ruv::opc {

// Every enumerator has its own case and there is no default, so a compiler that warns about
// unhandled enumerators can point at a new detail left without a phrase. A value outside the list
// falls to the last return. The result is a string literal: never null, and not to be freed.
const char* Describe(ArchiveDetail detail)
{
    switch (detail) {
    case ArchiveDetail::Ok: return "no problem";
    case ArchiveDetail::NoSuchFile: return "no such file";
    case ArchiveDetail::CannotRead: return "the file cannot be read";
    case ArchiveDetail::NotZip: return "not a zip archive";
    case ArchiveDetail::EncryptedDocument: return "a password-protected document";
    case ArchiveDetail::DamagedDirectory: return "the zip directory is damaged or cut short";
    // Describes a success with a reservation, so DetailAddsToReason keeps it out of the text of a
    // failure; it shows only where the detail itself is described.
    case ArchiveDetail::Recovered: return "recovered from its local headers (no usable zip directory)";
    case ArchiveDetail::NameConfusion: return "entry names that readers would see differently";
    case ArchiveDetail::EntryTooLarge: return "over the reader's size or ratio bounds";
    case ArchiveDetail::UnsupportedMethod: return "its compression method is not supported";
    case ArchiveDetail::WrongPassword: return "encrypted, and the password is wrong";
    case ArchiveDetail::CrcMismatch: return "its data does not match its CRC or size";
    case ArchiveDetail::OverlappingEntries: return "entries that overlap (a possible zip bomb)";
    case ArchiveDetail::HeaderMismatch: return "its local header and directory disagree";
    case ArchiveDetail::NoSuchEntry: return "no such entry";
    case ArchiveDetail::OutOfMemory: return "out of memory";
    case ArchiveDetail::DamagedData: return "damaged or cut-short compressed data";
    case ArchiveDetail::PasswordRequired: return "encrypted, and no password was given";
    case ArchiveDetail::UnsupportedEncryption: return "encrypted in a way the reader lacks";
    }
    return "an unknown archive detail";
}

const char* Describe(OpenReason reason)
{
    // These phrases open the sentence that Describe(const OpenStatus&) builds, so none ends in
    // punctuation: an entry name, a position and an archive detail may still follow.
    switch (reason) {
    case OpenReason::Ok: return "opened";
    case OpenReason::FileNotFound: return "no such file";
    case OpenReason::CannotRead: return "the file cannot be read";
    case OpenReason::NotZip: return "not a zip archive";
    case OpenReason::DamagedArchive: return "the zip directory is damaged";
    case OpenReason::EntryMissing: return "missing entry";
    // Incomplete by itself: the status text puts the entry name straight after it, as it does for
    // "missing entry".
    case OpenReason::EntryUnreadable: return "cannot extract";
    case OpenReason::MalformedXml: return "malformed XML";
    case OpenReason::BadEncoding: return "bytes not valid in the declared encoding";
    case OpenReason::UnknownEncoding: return "an encoding this system cannot decode";
    case OpenReason::TooLarge: return "larger than MaxPackageXmlBytes";
    case OpenReason::TooDeep: return "nested deeper than MaxPackageXmlDepth";
    case OpenReason::TooManyEntries: return "more entries than the bound";
    case OpenReason::OutOfMemory: return "out of memory";
    case OpenReason::NotAFile: return "not a regular file";
    case OpenReason::NameConfusion: return "refused: entry names that readers would see differently";
    case OpenReason::OverlappingEntries: return "refused: entries that overlap (a possible zip bomb)";
    }
    return "an unknown reason";
}

namespace {

// The archive detail adds to the reason unless it only says the same.
bool DetailAddsToReason(const OpenStatus& status)
{
    // A detail with a twin among the reasons is dropped only beside that twin. NotZip with NotZip
    // would read "not a zip archive: not a zip archive", while NotZip under CannotRead still
    // explains something. A new detail that repeats a reason needs its own case here.
    switch (status.archive) {
    case ArchiveDetail::Ok:
    case ArchiveDetail::Recovered:
    case ArchiveDetail::NoSuchEntry:
        return false;
    case ArchiveDetail::NotZip:
        return status.reason != OpenReason::NotZip;
    case ArchiveDetail::NoSuchFile:
        return status.reason != OpenReason::FileNotFound;
    case ArchiveDetail::CannotRead:
        return status.reason != OpenReason::CannotRead;
    case ArchiveDetail::DamagedDirectory:
        return status.reason != OpenReason::DamagedArchive;
    case ArchiveDetail::NameConfusion:
        return status.reason != OpenReason::NameConfusion;
    case ArchiveDetail::OverlappingEntries:
        return status.reason != OpenReason::OverlappingEntries;
    case ArchiveDetail::OutOfMemory:
        return status.reason != OpenReason::OutOfMemory;
    // These details have no reason of the same meaning, so they are added to any failure: NotZip
    // with EncryptedDocument gives "not a zip archive: a password-protected document".
    default:
        return status.reason != OpenReason::Ok;
    }
}

const char* StepEntry(OpenStep step)
{
    // Only the two steps that read a fixed entry have a name to give. The caller tests for them
    // first, so the empty default is not reached from there.
    switch (step) {
    case OpenStep::ContentTypes: return "[Content_Types].xml";
    case OpenStep::PackageRelationships: return "_rels/.rels";
    default: return "";
    }
}

} // namespace

std::string Describe(const OpenStatus& status)
{
    // Success ends here, so a detail such as Recovered, which an opened package may still carry,
    // does not show in this text.
    if (status.reason == OpenReason::Ok)
        return Describe(OpenReason::Ok);
    std::string text = Describe(status.reason);
    // Failures of the other steps concern the file as a whole, so no entry is named for them.
    if (status.step == OpenStep::ContentTypes || status.step == OpenStep::PackageRelationships) {
        // The entry as the archive names it, which may differ in letter case.
        const std::string entry =
            status.entry.empty() ? StepEntry(status.step) : rvn::ToQString(status.entry).toUtf8().toStdString();
        // Two phrases take the entry as their object, the others as a place: "missing entry
        // _rels/.rels", but "malformed XML in _rels/.rels".
        const bool names = status.reason == OpenReason::EntryMissing || status.reason == OpenReason::EntryUnreadable;
        text += (names ? " " : " in ") + entry;
    }
    if (status.line > 0)
        text += " at " + std::to_string(status.line) + ":" + std::to_string(status.column);
    // The detail comes last because it explains the whole phrase before it, as in "cannot extract
    // _rels/.rels: its data does not match its CRC or size".
    if (DetailAddsToReason(status)) {
        text += ": ";
        text += Describe(status.archive);
    }
    return text;
}

const char* CompressionMethodName(std::uint16_t method)
{
    // The number is passed on unchecked, so the lookup alone decides what an unlisted method is
    // called.
    return vudo::ZipMethodNameOf(method);
}

} // namespace ruv::opc
