#pragma once

// Reading the data of a package's parts on several threads at once.
//
// A Package and its parts belong to one thread at a time. Their data need
// not: a PartDataReader reads entries of the package's file through an
// archive handle of its own, so one thread opens the package and walks its
// relationships while other threads, each with its own reader, read the
// parts' data. A PartReadPool runs such readers on threads of its own and
// reads every part that is queued to it.
//
// What they read is exactly what a part's stream holds (the entry's data,
// checked against its CRC and size), without the part object: no stream,
// no relationships, no content type.

#include <zedivi/base/Export.h>
#include <zedivi/base/Object.h>
#include <zedivi/base/OwnerPtr.h>
#include <zedivi/opc/OpenStatus.h>
#include <zedivi/opc/Package.h>
#include <zedivi/platform/Types.h>
#include <zedivi/uri/Uri.h>

#include <cstdint>

namespace ruv::opc {

// Reads parts' data through an archive handle of its own. One reader is
// used by one thread at a time; any number of readers may read the same
// package at once.
class ZEDIVI_API PartDataReader : public rvn::Object, public rvn::Noncopyable {
public:
    // A reader of the file that package was opened from; an empty owner
    // when package was not opened by Package::Open. The reader does not
    // refer to package afterwards: it may outlive it, and it never sees
    // parts that the package itself holds.
    static rvn::OwnerPtr<PartDataReader> Create(const Package& package);
    // A reader of the package file at path (UTF-16), for a host that has
    // the path and no Package at hand; never empty. Reads fail when the
    // file cannot be read as a zip archive.
    static rvn::OwnerPtr<PartDataReader> Create(const zel_char* path);

    // Reads the data of the part named name (as GetPart takes it: leading
    // "/" and "\" ignored). S_OK: *data points to *size bytes (followed by
    // a zero byte) that stay valid until the next Read or the reader's
    // release. STG_E_FILENOTFOUND when the archive holds no such entry,
    // E_FAIL when its data cannot be read whole (damaged, wrong CRC or
    // size, encrypted); *data is then null and *size 0. E_INVALIDARG for a
    // null out.
    virtual HRESULT Read(const Uri& name, const unsigned char** data, std::uint32_t* size) = 0;
    // Why the last Read failed, in the zip reader's words (CrcMismatch,
    // WrongPassword for an encrypted entry, EntryTooLarge, NoSuchEntry,
    // ...); Ok after a Read that succeeded.
    virtual ArchiveDetail GetDetail() const = 0;
};

// The receiver of a pool's reads. Called on the pool's threads, several
// at once: an implementation guards its own state, and does not throw.
class ZEDIVI_API PartDataSink {
public:
    // The part queued under tag, of that name (the archive entry's name,
    // without leading "/"), was read: status as PartDataReader::Read gives
    // it, and its data. name and data are valid during the call only.
    virtual void OnPartData(std::uint32_t tag, const zel_char* name, HRESULT status, const unsigned char* data,
                            std::uint32_t size) = 0;

protected:
    ~PartDataSink() = default;
};

// Threads that read queued parts of one package, each through a reader of
// its own; the thread that queues them is free to go on walking the
// package meanwhile.
class ZEDIVI_API PartReadPool : public rvn::Object, public rvn::Noncopyable {
public:
    // threads readers (at least 1, at most 256) for the file of package,
    // delivering to sink (not owned; it must outlive the pool). An empty
    // owner when package was not opened by Package::Open, or when no
    // thread could be started.
    static rvn::OwnerPtr<PartReadPool> Create(const Package& package, std::uint32_t threads, PartDataSink* sink);
    // The same for the package file at path (UTF-16, not null), made before
    // the package is opened: the threads open their archive handles while
    // the caller runs Package::Open. An empty owner for a null path or sink,
    // a bad count, or when no thread could be started.
    static rvn::OwnerPtr<PartReadPool> Create(const zel_char* path, std::uint32_t threads, PartDataSink* sink);

    // Queues the part named name; its data reaches the sink under tag, on
    // some thread of the pool, in no particular order.
    virtual void Add(const Uri& name, std::uint32_t tag) = 0;
    // The same for a part of a package opened from the pool's file, by the
    // text of its name: no Uri is made for it.
    virtual void Add(const Part& part, std::uint32_t tag) = 0;
    // Queues every part reachable from package's relationships through
    // internal relationships, each entry once, as a walk of Package::GetPart
    // and the parts' GetRelationships would reach them; the pool's threads
    // read the parts' relationship parts themselves, so the walk runs in
    // parallel too. package must be opened from the pool's file (the same
    // path text), else nothing is queued; it is read here, on the calling
    // thread, and not afterwards. Tags count the
    // parts in order of discovery from 0 (which is not reading order);
    // a target that names no entry reaches the sink once, with
    // STG_E_FILENOTFOUND; a part that memory ran short for, with
    // E_OUTOFMEMORY. Call Wait before queueing more.
    virtual void AddReachable(const Package& package) = 0;
    // Waits until every part queued so far has reached the sink. The pool
    // takes more parts afterwards. Releasing the pool waits the same way.
    virtual void Wait() = 0;
};

} // namespace ruv::opc
