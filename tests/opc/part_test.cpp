// Part data: the stream buffer record, the shared data stream, sizes, and
// what Close leaves.

#include "PackageFixture.h"
#include "opc/PartImpl.h"

using namespace ruv::opc;
using namespace opc_test;
using namespace rvn::literals;
using zedivi_test::Utf8;

namespace {

class PartTest : public PackageTest {
protected:
    void SetUp() override
    {
        package_ = Open(MinimalPackage({
            {"word/_rels/document.xml.rels", RelsXml({{"rId1", DOC_REL "styles", "styles.xml"}})},
            {"word/styles.xml", std::string(10000, 's')},
            {"word/empty.xml", ""},
            {"word/secret.xml", "<hidden/>", false, "password"},
            {"word/stored.bin", "0123456789", true},
        }));
        // A fatal failure in SetUp keeps the test body from running, so the tests use package_
        // without checking it.
        ASSERT_TRUE(package_);
    }

    // The pointer is borrowed from the package and isn't released by the tests. It may be null for
    // an unknown name.
    Part* Get(const char* name) { return package_->GetPart(U(name)); }

    rvn::OwnerPtr<Package> package_;
};

// Leaves the count as it was. The tests compare two results and don't rely on how many references
// the part holds itself.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

TEST_F(PartTest, AnUnreadableEntryGivesTheSameRecordWithoutAStream)
{
    Part* part = Get("word/secret.xml");
    ASSERT_NE(part, nullptr) << "an encrypted entry is still a part";
    StreamBuffer* first = part->GetStreamBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->stream, nullptr);
    // The record has its buffer even though there is no stream to fill it. Cursor and limit both
    // stand at the start, which means that nothing is waiting to be read.
    EXPECT_EQ(first->capacity, 4096u);
    EXPECT_EQ(first->ownsData, 1);
    ASSERT_NE(first->data, nullptr);
    EXPECT_EQ(first->cursor, first->data);
    EXPECT_EQ(first->limit, first->data);
    // Asking again tries no new record: callers may keep the pointer, and the stream in it stays
    // null.
    EXPECT_EQ(part->GetStreamBuffer(), first);
    EXPECT_EQ(first->stream, nullptr);

    // A marker that isn't null, so that the null stored by the failing call can be seen.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(part->GetStream(&stream), E_FAIL);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(part->GetStream(nullptr), E_INVALIDARG);
    EXPECT_EQ(part->GetStorage(nullptr), E_INVALIDARG);
    IStorage* storage = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(part->GetStorage(&storage), E_FAIL);
    EXPECT_EQ(storage, nullptr) << "a failed extraction stores null";
}

