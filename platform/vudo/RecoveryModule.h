#pragma once

// Archives without a usable central directory are recovered from their
// local headers with libarchive (ZipRecovery.h), which brings nettle, acl,
// lz4, lzma and libxml2 into the process: a module of its own
// (RuntimeModule.h), libvudo-recovery.so.0, loaded the first time an archive
// needs it. libvudo's RecoverFromLocalHeaders and ReadRecoveredEntry
// (RecoveryLoader.cpp) answer through it; libvudo lends it the hidden
// helpers ZipRecovery.cpp calls through RecoveryHost.

#include "platform/vudo/ZipDirectory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vudo {

struct RecoveryHost {
    bool (*readFully)(int fd, void* into, std::size_t size, std::uint64_t offset);
    std::uint16_t (*le16)(const unsigned char* p);
    std::uint32_t (*le32)(const unsigned char* p);
    std::string (*listedName)(std::string_view stored);
};

struct RecoveryFunctions {
    std::size_t (*recoverFromLocalHeaders)(int fd, std::uint64_t fileSize, std::vector<ZipRecord>& records);
    ArchiveDetail (*readRecoveredEntry)(int fd, std::uint64_t fileSize, const ZipRecord& record, char* into);
};

// The module's one exported function (RuntimeModule.h's ModuleAnswer) takes
// the host's helpers and returns the module's functions, or null when it was
// built for another RecoveryHost.
inline constexpr char kRecoveryModuleEntryName[] = "vudo_recovery_module";
inline constexpr char kRecoveryModuleFile[] = "libvudo-recovery.so.0";
inline constexpr unsigned kRecoveryModuleAbi = 2;

} // namespace vudo
