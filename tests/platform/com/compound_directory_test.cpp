// Compound files whose directory a reader must not trust: chains of links
// tens of thousands long, loops, links out of the table, directories too
// large to sort. Each is refused as corrupt before libgsf reads it; files at
// the bounds open and read whole.

#include "ComTesting.h"
#include "support/CompoundBuilder.h"
#include "platform/vudo/CompoundDirectory.h"
#include "support/RawCompound.h"
#include "support/StorageWalk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace compound_fixture;
using com_testing::Ref;
using storage_walk::Walked;
using storage_walk::WalkStorage;
using vudo::kMaxCompoundDirectoryDepth;
using vudo::kMaxCompoundDirectoryEntries;

constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

HRESULT OpenOver(const std::string& bytes, IStorage** out)
{
    ILockBytes* lockBytes = nullptr;
    EXPECT_EQ(_XCreateILockBytesOnHGBL(com_testing::BlockWith(bytes), TRUE, &lockBytes), S_OK);
    if (!lockBytes)
        return E_FAIL;
    const HRESULT status = StgOpenStorageOnILockBytes(lockBytes, nullptr, kReadExclusive, nullptr, 0, out);
    lockBytes->Release();
    return status;
}

// A root holding `storages` storages, each holding `each` streams, and
// `extra` streams of its own: 1 + storages * (1 + each) + extra entries, all
// in balanced trees.
std::vector<RawDirEntry> Spread(std::uint32_t storages, std::uint32_t each, std::uint32_t extra)
{
    std::vector<RawDirEntry> entries(1);
    entries[0] = Named("Root Entry", kRoot);
    std::vector<std::uint32_t> top;
    for (std::uint32_t s = 0; s < storages; ++s) {
        const auto storage = static_cast<std::uint32_t>(entries.size());
        entries.push_back(Named("d" + std::to_string(s), kStorage));
        top.push_back(storage);
        std::vector<std::uint32_t> members;
        for (std::uint32_t i = 0; i < each; ++i) {
            members.push_back(static_cast<std::uint32_t>(entries.size()));
            entries.push_back(Named("s" + std::to_string(i), kStream, "e"));
        }
        entries[storage].child = LinkBalanced(entries, members);
    }
    for (std::uint32_t i = 0; i < extra; ++i) {
        top.push_back(static_cast<std::uint32_t>(entries.size()));
        entries.push_back(Named("x" + std::to_string(i), kStream, "r"));
    }
    entries[0].child = LinkBalanced(entries, top);
    return entries;
}

// The entry count of Spread(storages, each, extra) at the bound, less over.
std::uint32_t ExtraForEntries(std::uint32_t entries, std::uint32_t storages, std::uint32_t each)
{
    return entries - 1 - storages * (1 + each);
}

using Verdict = vudo::CompoundDirectoryCheck;

struct Case {
    const char* what;
    std::function<std::string()> build;
    Verdict verdict;
};

std::string Built(std::vector<RawDirEntry> entries)
{
    return BuildCompoundFile(std::move(entries));
}

template <class Change>
std::string Changed(std::vector<RawDirEntry> entries, Change change)
{
    change(entries);
    return BuildCompoundFile(std::move(entries));
}

template <class Patch>
std::string Patched(std::vector<RawDirEntry> entries, Patch patch)
{
    std::string file = BuildCompoundFile(std::move(entries));
    patch(file);
    return file;
}

