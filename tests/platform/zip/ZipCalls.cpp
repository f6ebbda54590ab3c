/*
 * Turns the callback-driven unzip calls into plain functions that return structs. List and Extract
 * each fill a zeroed callback block, point thread-local variables at the result being built, make
 * the call and clear the pointers again, because the callbacks have no other way to reach that
 * result. The outcome is read from Wiz_LastDetail straight after the call, before another call can
 * replace it. Attach needs no callbacks and only converts the returned number.
 */
#include "ZipCalls.h"

#include <cstdlib>
#include <cstring>

namespace zip_calls {
namespace {

// The callbacks carry no context: each thread's test call reaches its
// records through these.
thread_local Listing* currentListing = nullptr;
// Null when Extract gets no answer; OnPassword is not installed then, so it may dereference this
// unchecked.
thread_local const PasswordAnswer* currentAnswer = nullptr;
thread_local std::vector<PasswordRequest>* currentRequests = nullptr;

void OnEntry(std::uint64_t size, std::uint64_t compressedSize, unsigned factor, unsigned year, unsigned month,
             unsigned day, unsigned hour, unsigned minute, char flag, LPCSTR name, LPCSTR method,
             unsigned long crc, char encrypted)
{
    currentListing->entries.push_back(
        {size, compressedSize, factor, year, month, day, hour, minute, flag, name, method, crc, encrypted});
}

int OnPassword(LPSTR buffer, int size, LPCSTR, LPCSTR entryName)
{
    currentRequests->push_back({size, entryName ? entryName : ""});
    if (currentAnswer->refusal != 0)
        return currentAnswer->refusal;
    // strncpy adds no terminator when the password fills the room, so the last byte is set by
    // hand. A password longer than size - 1 is cut.
    std::strncpy(buffer, currentAnswer->password.c_str(), static_cast<std::size_t>(size - 1));
    buffer[size - 1] = '\0';
    return 0;
}

// Drops the text but returns its full length, as if everything had been written.
int Swallow(LPSTR, unsigned long len)
{
    return static_cast<int>(len);
}

thread_local std::string* printed = nullptr;

int Record(LPSTR text, unsigned long len)
{
    if (printed && text)
        printed->append(text, len);
    return static_cast<int>(len);
}

} // namespace

Listing List(const std::string& path, const std::vector<std::string>& include,
             const std::vector<std::string>& exclude)
{
    Listing listing;
    DCL options {};
    options.StructVersID = 0x600;
    options.nvflag = 1;
    options.ndflag = 1;
    // The option block takes a non-const pointer, so the path is copied into a local that outlives
    // the call.
    std::string zipName = path;
    options.lpszZipFN = zipName.data();
    USERFUNCTIONS callbacks {};
    callbacks.print = &Record;
    printed = &listing.printed;
    callbacks.SendApplicationMessage = &OnEntry;
    std::vector<std::string> in = include;
    std::vector<std::string> ex = exclude;
    std::vector<char*> inPtrs;
    std::vector<char*> exPtrs;
    // Pointers are taken only once the copies are complete; growing in or ex afterwards would
    // leave them dangling.
    for (std::string& s : in)
        inPtrs.push_back(s.data());
    for (std::string& s : ex)
        exPtrs.push_back(s.data());
    currentListing = &listing;
    listing.result = Wiz_SingleEntryUnzip(static_cast<int>(inPtrs.size()), inPtrs.empty() ? nullptr : inPtrs.data(),
                                          static_cast<int>(exPtrs.size()), exPtrs.empty() ? nullptr : exPtrs.data(),
                                          &options, &callbacks);
    currentListing = nullptr;
    listing.totals = callbacks;
    listing.detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
    printed = nullptr;
    return listing;
}

Extraction Extract(const std::string& path, const std::string& pattern, const std::optional<PasswordAnswer>& answer)
{
    Extraction extraction;
    USERFUNCTIONS callbacks {};
    callbacks.print = &Swallow;
    if (answer)
        callbacks.password = &OnPassword;
    currentAnswer = answer ? &*answer : nullptr;
    currentRequests = &extraction.requests;
    UzpBuffer buffer {};
    extraction.ok = Wiz_UnzipToMemory(path.c_str(), pattern.c_str(), &callbacks, &buffer) != 0;
    extraction.detail = static_cast<ArchiveDetail>(Wiz_LastDetail());
    currentAnswer = nullptr;
    currentRequests = nullptr;
    if (buffer.strptr) {
        extraction.data.assign(buffer.strptr, buffer.strlength);
        // Reads one byte past the data, so the buffer must hold at least strlength + 1 bytes.
        extraction.terminated = buffer.strptr[buffer.strlength] == '\0';
        // The caller owns the buffer, and it is released even when the call reported failure.
        std::free(buffer.strptr);
    }
    return extraction;
}

ArchiveDetail Attach(const std::string& path)
{
    return static_cast<ArchiveDetail>(Wiz_AttachArchive(path.c_str()));
}

} // namespace zip_calls
