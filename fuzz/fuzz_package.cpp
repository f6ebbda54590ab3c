// Package::Open over arbitrary bytes written to a file, then the walk a
// reader makes: breadth-first over every internal relationship target,
// each part fetched, its data stream read whole and its storage asked for.

#include "opc/Package.h"
#include "xmlfx/Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

void WriteInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

std::size_t ReadWhole(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::size_t total = 0;
    unsigned char buffer[16384];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
        if (FAILED(hr) || read == 0)
            break;
        total += read;
    }
    return total;
}

void ReadPart(ruv::opc::Part* part)
{
    IStream* stream = nullptr;
    if (part->GetStream(&stream) == S_OK && stream) {
        volatile std::size_t sink = ReadWhole(stream) + part->GetSize();
        (void)sink;
        stream->Release();
    }
    IStorage* storage = nullptr;
    if (part->GetStorage(&storage) == S_OK && storage)
        storage->Release();
    volatile std::size_t sink = rvn::zel_wstring(part->GetContentType()).size();
    (void)sink;
}

void Enqueue(const ruv::opc::RelationshipMap& relationships, std::deque<ruv::opc::Uri>& queue)
{
    for (const auto& [id, relationship] : relationships)
        if (relationship && !relationship->IsExternal())
            queue.push_back(relationship->GetResolvedTarget());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    _zedivi_Initialize(nullptr);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zedivi-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    close(fd);
    g_path = pattern;
    std::atexit([] { unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteInput(data, size);
    const rvn::zel_wstring path(g_path.begin(), g_path.end());
    rvn::OwnerPtr<ruv::opc::Package> package = ruv::opc::Package::Open(path.c_str(), 0);
    if (!package)
        return 0;
    std::deque<ruv::opc::Uri> queue;
    std::set<rvn::zel_wstring> seen;
    Enqueue(package->GetRelationships(), queue);
    while (!queue.empty()) {
        const ruv::opc::Uri target = queue.front();
        queue.pop_front();
        if (!seen.insert(target.text).second)
            continue;
        package->HasPart(target);
        ruv::opc::Part* part = package->GetPart(target);
        if (!part)
            continue;
        ReadPart(part);
        Enqueue(part->GetRelationships(), queue);
    }
    package->Close();
    return 0;
}
