// Listing an archive through the windll interface: one message per entry,
// in directory order.

#include "platform/Unzip.h"
#include "platform/vudo/ArchiveCache.h"
#include "platform/vudo/ZipDirectory.h"
#include "platform/vudo/ZipEntryFacts.h"
#include "platform/vudo/ZipPattern.h"

#include <zip.h>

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

// libzip turned the DOS time into a time_t through the local time zone;
// converting back the same way gives the stored fields.
DosStamp StampFromTime(std::time_t t)
{
    std::tm tm {};
    if (!localtime_r(&t, &tm))
        return {};
    return {static_cast<unsigned>(tm.tm_year + 1900) % 100u, static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
            static_cast<unsigned>(tm.tm_min)};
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
    const char* path = options->lpszZipFN;
    const std::shared_ptr<vudo::OpenArchive> archive = vudo::ArchiveFor(path);
    if (!archive)
        return kNotZip;
    zip_t* za = archive->get();
    const zip_uint64_t count = archive->entryCount();
    std::vector<vudo::DirectoryRecord> records;
    if (!vudo::ReadDirectoryRecords(path, count, records))
        records.clear();

    int comment = 0;
    if (zip_get_archive_comment(za, &comment, ZIP_FL_ENC_RAW) && comment > 0)
        callbacks->cchComment = static_cast<WORD>(comment);

    bool anySelected = false;
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const std::string name = archive->EntryName(i);
        if (zip_stat_index(za, i, 0, &st) != 0 || (name.empty() && !zip_get_name(za, i, ZIP_FL_ENC_RAW)))
            return kDamaged;
        if (!Selected(includeCount, include, excludeCount, exclude, name))
            continue;
        anySelected = true;

        const vudo::DirectoryRecord* record = records.empty() ? nullptr : &records[i];
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        std::uint64_t compressed = st.comp_size;
        if (encrypted && st.encryption_method == ZIP_EM_TRAD_PKWARE && compressed >= kTraditionalHeader)
            compressed -= kTraditionalHeader;
        const std::uint16_t method = static_cast<std::uint16_t>(st.comp_method);
        const std::string methodText = vudo::MethodText(method, record ? record->flags : 0);
        const DosStamp stamp = record ? StampFromDos(record->dosDate, record->dosTime) : StampFromTime(st.mtime);

        callbacks->TotalSize += st.size;
        callbacks->TotalSizeComp += compressed;
        ++callbacks->NumMembers;
        if (callbacks->SendApplicationMessage) {
            callbacks->SendApplicationMessage(st.size, compressed, vudo::CompressionFactor(st.size, compressed),
                                              stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, ' ',
                                              name.c_str(), methodText.c_str(), st.crc, encrypted ? 'E' : ' ');
        }
    }
    callbacks->CompFactor = vudo::CompressionFactor(callbacks->TotalSize, callbacks->TotalSizeComp);
    if (includeCount > 0 && include && !anySelected)
        return kNoMatch;
    return kOk;
}
