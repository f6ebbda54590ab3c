#pragma once

// libzip reads the entries that libvudo does not read itself (encrypted
// ones, methods other than stored, deflate, LZMA, XZ and Zstandard), and
// liblzma decodes the LZMA and XZ entries. Sound packages have neither, and
// libzip brings libcrypto and libbz2 with it, the largest libraries a
// process of the runtime would otherwise map and relocate at start-up. So
// both are reached through a module of their own (RuntimeModule.h),
// libvudo-codecs.so.0, loaded the first time such an entry is read: its
// functions are the libraries' own, handed over in one table. The module
// borrows nothing of libvudo.

#include <lzma.h>
#include <zip.h>

namespace vudo {

struct CodecsHost {
    unsigned char none = 0;
};

struct CodecsFunctions {
    // libzip
    decltype(&zip_compression_method_supported) compressionMethodSupported;
    decltype(&zip_discard) discard;
    decltype(&zip_error_code_zip) errorCodeZip;
    decltype(&zip_error_fini) errorFini;
    decltype(&zip_error_init) errorInit;
    decltype(&zip_error_set) errorSet;
    decltype(&zip_error_to_data) errorToData;
    decltype(&zip_fclose) fclose;
    decltype(&zip_file_get_error) fileGetError;
    decltype(&zip_fopen_index) fopenIndex;
    decltype(&zip_fopen_index_encrypted) fopenIndexEncrypted;
    decltype(&zip_fread) fread;
    decltype(&zip_get_error) getError;
    decltype(&zip_get_name) getName;
    decltype(&zip_get_num_entries) getNumEntries;
    decltype(&zip_open_from_source) openFromSource;
    decltype(&zip_source_free) sourceFree;
    decltype(&zip_source_function_create) sourceFunctionCreate;
    decltype(&zip_source_make_command_bitmap) sourceMakeCommandBitmap;
    decltype(&zip_source_seek_compute_offset) sourceSeekComputeOffset;
    decltype(&zip_stat_init) statInit;
    // liblzma
    decltype(&lzma_code) lzmaCode;
    decltype(&lzma_end) lzmaEnd;
    decltype(&lzma_properties_decode) lzmaPropertiesDecode;
    decltype(&lzma_raw_decoder) lzmaRawDecoder;
    decltype(&lzma_stream_decoder) lzmaStreamDecoder;
};

// The module's one exported function (RuntimeModule.h's ModuleAnswer)
// returns its table, or null when it was built for another CodecsHost.
inline constexpr char kCodecsModuleEntryName[] = "vudo_codecs_module";
inline constexpr char kCodecsModuleFile[] = "libvudo-codecs.so.0";
inline constexpr unsigned kCodecsModuleAbi = 1;

// libvudo's side (CodecsLoader.cpp): the table, loading the module the
// first time; null when it cannot be loaded, and then such entries are
// refused as of a method or an encryption this runtime cannot read.
const CodecsFunctions* Codecs();

} // namespace vudo
