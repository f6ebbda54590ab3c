// Hostile packages, each read in a child process whose address space and
// time the test bounds (support/Bounded.h): a reader that recursed without
// end, looped or took gigabytes would end the child, and the row fails with
// how it ended, how long it took and its peak memory.
//
// One row per hostile input: the file is built in the parent, then read in
// the child the way a host reads it; the child checks what it saw and
// reports any difference as text. Add a row to HostileRows() for each new
// kind of input, with bounds that a correct reader keeps well inside.

#include "PackageFixture.h"

#include <zedivi/opc/PartData.h>
#include "platform/vudo/CompoundDirectory.h"
#include "support/Bounded.h"
#include "support/DeflatedZeros.h"
#include "support/RawCompound.h"
#include "support/RawZip.h"
#include "support/StorageWalk.h"
#include "support/TestSupport.h"

#include <zedivi/opc/PartDataBudget.h>

#include <libdeflate.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

using namespace ruv::opc;
using namespace opc_test;
using namespace std::chrono_literals;

namespace {

struct HostileRow {
    const char* name;
    // Writes the file into the folder; returns its path.
    std::function<std::string(const std::string& folder)> build;
    // Runs in the child: "" when the reader did what it must, else what it did.
    std::function<std::string(const std::string& path)> read;
    bounded::Limits limits;
    // Under valgrind a row about gigabytes costs minutes; its point is
    // memory, which the plain build bounds.
    bool skipUnderValgrind = false;
};

void PrintTo(const HostileRow& row, std::ostream* os)
{
    *os << row.name;
}

rvn::OwnerPtr<Package> OpenFile(const std::string& path)
{
    return Package::Open(W(path.c_str()).c_str(), 0);
}

std::string WritePackage(const std::string& folder, const std::string& file, const Entries& entries)
{
    const std::string path = folder + "/" + file;
    zedivi_test::MakeZip(path, entries);
    return path;
}

// A package whose embedded object holds the compound file.
std::function<std::string(const std::string&)> WithEmbeddedObject(std::function<std::string()> compound)
{
    return [compound](const std::string& folder) {
        return WritePackage(folder, "embedded.docx", MinimalPackage({{"word/embeddings/oleObject1.bin", compound()}}));
    };
}

// GetStorage of the embedded object fails with E_FAIL and leaves the
// caller's pointer alone; the package itself stays readable.
std::string StorageIsRefused(const std::string& path)
{
    auto package = OpenFile(path);
    if (!package)
        return "the package did not open";
    Part* part = package->GetPart(U("word/embeddings/oleObject1.bin"));
    if (!part)
        return "no embedded object part";
    IStorage* storage = reinterpret_cast<IStorage*>(16);
    const HRESULT status = part->GetStorage(&storage);
    if (status != E_FAIL)
        return "GetStorage returned " + std::to_string(status) + " instead of E_FAIL";
    if (storage != reinterpret_cast<IStorage*>(16))
        return "GetStorage wrote the caller's pointer";
    if (ReadPart(package->GetPart(U("word/document.xml"))).empty())
        return "the main part no longer reads";
    return {};
}

// The storage opens and every element of it reads.
std::function<std::string(const std::string&)> StorageReadsWhole(std::size_t streams)
{
    return [streams](const std::string& path) -> std::string {
        auto package = OpenFile(path);
        if (!package)
            return "the package did not open";
        Part* part = package->GetPart(U("word/embeddings/oleObject1.bin"));
        IStorage* storage = nullptr;
        if (!part || part->GetStorage(&storage) != S_OK || !storage)
            return "GetStorage failed";
        const storage_walk::Walked walked = storage_walk::WalkStorage(storage);
        storage->Release();
        if (walked.streams != streams || walked.failures != 0)
            return std::to_string(walked.streams) + " streams read, " + std::to_string(walked.failures) + " failures";
        return {};
    };
}

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::size_t kMiB = std::size_t(1) << 20;

std::string ZerosPartName(int i)
{
    return "word/media/zeros" + std::to_string(i) + ".bin";
}

// A package of count parts of a GiB of zeros each, word/media/zerosI.bin:
// about 6.5 MB on disk a part.
std::function<std::string(const std::string&)> GibsOfZerosPackage(int count)
{
    return [count](const std::string& folder) {
        std::vector<zip_fixture::RawEntry> more;
        for (int i = 0; i < count; ++i)
            more.push_back(zip_fixture::DeflatedZerosEntry(ZerosPartName(i), kGiB));
        return WriteRawPackage(folder, "zeros.docx", std::move(more));
    };
}

// Reads the stream in chunks: "" when it gives exactly size zeros.
std::string ReadsAsZeros(IStream* stream, std::uint64_t size)
{
    std::vector<char> chunk(1u << 20);
    std::uint64_t total = 0;
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read)))
            return "a read failed after " + std::to_string(total) + " bytes";
        if (read == 0)
            break;
        for (ULONG i = 0; i < read; ++i) {
            if (chunk[i] != 0)
                return "a byte other than zero at " + std::to_string(total + i);
        }
        total += read;
    }
    return total == size ? std::string() : "read " + std::to_string(total) + " bytes";
}

