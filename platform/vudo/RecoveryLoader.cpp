// libvudo's RecoverFromLocalHeaders and ReadRecoveredEntry: the recovery
// module's, loaded the first time an archive needs it (RecoveryModule.h).

#include "platform/Unzip.h"
#include "platform/vudo/RecoveryModule.h"
#include "platform/vudo/RuntimeModule.h"
#include "platform/vudo/ZipNames.h"
#include "platform/vudo/ZipRecovery.h"

namespace vudo {

namespace {

const RecoveryHost kHost = {
    &ReadFully,
    &Le16,
    &Le32,
    &ListedName,
};

// The module's functions, or null when it cannot be loaded.
const RecoveryFunctions* Recovery()
{
    return ModuleAnswer<RecoveryHost, const RecoveryFunctions*>(kRecoveryModuleFile, kRecoveryModuleEntryName, kHost,
                                                               kRecoveryModuleAbi);
}

} // namespace

// Without the module nothing is recovered, and the archive is refused as
// damaged, as one whose local headers hold no complete entry.
std::size_t RecoverFromLocalHeaders(int fd, std::uint64_t fileSize, std::vector<ZipRecord>& records)
{
    const RecoveryFunctions* recovery = Recovery();
    return recovery ? recovery->recoverFromLocalHeaders(fd, fileSize, records) : 0;
}

ArchiveDetail ReadRecoveredEntry(int fd, std::uint64_t fileSize, const ZipRecord& record, char* into)
{
    const RecoveryFunctions* recovery = Recovery();
    return recovery ? recovery->readRecoveredEntry(fd, fileSize, record, into) : ArchiveDetail::DamagedData;
}

} // namespace vudo
