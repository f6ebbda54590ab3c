// Reading parts' data through readers of their own and on a pool of
// threads: the same bytes as the part's own stream, for every part, however
// the reads are spread over threads.

#include "opc/PackageFixture.h"

#include <zedivi/opc/PartData.h>
#include "support/RawZip.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace opc_test;
using ruv::opc::Package;
using ruv::opc::PartDataReader;
using ruv::opc::PartDataSink;
using ruv::opc::PartReadPool;

namespace {

// Data of many sizes and kinds: empty, text, incompressible bytes, one
// above a megabyte, stored and deflated.
std::string PartBytes(int i)
{
    // The bytes depend on i alone, so a test can build the package and later ask for the same
    // content again.
    std::string s;
    // Multiples of 17 are empty, multiples of 5 range up to 200000 bytes and the rest stay under
    // 6000. For i = 1 this gives 7919 % 6000 = 1919, for i = 5 it gives 39595.
    const std::size_t length = i % 17 == 0 ? 0 : (i * 7919u) % (i % 5 == 0 ? 200000u : 6000u);
    // The xorshift below stays at zero for ever if it starts there. This seed plus any i used here
    // is not zero and still fits in 32 bits.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < length; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Multiples of 3 take the low byte of the generator, which hardly compresses. The others
        // get a pattern of letters: for i = 1, k = 1 gives 'b' and k = 7 gives (7 + 1) % 26 = 8,
        // an 'i'.
        s.push_back(i % 3 == 0 ? static_cast<char>(x) : static_cast<char>('a' + (k * i + k / 7) % 26));
    }
    // Replaces whatever the loop made for part 7 with one run longer than a megabyte.
    if (i == 7)
        s.assign(1300000, 'w');
    return s;
}

// The name as the archive has it, without a leading slash. Callers add the slash where they want
// the absolute form, and ManyParts must build its targets by the same rule.
std::string PartName(int i)
{
    return "word/media/part" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".xml");
}

class PartDataTest : public PackageTest {
protected:
    static constexpr int kParts = 300;

    // Every part reached from the document's relationships.
    Entries ManyParts()
    {
        // The relationships hold plain pointers into ids and targets. Both vectors are filled
        // completely before the first c_str() is taken, because a later push_back could move the
        // strings and leave the pointers dangling. They must also live until RelsXml has run.
        std::vector<Rel> rels;
        std::vector<std::string> ids, targets;
        for (int i = 0; i < kParts; ++i) {
            ids.push_back("rId" + std::to_string(i));
            targets.push_back("media/part" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".xml"));
        }
        for (int i = 0; i < kParts; ++i)
            rels.push_back({ids[i].c_str(), DOC_REL "image", targets[i].c_str()});
        Entries more = {{"word/_rels/document.xml.rels", RelsXml(rels)}};
        // The third value is true for i = 1, 5, 9 and so on, which mixes the two ways of writing
        // an entry with the different sizes and contents.
        for (int i = 0; i < kParts; ++i)
            more.emplace_back(PartName(i), PartBytes(i), i % 4 == 1);
        return MinimalPackage(more);
    }

    // Each part's data read the ordinary way, through its stream.
    static std::map<std::string, std::string> SerialRead(Package& package)
    {
        // A part that can't be found is reported here and left out of the map, so a test that
        // loops over the map would not notice the gap by itself.
        std::map<std::string, std::string> out;
        for (int i = 0; i < kParts; ++i) {
            ruv::opc::Part* part = package.GetPart(U(("/" + PartName(i)).c_str()));
            EXPECT_NE(part, nullptr) << PartName(i);
            if (part)
                out[PartName(i)] = ReadPart(part);
        }
        return out;
    }
};

TEST_F(PartDataTest, ReaderGivesTheBytesOfEachPartsStream)
{
    rvn::OwnerPtr<Package> package = Open(ManyParts());
    ASSERT_TRUE(package);
    const std::map<std::string, std::string> serial = SerialRead(*package);
    rvn::OwnerPtr<PartDataReader> reader = PartDataReader::Create(*package);
    ASSERT_TRUE(reader);
    for (const auto& [name, bytes] : serial) {
        const unsigned char* data = nullptr;
        std::uint32_t size = 0;
        // Both ways of writing a part name.
        const std::string written = name.size() % 2 ? "/" + name : name;
        // The form depends on the length of the name: part5.xml has a 20-character name and goes
        // without the slash, part10.xml has 21 and gets it. Both must find the same entry.
        ASSERT_EQ(reader->Read(U(written.c_str()), &data, &size), S_OK) << name;
        // Holds for the empty parts too, such as part 0: success with no bytes still gives a
        // pointer.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), bytes) << name;
        // Reads one byte past the reported size on purpose. The reader ends the data with a zero
        // that size doesn't count, so text can be parsed in place.
        EXPECT_EQ(data[size], 0) << name;
    }
}

