#pragma once

// Reading the data of one package's parts and entries: on the package's
// own thread through each part's stream, or by a pool of reader threads
// while that thread goes on.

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

// Reads the part through its own stream, as a host of the package does.
EntryRead ReadPartStream(ruv::opc::Part& part, const QString& name);

// The entries of one package read by a pool of reader threads while the
// package's own thread goes on. Every entry to read gets a slot before the
// first is queued, and each slot is filled by the one reader that read its
// entry, so the readers share nothing but the pool's queue.
class PooledReads final : public ruv::opc::PartDataSink {
public:
    enum class Kind { Part, Entry };

    // Only before Queue.
    void Expect(const QString& name, Kind kind) { slots_.push_back({name, kind, EntryRead()}); }

    // Queues every slot expected, slot i under tag i.
    void Queue(ruv::opc::PartReadPool& pool) const;

    // Only once the pool has been waited for.
    EntryRead& Result(std::size_t slot) { return slots_[slot].read; }

    void OnPartData(std::uint32_t tag, const rvn::zel_char*, HRESULT status, const unsigned char* data,
                    std::uint32_t size) override;

private:
    struct Slot {
        QString name;
        Kind kind;
        EntryRead read;
    };
    std::vector<Slot> slots_;
};

} // namespace zedivi_tool
