// StgOpenStorageOnILockBytes: checks its arguments, then hands the storage
// to the compound-file module, loaded on first use (StorageModule.h).

#include <zedivi/platform/Com.h>
#include "platform/vudo/RuntimeModule.h"
#include "platform/vudo/StorageModule.h"

#include <new>

namespace vudo {

namespace {

const StorageHost kHost = {
    &ViewOfVector,
    &NewMemoryStream,
    &MemoryOfLockBytes,
    &FillStat,
};

// The module's opener, or null when it cannot be loaded.
OpenStorageFunction StorageOpener()
{
    return ModuleAnswer<StorageHost, OpenStorageFunction>(kStorageModuleFile, kStorageModuleEntryName, kHost,
                                                          kStorageModuleAbi);
}

} // namespace

} // namespace vudo

extern "C" HRESULT vudo::StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage* priority, DWORD mode, SNB exclude,
                                              DWORD, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!lockBytes)
        return STG_E_INVALIDPOINTER;
    if (priority || exclude)
        return STG_E_INVALIDFUNCTION;
    // Without the module compound files cannot be read at all; the caller
    // hears so as an unsupported call, not as damage in the file.
    const OpenStorageFunction open = StorageOpener();
    if (!open)
        return STG_E_UNIMPLEMENTEDFUNCTION;
    try {
        return open(lockBytes, mode, out);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}
