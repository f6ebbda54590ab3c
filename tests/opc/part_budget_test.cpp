// What a package's parts keep of their data: the budget that bounds it,
// the reasons a stream or storage is refused, and packages whose parts
// keep nothing.

#include "PackageFixture.h"
#include "support/CompoundBuilder.h"

#include <zedivi/opc/PartDataBudget.h>

#include <ostream>

using namespace ruv::opc;
using namespace opc_test;

namespace {

// Release returns the count that remains once the AddRef before it is undone, so the pair reads
// the current count and leaves it unchanged. The caller must hold a reference of its own while
// asking.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// A real compound file, so GetStorage can open it. The part built from it counts against the
// budget with the size of the whole file, not with the 3000 bytes of its one stream.
const std::string kOle = zedivi_test::WriteCompoundFile({zedivi_test::CompoundStream("Contents", std::string(3000, 'c'))});

Entries BudgetEntries()
{
    // The sizes fit the budgets below: a and b together make 20000 and stay under 25000, while c
    // would bring the sum to 26000. The password on the last entry makes it a part whose data
    // can't be read whatever the budget is.
    return MinimalPackage({
        {"word/a.bin", std::string(10000, 'a')},
        {"word/b.bin", std::string(10000, 'b')},
        {"word/c.bin", std::string(6000, 'c')},
        {"word/ole.bin", kOle},
        {"word/secret.xml", "<hidden/>", false, "password"},
    });
}

enum class Op { Stream, Buffer, Storage, Close };

struct Step {
    Op op;
    const char* part;
    bool opens;                 // the stream or storage is there (Close: ignored)
    PartDataFailure failure;    // GetPartDataStatus afterwards
    std::uint64_t keptAfter;    // GetKeptPartData afterwards
};

struct BudgetCase {
    const char* name;
    std::uint64_t budget;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const BudgetCase& c, std::ostream* os)
{
    *os << c.name;
}

// Must stay below kOle: namespace-scope objects in one file are initialized in the order they are
// defined, and this one reads the string's size.
const std::uint64_t kOleSize = kOle.size();

std::vector<BudgetCase> BudgetCases()
{
    using F = PartDataFailure;
    // The steps of a case share one package, so keptAfter is a running total. In the storage case
    // the budget is kOleSize + 5000: with the storage kept, 10000 more bytes don't fit, and after
    // Close the total is 0 and they do. That last step needs kOleSize to be at least 5000, so
    // shrinking the stream in kOle can break it.
    return {
        {"StreamsUpToTheBudgetThenRefused", 25000,
         {{Op::Stream, "word/a.bin", true, F::Ok, 10000},
          {Op::Stream, "word/b.bin", true, F::Ok, 20000},
          {Op::Stream, "word/c.bin", false, F::OverBudget, 20000},
          {Op::Buffer, "word/c.bin", false, F::OverBudget, 20000},
          // A stream already kept costs nothing more.
          {Op::Stream, "word/a.bin", true, F::Ok, 20000}}},
        {"ExactlyTheBudgetFits", 10000,
         {{Op::Buffer, "word/a.bin", true, F::Ok, 10000}, {Op::Stream, "word/b.bin", false, F::OverBudget, 10000}}},
        {"ABudgetOfNothingKeepsNothing", 0,
         {{Op::Stream, "word/a.bin", false, F::OverBudget, 0}, {Op::Storage, "word/ole.bin", false, F::OverBudget, 0}}},
        {"AClosedStorageGivesItsBytesBack", kOleSize + 5000,
         {{Op::Storage, "word/ole.bin", true, F::Ok, kOleSize},
          {Op::Stream, "word/a.bin", false, F::OverBudget, kOleSize},
          {Op::Close, "word/ole.bin", true, F::Ok, 0},
          {Op::Stream, "word/a.bin", true, F::Ok, 10000}}},
        {"ReasonsBesidesTheBudget", DefaultPartDataBudget,
         {{Op::Stream, "word/secret.xml", false, F::Unreadable, 0},
          {Op::Storage, "word/a.bin", false, F::NotAStorage, 0},
          {Op::Stream, "word/a.bin", true, F::Ok, 10000}}},
    };
}

// GetStream or GetStorage through get: the status and the object agree
// with the step's opens.
template <class Object, class Get>
void ExpectOpens(const Step& step, Get get)
{
    // Starts null so that a refused call which leaves the pointer alone and one which stores null
    // both count as no object.
    Object* object = nullptr;
    EXPECT_EQ(get(&object), step.opens ? S_OK : E_FAIL);
    EXPECT_EQ(object != nullptr, step.opens);
    // Gives back the caller's reference at once, so what GetKeptPartData reports afterwards is
    // what the part itself keeps.
    if (object)
        object->Release();
}

class PartBudget : public PackageTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(PartBudget, KeptDataStaysWithinTheBudget)
{
    const BudgetCase& c = GetParam();
    auto package = Open(BudgetEntries());
    ASSERT_TRUE(package);
    // A freshly opened package has the default budget. It is checked before the case's own value
    // replaces it.
    EXPECT_EQ(GetPartDataBudget(*package), DefaultPartDataBudget);
    SetPartDataBudget(*package, c.budget);
    EXPECT_EQ(GetPartDataBudget(*package), c.budget);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Names the step in each failure below, since the same few lines run for every step of
        // every case.
        SCOPED_TRACE("step " + std::to_string(i) + " on " + step.part);
        Part* part = package->GetPart(U(step.part));
        ASSERT_NE(part, nullptr);
        switch (step.op) {
        case Op::Stream:
            ExpectOpens<IStream>(step, [part](IStream** out) { return part->GetStream(out); });
            break;
        case Op::Buffer:
            // GetStreamBuffer is dereferenced without a check because it gives a record even when
            // the data is refused. The refusal shows as a null stream inside the record.
            EXPECT_EQ(part->GetStreamBuffer()->stream != nullptr, step.opens);
            break;
        case Op::Storage:
            ExpectOpens<IStorage>(step, [part](IStorage** out) { return part->GetStorage(out); });
            break;
        case Op::Close:
            part->Close();
            break;
        }
        // The failure listed for a Close step is a filler, as Close asks for no data. The kept
        // total is still compared after it, which is where the storage's bytes are seen to be
        // given back.
        if (step.op != Op::Close) {
            EXPECT_EQ(GetPartDataStatus(*part).failure, step.failure);
        }
        EXPECT_EQ(GetKeptPartData(*package), step.keptAfter);
    }
}