// The part reads through its stream in chunks as exactly a GiB of zeros,
// or its stream is refused with E_FAIL; nothing in between.
std::string GibOfZerosReadsOrIsRefused(const std::string& path)
{
    auto package = OpenFile(path);
    if (!package)
        return "the package did not open";
    Part* part = package->GetPart(U(ZerosPartName(0).c_str()));
    if (!part)
        return "no part for the entry";
    if (part->GetSize() != kGiB)
        return "GetSize gave " + std::to_string(part->GetSize());
    IStream* stream = nullptr;
    const HRESULT status = part->GetStream(&stream);
    if (status == E_FAIL && !stream)
        return {};
    if (status != S_OK || !stream)
        return "GetStream returned " + std::to_string(status);
    const std::string wrong = ReadsAsZeros(stream, kGiB);
    stream->Release();
    return wrong;
}

// The part's data read through a PartDataReader: the bytes, or the refusal
// with its reason.
std::function<std::string(const std::string&)> PartReadsAs(const char* name, ArchiveDetail detail,
                                                            std::string bytes = {})
{
    return [name, detail, bytes](const std::string& path) -> std::string {
        auto package = OpenFile(path);
        if (!package)
            return "the package did not open";
        auto reader = PartDataReader::Create(*package);
        const unsigned char* data = nullptr;
        std::uint32_t size = 0;
        const HRESULT status = reader->Read(U(name), &data, &size);
        if (reader->GetDetail() != detail)
            return "read with detail " + std::to_string(static_cast<int>(reader->GetDetail()));
        if (detail == ArchiveDetail::Ok && (status != S_OK || std::string(reinterpret_cast<const char*>(data), size) != bytes))
            return "read " + std::to_string(size) + " other bytes";
        return {};
    };
}

// Every part's stream, asked for in turn: with parts that keep their
// streams, the first GiB fills the budget and the others are refused for
// it; with OpenTransientData each reads whole and goes with its stream.
std::function<std::string(const std::string&)> EveryGibOfZerosRead(int count, unsigned int flags)
{
    return [count, flags](const std::string& path) -> std::string {
        auto package = Package::Open(W(path.c_str()).c_str(), flags);
        if (!package)
            return "the package did not open";
        const bool transient = (flags & OpenTransientData) != 0;
        for (int i = 0; i < count; ++i) {
            Part* part = package->GetPart(U(ZerosPartName(i).c_str()));
            if (!part)
                return "no part " + ZerosPartName(i);
            IStream* stream = nullptr;
            const HRESULT status = part->GetStream(&stream);
            const bool wanted = transient || i == 0;
            if (!wanted) {
                if (status != E_FAIL || stream || GetPartDataStatus(*part).failure != PartDataFailure::OverBudget)
                    return ZerosPartName(i) + " was not refused for the budget";
                continue;
            }
            if (status != S_OK || !stream)
                return ZerosPartName(i) + " did not open";
            const std::string wrong = ReadsAsZeros(stream, kGiB);
            stream->Release();
            if (!wrong.empty())
                return ZerosPartName(i) + ": " + wrong;
        }
        const std::uint64_t kept = GetKeptPartData(*package);
        if (kept != (transient ? 0 : kGiB))
            return std::to_string(kept) + " bytes kept";
        return {};
    };
}

std::string PackageWith(const std::string& folder, zip_fixture::RawEntry entry)
{
    std::vector<zip_fixture::RawEntry> more;
    more.push_back(std::move(entry));
    return WriteRawPackage(folder, "codec.docx", std::move(more));
}

