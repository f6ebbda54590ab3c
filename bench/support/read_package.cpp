// The zedivi reader of the side-by-side benchmark, for trees where the
// `zedivi check` command is not there yet: opens each package, walks every
// part reachable through internal relationships (breadth first, each part
// once) and reads every part's data to the end.
//
//   zedivi_read [-j N] [--pool] [--keep] FILE...
//
// With one thread each part's stream is read through Part::GetStream, the
// way a reader of documents does, and released once read: the package is
// opened with OpenTransientData, so that no part keeps its data past the
// reader's use of it (as the zedivi command opens packages). --keep opens
// with no flag, every part keeping its stream until the package closes. With -j N a PartReadPool of N threads
// walks the relationships and reads the parts' data, only the package's
// own relationships read on the main thread. Given several files, -j N
// reads N files at a time instead, each on one thread. --pool reads
// through a pool also with one thread.
//
// Prints per file the line every reader of the benchmark prints:
//   parts=N bytes=B crcsum=X
// (X: the sum of the parts' CRC-32s modulo 2^32).

#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include <zedivi/opc/PartData.h>
#include <zedivi/xmlfx/Library.h>

#include "text/Text.h"

#include <libdeflate.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ruv::opc::Package;
using ruv::opc::Part;

struct Totals {
    std::atomic<std::uint64_t> parts {0};
    std::atomic<std::uint64_t> bytes {0};
    std::atomic<std::uint32_t> crcsum {0};
    std::atomic<std::uint64_t> failed {0};

    void Add(const unsigned char* data, std::size_t size)
    {
        parts += 1;
        bytes += size;
        crcsum += libdeflate_crc32(0, data, size);
    }
};

void ReadStream(Part& part, Totals& totals, std::vector<unsigned char>& buffer)
{
    IStream* stream = nullptr;
    if (FAILED(part.GetStream(&stream)) || !stream) {
        totals.failed += 1;
        return;
    }
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
        if (FAILED(hr)) {
            totals.failed += 1;
            break;
        }
        if (got == 0)
            break;
        crc = libdeflate_crc32(crc, buffer.data(), got);
        size += got;
    }
    stream->Release();
    totals.parts += 1;
    totals.bytes += size;
    totals.crcsum += crc;
}

class TotalsSink final : public ruv::opc::PartDataSink {
public:
    explicit TotalsSink(Totals& t) : totals_(t) {}
    void OnPartData(std::uint32_t, const rvn::zel_char*, HRESULT status, const unsigned char* data,
                    std::uint32_t size) override
    {
        // A target that names no entry is not a part, as GetPart has it.
        if (status == STG_E_FILENOTFOUND)
            return;
        if (FAILED(status))
            totals_.failed += 1;
        else
            totals_.Add(data, size);
    }

private:
    Totals& totals_;
};

// The line printed for one file, and whether it was read whole.
struct Outcome {
    std::string line;
    std::string error;
};

Outcome ReadPackage(const char* path, unsigned threads, bool pooled, bool keep)
{
    Outcome outcome;
    Totals totals;
    TotalsSink sink(totals);
    const rvn::zel_wstring widePath = zedivi::text::Utf16FromPath(path);
    // The pool's threads open their archive handles while this one opens
    // the package.
    rvn::OwnerPtr<ruv::opc::PartReadPool> pool;
    if (threads > 1 || pooled)
        pool = ruv::opc::PartReadPool::Create(widePath.c_str(), threads, &sink);
    rvn::OwnerPtr<Package> package = Package::Open(widePath.c_str(), keep ? 0 : ruv::opc::OpenTransientData);
    if (!package) {
        outcome.error = std::string("zedivi_read: ") + path + ": cannot open the package";
        return outcome;
    }
    if (threads <= 1 && !pooled) {
        // Each part is read as the library's walk reaches it.
        class Reader final : public ruv::opc::PackageVisitor {
        public:
            explicit Reader(Totals& sums) : totals_(sums) {}
            void OnPart(Part& part, int) override { ReadStream(part, totals_, buffer_); }

        private:
            Totals& totals_;
            std::vector<unsigned char> buffer_ = std::vector<unsigned char>(1u << 16);
        } reader(totals);
        ruv::opc::WalkPackage(*package, reader);
    } else {
        if (!pool) {
            outcome.error = "zedivi_read: cannot start " + std::to_string(threads) + " threads";
            return outcome;
        }
        pool->AddReachable(*package);
        pool->Wait();
    }
    char line[128];
    std::snprintf(line, sizeof line, "parts=%llu bytes=%llu crcsum=%08x",
                  static_cast<unsigned long long>(totals.parts.load()),
                  static_cast<unsigned long long>(totals.bytes.load()), totals.crcsum.load());
    outcome.line = line;
    if (totals.failed)
        outcome.error = std::string("zedivi_read: ") + path + ": " + std::to_string(totals.failed.load()) +
                        " parts could not be read";
    return outcome;
}

// Several files: each thread takes whole files, one after another, and
// reads each on its own; one file: a pool of threads shares it.
std::vector<Outcome> ReadAll(const std::vector<const char*>& paths, unsigned threads, bool pooled, bool keep)
{
    std::vector<Outcome> outcomes(paths.size());
    if (paths.size() == 1 || threads <= 1) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            outcomes[i] = ReadPackage(paths[i], threads, pooled, keep);
        return outcomes;
    }
    std::atomic<std::size_t> next {0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads && t < paths.size(); ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < paths.size();)
                outcomes[i] = ReadPackage(paths[i], 1, pooled, keep);
        });
    }
    for (std::thread& w : workers)
        w.join();
    return outcomes;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned threads = 1;
    bool pooled = false;
    bool keep = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--pool") == 0) {
            pooled = true;
        } else if (std::strcmp(argv[first], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[first], "-j") == 0 && first + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++first], nullptr, 10));
        } else {
            threads = 0;
            break;
        }
    }
    if (first >= argc || threads == 0 || threads > 256) {
        std::fprintf(stderr, "usage: zedivi_read [-j N] [--pool] [--keep] FILE...\n");
        return 2;
    }
    // libzip turns every entry's DOS time into a time_t with mktime when it
    // opens an archive. With TZ unset, glibc stats /etc/localtime on every
    // such call, under a lock that all threads share: for 10,000 entries
    // and 8 threads that alone is some 100 ms, serialised. Naming the same
    // zone file explicitly lets glibc read it once.
    setenv("TZ", ":/etc/localtime", 0);
    _zedivi_Initialize(nullptr);
    int status = 0;
    for (const Outcome& outcome : ReadAll(std::vector<const char*>(argv + first, argv + argc), threads, pooled, keep)) {
        if (!outcome.line.empty())
            std::printf("%s\n", outcome.line.c_str());
        if (!outcome.error.empty()) {
            std::fprintf(stderr, "%s\n", outcome.error.c_str());
            status = 1;
        }
    }
    _zedivi_Terminate();
    return status;
}