// The names become part of the test names, so they must be unique and hold letters, digits and
// underscores, with no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PartBudget, ::testing::ValuesIn(BudgetCases()),
                         [](const ::testing::TestParamInfo<BudgetCase>& c) { return std::string(c.param.name); });

class PartBudgetTest : public PackageTest {};

TEST_F(PartBudgetTest, ARefusalSaysWhyAndHowLarge)
{
    auto package = Open(BudgetEntries());
    ASSERT_TRUE(package);
    // One byte less than the 10000 of word/a.bin, so the refusal comes from the tightest budget
    // that still fails.
    SetPartDataBudget(*package, 9999);
    Part* part = package->GetPart(U("word/a.bin"));
    ASSERT_NE(part, nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(part->GetStream(&stream), E_FAIL);
    const PartDataStatus refused = GetPartDataStatus(*part);
    EXPECT_EQ(refused.failure, PartDataFailure::OverBudget);
    // The status carries the size of the part that was asked for, not the budget or the bytes
    // missing. A caller can raise the budget to fit from this number.
    EXPECT_EQ(refused.size, 10000u);
    // Raising the budget lets the next try through: refusals are not kept.
    SetPartDataBudget(*package, 10000);
    EXPECT_EQ(ReadPart(part), std::string(10000, 'a'));
    EXPECT_EQ(GetPartDataStatus(*part).failure, PartDataFailure::Ok);

    // Back to the default, so that the next failure can't be blamed on the budget of 10000, which
    // the first part has now used up.
    SetPartDataBudget(*package, DefaultPartDataBudget);
    Part* secret = package->GetPart(U("word/secret.xml"));
    ASSERT_NE(secret, nullptr);
    ASSERT_EQ(secret->GetStream(&stream), E_FAIL);
    EXPECT_EQ(GetPartDataStatus(*secret).failure, PartDataFailure::Unreadable);
    // Unreadable alone doesn't say why, so the archive field is checked for the cause.
    EXPECT_EQ(GetPartDataStatus(*secret).archive, ArchiveDetail::PasswordRequired);
}

TEST_F(PartBudgetTest, TransientPartsHandOutDataOnlyTheCallerHolds)
{
    // Opened directly, because the transient flag has to be given when the package is opened.
    auto package = Package::Open(W(Write(BudgetEntries()).c_str()).c_str(), OpenTransientData);
    ASSERT_TRUE(package);
    // Nothing is kept, so no budget applies.
    SetPartDataBudget(*package, 0);
    Part* part = package->GetPart(U("word/a.bin"));
    ASSERT_NE(part, nullptr);
    IStream* first = nullptr;
    IStream* second = nullptr;
    ASSERT_EQ(part->GetStream(&first), S_OK);
    ASSERT_EQ(part->GetStream(&second), S_OK);
    // Both streams are still held here, so two different addresses do mean two objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(RefCount(first), 1u) << "the part keeps no reference";
    EXPECT_EQ(ReadStream(first), std::string(10000, 'a'));
    first->Release();
    // Read after the first stream was read to its end and released: neither its position nor its
    // lifetime may affect this one.
    EXPECT_EQ(ReadStream(second), std::string(10000, 'a')) << "each stream has data of its own";
    second->Release();
    EXPECT_EQ(GetKeptPartData(*package), 0u);

    Part* ole = package->GetPart(U("word/ole.bin"));
    ASSERT_NE(ole, nullptr);
    IStorage* storage = nullptr;
    IStorage* again = nullptr;
    ASSERT_EQ(ole->GetStorage(&storage), S_OK);
    ASSERT_EQ(ole->GetStorage(&again), S_OK);
    EXPECT_NE(storage, again);
    EXPECT_EQ(RefCount(storage), 1u);
    storage->Release();
    again->Release();
    EXPECT_EQ(GetKeptPartData(*package), 0u);

    // A marker value that is compared but not dereferenced. It tells an untouched pointer from one
    // set to null, which a null start could not do.
    IStorage* untouched = reinterpret_cast<IStorage*>(16);
    EXPECT_EQ(part->GetStorage(&untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IStorage*>(16)) << "XML data is no storage; the pointer stays";
    EXPECT_EQ(GetPartDataStatus(*part).failure, PartDataFailure::NotAStorage);
}

} // namespace
