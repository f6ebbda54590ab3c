#pragma once

// The walk a reader makes over an opened package, shared by the package
// fuzz targets: the library's walk of the reachable parts, each part's
// data stream read whole and its storage asked for, the listing of the
// archive's entries, and the conformance rules over the package.

#include <zedivi/opc/Conformance.h>
#include <zedivi/opc/Package.h>
#include <zedivi/opc/PackageWalk.h>
#include "support/ReadStream.h"

#include <cstddef>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_walk {

// A file of the fuzzer's own under TMPDIR, removed at exit, that each input
// is written to before it is opened as a package.
inline const std::string& TempPackagePath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zedivi-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        return pattern;
    }();
    static const bool removeAtExit = [] { return std::atexit([] { unlink(TempPackagePath().c_str()); }) == 0; }();
    (void)removeAtExit;
    return path;
}

inline rvn::OwnerPtr<ruv::opc::Package> OpenTempPackage()
{
    const std::string& file = TempPackagePath();
    const rvn::zel_wstring path(file.begin(), file.end());
    return ruv::opc::Package::Open(path.c_str(), 0);
}

inline std::size_t ReadWhole(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::size_t total = 0;
    zedivi_test::ReadToEnd(stream, [&total](const char*, std::size_t size) { total += size; });
    return total;
}

inline void ReadPart(ruv::opc::Part* part)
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

// The library's walk; every part on it read, and the listing made.
inline void WalkPackage(ruv::opc::Package& package)
{
    const ruv::opc::ReachableParts reachable = ruv::opc::WalkReachableParts(package);
    for (ruv::opc::Part* part : reachable.parts) {
        package.HasPart(ruv::opc::Uri(rvn::zel_wstring(1, u'/') + part->GetName().text));
        ReadPart(part);
    }
    volatile std::size_t sink = ruv::opc::ListPackageEntries(package).entries.size() + reachable.missing.size();
    (void)sink;
    volatile std::size_t findings = ruv::opc::CheckConformance(package, 0).size();
    (void)findings;
    package.Close();
}

} // namespace fuzz_walk
