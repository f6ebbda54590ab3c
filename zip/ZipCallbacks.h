#pragma once

// Internal to the archive reader (and its tests): the callbacks handed to
// the zip library and the thread-local targets through which they reach the
// reader that made the call. The library's callbacks carry no context
// argument, so the target is installed just before the call and the previous
// one restored right after it; being thread-local, readers on different
// threads never see each other's targets.

#include "platform/Unzip.h"
#include "zip/UnZipArchive.h"

namespace rvn::Compression::Zip::detail {

// Records one listed entry into the current listing target; does nothing
// when there is none. name may be null (recorded as the empty name).
void ListingMessage(std::uint64_t uncompressedSize, std::uint64_t compressedSize, unsigned compressionFactor,
                    unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, char flag,
                    LPCSTR name, LPCSTR method, unsigned long crc32, char encrypted);

// The password callback of an extraction: asks the current password query.
// -2 (cancel all) without one; the query's refusal as it comes; otherwise 0
// with the password (at most size - 1 bytes, zero-padded) in buffer.
int PasswordPrompt(LPSTR buffer, int size, LPCSTR prompt, LPCSTR entryName);

// Callbacks for a call that shows nothing: text output is swallowed and
// replacing is always allowed (nothing here writes files); sound and the
// service callbacks stay null.
USERFUNCTIONS QuietCallbacks(DLLPASSWORD password, DLLMESSAGE message);

// Makes target the current target of its type on this thread for the life
// of the object, and restores the previous one after; Current() is what the
// callbacks read. Nested scopes restore in turn.
template <class Target>
class ScopedTarget {
public:
    explicit ScopedTarget(Target* target)
        : previous_(current)
    {
        current = target;
    }
    ~ScopedTarget() { current = previous_; }
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;

    // Null when no scope is open on this thread.
    static Target* Current() { return current; }

private:
    static inline thread_local Target* current = nullptr;
    Target* const previous_;
};

// The listing that ListingMessage records into.
using ScopedListingTarget = ScopedTarget<UnZipArchiveData>;

// The query that PasswordPrompt asks.
using ScopedPasswordQuery = ScopedTarget<UnZipPasswdQuery>;

} // namespace rvn::Compression::Zip::detail