// Readers on threads of the test's own, all over one package that only the
// main thread opened.
TEST_F(PartDataTest, ReadersOnSeveralThreadsAgreeWithTheSerialRead)
{
    rvn::OwnerPtr<Package> package = Open(ManyParts());
    ASSERT_TRUE(package);
    // Finished before a thread starts, so the package is not in use by the main thread while the
    // readers work.
    const std::map<std::string, std::string> serial = SerialRead(*package);
    constexpr int kThreads = 6;
    // One reader for each thread and none shared. They are made here, on the main thread, so the
    // threads themselves don't touch the package.
    std::vector<rvn::OwnerPtr<PartDataReader>> readers;
    for (int t = 0; t < kThreads; ++t)
        readers.push_back(PartDataReader::Create(*package));
    // Sized up front, so the vector doesn't move while threads run and each thread writes to a map
    // of its own without a lock.
    std::vector<std::map<std::string, std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The counter t is captured by value because the loop changes it while earlier threads are
        // still running. The rest is captured by reference and outlives the threads, which are
        // joined below.
        threads.emplace_back([&, t] {
            // Every thread reads every part, each starting elsewhere.
            for (int k = 0; k < kParts; ++k) {
                // Thread 2 begins at part 74 and wraps round to part 0 at k = 226. At any moment
                // the threads are mostly at different entries, yet each one covers the full set.
                const std::string name = PartName((k + t * 37) % kParts);
                const unsigned char* data = nullptr;
                std::uint32_t size = 0;
                // A failed read is just not recorded. The map then lacks a name and the comparison
                // on the main thread fails, so the threads need no assertions of their own.
                if (readers[t]->Read(U(name.c_str()), &data, &size) == S_OK)
                    seen[t][name] = std::string(reinterpret_cast<const char*>(data), size);
            }
        });
    }
    // The joins must come before the comparison: they make the threads' writes visible to the main
    // thread.
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(seen[t] == serial) << "thread " << t;
}

