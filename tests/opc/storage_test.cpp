// Parts whose data is a compound file, read through GetStorage: an embedded
// OLE object or a VBA project as producers store them.

#include "support/CompoundBuilder.h"
#include "PackageFixture.h"
#include "support/RawCompound.h"
#include "support/StorageWalk.h"

#include <algorithm>
#include <filesystem>
#include <set>

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::CompoundStorage;
using zedivi_test::CompoundStream;
using zedivi_test::WriteCompoundFile;

namespace {

class StorageTest : public PackageTest {
protected:
    void SetUp() override
    {
        const std::string ole = WriteCompoundFile({CompoundStream("\x01" "CompObj", "compobj"),
                                                   CompoundStream("Contents", "hello storage"),
                                                   CompoundStorage("VBA", {CompoundStream("dir", std::string(5000, 'v'))})});
        package_ = Open(MinimalPackage({{"word/embeddings/oleObject1.bin", ole},
                                       {"word/embeddings/stored.bin", ole, true}}));
        ASSERT_TRUE(package_);
        part_ = package_->GetPart(U("word/embeddings/oleObject1.bin"));
        ASSERT_NE(part_, nullptr);
    }

    static std::string StreamText(IStorage* storage, const zel_char* name)
    {
        IStream* stream = nullptr;
        if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)) || !stream)
            return "<no stream>";
        std::string data = ReadStream(stream);
        stream->Release();
        return data;
    }

    rvn::OwnerPtr<Package> package_;
    Part* part_ = nullptr;
};

TEST_F(StorageTest, ACompoundFilePartOpensAsAStorage)
{
    IStorage* storage = nullptr;
    ASSERT_EQ(part_->GetStorage(&storage), S_OK);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(StreamText(storage, "Contents"_zw), "hello storage");

    IStorage* vba = nullptr;
    ASSERT_EQ(storage->OpenStorage("VBA"_zw, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &vba), S_OK);
    EXPECT_EQ(StreamText(vba, "dir"_zw), std::string(5000, 'v'));
    vba->Release();

    IEnumSTATSTG* elements = nullptr;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, &elements), S_OK);
    std::vector<std::string> names;
    STATSTG stat {};
    ULONG fetched = 0;
    while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        names.push_back(zedivi_test::Utf8(stat.pwcsName));
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"\x01" "CompObj", "Contents", "VBA"}));
    storage->Release();

    // The stream view of the same part is a separate extraction.
    EXPECT_EQ(ReadPart(part_).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

TEST_F(StorageTest, OneStorageUntilCloseThenAFreshOne)
{
    IStorage* first = nullptr;
    IStorage* again = nullptr;
    ASSERT_EQ(part_->GetStorage(&first), S_OK);
    ASSERT_EQ(part_->GetStorage(&again), S_OK);
    EXPECT_EQ(first, again);
    again->Release();

    part_->Close();
    // The caller's reference outlives the part's.
    EXPECT_EQ(StreamText(first, "Contents"_zw), "hello storage");
    IStorage* fresh = nullptr;
    ASSERT_EQ(part_->GetStorage(&fresh), S_OK);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(StreamText(fresh, "Contents"_zw), "hello storage");
    first->Release();
    fresh->Release();
}

TEST_F(StorageTest, StoredAndDeflatedEntriesGiveTheSameStorage)
{
    IStorage* storage = nullptr;
    ASSERT_EQ(package_->GetPart(U("word/embeddings/stored.bin"))->GetStorage(&storage), S_OK);
    EXPECT_EQ(StreamText(storage, "Contents"_zw), "hello storage");
    storage->Release();
}

TEST_F(StorageTest, TheStorageOutlivesThePackage)
{
    IStorage* storage = nullptr;
    ASSERT_EQ(part_->GetStorage(&storage), S_OK);
    package_.Reset();
    EXPECT_EQ(StreamText(storage, "Contents"_zw), "hello storage");
    storage->Release();
}

TEST_F(StorageTest, DamagedCompoundFilesFailCleanly)
{
    const std::string ole = WriteCompoundFile({CompoundStream("Contents", std::string(20000, 'c'))});
    const Entries damaged = {
        {"word/embeddings/header-only.bin", ole.substr(0, 512)},
        {"word/embeddings/half.bin", ole.substr(0, ole.size() / 2)},
        {"word/embeddings/signature.bin", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\xff')},
    };
    auto p = Open(MinimalPackage(damaged), "damaged.docx");
    ASSERT_TRUE(p);
    for (const Entry& e : damaged) {
        IStorage* storage = reinterpret_cast<IStorage*>(4);
        const HRESULT hr = p->GetPart(U(e.name.c_str()))->GetStorage(&storage);
        if (hr == S_OK) {
            // Accepted as far as its header goes; reading must still be safe.
            IEnumSTATSTG* elements = nullptr;
            if (storage->EnumElements(0, nullptr, 0, &elements) == S_OK && elements) {
                STATSTG stat {};
                ULONG fetched = 0;
                while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
                    StreamText(storage, stat.pwcsName);
                    CoTaskMemFree(stat.pwcsName);
                }
                elements->Release();
            }
            storage->Release();
        } else {
            EXPECT_EQ(hr, E_FAIL) << e.name;
            EXPECT_EQ(storage, reinterpret_cast<IStorage*>(4)) << e.name;
        }
    }
}

TEST_F(StorageTest, ADirectoryTooDeepOrLoopingFailsAndLeavesThePointer)
{
    using namespace compound_fixture;
    std::vector<RawDirEntry> looping = SiblingList(5);
    looping[5].right = 2;
    const Entries hostile = {
        {"word/embeddings/oleObject1.bin", BuildCompoundFile(SiblingList(40000))},
        {"word/embeddings/oleObject2.bin", BuildCompoundFile(NestedStorages(40000))},
        {"word/embeddings/oleObject3.bin", BuildCompoundFile(looping)},
    };
    auto p = Open(MinimalPackage(hostile), "deep.docx");
    ASSERT_TRUE(p);
    for (const Entry& e : hostile) {
        Part* hostilePart = p->GetPart(U(e.name.c_str()));
        ASSERT_NE(hostilePart, nullptr) << e.name;
        IStorage* storage = reinterpret_cast<IStorage*>(4);
        EXPECT_EQ(hostilePart->GetStorage(&storage), E_FAIL) << e.name;
        EXPECT_EQ(storage, reinterpret_cast<IStorage*>(4)) << e.name;
        // The part's data stream is another matter: it reads as stored.
        EXPECT_EQ(ReadPart(hostilePart), e.data) << e.name;
    }
}

// The first bytes of a part's data, whatever its stream's position.
std::string LeadingBytes(Part* part, ULONG count)
{
    IStream* stream = nullptr;
    if (FAILED(part->GetStream(&stream)) || !stream)
        return {};
    LARGE_INTEGER start {};
    std::string bytes(count, '\0');
    ULONG read = 0;
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) || FAILED(stream->Read(bytes.data(), count, &read)))
        read = 0;
    stream->Release();
    bytes.resize(read);
    return bytes;
}

