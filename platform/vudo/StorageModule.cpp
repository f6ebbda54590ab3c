// The storage module's side of StorageModule.h: its entry point, and
// libvudo's helpers that Storage.cpp calls, answered by the host's table.

#include "platform/vudo/StorageModule.h"

#include <utility>

namespace vudo {

namespace {

// Set once by the entry point, before any storage is opened.
const StorageHost* host = nullptr;

} // namespace

ByteView ViewOfVector(std::vector<BYTE> bytes)
{
    return host->viewOfVector(std::move(bytes));
}

IStream* NewMemoryStream(ByteView bytes, WideString name)
{
    return host->newMemoryStream(std::move(bytes), std::move(name));
}

bool MemoryOfLockBytes(ILockBytes* lockBytes, ByteView& bytes)
{
    return host->memoryOfLockBytes(lockBytes, bytes);
}

HRESULT FillStat(STATSTG& stat, DWORD flags, DWORD type, ULONGLONG size, const WideString& name)
{
    return host->fillStat(stat, flags, type, size, name);
}

} // namespace vudo

extern "C" __attribute__((visibility("default"))) vudo::OpenStorageFunction vudo_storage_module(
    const vudo::StorageHost* storageHost, unsigned abi, std::size_t hostSize)
{
    if (!storageHost || abi != vudo::kStorageModuleAbi || hostSize != sizeof(vudo::StorageHost))
        return nullptr;
    vudo::host = storageHost;
    return &vudo::OpenCompoundStorage;
}