// Keeps what the pool delivers, filed by tag. The tests read the fields without the lock, which is
// right only once Wait has returned or the pool has gone. The sink must outlive its pool, so it is
// declared first everywhere.
class CollectingSink final : public PartDataSink {
public:
    void OnPartData(std::uint32_t tag, const rvn::zel_char* name, HRESULT status, const unsigned char* data,
                    std::uint32_t size) override
    {
        // Deliveries come from several pool threads at once, and inserting into a map while
        // another thread does so would corrupt it.
        const std::lock_guard<std::mutex> lock(mutex);
        names[tag] = zedivi_test::Utf8(name);
        // Counted because the other maps would hide a second delivery by overwriting the first.
        ++calls[tag];
        statuses[tag] = status;
        // A std::string can't be built from a null pointer and a size, so a delivery without data
        // is kept as an empty string. The status tells it from an empty part.
        bytes[tag] = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
        threads.insert(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::map<std::uint32_t, int> calls;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, HRESULT> statuses;
    std::map<std::uint32_t, std::string> bytes;
    std::set<std::thread::id> threads;
};

TEST_F(PartDataTest, PoolDeliversEveryQueuedPartOnceWithItsSerialBytes)
{
    rvn::OwnerPtr<Package> package = Open(ManyParts());
    ASSERT_TRUE(package);
    const std::map<std::string, std::string> serial = SerialRead(*package);
    // One thread, a few and more than a few: the result must not depend on the number.
    for (const std::uint32_t threads : {1u, 3u, 8u}) {
        CollectingSink sink;
        {
            rvn::OwnerPtr<PartReadPool> pool = PartReadPool::Create(*package, threads, &sink);
            ASSERT_TRUE(pool);
            // By name, or by the part itself.
            for (int i = 0; i < kParts; ++i) {
                const ruv::opc::Uri name = U(("/" + PartName(i)).c_str());
                // The run with three threads queues parts by object and the other two by name, so
                // both forms of Add face the same checks.
                if (threads == 3) {
                    ruv::opc::Part* part = package->GetPart(name);
                    ASSERT_TRUE(part) << i;
                    pool->Add(*part, static_cast<std::uint32_t>(i));
                } else {
                    pool->Add(name, static_cast<std::uint32_t>(i));
                }
            }
            pool->Wait();
            EXPECT_EQ(sink.calls.size(), static_cast<std::size_t>(kParts));
            // The thread that queues and waits does no reading itself. The sink is called on the
            // pool's threads.
            EXPECT_FALSE(sink.threads.count(std::this_thread::get_id()));
            // An upper bound and not an exact count, as a thread may find the queue empty and so
            // not deliver anything.
            EXPECT_LE(sink.threads.size(), threads);
        }
        for (int i = 0; i < kParts; ++i) {
            // A tag that was not delivered is inserted here with a count of 0 and fails the check.
            // The size comparison was made before this loop, so these insertions don't disturb it.
            EXPECT_EQ(sink.calls[i], 1) << i;
            EXPECT_EQ(sink.statuses[i], S_OK) << i;
            EXPECT_EQ(sink.bytes[i], serial.at(PartName(i))) << "part " << i << " on " << threads << " threads";
        }
    }
}

// Parts queued after a Wait, and parts still queued when the pool goes.
TEST_F(PartDataTest, PoolTakesMoreAfterWaitAndFinishesEverythingOnRelease)
{
    rvn::OwnerPtr<Package> package = Open(ManyParts());
    ASSERT_TRUE(package);
    CollectingSink sink;
    {
        rvn::OwnerPtr<PartReadPool> pool = PartReadPool::Create(*package, 4, &sink);
        ASSERT_TRUE(pool);
        // The tag lies outside 0 to 299, so this delivery can't be mistaken for one of the parts
        // queued later.
        pool->Add(U("/word/document.xml"), 1000);
        pool->Wait();
        EXPECT_EQ(sink.calls.size(), 1u);
        // No Wait follows on purpose. The end of the block destroys the pool with work still
        // queued, and that must deliver everything before the sink is looked at.
        for (int i = 0; i < kParts; ++i)
            pool->Add(U(PartName(i).c_str()), static_cast<std::uint32_t>(i));
    }
    // 300 parts and the document, 301 tags in all.
    EXPECT_EQ(sink.calls.size(), static_cast<std::size_t>(kParts + 1));
}

// Comparing the names first gives a short failure message. The full comparison next to it would
// have to print the bytes.
std::set<std::string> Keys(const std::map<std::string, std::string>& m)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : m)
        keys.insert(k);
    return keys;
}

// A package whose parts link to each other at several depths: sections
// with relationship parts of their own, targets reached twice, an external
// target, a missing one, and a cycle back to the document.
Entries LinkedParts()
{
    // Relative targets start from the folder of the part that links: "../media/shared.bin" in
    // a.xml and "media/shared.bin" in the document both mean word/media/shared.bin. From
    // word/sections/deeper it takes two steps up to reach word/media/c1.bin. The link from a.xml
    // back to the document would keep a walk going for ever if it didn't remember what it has
    // seen, and unreached.bin must not turn up in any walk.
    Entries more = {
        {"word/_rels/document.xml.rels",
         RelsXml({{"rId1", DOC_REL "subDocument", "sections/a.xml"},
                  {"rId2", DOC_REL "subDocument", "sections/b.xml"},
                  {"rId3", DOC_REL "hyperlink", "http://example.com/", "External"},
                  {"rId4", DOC_REL "image", "media/shared.bin"},
                  {"rId5", DOC_REL "image", "media/absent.png"}})},
        {"word/sections/_rels/a.xml.rels",
         RelsXml({{"rId1", DOC_REL "image", "../media/shared.bin"},
                  {"rId2", DOC_REL "image", "../media/a1.bin"},
                  {"rId3", DOC_REL "subDocument", "../document.xml"}})},
        {"word/sections/_rels/b.xml.rels",
         RelsXml({{"rId1", DOC_REL "image", "/word/media/b1.bin"}, {"rId2", DOC_REL "subDocument", "deeper/c.xml"}})},
        {"word/sections/deeper/_rels/c.xml.rels", RelsXml({{"rId1", DOC_REL "image", "../../media/c1.bin"}})},
        {"word/sections/a.xml", "<a/>"},
        {"word/sections/b.xml", "<b/>"},
        {"word/sections/deeper/c.xml", "<c/>"},
        {"word/media/shared.bin", PartBytes(11)},
        {"word/media/a1.bin", PartBytes(12), true},
        {"word/media/b1.bin", PartBytes(13)},
        {"word/media/c1.bin", PartBytes(14)},
        {"word/media/unreached.bin", "nobody links here"},
    };
    return MinimalPackage(more);
}

