// The recovery module's side of RecoveryModule.h: its entry point, and
// libvudo's helpers that ZipRecovery.cpp calls, answered by the host's table.

#include "platform/vudo/RecoveryModule.h"
#include "platform/vudo/ZipNames.h"
#include "platform/vudo/ZipRecovery.h"

namespace vudo {

namespace {

// Set once by the entry point, before any archive is recovered.
const RecoveryHost* host = nullptr;

const RecoveryFunctions kFunctions = {
    &RecoverFromLocalHeaders,
    &ReadRecoveredEntry,
};

} // namespace

bool ReadFully(int fd, void* into, std::size_t size, std::uint64_t offset)
{
    return host->readFully(fd, into, size, offset);
}

std::uint16_t Le16(const unsigned char* p)
{
    return host->le16(p);
}

std::uint32_t Le32(const unsigned char* p)
{
    return host->le32(p);
}

std::string ListedName(std::string_view stored)
{
    return host->listedName(stored);
}

} // namespace vudo

extern "C" __attribute__((visibility("default"))) const vudo::RecoveryFunctions* vudo_recovery_module(
    const vudo::RecoveryHost* recoveryHost, unsigned abi, std::size_t hostSize)
{
    if (!recoveryHost || abi != vudo::kRecoveryModuleAbi || hostSize != sizeof(vudo::RecoveryHost))
        return nullptr;
    vudo::host = recoveryHost;
    return &vudo::kFunctions;
}
