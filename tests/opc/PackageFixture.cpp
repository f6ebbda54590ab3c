#include "PackageFixture.h"

#include "support/ReadStream.h"

#include <zedivi/xmlfx/Library.h>

namespace opc_test {

namespace {

// The host starts the library before it opens packages; so do the tests.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { _zedivi_Initialize(nullptr); }
    void TearDown() override { _zedivi_Terminate(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace

std::string ReadStream(IStream* stream)
{
    std::string out;
    zedivi_test::AppendToEnd(stream, out);
    return out;
}

std::string ReadPart(ruv::opc::Part* part)
{
    IStream* stream = nullptr;
    if (!part || FAILED(part->GetStream(&stream)) || !stream)
        return "<no stream>";
    std::string data = ReadStream(stream);
    stream->Release();
    return data;
}

Walk WalkPackage(ruv::opc::Package& package)
{
    Walk walk;
    const ruv::opc::ReachableParts reachable = ruv::opc::WalkReachableParts(package);
    for (const rvn::zel_wstring& target : reachable.missing)
        walk.missing.push_back(zedivi_test::Utf8(target));
    for (ruv::opc::Part* part : reachable.parts) {
        walk.parts.push_back(zedivi_test::Utf8(part->GetName().text));
        IStream* stream = nullptr;
        if (SUCCEEDED(part->GetStream(&stream)) && stream) {
            walk.bytes += ReadStream(stream).size();
            stream->Release();
        } else {
            walk.unreadable.push_back(walk.parts.back());
        }
    }
    return walk;
}

std::string WriteRawPackage(const std::string& folder, const std::string& file,
                            std::vector<zip_fixture::RawEntry> more)
{
    std::vector<zip_fixture::RawEntry> raw;
    for (const Entry& e : MinimalPackage())
        raw.push_back(zip_fixture::Deflated(e.name, e.data));
    for (zip_fixture::RawEntry& e : more)
        raw.push_back(std::move(e));
    const std::string path = folder + "/" + file;
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(raw));
    return path;
}

ruv::opc::Uri U(const char* text)
{
    return ruv::opc::Uri(W(text));
}

std::string PackageTest::Write(const Entries& entries, const std::string& file)
{
    const std::string path = dir_.File(file);
    zedivi_test::MakeZip(path, entries);
    return path;
}

rvn::OwnerPtr<ruv::opc::Package> PackageTest::Open(const Entries& entries, const std::string& file)
{
    return OpenPath(Write(entries, file));
}

rvn::OwnerPtr<ruv::opc::Package> PackageTest::OpenPath(const std::string& path)
{
    return ruv::opc::Package::Open(W(path.c_str()).c_str(), 0);
}

} // namespace opc_test
