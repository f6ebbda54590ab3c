#include "support/RawZip.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zstd.h>

#include <stdexcept>

namespace zip_fixture {
namespace {

void Put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::string& out, std::uint64_t v)
{
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

bool NeedsZip64(const RawEntry& e)
{
    return e.size >= 0xFFFFFFFFu || e.compressedSize >= 0xFFFFFFFFu;
}

std::string Zip64Extra(const RawEntry& e)
{
    std::string extra;
    if (!NeedsZip64(e))
        return extra;
    Put16(extra, 0x0001);
    Put16(extra, 16);
    Put64(extra, e.size);
    Put64(extra, e.compressedSize);
    return extra;
}

std::uint32_t Field32(const RawEntry& e, std::uint64_t v)
{
    return NeedsZip64(e) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The fields local header and directory record share, from "version needed"
// to the extra-field length.
void PutCommon(std::string& out, const RawEntry& e, const std::string& extra)
{
    Put16(out, NeedsZip64(e) ? 45 : 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, e.crc);
    Put32(out, Field32(e, e.compressedSize));
    Put32(out, Field32(e, e.size));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, static_cast<std::uint32_t>(extra.size()));
}

} // namespace

std::string ExtraField(std::uint16_t id, const std::string& data)
{
    std::string out;
    Put16(out, id);
    Put16(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

std::string UnicodePathField(const std::string& storedName, const std::string& unicodeName)
{
    std::string data(1, '\x01');
    Put32(data, Crc32(storedName));
    return ExtraField(0x7075, data + unicodeName);
}

std::uint32_t Crc32(const std::string& data)
{
    return libdeflate_crc32(0, data.data(), data.size());
}

std::string Deflate(const std::string& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c)
        throw std::runtime_error("libdeflate_alloc_compressor");
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    const std::size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

RawEntry Stored(const std::string& name, const std::string& data)
{
    RawEntry e;
    e.name = name;
    e.payload = data;
    e.method = 0;
    e.crc = Crc32(data);
    e.size = data.size();
    e.compressedSize = data.size();
    return e;
}

RawEntry Deflated(const std::string& name, const std::string& data)
{
    RawEntry e = Stored(name, data);
    e.method = 8;
    e.payload = Deflate(data);
    e.compressedSize = e.payload.size();
    return e;
}

namespace {

RawEntry Compressed(const std::string& name, const std::string& data, std::uint16_t method, std::string payload)
{
    RawEntry e = Stored(name, data);
    e.method = method;
    e.payload = std::move(payload);
    e.compressedSize = e.payload.size();
    return e;
}

} // namespace

RawEntry Lzma(const std::string& name, const std::string& data)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        throw std::runtime_error("lzma_lzma_preset");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string payload("\x09\x14\x05\x00", 4); // LZMA SDK 9.20, 5 bytes of properties
    std::uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK)
        throw std::runtime_error("lzma_properties_encode");
    payload.append(reinterpret_cast<const char*>(properties), sizeof properties);
    std::string stream(data.size() + data.size() / 2 + 4096, '\0');
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<std::uint8_t*>(stream.data()), &written, stream.size()) != LZMA_OK)
        throw std::runtime_error("lzma_raw_buffer_encode");
    RawEntry e = Compressed(name, data, 14, payload + stream.substr(0, written));
    e.flags = 0x0002;
    return e;
}

RawEntry Xz(const std::string& name, const std::string& data)
{
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t written = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                                data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_easy_buffer_encode");
    out.resize(written);
    return Compressed(name, data, 95, out);
}

RawEntry Zstd(const std::string& name, const std::string& data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n))
        throw std::runtime_error("ZSTD_compress");
    out.resize(n);
    return Compressed(name, data, 93, out);
}

std::string BuildZip(const std::vector<RawEntry>& entries)
{
    std::string out;
    std::string directory;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& e : entries) {
        auto offset = static_cast<std::uint32_t>(out.size());
        const std::string extra = Zip64Extra(e) + e.extra;
        if (e.sharesHeaderOf >= 0) {
            offset = offsets.at(static_cast<std::size_t>(e.sharesHeaderOf));
        } else {
            const std::string& localName = e.localName.empty() ? e.name : e.localName;
            RawEntry local = e;
            local.name = localName;
            Put32(out, 0x04034b50);
            PutCommon(out, local, extra);
            out += localName;
            out += extra;
            out += e.payload;
        }
        offsets.push_back(offset);
        Put32(directory, 0x02014b50);
        Put16(directory, 20); // made by: FAT, version 2.0
        PutCommon(directory, e, extra);
        Put16(directory, 0); // comment length
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += e.name;
        directory += extra;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

} // namespace zip_fixture
