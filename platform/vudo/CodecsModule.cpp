// The codecs module's side of CodecsModule.h: libzip's and liblzma's own
// functions in one table.

#include "platform/vudo/CodecsModule.h"

#include <cstddef>

namespace {

// Filled by position, so the order must match CodecsFunctions; zip_error_fini and zip_error_init
// share a signature, and swapping them would still compile.
const vudo::CodecsFunctions kFunctions = {
    &zip_compression_method_supported,
    &zip_discard,
    &zip_error_code_zip,
    &zip_error_fini,
    &zip_error_init,
    &zip_error_set,
    &zip_error_to_data,
    &zip_fclose,
    &zip_file_get_error,
    &zip_fopen_index,
    &zip_fopen_index_encrypted,
    &zip_fread,
    &zip_get_error,
    &zip_get_name,
    &zip_get_num_entries,
    &zip_open_from_source,
    &zip_source_free,
    &zip_source_function_create,
    &zip_source_make_command_bitmap,
    &zip_source_seek_compute_offset,
    &zip_stat_init,
    &lzma_code,
    &lzma_end,
    &lzma_properties_decode,
    &lzma_raw_decoder,
    &lzma_stream_decoder,
};

} // namespace

// Unmangled and exported, so that the symbol matches kCodecsModuleEntryName.
extern "C" __attribute__((visibility("default"))) const vudo::CodecsFunctions* vudo_codecs_module(
    const vudo::CodecsHost* host, unsigned abi, std::size_t hostSize)
{
    // hostSize covers only CodecsHost; a changed CodecsFunctions layout passes unless
    // kCodecsModuleAbi changes too.
    if (!host || abi != vudo::kCodecsModuleAbi || hostSize != sizeof(vudo::CodecsHost))
        return nullptr;
    // Static storage: the caller frees nothing, and the pointer holds while the module stays
    // loaded.
    return &kFunctions;
}
