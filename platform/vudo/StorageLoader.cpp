// StgOpenStorageOnILockBytes: checks its arguments, then hands the storage
// to the compound-file module, loaded on first use (StorageModule.h).

#include <zedivi/platform/Com.h>
#include "platform/vudo/StorageModule.h"

#include <dlfcn.h>

#include <mutex>
#include <new>
#include <string>

namespace vudo {

namespace {

const StorageHost kHost = {
    &ViewOfVector,
    &NewMemoryStream,
    &MemoryOfLockBytes,
    &FillStat,
    &WideFromUtf8,
};

// The module beside this library's own file (the build tree, an install
// under any prefix, the Debian package), else wherever the loader's search
// finds it.
void* LoadStorageModule()
{
    Dl_info self {};
    if (dladdr(reinterpret_cast<const void*>(&LoadStorageModule), &self) && self.dli_fname) {
        std::string path(self.dli_fname);
        const auto slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kStorageModuleFile;
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    return dlopen(kStorageModuleFile, RTLD_NOW | RTLD_LOCAL);
}

// The module's opener, or null when it cannot be loaded. It stays loaded:
// glib's type registrations cannot be undone.
OpenStorageFunction StorageOpener()
{
    static std::once_flag once;
    static OpenStorageFunction opener = nullptr;
    std::call_once(once, [] {
        void* module = LoadStorageModule();
        if (!module)
            return;
        const auto entry = reinterpret_cast<StorageModuleEntry>(dlsym(module, kStorageModuleEntryName));
        if (entry)
            opener = entry(&kHost, kStorageModuleAbi, sizeof kHost);
    });
    return opener;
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