// Every compound file that a corpus package holds as a part (embedded OLE
// objects, VBA projects, legacy documents) passes the directory check and
// reads whole.
TEST(CorpusStorages, EveryEmbeddedCompoundFileOpensAndReadsWhole)
{
    const std::string corpus = zedivi_test::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real documents beside the repository";
    const std::string signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::size_t storages = 0;
    // Listed with std::filesystem: Qt's name filters run a JIT-compiled
    // regular expression, whose code memcheck cannot follow.
    const std::set<std::string> suffixes = {".docx", ".docm", ".xlsx", ".xlsm", ".xlsb", ".pptx", ".pptm", ".vsdx", ".vsdm"};
    std::vector<std::string> paths;
    for (const auto& file : std::filesystem::recursive_directory_iterator(corpus)) {
        if (file.is_regular_file() && suffixes.count(file.path().extension().string()))
            paths.push_back(file.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        auto package = Package::Open(W(path.c_str()).c_str(), 0);
        if (!package)
            continue;
        for (const std::string& name : WalkPackage(*package).parts) {
            Part* part = package->GetPart(U(name.c_str()));
            if (!part || LeadingBytes(part, 8) != signature)
                continue;
            IStorage* storage = nullptr;
            ASSERT_EQ(part->GetStorage(&storage), S_OK) << path << " " << name;
            const storage_walk::Walked walked = storage_walk::WalkStorage(storage);
            EXPECT_GT(walked.streams, 0u) << path << " " << name;
            EXPECT_EQ(walked.failures, 0u) << path << " " << name;
            storage->Release();
            ++storages;
        }
        package->Close();
    }
    std::printf("%zu compound-file parts opened and read\n", storages);
    EXPECT_GT(storages, 0u) << "the corpus holds embedded objects and VBA projects";
}

} // namespace
