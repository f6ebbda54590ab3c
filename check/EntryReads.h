#pragma once

// Reading the data of one package's parts and entries: on the package's
// own thread, or by a pool of reader threads while that thread goes on.

#include <zedivi/check/Findings.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/PartData.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zedivi_tool {

// What reading one part or entry found, on whichever thread read it.
struct EntryRead {
    bool readable = true;
    bool compound = false; // a part whose data is a compound file
    long long bytes = 0;
    std::vector<Finding> findings;
    QString outOfMemory; // set when memory ran out reading it
};

// A compound-file part's storage read stream by stream (on the thread that
// owns the package: the storage is the part's), its findings added to read.
void ReadPartStorage(ruv::opc::Part& part, const QString& name, EntryRead& read);

// The entries of one package read by a pool of reader threads while the
// package's own thread goes on: first its parts, queued as soon as the walk
// has found them, then the other entries, once the archive is listed. Each
// batch is laid out whole before it is queued and never changes after, and
// each slot is filled by the one reader that read its entry, so the readers
// share nothing but the pool's queue.
class PooledReads final : public ruv::opc::PartDataSink {
public:
    // Each once, parts first: the parts by their names, then the other
    // entries by theirs.
    void QueueParts(ruv::opc::PartReadPool& pool, const std::vector<ruv::opc::Part*>& parts);
    void QueueEntries(ruv::opc::PartReadPool& pool, const std::vector<QString>& names);

    // Only once the pool has been waited for: part i, other entry i.
    EntryRead& PartResult(std::size_t i) { return parts_[i].read; }
    EntryRead& EntryResult(std::size_t i) { return entries_[i].read; }

    void OnPartData(std::uint32_t tag, const rvn::zel_char*, HRESULT status, const unsigned char* data,
                    std::uint32_t size) override;

private:
    struct Slot {
        QString name;
        EntryRead read;
    };
    // Tags: part i is i, other entry i follows the parts.
    std::vector<Slot> parts_;
    std::vector<Slot> entries_;
};

} // namespace zedivi_tool
