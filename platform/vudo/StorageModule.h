#pragma once

// Compound files are read with libgsf, which brings glib, gio, libxml2 and a
// dozen more libraries into the process. Few packages hold compound parts
// (embedded OLE objects, encrypted packages), so that code is a module of
// its own (RuntimeModule.h), libvudo-storage.so.0, loaded the first time a
// storage is opened (StorageLoader.cpp). libvudo lends it the hidden helpers
// it calls through StorageHost; the module links libvudo.so for its
// exported C interface only.

#include <zedivi/platform/Com.h>
#include "platform/vudo/MemoryBytes.h"
#include "platform/vudo/WideText.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vudo {

struct StorageHost {
    ByteView (*viewOfVector)(std::vector<BYTE> bytes);
    IStream* (*newMemoryStream)(ByteView bytes, WideString name);
    bool (*memoryOfLockBytes)(ILockBytes* lockBytes, ByteView& bytes);
    HRESULT (*fillStat)(STATSTG& stat, DWORD flags, DWORD type, ULONGLONG size, const WideString& name);
};

// Opens a read-only storage over lock bytes whose arguments the caller
// checked (StgOpenStorageOnILockBytes).
using OpenStorageFunction = HRESULT (*)(ILockBytes* lockBytes, DWORD mode, IStorage** out);

// The module's one exported function (RuntimeModule.h's ModuleAnswer) takes
// the host's helpers and returns its storage opener, or null when it was
// built for another StorageHost (a libvudo and a module of different builds
// side by side).
inline constexpr char kStorageModuleEntryName[] = "vudo_storage_module";
inline constexpr char kStorageModuleFile[] = "libvudo-storage.so.0";
inline constexpr unsigned kStorageModuleAbi = 2;

// The opener itself, in the module (Storage.cpp).
HRESULT OpenCompoundStorage(ILockBytes* lockBytes, DWORD mode, IStorage** out);

} // namespace vudo