TEST(CompoundDirectory, DirectoriesThatLibgsfMustNotSeeAreRefusedAsCorrupt)
{
    const Case cases[] = {
        {"the 40,000-entry chain of siblings", [] { return Built(SiblingList(40000)); }, Verdict::TooDeep},
        {"40,000 storages nested through child links", [] { return Built(NestedStorages(40000)); }, Verdict::TooDeep},
        {"siblings one level past the depth bound", [] { return Built(SiblingList(kMaxCompoundDirectoryDepth)); },
         Verdict::TooDeep},
        {"storages one level past the depth bound", [] { return Built(NestedStorages(kMaxCompoundDirectoryDepth - 1)); },
         Verdict::TooDeep},
        {"one entry more than the bound",
         [] { return Built(Spread(32, 500, ExtraForEntries(kMaxCompoundDirectoryEntries + 1, 32, 500))); },
          Verdict::TooManyEntries},
        {"an entry that is its own sibling", [] { return Changed(SiblingList(3), [](auto& e) { e[2].right = 2; }); },
         Verdict::Loop},
        {"two siblings linked to each other", [] { return Changed(SiblingList(3), [](auto& e) { e[3].left = 2; }); },
         Verdict::Loop},
        {"a child link back to the root", [] { return Changed(NestedStorages(2), [](auto& e) { e[2].child = 0; }); },
         Verdict::Loop},
        {"the root as its own sibling", [] { return Changed(SiblingList(2), [](auto& e) { e[0].right = 0; }); },
         Verdict::Loop},
        {"two storages sharing one child",
         [] {
             return Changed(NestedStorages(1), [](auto& e) {
                 e.push_back(Named("twin", kStorage));
                 e[1].right = 3;
                 e[3].child = 2;
             });
         }, Verdict::Loop},
        {"a sibling link past the table", [] { return Changed(SiblingList(3), [](auto& e) { e[3].right = 1000; }); },
         Verdict::LinkOutsideTable},
        // Five entries fill two sectors of four; entry 8 is the first past them.
        {"a link just past the last slot", [] { return Changed(SiblingList(4), [](auto& e) { e[4].right = 8; }); },
         Verdict::LinkOutsideTable},
        {"a child link of a storage past the table",
         [] { return Changed(NestedStorages(1), [](auto& e) { e[1].child = 0xFFFFFFF0u; }); },
          Verdict::LinkOutsideTable},
        {"a directory whose sectors loop",
         [] {
             return Patched(SiblingList(10), [](std::string& f) {
                 const std::uint32_t first = HeaderField(f, kHeaderDirectoryStart);
                 SetFatEntry(f, first + 1, first);
             });
         }, Verdict::BadDirectoryChain},
        {"a directory outside the file",
         [] { return Patched(SiblingList(3), [](std::string& f) { SetHeaderField(f, kHeaderDirectoryStart, 5000); }); },
         Verdict::BadDirectoryChain},
        {"a directory that continues outside the file",
         [] {
             return Patched(SiblingList(10), [](std::string& f) {
                 SetFatEntry(f, HeaderField(f, kHeaderDirectoryStart) + 2, 90);
             });
         }, Verdict::BadDirectoryChain},
        {"sectors of 1024 bytes",
         [] { return Patched(SiblingList(3), [](std::string& f) { SetHeaderField16(f, kHeaderSectorShift, 10); }); },
         Verdict::UnsupportedHeader},
        {"sectors of 1 GiB",
         [] { return Patched(SiblingList(3), [](std::string& f) { SetHeaderField16(f, kHeaderSectorShift, 30); }); },
         Verdict::UnsupportedHeader},
        {"more table sectors than the file has",
         [] { return Patched(SiblingList(3), [](std::string& f) { SetHeaderField(f, kHeaderFatSectors, 100000); }); },
         Verdict::BadAllocationTable},
        {"a table sector outside the file",
         [] { return Patched(SiblingList(3), [](std::string& f) { SetHeaderField(f, 76, 7777); }); },
         Verdict::BadAllocationTable},
    };
    for (const Case& c : cases) {
        const std::string file = c.build();
        EXPECT_EQ(vudo::CheckCompoundDirectory(reinterpret_cast<const unsigned char*>(file.data()), file.size()),
                  c.verdict)
            << c.what;
        IStorage* storage = reinterpret_cast<IStorage*>(8);
        EXPECT_EQ(OpenOver(file, &storage), STG_E_DOCFILECORRUPT) << c.what;
        EXPECT_EQ(storage, nullptr) << c.what;
        if (storage && storage != reinterpret_cast<IStorage*>(8))
            storage->Release();
    }
}

TEST(CompoundDirectory, DirectoriesAtTheBoundsOpenAndReadWhole)
{
    struct Accepted {
        const char* what;
        std::function<std::string()> build;
        std::size_t streams;
        std::size_t storages;
        std::size_t deepest;
    };
    const std::uint32_t listLength = kMaxCompoundDirectoryDepth - 1;
    const std::uint32_t nesting = kMaxCompoundDirectoryDepth - 2;
    const std::uint32_t extra = ExtraForEntries(kMaxCompoundDirectoryEntries, 32, 500);
    const Accepted cases[] = {
        {"siblings listed to the depth bound", [&] { return Built(SiblingList(listLength, "list")); }, listLength, 0, 0},
        {"storages nested to the depth bound", [&] { return Built(NestedStorages(nesting)); }, 1, nesting, nesting},
        {"as many entries as the bound allows", [&] { return Built(Spread(32, 500, extra)); }, 32 * 500 + extra, 32, 1},
        {"a thousand balanced siblings", [] { return Built(BalancedSiblings(1000, std::string(5000, 'b'))); }, 1000, 0, 0},
        // libgsf never follows a stream's child link, so neither does the
        // check: writers leave anything there.
        {"a stream whose child link points at the root",
         [] { return Changed(SiblingList(2), [](auto& e) { e[1].child = 0; }); }, 2, 0, 0},
        {"a stream whose child link is past the table",
         [] { return Changed(SiblingList(2), [](auto& e) { e[2].child = 4000; }); }, 2, 0, 0},
    };
    for (const Accepted& c : cases) {
        const std::string file = c.build();
        EXPECT_EQ(vudo::CheckCompoundDirectory(reinterpret_cast<const unsigned char*>(file.data()), file.size()),
                  Verdict::Sound)
            << c.what;
        Ref<IStorage> storage;
        ASSERT_EQ(OpenOver(file, storage.Out()), S_OK) << c.what;
        const Walked walked = WalkStorage(storage.Get());
        EXPECT_EQ(walked.streams, c.streams) << c.what;
        EXPECT_EQ(walked.storages, c.storages) << c.what;
        EXPECT_EQ(walked.deepest, c.deepest) << c.what;
        EXPECT_EQ(walked.failures, 0u) << c.what;
    }
}

