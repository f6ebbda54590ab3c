#include <zedivi/xmlfx/Library.h>

#include "platform/Vudo.h"
#include "platform/Unzip.h"
#include "xmlfx/Registry.h"

#include <dlfcn.h>

namespace {

// Signed on purpose: an unbalanced _zedivi_Terminate drives it below zero,
// and only the call that brings it back to exactly 0 shuts down.
std::int32_t initCount = 0;

// The base address of this shared object, which is what a module handle
// designates.
HMODULE ThisModule()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&ThisModule), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// The ELF loader notifies only process attach and detach; both are handed
// on unchanged, like every notification a loader gives.
__attribute__((constructor)) void OnProcessAttach()
{
    _XDllMainInit(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void OnProcessDetach()
{
    _XDllMainInit(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace

extern "C" std::int32_t _zedivi_Initialize(void*)
{
    if (initCount == 0) {
        _XMLInitialize(0);
        try {
            ruv::xmlfx::RegisterAllNamespaces();
        } catch (...) {
            // Not started: the service is stopped again for the next try.
            _XMLTerminate();
            throw;
        }
    }
    ++initCount;
    return 0;
}

extern "C" std::int32_t _zedivi_Terminate()
{
    if (--initCount != 0)
        return 0;
    ruv::xmlfx::ClearRegistry();
    // The runtime keeps an archive open while a reader on the thread is
    // attached to it; after the last terminate nothing may hold a
    // package's file, even of a package the host never closed.
    Wiz_ReleaseArchives();
    _XMLTerminate();
    return 0;
}