// An LZMA entry whose properties ask for a 4 GiB dictionary.
std::string LzmaAsking4GiB(const std::string& folder)
{
    zip_fixture::RawEntry e = zip_fixture::Lzma("word/media/a.bin", std::string(kMiB, 'a'));
    for (int k = 0; k < 4; ++k)
        e.payload[4 + 1 + k] = '\xFF'; // after the version and the properties' size: lc/lp/pb, then the dictionary size
    return PackageWith(folder, std::move(e));
}

std::size_t ReadVarint(const std::string& bytes, std::size_t& at)
{
    std::size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
}

// An XZ entry whose block header asks for a 4 GiB dictionary (its CRC
// made to match), which decoding would have to allocate.
std::string XzAsking4GiB(const std::string& folder)
{
    zip_fixture::RawEntry e = zip_fixture::Xz("word/media/a.bin", std::string(kMiB, 'a'));
    std::string& xz = e.payload;
    const std::size_t block = 12; // after the stream header
    const std::size_t headerSize = (static_cast<unsigned char>(xz[block]) + 1u) * 4u;
    const auto flags = static_cast<unsigned char>(xz[block + 1]);
    std::size_t at = block + 2;
    if (flags & 0x40)
        ReadVarint(xz, at); // compressed size
    if (flags & 0x80)
        ReadVarint(xz, at); // uncompressed size
    ReadVarint(xz, at);     // the filter: LZMA2
    ReadVarint(xz, at);     // its properties' size: 1
    xz[at] = 40;            // a dictionary of 4 GiB - 1
    const std::uint32_t crc = zip_fixture::Crc32(xz.substr(block, headerSize - 4));
    for (int k = 0; k < 4; ++k)
        xz[block + headerSize - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
    return PackageWith(folder, std::move(e));
}

// A Zstandard entry of a few bytes that declares a GiB.
std::string ZstdDeclaringAGib(const std::string& folder)
{
    zip_fixture::RawEntry e = zip_fixture::Zstd("word/media/a.bin", std::string(kMiB, '\0'));
    e.size = kGiB;
    return PackageWith(folder, std::move(e));
}

// The minimal package with one entry's data replaced.
std::function<std::string(const std::string&)> WithEntry(const std::string& name, std::function<std::string()> data)
{
    return [name, data](const std::string& folder) {
        Entries entries = MinimalPackage();
        for (Entry& e : entries) {
            if (e.name == name)
                e.data = data();
        }
        return WritePackage(folder, "package.zip", entries);
    };
}

// The package fails to open in step for reason.
std::function<std::string(const std::string&)> RefusedFor(OpenStep step, OpenReason reason)
{
    return [step, reason](const std::string& path) -> std::string {
        OpenStatus status;
        auto package = Package::Open(W(path.c_str()).c_str(), 0, &status);
        if (package)
            return "the package opened";
        if (status.step != step || status.reason != reason)
            return "refused in step " + std::to_string(static_cast<int>(status.step)) + " for reason " +
                   std::to_string(static_cast<int>(status.reason));
        return {};
    };
}

std::string Repeated(const std::string& head, const std::string& text, std::size_t times, const std::string& tail)
{
    std::string out = head;
    out.reserve(head.size() + text.size() * times + tail.size());
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out + tail;
}

std::vector<HostileRow> HostileRows()
{
    using namespace compound_fixture;
    return {
        // libgsf recursed once per link: 40,000 chained entries overflowed
        // the stack of any host that opened the storage.
        {"CompoundFileOf40000ChainedSiblings", WithEmbeddedObject([] { return BuildCompoundFile(SiblingList(40000)); }),
         StorageIsRefused, {std::size_t(256) << 20, 20s}},
        {"CompoundFileOf40000NestedStorages", WithEmbeddedObject([] { return BuildCompoundFile(NestedStorages(40000)); }),
         StorageIsRefused, {std::size_t(256) << 20, 20s}},
        {"CompoundFileWhoseSiblingsLoop",
         WithEmbeddedObject([] {
             std::vector<RawDirEntry> entries = SiblingList(1000);
             entries[1000].right = 500;
             return BuildCompoundFile(entries);
         }),
         StorageIsRefused, {std::size_t(256) << 20, 20s}},
        // The largest directory the check lets through, all in one storage:
        // opening every element looked each name up along libgsf's list of
        // children, minutes of work before they were indexed by name.
        {"CompoundFileOfTheMostSiblingsAllowed",
         WithEmbeddedObject([] { return BuildCompoundFile(BalancedSiblings(vudo::kMaxCompoundDirectoryEntries - 1)); }),
         StorageReadsWhole(vudo::kMaxCompoundDirectoryEntries - 1), {std::size_t(512) << 20, 30s}, true},
        // About 6.5 MB on disk. The library holds the part once as its data
        // block; a reader that held it twice would pass the budget.
        {"PartOfAGibOfZerosReadThroughItsStream", GibsOfZerosPackage(1), GibOfZerosReadsOrIsRefused,
         {kGiB + (std::size_t(384) << 20), 120s}, true},
        // Eight parts of a GiB (52 MB on disk) took 8.4 GB: each part kept
        // its stream until the package closed. The budget (1 GiB) refuses
        // the second; a host that keeps nothing holds one part at a time.
        {"EightPartsOfAGibKeptWithinTheBudget", GibsOfZerosPackage(8), EveryGibOfZerosRead(8, 0),
         {kGiB + (std::size_t(384) << 20), 120s}, true},
        {"EightPartsOfAGibReadOneAtATime", GibsOfZerosPackage(8), EveryGibOfZerosRead(8, OpenTransientData),
         {kGiB + (std::size_t(384) << 20), 240s}, true},
        // A million package relationships held 2.5 GB; the count is now
        // refused while the text is scanned, before any tree is built.
        {"AMillionPackageRelationships",
         WithEntry("_rels/.rels", [] { return Repeated("<Relationships>", "<Relationship/>", 1000000, "</Relationships>"); }),
         RefusedFor(OpenStep::PackageRelationships, OpenReason::TooManyEntries), {256 * kMiB, 60s}},
        // Content types nested a million deep (a small file once compressed)
        // took 7.7 GB: refused by depth, or by size before inflating.
        {"ContentTypesNestedAMillionDeep", WithEntry("[Content_Types].xml", [] { return Repeated("", "<a>", 1000000, ""); }),
         RefusedFor(OpenStep::ContentTypes, OpenReason::TooDeep), {256 * kMiB, 60s}},
        {"ContentTypesLargerThanTheBound",
         WithEntry("[Content_Types].xml", [] { return Repeated("", "<a>", 40 * kMiB / 3 + 1, ""); }),
         RefusedFor(OpenStep::ContentTypes, OpenReason::TooLarge), {128 * kMiB, 60s}},
        // LZMA, XZ and Zstandard streams say how much memory they want; the
        // reader gives what the entry needs, refuses more than its bound,
        // and holds a declared size to the ratio every method is held to.
        {"LzmaEntryAskingFor4GiBOfDictionary", LzmaAsking4GiB,
         PartReadsAs("word/media/a.bin", ArchiveDetail::Ok, std::string(kMiB, 'a')), {192 * kMiB, 30s}},
        {"XzEntryAskingFor4GiBOfDictionary", XzAsking4GiB,
         PartReadsAs("word/media/a.bin", ArchiveDetail::EntryTooLarge), {192 * kMiB, 30s}},
        {"ZstdEntryOfAFewBytesDeclaringAGib", ZstdDeclaringAGib,
         PartReadsAs("word/media/a.bin", ArchiveDetail::EntryTooLarge), {192 * kMiB, 30s}},
        // Two hundred thousand empty entries held 1.3 GB: the package opens,
        // and its listing opens no part for the entries nothing reaches.
        {"TwoHundredThousandEmptyEntries",
         [](const std::string& folder) {
             Entries entries = MinimalPackage();
             for (int i = 0; i < 200000; ++i)
                 entries.emplace_back("e/" + std::to_string(i), "");
             return WritePackage(folder, "entries.zip", entries);
         },
         [](const std::string& path) -> std::string {
             auto package = OpenFile(path);
             if (!package)
                 return "the package did not open";
             const ArchiveListing listing = ListPackageEntries(*package);
             std::size_t unreached = 0;
             for (const ArchiveEntry& entry : listing.entries)
                 unreached += !entry.reached && !entry.bookkeeping;
             if (unreached != 200000)
                 return std::to_string(unreached) + " entries unreached";
             const auto& impl = static_cast<PackageImpl&>(*package);
             if (impl.OpenedParts().size() != 1)
                 return std::to_string(impl.OpenedParts().size()) + " parts opened";
             return {};
         },
         {768 * kMiB, 120s}, true},
    };
}

class HostilePackage : public ::testing::TestWithParam<HostileRow> {
protected:
    zedivi_test::TempDir dir_;
};

TEST_P(HostilePackage, IsRefusedOrReadWithinItsBounds)
{
    const HostileRow& row = GetParam();
    if (row.skipUnderValgrind && zedivi_test::UnderValgrind())
        GTEST_SKIP() << "a row about gigabytes of memory";
    const std::string path = row.build(dir_.Path());
    const bounded::Outcome outcome = bounded::RunBounded([&] { return row.read(path); }, row.limits);
    EXPECT_TRUE(bounded::WithinBounds(outcome)) << row.name;
    RecordProperty("seconds", std::to_string(outcome.seconds));
    RecordProperty("peak_kib", std::to_string(outcome.peakKib));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePackage, ::testing::ValuesIn(HostileRows()),
                         [](const ::testing::TestParamInfo<HostileRow>& row) { return std::string(row.param.name); });

// The bounds themselves: what each kind of runaway looks like to a row.
TEST(Bounds, AChildThatTakesTooMuchMemoryIsStopped)
{
    const bounded::Outcome outcome = bounded::RunBounded(
        [] {
            std::vector<std::vector<char>> hoard;
            for (int i = 0; i < 64; ++i)
                hoard.emplace_back(std::size_t(64) << 20, 'x'); // 4 GiB in all
            return std::string("allocated 4 GiB");
        },
        {std::size_t(256) << 20, 60s});
    if (!outcome.memoryLimited)
        GTEST_SKIP() << "no address-space limit in this build: " << outcome.Describe();
    EXPECT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, bounded::kOutOfMemory) << outcome.Describe();
    EXPECT_LT(outcome.peakKib, 512u * 1024u) << outcome.Describe();
}