TEST(CompoundDirectory, TheDeepestStreamsReadBackTheirData)
{
    Ref<IStorage> storage;
    ASSERT_EQ(OpenOver(Built(NestedStorages(kMaxCompoundDirectoryDepth - 2)), storage.Out()), S_OK);
    EXPECT_EQ(WalkStorage(storage.Get()).lastData, "innermost");

    std::vector<RawDirEntry> list = SiblingList(kMaxCompoundDirectoryDepth - 1);
    list.back().data = std::string(9000, 'z'); // outside the mini stream
    ASSERT_EQ(OpenOver(Built(list), storage.Out()), S_OK);
    Ref<IStream> last;
    const std::string name = "s" + std::to_string(kMaxCompoundDirectoryDepth - 2);
    ASSERT_EQ(storage->OpenStream(zedivi_test::W(name.c_str()).c_str(), nullptr, kReadExclusive, 0, last.Out()), S_OK);
    EXPECT_EQ(com_testing::ReadRest(*last), std::string(9000, 'z'));
}

TEST(CompoundDirectory, LibgsfsOwnListsOfSiblingsStillOpen)
{
    // libgsf's writer links the elements of a storage as one long list of
    // right siblings: a level of depth per element.
    std::vector<zedivi_test::CompoundNode> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back({"n" + std::to_string(i), false, std::string(i, 'q'), {}, {}});
    const std::string file = zedivi_test::WriteCompoundFile(nodes);
    ASSERT_FALSE(file.empty());
    Ref<IStorage> storage;
    ASSERT_EQ(OpenOver(file, storage.Out()), S_OK);
    const Walked walked = WalkStorage(storage.Get());
    EXPECT_EQ(walked.streams, 300u);
    EXPECT_EQ(walked.bytes, 299u * 300u / 2);
}

// The root has no siblings in a compound file's tree. Entries that its left
// or right link reaches anyway (with whatever hangs below them) are no
// elements of the file: the file opens with the elements of its tree only,
// and nothing read for the others is kept (the sanitizers and memcheck see
// a leak here if it is).
TEST(CompoundDirectory, EntriesLinkedAsTheRootsSiblingsAreNoElements)
{
    struct RootLinks {
        const char* what;
        std::uint32_t left;
        std::uint32_t right;
    };
    const RootLinks cases[] = {
        {"a left sibling", 2, kNoEntry},
        {"a right sibling", kNoEntry, 2},
        {"both, one a storage with a stream below it", 4, 2},
    };
    for (const RootLinks& c : cases) {
        std::vector<RawDirEntry> entries = {Named("Root Entry", kRoot), Named("Contents", kStream, "shown"),
                                            Named("Orphan", kStorage), Named("Hidden", kStream, "never shown"),
                                            Named("Stray", kStream, "never shown either")};
        entries[0].child = 1;
        entries[0].left = c.left;
        entries[0].right = c.right;
        entries[2].child = 3;
        const std::string file = Built(entries);
        ASSERT_EQ(vudo::CheckCompoundDirectory(reinterpret_cast<const unsigned char*>(file.data()), file.size()),
                  Verdict::Sound)
            << c.what;
        Ref<IStorage> storage;
        ASSERT_EQ(OpenOver(file, storage.Out()), S_OK) << c.what;
        const Walked walked = WalkStorage(storage.Get());
        EXPECT_EQ(walked.streams, 1u) << c.what;
        EXPECT_EQ(walked.storages, 0u) << c.what;
        EXPECT_EQ(walked.lastData, "shown") << c.what;
        EXPECT_EQ(walked.failures, 0u) << c.what;
    }
}

TEST(CompoundDirectory, NamesThatDifferOnlyInCaseEachOpenTheirOwnElement)
{
    std::vector<RawDirEntry> entries = {Named("Root Entry", kRoot), Named("Data", kStream, "mixed"),
                                        Named("DATA", kStream, "upper"), Named("Other", kStream, "other")};
    entries[0].child = LinkBalanced(entries, {1, 2, 3});
    Ref<IStorage> storage;
    ASSERT_EQ(OpenOver(Built(entries), storage.Out()), S_OK);
    const std::pair<const char*, const char*> wanted[] = {{"Data", "mixed"}, {"DATA", "upper"}, {"oTHER", "other"}};
    for (const auto& [name, data] : wanted) {
        Ref<IStream> stream;
        ASSERT_EQ(storage->OpenStream(zedivi_test::W(name).c_str(), nullptr, kReadExclusive, 0, stream.Out()), S_OK)
            << name;
        EXPECT_EQ(com_testing::ReadRest(*stream), data) << name;
    }
    Ref<IStream> missing;
    EXPECT_EQ(storage->OpenStream(zedivi_test::W("Dat").c_str(), nullptr, kReadExclusive, 0, missing.Out()),
              STG_E_FILENOTFOUND);
}

} // namespace