TEST_F(PartTest, OneStreamSharedByEveryCallerAndTheRecord)
{
    Part* part = Get("word/styles.xml");
    ASSERT_NE(part, nullptr);
    IStream* a = nullptr;
    IStream* b = nullptr;
    ASSERT_EQ(part->GetStream(&a), S_OK);
    // Taken as the base for the next check, which expects just one more reference for the second
    // caller.
    const ULONG afterOne = RefCount(a);
    ASSERT_EQ(part->GetStream(&b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(RefCount(a), afterOne + 1);
    EXPECT_EQ(part->GetStreamBuffer()->stream, a);
    // Reading moves the position that all holders share, which the last check of this test depends
    // on.
    EXPECT_EQ(ReadStream(a), std::string(10000, 's'));
    a->Release();
    b->Release();
    // The part's own reference keeps the stream alive: its position is
    // where the read left it.
    IStream* c = nullptr;
    ASSERT_EQ(part->GetStream(&c), S_OK);
    EXPECT_EQ(c, a);
    // Empty because the first read left the stream at its end. A caller that wants the data from
    // the start has to seek there itself.
    EXPECT_EQ(ReadStream(c), "");
    c->Release();
}

TEST_F(PartTest, PositionsAreResetOnlyWhenAStreamIsAttached)
{
    Part* part = Get("word/styles.xml");
    StreamBuffer* buffer = part->GetStreamBuffer();
    ASSERT_NE(buffer->stream, nullptr);
    EXPECT_EQ(buffer->cursor, buffer->data);
    // Moved by hand to places a reset would not choose. Neither GetStream nor another
    // GetStreamBuffer may put them back, or a reader halfway through the buffer would lose its
    // place.
    buffer->cursor = buffer->data + 10;
    buffer->limit = buffer->data + 20;
    IStream* stream = nullptr;
    ASSERT_EQ(part->GetStream(&stream), S_OK);
    stream->Release();
    EXPECT_EQ(part->GetStreamBuffer(), buffer);
    EXPECT_EQ(buffer->cursor, buffer->data + 10);
    EXPECT_EQ(buffer->limit, buffer->data + 20);
}

TEST_F(PartTest, SizesAreThoseOfTheArchiveEntries)
{
    EXPECT_EQ(Get("word/styles.xml")->GetSize(), 10000u);
    EXPECT_EQ(Get("word/stored.bin")->GetSize(), 10u);
    EXPECT_EQ(Get("word/empty.xml")->GetSize(), 0u);
    // The length of "<hidden/>" before encryption. The size is known without the password,
    // although the data is not.
    EXPECT_EQ(Get("word/secret.xml")->GetSize(), 9u);
    EXPECT_EQ(ReadPart(Get("word/stored.bin")), "0123456789");
}

TEST_F(PartTest, AnEmptyPartHasAnEmptyStream)
{
    Part* part = Get("word/empty.xml");
    ASSERT_NE(part, nullptr);
    IStream* stream = nullptr;
    // No bytes is not a failure: the call succeeds with a stream that is at its end from the
    // start.
    ASSERT_EQ(part->GetStream(&stream), S_OK);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadStream(stream), "");
    stream->Release();
    IStorage* storage = reinterpret_cast<IStorage*>(2);
    // Unlike the encrypted part, whose failed extraction stores null, data that was read but is no
    // compound file leaves the caller's pointer as it was. Callers should look at the result and
    // not at the pointer.
    EXPECT_EQ(part->GetStorage(&storage), E_FAIL);
    EXPECT_EQ(storage, reinterpret_cast<IStorage*>(2)) << "no compound file: the pointer is not written";
}

TEST_F(PartTest, XmlDataIsNoStorage)
{
    IStorage* storage = reinterpret_cast<IStorage*>(3);
    EXPECT_EQ(Get("word/document.xml")->GetStorage(&storage), E_FAIL);
    EXPECT_EQ(storage, reinterpret_cast<IStorage*>(3));
}

TEST_F(PartTest, CloseDropsTheRelationshipsButKeepsTheStream)
{
    Part* part = Get("word/document.xml");
    // Makes sure that the relationship was there, so the zero after Close means something.
    ASSERT_EQ(part->HasRelationship("rId1"_zw), 1);
    part->Close();
    EXPECT_TRUE(part->GetRelationships().empty());
    EXPECT_EQ(part->HasRelationship("rId1"_zw), 0);
    EXPECT_EQ(part->GetRelationshipByType(RelStyles, nullptr), nullptr);
    // The 11 characters are the length of "<w:document". The data can still be read after Close.
    EXPECT_EQ(ReadPart(part).substr(0, 11), "<w:document");
    // The package still hands out the same, closed part: relationships are
    // read once.
    EXPECT_EQ(Get("word/document.xml"), part);
    EXPECT_TRUE(part->GetRelationships().empty());
}

TEST_F(PartTest, NamesHoldingPatternCharactersReadTheirOwnEntry)
{
    // Listed first, "media/1.png" is what the unquoted pattern
    // "media/[1].png" would extract.
    auto p = Open(MinimalPackage({{"media/1.png", "one"},
                                  {"media/[1].png", "bracketed"},
                                  {"media/a?.png", "question"},
                                  {"media/ab.png", "ab"},
                                  {"media/*.png", "star"},
                                  {"[trash]/0000.dat", "trash"}}),
                 "patterns.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(ReadPart(p->GetPart(U("media/[1].png"))), "bracketed");
    // Read as patterns, "a?" would also fit ab.png and "*" each png in the folder, so the contents
    // show whether the exact entry was opened.
    EXPECT_EQ(ReadPart(p->GetPart(U("media/a?.png"))), "question");
    EXPECT_EQ(ReadPart(p->GetPart(U("media/*.png"))), "star");
    EXPECT_EQ(ReadPart(p->GetPart(U("[trash]/0000.dat"))), "trash");
    EXPECT_EQ(ReadPart(p->GetPart(U("media/1.png"))), "one");
    // As a pattern this would fit media/1.png. No entry has the name itself, so the answer is
    // null.
    EXPECT_EQ(p->GetPart(U("media/?.png")), nullptr) << "a lookup is never a pattern";
}

TEST_F(PartTest, ABackslashInTheRequestReadsTheEntryItNames)
{
    Part* part = package_->GetPart(U("word\\stored.bin"));
    ASSERT_NE(part, nullptr);
    // The part keeps the name as it was asked for, while the entry is found under the form with a
    // slash. Code that compares names must expect both.
    EXPECT_EQ(Utf8(part->GetName().text), "word\\stored.bin");
    EXPECT_EQ(ReadPart(part), "0123456789");
    EXPECT_EQ(part->GetSize(), 10u);
}

} // namespace
