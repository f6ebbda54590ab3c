// Listing an archive through the windll interface: one message per entry,
// in directory order.

#include "platform/Unzip.h"
#include "platform/ZipMethods.h"
#include "platform/vudo/ArchiveCache.h"
#include "platform/vudo/ZipEntryFacts.h"
#include "platform/vudo/ZipPattern.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Info-ZIP's exit codes, as windll callers know them.
constexpr int kOk = 0;
constexpr int kDamaged = 3;   // PK_BADERR
constexpr int kNotZip = 9;    // PK_NOZIP
constexpr int kBadParam = 10; // PK_PARAM
constexpr int kNoMatch = 11;  // PK_FIND

// Traditional encryption puts a 12-byte header before the data; Info-ZIP's
// listing leaves it out of the compressed size.
constexpr std::uint64_t kTraditionalHeader = 12;

struct DosStamp {
    unsigned year = 0; // two digits
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
};

DosStamp StampFromDos(std::uint16_t date, std::uint16_t time)
{
    return {(1980u + (date >> 9)) % 100u, (date >> 5) & 15u, date & 31u, static_cast<unsigned>(time >> 11),
            (time >> 5) & 63u};
}

bool MatchesAny(int count, char** patterns, const std::string& name)
{
    for (int i = 0; i < count; ++i) {
        if (patterns[i] && vudo::ZipPatternMatches(patterns[i], name))
            return true;
    }
    return false;
}

bool Selected(int includeCount, char** include, int excludeCount, char** exclude, const std::string& name)
{
    if (includeCount > 0 && include && !MatchesAny(includeCount, include, name))
        return false;
    return !(excludeCount > 0 && exclude && MatchesAny(excludeCount, exclude, name));
}

void ResetTotals(USERFUNCTIONS& callbacks)
{
    callbacks.TotalSizeComp = 0;
    callbacks.TotalSize = 0;
    callbacks.NumMembers = 0;
    callbacks.CompFactor = 0;
    callbacks.cchComment = 0;
}

} // namespace

extern "C" int Wiz_SingleEntryUnzip(int includeCount, char** include, int excludeCount, char** exclude, DCL* options,
                                    USERFUNCTIONS* callbacks)
{
    // Only listing is offered: nothing in this runtime writes files.
    if (!options || !callbacks || !options->lpszZipFN || options->nvflag != 1)
        return kBadParam;
    ResetTotals(*callbacks);
    ArchiveDetail detail = ArchiveDetail::Ok;
    const std::shared_ptr<vudo::OpenArchive> archive = vudo::ArchiveFor(options->lpszZipFN, detail);
    vudo::SetLastDetail(detail);
    if (!archive)
        return detail == ArchiveDetail::NotZip || detail == ArchiveDetail::EncryptedDocument ? kNotZip : kDamaged;
    callbacks->cchComment = static_cast<WORD>(std::min<std::uint64_t>(archive->CommentLength(), 0xFFFF));
    // Info-ZIP reads such archives with a warning on its output; so does this.
    if (callbacks->print) {
        for (const std::string& warning : archive->Warnings()) {
            std::string text = warning;
            callbacks->print(text.data(), static_cast<unsigned long>(text.size()));
        }
    }

    bool anySelected = false;
    for (const vudo::ZipRecord& r : archive->Records()) {
        if (!Selected(includeCount, include, excludeCount, exclude, r.name))
            continue;
        anySelected = true;
        const bool encrypted = r.cipher != vudo::Cipher::None;
        std::uint64_t compressed = r.compressedSize;
        if (r.cipher == vudo::Cipher::Traditional && compressed >= kTraditionalHeader)
            compressed -= kTraditionalHeader;
        const std::string methodText = vudo::ZipMethodListingText(r.method, r.flags);
        const DosStamp stamp = StampFromDos(r.dosDate, r.dosTime);

        callbacks->TotalSize += r.size;
        callbacks->TotalSizeComp += compressed;
        ++callbacks->NumMembers;
        if (callbacks->SendApplicationMessage) {
            callbacks->SendApplicationMessage(r.size, compressed, vudo::CompressionFactor(r.size, compressed),
                                              stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, ' ',
                                              r.name.c_str(), methodText.c_str(), r.crc, encrypted ? 'E' : ' ');
        }
    }
    callbacks->CompFactor = vudo::CompressionFactor(callbacks->TotalSize, callbacks->TotalSizeComp);
    if (includeCount > 0 && include && !anySelected)
        return kNoMatch;
    return kOk;
}
