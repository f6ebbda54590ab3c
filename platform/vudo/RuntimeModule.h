#pragma once

// Code that only some files need is kept out of libvudo.so in modules of
// its own, so that their dependencies load into a process only when such a
// file comes: compound files (libgsf and glib, StorageModule.h) and the
// recovery of archives without a central directory (libarchive,
// RecoveryModule.h). Each module exports one entry function that takes a
// table of libvudo's hidden helpers it calls and returns its own functions;
// libvudo loads it the first time it is needed, and keeps it.

#include <cstddef>
#include <mutex>

namespace vudo {

// Loads the module from the folder that libvudo itself was loaded from (the
// build tree, an install under any prefix, the Debian package), else by the
// loader's own search, and returns its entry function; null when either
// cannot be found. A module is never unloaded (glib's type registrations,
// for one, cannot be undone).
void* RuntimeModuleEntry(const char* file, const char* entryName);

// What the module's entry function, Result entry(const Host*, unsigned abi,
// std::size_t hostSize), answers for host, asked once; null when the
// module cannot be loaded or refuses the host. The answer is kept per Host
// type, so each module has a Host type of its own.
template <class Host, class Result>
Result ModuleAnswer(const char* file, const char* entryName, const Host& host, unsigned abi)
{
    using Entry = Result (*)(const Host*, unsigned, std::size_t);
    static std::once_flag once;
    static Result answer = nullptr;
    std::call_once(once, [&] {
        if (const auto entry = reinterpret_cast<Entry>(RuntimeModuleEntry(file, entryName)))
            answer = entry(&host, abi, sizeof host);
    });
    return answer;
}

} // namespace vudo
