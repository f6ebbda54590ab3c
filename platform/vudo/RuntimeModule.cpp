/*
 * Opens a module with dlopen and looks up its entry symbol, leaving the call to ModuleAnswer.
 */
#include "platform/vudo/RuntimeModule.h"

#include <dlfcn.h>

#include <string>

namespace vudo {

namespace {

void* LoadRuntimeModule(const char* file)
{
    Dl_info self {};
    if (dladdr(reinterpret_cast<const void*>(&LoadRuntimeModule), &self) && self.dli_fname) {
        const std::string runtime(self.dli_fname);
        const auto slash = runtime.rfind('/');
        // The slash is kept, so /opt/lib/libvudo.so gives /opt/lib/ plus file.
        const std::string path = (slash == std::string::npos ? std::string() : runtime.substr(0, slash + 1)) + file;
        // RTLD_NOW makes a missing dependency or unresolved function fail here, not in a later
        // call.
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

} // namespace

void* RuntimeModuleEntry(const char* file, const char* entryName)
{
    void* module = LoadRuntimeModule(file);
    return module ? dlsym(module, entryName) : nullptr;
}

} // namespace vudo