TEST_F(PartDataTest, PoolWalksTheRelationshipsAsThePackageDoes)
{
    for (const Entries& entries : {LinkedParts(), ManyParts()}) {
        rvn::OwnerPtr<Package> package = Open(entries);
        ASSERT_TRUE(package);
        // The walk reads every stream to its end: the bytes come from a
        // second opening.
        const Walk walk = WalkPackage(*package);
        // The name must be the one under which Open has just written the entries, so that both
        // openings see the same file.
        rvn::OwnerPtr<Package> fresh = OpenPath(dir_.File("p.zip"));
        ASSERT_TRUE(fresh);
        std::map<std::string, std::string> expected;
        for (const std::string& name : walk.parts)
            expected[name] = ReadPart(fresh->GetPart(U(("/" + name).c_str())));
        // Guards against two empty maps agreeing with each other.
        ASSERT_GT(expected.size(), 5u);
        for (const std::uint32_t threads : {1u, 4u}) {
            CollectingSink sink;
            // Declared after the sink and so destroyed before it, which keeps the sink alive for
            // as long as a pool thread may call it.
            rvn::OwnerPtr<PartReadPool> pool = PartReadPool::Create(*package, threads, &sink);
            ASSERT_TRUE(pool);
            // Takes no tags from the caller: the pool numbers the parts as the walk comes upon
            // them.
            pool->AddReachable(*package);
            pool->Wait();
            std::map<std::string, std::string> read;
            std::set<std::string> missing;
            std::set<std::uint32_t> tags;
            for (const auto& [tag, name] : sink.names) {
                EXPECT_EQ(sink.calls[tag], 1) << name;
                tags.insert(tag);
                // A target that no entry backs, like word/media/absent.png, is still delivered
                // with its name and this status. It counts as missing and not as a failure.
                if (sink.statuses[tag] == STG_E_FILENOTFOUND)
                    missing.insert(name);
                else if (sink.statuses[tag] == S_OK)
                    read[name] = sink.bytes[tag];
                else
                    ADD_FAILURE() << name << " failed";
            }
            EXPECT_EQ(Keys(read), Keys(expected)) << threads << " threads";
            EXPECT_TRUE(read == expected) << threads << " threads";
            EXPECT_EQ(missing, std::set<std::string>(walk.missing.begin(), walk.missing.end()));
            // Tags count the parts from 0, each once.
            ASSERT_FALSE(tags.empty());
            // The tags are distinct and unsigned, so if the highest of n tags is n - 1 there is no
            // gap: they are exactly 0 to n - 1.
            EXPECT_EQ(*tags.rbegin(), tags.size() - 1);
        }
    }
}

// The walk can run again on the same pool, after a Wait.
TEST_F(PartDataTest, PoolWalksAgainAfterWait)
{
    rvn::OwnerPtr<Package> package = Open(LinkedParts());
    ASSERT_TRUE(package);
    CollectingSink sink;
    rvn::OwnerPtr<PartReadPool> pool = PartReadPool::Create(*package, 3, &sink);
    ASSERT_TRUE(pool);
    pool->AddReachable(*package);
    pool->Wait();
    // A copy, because the second walk writes into the same map.
    const std::map<std::uint32_t, std::string> first = sink.names;
    pool->AddReachable(*package);
    pool->Wait();
    // Numbering starts from 0 again with each walk, so the second one meets the tags of the first
    // and each count reaches 2. If it went on counting, new tags would appear with a count of 1.
    for (const auto& [tag, calls] : sink.calls)
        EXPECT_EQ(calls, 2) << sink.names[tag];
    EXPECT_EQ(sink.names.size(), first.size());
}

