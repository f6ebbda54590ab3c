#pragma once

// The zip interface of the core runtime, in the shape of Info-ZIP's windll:
// an options structure (DCL), a set of callbacks (USERFUNCTIONS) that carry
// no context argument, and two entry points. Callbacks run on the calling
// thread, during the call.

#include <zedivi/platform/ArchiveDetail.h>
#include <zedivi/platform/Types.h>

using LPSTR = char*;
using LPCSTR = const char*;

// Output text; returns the number of bytes taken (return len to swallow it).
using DLLPRNT = int (*)(LPSTR text, unsigned long len);
// Asks for the password of an encrypted entry: write at most size - 1 bytes
// and a terminator into buffer and return 0; return -1 to skip this entry,
// -2 to cancel every further prompt.
using DLLPASSWORD = int (*)(LPSTR buffer, int size, LPCSTR prompt, LPCSTR entryName);
using DLLSND = void (*)();
using DLLREPLACE = int (*)(LPSTR fileName, unsigned size);
// One call per entry of a listing, in archive order. year, month and day are
// the two-digit year, the month and the day of the entry's DOS time.
// flag is ' ' (reserved). method is "Stored", "Defl:N", "Defl:X", "Defl:F",
// "Defl:S" or the name of another method (platform/ZipMethods.h). encrypted
// is 'E' or ' '. name is UTF-8: the stored bytes when they are valid UTF-8,
// flagged so or not, otherwise the stored bytes read as code page 437, or the
// name of an honest Unicode Path extra field; a NUL byte is listed as U+FFFD;
// separators are as stored ("\" included).
// Sizes are 64-bit. As in Info-ZIP, the compressed size of a traditionally
// encrypted entry leaves out its 12-byte encryption header.
using DLLMESSAGE = void (*)(std::uint64_t uncompressedSize, std::uint64_t compressedSize, unsigned compressionFactor,
                            unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, char flag,
                            LPCSTR name, LPCSTR method, unsigned long crc32, char encrypted);
using DLLSERVICE = int (*)(LPCSTR entryName, unsigned long size);
using DLLSERVICE_I32 = int (*)(LPCSTR entryName, unsigned long sizeLow, unsigned long sizeHigh);

struct USERFUNCTIONS {
    DLLPRNT print;
    DLLSND sound;
    DLLREPLACE replace;
    DLLPASSWORD password;
    DLLMESSAGE SendApplicationMessage;
    DLLSERVICE ServCallBk;
    DLLSERVICE_I32 ServCallBk_i32;
    // Filled by a listing: totals over the archive.
    std::uint64_t TotalSizeComp;
    std::uint64_t TotalSize;
    std::uint64_t NumMembers;
    unsigned CompFactor;
    WORD cchComment;
};

struct DCL {
    int StructVersID; // 0x600
    int ExtractOnlyNewer;
    int SpaceToUnderscore;
    int PromptToOverwrite;
    int fQuiet;
    int ncflag;
    int ntflag;
    int nvflag; // 1: list the entries instead of extracting
    int nfflag;
    int nzflag;
    int ndflag;
    int noflag;
    int naflag;
    int nZIflag;
    int B_flag;
    int C_flag; // 1: match names case-insensitively (not used by the library)
    int D_flag;
    int U_flag;
    int fPrivilege;
    LPSTR lpszZipFN;
    LPSTR lpszExtractDir;
};

// Extraction result: strptr is allocated with malloc and freed by the
// caller with free. It holds strlength bytes followed by a NUL, so it is
// never null after a successful extraction, even of an empty entry.
struct UzpBuffer {
    std::uint32_t strlength;
    char* strptr;
};

// Why the calling thread's last zip call failed, or the condition under
// which it succeeded (Recovered): a vudo::ArchiveDetail, which
// Wiz_LastDetail and Wiz_AttachArchive give as its int value.
using vudo::ArchiveDetail;

extern "C" {
// With nvflag 1: lists the archive lpszZipFN, calling SendApplicationMessage
// once per entry (include and exclude patterns, when given, select entries).
// What Info-ZIP would warn about in an archive it still reads (data before
// it, an end record that miscounts, a name flagged UTF-8 that is not) goes
// to print first, one "warning: ..." line each.
// Returns 0 on success (also for an archive recovered from its local headers,
// which Wiz_LastDetail then reports as Recovered); non-zero when the file is not a zip
// archive, its directory is damaged or it is refused. Only
// listing is offered: any other nvflag fails. The totals of callbacks are
// filled.
VUDO_API int Wiz_SingleEntryUnzip(int includeCount, char** include, int excludeCount, char** exclude, DCL* options,
                                  USERFUNCTIONS* callbacks);

// Extracts the first entry matching pattern (Info-ZIP wildcards: "*", "?",
// "[...]" classes, "\" quotes the next character; case-sensitive) whole into
// buffer. Returns non-zero on success, 0 on failure (no match, damaged data,
// CRC or size mismatch, refused or wrong password, too large); on failure
// buffer is {0, null}. The password callback is asked once per encrypted
// entry. callbacks may be null when no password is to be given. A literal
// pattern (no wildcard) names the first entry listed under exactly that name,
// or else the first whose name equals it once "\" is read as "/".
VUDO_API int Wiz_UnzipToMemory(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, UzpBuffer* buffer);

// The library reads part data and the package XML through this one: the
// same, into a new global memory block of exactly the entry's size
// (allocated with _XGblAlloc, not zeroed, filled in place; the caller owns
// it). An empty entry succeeds and leaves *block at 0. When the block cannot
// be allocated the call fails with OutOfMemory.
VUDO_API int Wiz_UnzipToGlobal(LPCSTR zipPath, LPCSTR pattern, USERFUNCTIONS* callbacks, HGLOBAL* block);

// The ArchiveDetail of the calling thread's last call of this interface.
// The library turns it into the reasons of its open status and part reads.
VUDO_API int Wiz_LastDetail();

// Attaches the calling thread to the archive: opens it and reads its
// directory (or, when a reader on this thread is attached already, shares
// that archive once the file on disk is checked to be the one it opened),
// and keeps it until the matching Wiz_DetachArchive. While attached, calls
// on this thread for the same path use it without looking at the file
// again. Returns the ArchiveDetail of the attach (Ok or Recovered when the
// archive can be read). Attachments nest. The library's archive reader
// attaches when it opens (Package::Open) and detaches when it closes.
VUDO_API int Wiz_AttachArchive(LPCSTR zipPath);
// Ends one attachment. The last one for the path closes the archive's file
// at once (unless a call is still using it, which closes it when it
// returns): only archives that readers are attached to stay open. A call by
// a thread that is not attached uses an archive a reader on another thread
// is attached to (once the file on disk is checked to be the one it
// opened), else opens the file for that call alone.
VUDO_API void Wiz_DetachArchive(LPCSTR zipPath);

// Closes every archive the calling thread is attached to, ending those
// attachments. The library calls it at the last _zedivi_Terminate.
VUDO_API void Wiz_ReleaseArchives();
}
