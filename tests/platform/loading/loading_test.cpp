// The runtime's modules and their libraries come into the process with the
// first file that needs them, not with the runtime: libgsf with the first
// storage opened, libarchive with the first archive recovered from its local
// headers. A process that reads sound packages without compound parts never
// maps them.

#include "platform/Unzip.h"
#include "platform/Vudo.h"
#include "support/RawCompound.h"
#include "support/RawZip.h"

#include <gtest/gtest.h>

#include <link.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LoadedObjects()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

bool IsLoaded(const std::string& soname)
{
    for (const auto& path : LoadedObjects()) {
        if (path.find("/" + soname) != std::string::npos)
            return true;
    }
    return false;
}

HRESULT OpenStorageOver(const std::string& bytes, IStorage** out)
{
    HGLOBAL block = _XGblAlloc(GMEM_FIXED, bytes.size());
    std::memcpy(_XGblLock(block), bytes.data(), bytes.size());
    _XGblUnlock(block);
    ILockBytes* lockBytes = nullptr;
    EXPECT_EQ(_XCreateILockBytesOnHGBL(block, TRUE, &lockBytes), S_OK);
    const HRESULT status = StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, out);
    lockBytes->Release();
    return status;
}

// One test, in this order: the first half is the state the second changes.
TEST(RuntimeLoading, CompoundFileCodeComesWithTheFirstStorage)
{
    ASSERT_TRUE(IsLoaded("libvudo.so.0"));
    ASSERT_EQ(_XMLInitialize(0), S_OK);
    EXPECT_FALSE(IsLoaded("libgsf-1.so"));
    EXPECT_FALSE(IsLoaded("libglib-2.0.so"));
    EXPECT_FALSE(IsLoaded("libvudo-storage.so.0"));

    // Refused arguments are answered before anything is loaded.
    IStorage* storage = nullptr;
    EXPECT_EQ(StgOpenStorageOnILockBytes(nullptr, nullptr, STGM_READ, nullptr, 0, &storage), STG_E_INVALIDPOINTER);
    EXPECT_FALSE(IsLoaded("libvudo-storage.so.0"));

    const std::string file = compound_fixture::BuildCompoundFile(compound_fixture::SiblingList(3, "data"));
    ASSERT_EQ(OpenStorageOver(file, &storage), S_OK);
    ASSERT_NE(storage, nullptr);
    IStream* stream = nullptr;
    const std::u16string name = u"s1";
    ASSERT_EQ(storage->OpenStream(reinterpret_cast<const OLECHAR*>(name.c_str()), nullptr,
                                  STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream),
              S_OK);
    char data[4] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(data, sizeof data, &read), S_OK);
    EXPECT_EQ(std::string(data, read), "data");
    stream->Release();
    storage->Release();
    EXPECT_TRUE(IsLoaded("libvudo-storage.so.0"));
    EXPECT_TRUE(IsLoaded("libgsf-1.so"));

    // Bytes that are no compound file are refused by the loaded module.
    EXPECT_EQ(OpenStorageOver(std::string(600, 'x'), &storage), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(_XMLTerminate(), S_OK);
}

// A file of the temporary folder, removed at scope end.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zedivi-loading-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Extracted(const std::string& path, const char* name)
{
    UzpBuffer buffer {};
    std::string data;
    if (Wiz_UnzipToMemory(path.c_str(), name, nullptr, &buffer) && buffer.strptr)
        data.assign(buffer.strptr, buffer.strlength);
    std::free(buffer.strptr);
    return data;
}

TEST(RuntimeLoading, ArchiveRecoveryCodeComesWithTheFirstArchiveWithoutDirectory)
{
    ASSERT_TRUE(IsLoaded("libvudo.so.0"));
    const std::string zip = zip_fixture::BuildZip(
        {zip_fixture::Stored("a.xml", "<a/>"), zip_fixture::Deflated("word/document.xml", std::string(3000, 'w'))});
    const TempFile sound(zip);
    EXPECT_EQ(Extracted(sound.Path(), "a.xml"), "<a/>");
    EXPECT_EQ(Wiz_LastDetail(), static_cast<int>(ArchiveDetail::Ok));
    EXPECT_FALSE(IsLoaded("libarchive.so"));
    EXPECT_FALSE(IsLoaded("libvudo-recovery.so.0"));

    const TempFile cut(zip.substr(0, zip.find("PK\x01\x02")));
    EXPECT_EQ(Extracted(cut.Path(), "word/document.xml"), std::string(3000, 'w'));
    EXPECT_EQ(Wiz_LastDetail(), static_cast<int>(ArchiveDetail::Recovered));
    EXPECT_TRUE(IsLoaded("libvudo-recovery.so.0"));
    EXPECT_TRUE(IsLoaded("libarchive.so"));
}

} // namespace

namespace {

TEST(RuntimeLoading, LibzipComesWithTheFirstEntryThatNeedsIt)
{
    ASSERT_TRUE(IsLoaded("libvudo.so.0"));
    const TempFile sound(zip_fixture::BuildZip({zip_fixture::Stored("a.xml", "<a/>"),
                                                zip_fixture::Deflated("b.xml", std::string(3000, 'b')),
                                                zip_fixture::Zstd("c.bin", std::string(2000, 'c'))}));
    EXPECT_EQ(Extracted(sound.Path(), "a.xml"), "<a/>");
    EXPECT_EQ(Extracted(sound.Path(), "b.xml"), std::string(3000, 'b'));
    EXPECT_EQ(Extracted(sound.Path(), "c.bin"), std::string(2000, 'c'));
    EXPECT_FALSE(IsLoaded("libvudo-codecs.so.0"));
    EXPECT_FALSE(IsLoaded("libzip.so"));
    EXPECT_FALSE(IsLoaded("libcrypto.so"));

    // LZMA is decoded here, with the module's liblzma.
    const TempFile lzma(zip_fixture::BuildZip({zip_fixture::Lzma("d.xml", std::string(4000, 'd'))}));
    EXPECT_EQ(Extracted(lzma.Path(), "d.xml"), std::string(4000, 'd'));
    EXPECT_TRUE(IsLoaded("libvudo-codecs.so.0"));

    // An encrypted entry is libzip's; without a password it is refused as
    // needing one, by libzip's side of the runtime.
    zip_fixture::RawEntry secret = zip_fixture::Stored("e.xml", "<e/>");
    secret.flags |= 0x0001;
    const TempFile encrypted(zip_fixture::BuildZip({secret}));
    EXPECT_EQ(Extracted(encrypted.Path(), "e.xml"), "");
    EXPECT_EQ(Wiz_LastDetail(), static_cast<int>(ArchiveDetail::PasswordRequired));
    EXPECT_TRUE(IsLoaded("libzip.so"));
}

} // namespace
