#pragma once

// The core runtime (libvudo.so): loader notifications, the XML service, DOM
// parsing, global memory blocks with streams and lock-bytes objects over
// them, the file-access test and date conversion. Every function may be
// called from several threads at once on different objects.
//
// What libzedivi calls, and what for. The runtime's first interface:
//   _XDllMainInit                 every loader notification of the library
//   _XMLInitialize, _XMLTerminate the XML service, around the first start-up
//                                 and the last shut-down
//   _XCreateStreamOnHGBL          a part's data stream over its block
//   _XCreateILockBytesOnHGBL      a part's bytes for its compound storage
//   _XGblAlloc, _XGblLock,        the conformance check's copy of an entry
//   _XGblUnlock                   into a block
//   _Xaccess                      whether an archive's file can be read
//   _XDateFromTm                  an entry's DOS time as an OLE date
//   Wiz_SingleEntryUnzip          listing an archive (Unzip.h)
//   Wiz_UnzipToMemory             one entry into a malloc'ed buffer: the part
//                                 data readers and the conformance check
// Beyond it, the library now also needs:
//   _XDOMParseChecked (Dom.h)     parsing "[Content_Types].xml" and the
//                                 relationship parts within bounds of size,
//                                 depth and elements, with the reason and
//                                 place of a failure for the open status; it
//                                 replaces _XDOMParse, which the library no
//                                 longer calls (still offered to hosts)
//   _XGblFree                     a block no stream took over (the stream or
//                                 lock bytes could not be made), and the
//                                 conformance check's copy
//   Wiz_UnzipToGlobal (Unzip.h)   a part's data and the package XML straight
//                                 into a block of the entry's size, no copy
//   Wiz_LastDetail (Unzip.h)      why the last zip call failed: the reasons
//                                 of OpenStatus and of part reads
//   Wiz_AttachArchive,            a package's archive opened and its
//   Wiz_DetachArchive (Unzip.h)   directory read once while it is open
//                                 (Package::Open), let go by Close
//   Wiz_ReleaseArchives (Unzip.h) the last _zedivi_Terminate: nothing of the
//                                 thread's keeps a package's file open
//   StgOpenStorageOnILockBytes    Part::GetStorage, the compound file of an
//   (Com.h)                       embedded object
//   CoTaskMemAlloc, CoTaskMemFree the URI parser's component texts (Com.h)

#include <zedivi/platform/Com.h>
#include "platform/Dom.h"
#include <zedivi/platform/Types.h>

// Loader notification reasons.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Flags of _XGblAlloc.
inline constexpr UINT GMEM_FIXED = 0x00;
inline constexpr UINT GMEM_ZEROINIT = 0x40;

extern "C" {

// Receives every loader notification of a library built on the runtime.
VUDO_API BOOL _XDllMainInit(HMODULE module, DWORD reason, void* reserved);

// Start and stop of the XML service. Calls nest: the service stays up until
// as many _XMLTerminate calls as _XMLInitialize calls have been made.
VUDO_API HRESULT _XMLInitialize(int flags);
VUDO_API HRESULT _XMLTerminate();

// Not called by the library (it parses through _XDOMParseChecked); kept
// for hosts. Parses the whole stream into a document. *document must be
// null on entry;
// on success it receives a document that the caller destroys with
// Destroy(1). The stream is read from its current position to its end.
// UTF-8 and UTF-16 (with byte-order mark) are accepted; no DTD is processed
// and no entity or external resource is loaded. Malformed XML gives a
// non-zero status and no document. The four trailing arguments are reserved
// (the library passes -1, 0, 0, 0).
VUDO_API HRESULT _XDOMParse(XDOMDocument** document, IStream* stream, int reserved1, int reserved2, int reserved3,
                            int reserved4);

// Global memory blocks. flags GMEM_ZEROINIT zero-fills. A block of size 0
// is valid. _XGblLock gives the address of the bytes (null for a 0 handle).
VUDO_API HGLOBAL _XGblAlloc(UINT flags, SIZE_T size);
VUDO_API void* _XGblLock(HGLOBAL block);
VUDO_API BOOL _XGblUnlock(HGLOBAL block);
VUDO_API SIZE_T _XGblSize(HGLOBAL block);
VUDO_API HGLOBAL _XGblFree(HGLOBAL block); // returns 0 on success

// A read-only stream or lock-bytes object over a block. With deleteOnRelease
// the block is freed on the last Release. A 0 block gives an empty object.
VUDO_API HRESULT _XCreateStreamOnHGBL(HGLOBAL block, BOOL deleteOnRelease, IStream** out);
VUDO_API HRESULT _XCreateILockBytesOnHGBL(HGLOBAL block, BOOL deleteOnRelease, ILockBytes** out);

// 0 when the file at the UTF-16 path exists and allows the access of mode
// (4: read), else -1.
VUDO_API int _Xaccess(const OLECHAR* path, int mode);

// An OLE Automation date: days since 1899-12-30, the time of day as the
// fraction. Returns S_OK, or E_INVALIDARG for a date out of range or a null
// out-pointer.
VUDO_API HRESULT _XDateFromTm(int year, int month, int day, int hour, int minute, int second, double* date);
}