TEST(Bounds, AChildThatRunsPastItsTimeIsKilled)
{
    const bounded::Outcome outcome = bounded::RunBounded(
        [] {
            for (;;)
                pause();
            return std::string();
        },
        {std::size_t(64) << 20, 100ms});
    EXPECT_TRUE(outcome.timedOut) << outcome.Describe();
    EXPECT_EQ(outcome.signal, SIGKILL) << outcome.Describe();
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_LT(outcome.seconds, bounded::Effective({std::size_t(64) << 20, 100ms}).time.count() / 1000.0 + 5);
}

TEST(Bounds, ACrashAndAWrongResultAreReportedAsSuch)
{
    const bounded::Outcome crash = bounded::RunBounded([] {
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
        return std::string();
    });
    EXPECT_FALSE(crash.exited) << crash.Describe();
    EXPECT_EQ(crash.signal, SIGABRT) << crash.Describe();

    const bounded::Outcome wrong = bounded::RunBounded([] { return std::string("saw 3 parts, wanted 4"); });
    EXPECT_TRUE(wrong.exited);
    EXPECT_EQ(wrong.exitCode, bounded::kBodyFailed);
    EXPECT_EQ(wrong.message, "saw 3 parts, wanted 4");
    EXPECT_FALSE(bounded::WithinBounds(wrong));

    const bounded::Outcome right = bounded::RunBounded([] {
        std::vector<char> touched(std::size_t(48) << 20, 'y');
        return touched.back() == 'y' ? std::string() : std::string("lost a write");
    });
    EXPECT_TRUE(bounded::WithinBounds(right));
    EXPECT_GE(right.peakKib, 48u * 1024u) << right.Describe();
}

// The zeros of the GiB row come from a writer of the tests' own; a wrong
// stream or CRC would make that row pass as a refusal.
TEST(Fixtures, DeflatedZerosInflateToThatManyZerosWithTheirCrc)
{
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    ASSERT_NE(inflater, nullptr);
    for (std::uint64_t count : {0ull, 1ull, 2ull, 258ull, 259ull, 260ull, 1000ull, 517ull, 1ull << 20}) {
        const std::string deflated = zip_fixture::DeflatedZeros(count);
        std::string inflated(static_cast<std::size_t>(count), 'x');
        std::size_t produced = 0;
        EXPECT_EQ(libdeflate_deflate_decompress(inflater, deflated.data(), deflated.size(), inflated.data(),
                                                inflated.size(), &produced),
                  LIBDEFLATE_SUCCESS)
            << count;
        EXPECT_EQ(produced, count);
        EXPECT_EQ(inflated, std::string(static_cast<std::size_t>(count), '\0')) << count;
        EXPECT_EQ(zip_fixture::Crc32OfZeros(count), zip_fixture::Crc32(std::string(static_cast<std::size_t>(count), '\0')))
            << count;
    }
    libdeflate_free_decompressor(inflater);
}

} // namespace
