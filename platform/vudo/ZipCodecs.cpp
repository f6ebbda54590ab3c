#include "platform/vudo/ZipCodecs.h"

#include "platform/vudo/CodecsModule.h"

#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vudo {
namespace {

// A zip LZMA entry starts with the LZMA SDK's version (2 bytes), the size
// of the properties (2 bytes, always 5) and the properties; the raw LZMA
// stream follows, with or without an end marker.
constexpr std::size_t kLzmaHeader = 4;
constexpr std::size_t kLzmaProperties = 5;
// General-purpose flag bit 1 of an LZMA entry: its stream ends with a marker.
constexpr std::uint16_t kLzmaEndMarkerFlag = 0x0002;

struct LzmaEnd {
    const CodecsFunctions* lzma;
    void operator()(lzma_stream* s) const { lzma->lzmaEnd(s); }
};

ArchiveDetail DetailOfLzma(lzma_ret ret)
{
    switch (ret) {
    case LZMA_MEM_ERROR:
        return ArchiveDetail::OutOfMemory;
    case LZMA_MEMLIMIT_ERROR:
        return ArchiveDetail::EntryTooLarge;
    case LZMA_OPTIONS_ERROR:
        return ArchiveDetail::UnsupportedMethod;
    default:
        return ArchiveDetail::DamagedData;
    }
}

// Runs a liblzma decoder over the whole input into exactly size bytes.
ArchiveDetail RunLzma(const CodecsFunctions& lzma, lzma_stream& stream, const unsigned char* in, std::size_t inSize,
                      char* into, std::size_t size)
{
    stream.next_in = in;
    stream.avail_in = inSize;
    stream.next_out = reinterpret_cast<std::uint8_t*>(into);
    stream.avail_out = size;
    lzma_ret ret = lzma.lzmaCode(&stream, LZMA_FINISH);
    if (ret == LZMA_OK && stream.avail_out == 0) {
        // The block is full; anything more the stream holds is data beyond
        // the declared size.
        std::uint8_t more = 0;
        stream.next_out = &more;
        stream.avail_out = 1;
        ret = lzma.lzmaCode(&stream, LZMA_FINISH);
        if (stream.avail_out == 0)
            return ArchiveDetail::CrcMismatch;
    }
    if (ret == LZMA_STREAM_END)
        return stream.avail_out == 0 ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
    return DetailOfLzma(ret);
}

ArchiveDetail DecodeLzma(const CodecsFunctions& lzma, const unsigned char* in, std::size_t inSize, char* into,
                         std::size_t size, bool endMarker)
{
    if (inSize < kLzmaHeader + kLzmaProperties || in[2] != kLzmaProperties || in[3] != 0)
        return ArchiveDetail::DamagedData;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma.lzmaPropertiesDecode(&filters[0], nullptr, in + kLzmaHeader, kLzmaProperties) != LZMA_OK)
        return ArchiveDetail::DamagedData;
    std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                                      &std::free);
    // The dictionary never needs to be larger than the data: a stream that
    // declares 4 GiB for a small entry gets what the entry needs.
    const std::uint64_t dictionary = std::min<std::uint64_t>(options->dict_size, size);
    if (dictionary > kMaxDecoderMemory)
        return ArchiveDetail::EntryTooLarge;
    options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN));
    // A stream that says it has an end marker runs to it, so that data
    // beyond the declared size or short of it shows; otherwise the declared
    // size is where it ends.
    if (!endMarker) {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options->ext_size_low = static_cast<std::uint32_t>(size);
        options->ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 32);
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma.lzmaRawDecoder(&stream, filters);
    if (init != LZMA_OK)
        return DetailOfLzma(init);
    const std::unique_ptr<lzma_stream, LzmaEnd> end(&stream, LzmaEnd {&lzma});
    return RunLzma(lzma, stream, in + kLzmaHeader + kLzmaProperties, inSize - kLzmaHeader - kLzmaProperties, into, size);
}

ArchiveDetail DecodeXz(const CodecsFunctions& lzma, const unsigned char* in, std::size_t inSize, char* into,
                       std::size_t size)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma.lzmaStreamDecoder(&stream, kMaxDecoderMemory, 0);
    if (init != LZMA_OK)
        return DetailOfLzma(init);
    const std::unique_ptr<lzma_stream, LzmaEnd> end(&stream, LzmaEnd {&lzma});
    return RunLzma(lzma, stream, in, inSize, into, size);
}

struct ZstdFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

ArchiveDetail DecodeZstd(const unsigned char* in, std::size_t inSize, char* into, std::size_t size)
{
    thread_local std::unique_ptr<ZSTD_DCtx, ZstdFree> context;
    if (!context)
        context.reset(ZSTD_createDCtx());
    if (!context)
        return ArchiveDetail::OutOfMemory;
    // One call into the block: the decoder needs no window of its own.
    const std::size_t n = ZSTD_decompressDCtx(context.get(), into, size, in, inSize);
    if (ZSTD_isError(n)) {
        const ZSTD_ErrorCode code = ZSTD_getErrorCode(n);
        if (code == ZSTD_error_dstSize_tooSmall)
            return ArchiveDetail::CrcMismatch; // more data than declared
        if (code == ZSTD_error_memory_allocation)
            return ArchiveDetail::OutOfMemory;
        return ArchiveDetail::DamagedData;
    }
    return n == size ? ArchiveDetail::Ok : ArchiveDetail::CrcMismatch;
}

} // namespace

bool DecodesMethod(std::uint16_t method)
{
    return method == kMethodLzma || method == kMethodZstd || method == kMethodXz;
}

ArchiveDetail DecodeEntry(std::uint16_t method, std::uint16_t flags, const unsigned char* in, std::size_t inSize,
                          char* into, std::size_t size)
{
    // liblzma comes with the codecs module, loaded for the first such entry.
    const CodecsFunctions* lzma = method == kMethodLzma || method == kMethodXz ? Codecs() : nullptr;
    switch (method) {
    case kMethodLzma:
        return lzma ? DecodeLzma(*lzma, in, inSize, into, size, (flags & kLzmaEndMarkerFlag) != 0)
                    : ArchiveDetail::UnsupportedMethod;
    case kMethodXz:
        return lzma ? DecodeXz(*lzma, in, inSize, into, size) : ArchiveDetail::UnsupportedMethod;
    case kMethodZstd:
        return DecodeZstd(in, inSize, into, size);
    default:
        return ArchiveDetail::UnsupportedMethod;
    }
}

} // namespace vudo
