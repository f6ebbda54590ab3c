// libvudo's Codecs(): the codecs module's table, loaded the first time an
// entry needs libzip or liblzma (CodecsModule.h).

#include "platform/vudo/CodecsModule.h"
#include "platform/vudo/RuntimeModule.h"

namespace vudo {

namespace {

const CodecsHost kHost;

} // namespace

const CodecsFunctions* Codecs()
{
    return ModuleAnswer<CodecsHost, const CodecsFunctions*>(kCodecsModuleFile, kCodecsModuleEntryName, kHost,
                                                           kCodecsModuleAbi);
}

} // namespace vudo
