// libgsf and the compound-file module come into the process with the first
// storage opened, not with the runtime: a process that reads packages
// without compound parts never maps them.

#include "platform/Vudo.h"
#include "support/RawCompound.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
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

} // namespace
