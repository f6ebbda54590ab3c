#pragma once

// Why the zip reader could not read an archive or one of its entries, or
// the condition under which it read it (Recovered). The one list of these
// reasons: the runtime's zip interface reports it (Wiz_LastDetail gives
// the value as an int), the archive reader keeps it, and a package's
// OpenStatus, its part readers and listings hand it on unchanged.
// ruv::opc::Describe gives the text of each. Values are never renumbered:
// new reasons are added at the end.

#include <cstdint>

namespace vudo {

enum class ArchiveDetail : std::int32_t {
    Ok = 0,
    NoSuchFile = 1,
    CannotRead = 2,        // the file cannot be read, or is no regular file
    NotZip = 3,            // no end-of-directory record: not a zip archive at all
    EncryptedDocument = 4, // a compound file: an Office password-protected document
    DamagedDirectory = 5,  // the central directory is cut short or malformed
    Recovered = 6,         // no usable directory; entries were recovered (the package may still open)
    NameConfusion = 7,     // two readers would see different entries under one name
    EntryTooLarge = 8,     // an entry's size or compression ratio is beyond the reader's bounds
    UnsupportedMethod = 9, // a compression method the reader lacks
    WrongPassword = 10,    // an encrypted entry, and the password given is wrong
    CrcMismatch = 11,      // an entry's data does not match its CRC or declared size
    OverlappingEntries = 12, // entries share their data (a possible zip bomb)
    HeaderMismatch = 13,   // an entry's local header disagrees with its directory record
    NoSuchEntry = 14,      // nothing in the archive has the entry's name
    OutOfMemory = 15,      // an entry's data could not be allocated
    DamagedData = 16,      // an entry's compressed data cannot be decoded or is cut short
    PasswordRequired = 17, // an encrypted entry, and no password was given (or the prompt refused)
    UnsupportedEncryption = 18, // an entry encrypted in a way the reader lacks (strong encryption)
};

} // namespace vudo