TEST_F(PartDataTest, MissingAndDamagedEntriesFailWithoutData)
{
    const std::string good = "<ok/>";
    // The damage below is done by index, so badcrc.xml must stay fourth and short.bin fifth.
    std::vector<zip_fixture::RawEntry> raw = {
        zip_fixture::Deflated("[Content_Types].xml", ContentTypesXml()),
        zip_fixture::Deflated("_rels/.rels", RelsXml({{"rId1", DOC_REL "officeDocument", "word/document.xml"}})),
        zip_fixture::Deflated("word/document.xml", good),
        zip_fixture::Deflated("word/badcrc.xml", "<damaged/>"),
        zip_fixture::Stored("word/short.bin", "0123456789"),
    };
    // One flipped bit in the recorded checksum. The data itself still unpacks, so the read can
    // fail only by comparing the two.
    raw[3].crc ^= 1;
    raw[4].size = 20; // declares more than the data holds
    const std::string path = dir_.File("damaged.zip");
    zedivi_test::WriteFile(path, zip_fixture::BuildZip(raw));
    rvn::OwnerPtr<Package> package = OpenPath(path);
    ASSERT_TRUE(package);
    rvn::OwnerPtr<PartDataReader> reader = PartDataReader::Create(*package);
    ASSERT_TRUE(reader);

    struct Failing {
        const char* name;
        HRESULT status;
    };
    // An entry that exists but can't be read gives E_FAIL, a name without an entry gives
    // STG_E_FILENOTFOUND. The last three are a folder, an empty name and a pattern that would fit
    // document.xml if names were matched as patterns.
    const Failing failing[] = {
        {"/word/absent.xml", STG_E_FILENOTFOUND}, {"/word/badcrc.xml", E_FAIL}, {"/word/short.bin", E_FAIL},
        {"/word/", STG_E_FILENOTFOUND},           {"", STG_E_FILENOTFOUND},     {"/word/*.xml", STG_E_FILENOTFOUND},
    };
    for (const auto& [name, status] : failing) {
        // Starts from a real pointer and a size of 99, so the checks below prove that a failed
        // read clears both.
        const unsigned char* data = reinterpret_cast<const unsigned char*>(good.data());
        std::uint32_t size = 99;
        EXPECT_EQ(reader->Read(U(name), &data, &size), status) << name;
        EXPECT_EQ(data, nullptr) << name;
        EXPECT_EQ(size, 0u) << name;
    }
    // A failure leaves the reader usable.
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(reader->Read(U("/word/document.xml"), &data, &size), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), good);
    // Both outputs are required. The entry is one that was just read, so the refusal comes from
    // the null argument alone.
    EXPECT_EQ(reader->Read(U("/word/document.xml"), nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(reader->Read(U("/word/document.xml"), &data, nullptr), E_INVALIDARG);
}

// A Package of the host's own making has no file behind it.
class HostPackage final : public Package {
public:
    // Does nothing because the test makes this object on its stack, where the scope ends its life.
    void Release() override {}
    rvn::OwnerPtr<Package> ShallowClone() override { return rvn::OwnerPtr<Package>(); }
    void Close() override {}
    rvn::Object* FindPartByName(const rvn::zel_char*) override { return nullptr; }
    ruv::opc::Part* GetPart(const ruv::opc::Uri&) override { return nullptr; }
    std::int32_t HasPart(const ruv::opc::Uri&) override { return 0; }
    const ruv::opc::RelationshipMap& GetRelationships() const override { return none_; }
    ruv::opc::Relationship* GetRelationshipByType(ruv::opc::RelationshipType, ruv::opc::RelationshipRange*) override
    {
        return nullptr;
    }
    ruv::opc::Relationship* GetRelationshipById(const rvn::zel_char*) override { return nullptr; }
    ruv::opc::RelationshipRange GetRelationshipsByType(const rvn::zel_char*) override { return {}; }
    std::int32_t HasRelationship(const rvn::zel_char*) override { return 0; }

private:
    // GetRelationships returns a reference, so the empty map must be a member and live as long as
    // the package.
    ruv::opc::RelationshipMap none_;
};

TEST_F(PartDataTest, RefusesPackagesItCannotReadAndBadPoolSizes)
{
    HostPackage host;
    CollectingSink sink;
    // Refusal means an empty pointer here, as there is no HRESULT to look at. The pool refuses the
    // same package as the reader does.
    EXPECT_FALSE(PartDataReader::Create(host));
    EXPECT_FALSE(PartReadPool::Create(host, 2, &sink));
    rvn::OwnerPtr<Package> package = Open(MinimalPackage());
    ASSERT_TRUE(package);
    // Zero threads and 257 threads lie outside the accepted range, and a pool without a sink would
    // have nowhere to deliver. The package is a good one, so each refusal comes from the one bad
    // argument.
    EXPECT_FALSE(PartReadPool::Create(*package, 0, &sink));
    EXPECT_FALSE(PartReadPool::Create(*package, 257, &sink));
    EXPECT_FALSE(PartReadPool::Create(*package, 2, nullptr));
}

// Made from the path before the package is opened: the same walk, the same
// bytes; a package of another file queues nothing.
TEST_F(PartDataTest, PoolMadeFromThePathWalksThePackageOpenedAfterIt)
{
    const std::string path = Write(LinkedParts());
    // Given a name of its own so that it doesn't replace the first file. The pool must be able to
    // tell the two apart.
    const std::string other = Write(ManyParts(), "other.zip");
    CollectingSink sink;
    // The converted path is a temporary that ends with this statement, so the pool can't go on
    // using the pointer it was given.
    rvn::OwnerPtr<PartReadPool> pool = PartReadPool::Create(W(path.c_str()).c_str(), 4, &sink);
    ASSERT_TRUE(pool);
    rvn::OwnerPtr<Package> package = OpenPath(path);
    ASSERT_TRUE(package);
    rvn::OwnerPtr<Package> elsewhere = OpenPath(other);
    ASSERT_TRUE(elsewhere);
    // This package is open and full of reachable parts, but it isn't the file the pool reads. Wait
    // must still return although nothing was queued.
    pool->AddReachable(*elsewhere);
    pool->Wait();
    EXPECT_TRUE(sink.calls.empty());

    pool->AddReachable(*package);
    pool->Wait();
    const Walk walk = WalkPackage(*package);
    std::set<std::string> read;
    for (const auto& [tag, name] : sink.names) {
        // The missing target is delivered as well, with another status, and has to be left out
        // before comparing with the parts the walk found.
        if (sink.statuses[tag] == S_OK)
            read.insert(name);
    }
    EXPECT_EQ(read, std::set<std::string>(walk.parts.begin(), walk.parts.end()));

    // An empty pool pointer and no crash: a null path is turned down like the other bad arguments.
    EXPECT_FALSE(PartReadPool::Create(static_cast<const rvn::zel_char*>(nullptr), 2, &sink));
}

TEST_F(PartDataTest, ReaderMadeFromThePathReadsLikeOneMadeFromThePackage)
{
    const std::string path = Write(ManyParts());
    rvn::OwnerPtr<Package> package = OpenPath(path);
    ASSERT_TRUE(package);
    rvn::OwnerPtr<PartDataReader> byPackage = PartDataReader::Create(*package);
    rvn::OwnerPtr<PartDataReader> byPath = PartDataReader::Create(W(path.c_str()).c_str());
    ASSERT_TRUE(byPath);
    // Every seventh part is enough here. The sample includes an empty one, part 0, and the one
    // above a megabyte, part 7.
    for (int i = 0; i < kParts; i += 7) {
        const unsigned char* a = nullptr;
        const unsigned char* b = nullptr;
        std::uint32_t na = 0, nb = 0;
        ASSERT_EQ(byPackage->Read(U(PartName(i).c_str()), &a, &na), S_OK);
        ASSERT_EQ(byPath->Read(U(PartName(i).c_str()), &b, &nb), S_OK);
        // Both pointers are in use at once, which works because they come from two readers.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), na), std::string(reinterpret_cast<const char*>(b), nb));
    }
    rvn::OwnerPtr<PartDataReader> nowhere = PartDataReader::Create(W(dir_.File("absent.zip").c_str()).c_str());
    // Creating a reader from a path succeeds even if the file doesn't exist. The error appears
    // with the first Read, so callers must check that result too.
    ASSERT_TRUE(nowhere);
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_TRUE(FAILED(nowhere->Read(U("/word/document.xml"), &data, &size)));
    EXPECT_EQ(data, nullptr);
}

// The reader holds the file, not the package: it reads on after the
// package is gone.
TEST_F(PartDataTest, ReaderOutlivesItsPackage)
{
    rvn::OwnerPtr<Package> package = Open(MinimalPackage());
    ASSERT_TRUE(package);
    // Read while the package is still there, as the part goes with it.
    const std::string expected = ReadPart(package->GetPart(U("/word/document.xml")));
    rvn::OwnerPtr<PartDataReader> reader = PartDataReader::Create(*package);
    package = rvn::OwnerPtr<Package>();
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(reader->Read(U("/word/document.xml"), &data, &size), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), expected);
}

} // namespace
