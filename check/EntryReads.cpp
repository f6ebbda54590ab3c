/*
 * Collects what reading the parts and other entries of a package yields, one slot for each. Parts
 * are queued first and the other entries after them, and the tag handed to the pool is what leads
 * a reader back to its slot. A reader notes only size, failure and whether a part is a compound
 * file; the storage inside such a part is read separately, through the part itself.
 */
#include "check/EntryReads.h"

#include "check/StorageWalk.h"
#include "check/ToolFindings.h"

#include <zedivi/check/PackageView.h>
#include <zedivi/check/Reading.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/PackageWalk.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zedivi_tool {

using ruv::opc::Part;
using ruv::opc::Uri;

void ReadPartStorage(Part& part, const QString& name, EntryRead& read)
{
    IStorage* storage = nullptr;
    if (FAILED(part.GetStorage(&storage)) || !storage) {
        read.findings.push_back(ToolFinding("bad-storage", FindingSeverity::Error, name,
                                            QStringLiteral("compound file that does not open as a storage")));
        return;
    }
    const QString problem = ReadStorage(storage, &read.bytes);
    storage->Release();
    if (!problem.isEmpty())
        read.findings.push_back(ToolFinding("bad-storage", FindingSeverity::Error, name,
                                            QStringLiteral("compound file storage: %1").arg(problem)));
}

void PooledReads::QueueParts(ruv::opc::PartReadPool& pool, const std::vector<Part*>& parts)
{
    parts_.reserve(parts.size());
    for (Part* part : parts)
        parts_.push_back({rvn::ToQString(ruv::opc::PartNameText(*part)), EntryRead()});
    // Readers compare tags with parts_.size() and may start at the first Add, so the vector must
    // have its final size by then.
    for (std::size_t i = 0; i < parts.size(); ++i)
        pool.Add(*parts[i], static_cast<std::uint32_t>(i));
}

void PooledReads::QueueEntries(ruv::opc::PartReadPool& pool, const std::vector<QString>& names)
{
    entries_.reserve(names.size());
    for (const QString& name : names)
        entries_.push_back({name, EntryRead()});
    // With 12 parts, entry 3 gets tag 15, and OnPartData takes the 12 off again; QueueParts must
    // therefore have run before.
    for (std::size_t i = 0; i < names.size(); ++i)
        pool.Add(Uri(rvn::FromQString(names[i])), static_cast<std::uint32_t>(parts_.size() + i));
}

void PooledReads::OnPartData(std::uint32_t tag, const rvn::zel_char*, HRESULT status, const unsigned char* data,
                             std::uint32_t size)
{
    const bool part = tag < parts_.size();
    Slot& slot = part ? parts_[tag] : entries_[tag - parts_.size()];
    try {
        ReadingScope scope(slot.name);
        if (FAILED(status)) {
            slot.read.readable = false;
        } else {
            slot.read.bytes = size;
            slot.read.compound = part && IsCompoundFile(data, size);
        }
    } catch (const std::bad_alloc&) {
        // Whatever was filled in before memory ran out is dropped, so the slot holds only the
        // failure text.
        slot.read = EntryRead();
        slot.read.outOfMemory = OutOfMemoryText(slot.name);
    }
}

} // namespace zedivi_tool
