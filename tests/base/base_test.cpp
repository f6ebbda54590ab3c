/*
 * Checks the ownership rules of OwnerPtr, the reference counting behind ShallowClone, and the
 * value behaviour of zel_wstring. Two probe types make releases visible: one adds to an external
 * counter and is never freed by Release, the other sets an external flag in its destructor. The
 * tests pass these probes through construction, assignment, Reset and Detach, then read the
 * counter, flag or reference count. The counters and flags live in each test body, declared before
 * the owners so that they outlive them.
 */
#include <zedivi/base/OwnerPtr.h>
#include <zedivi/base/ShallowCloneable.h>
#include <zedivi/base/zel_wstring.h>

#include <gtest/gtest.h>

#include <utility>

using namespace rvn;
using namespace rvn::literals;

namespace {

// Release only counts and frees nothing, so the tests can hand an OwnerPtr the address of a stack
// object.
struct Counted : Object {
    int* releases;
    explicit Counted(int* r) : releases(r) {}
    void Release() override { ++*releases; }
};

struct Shared;
struct SharedIface : Object, ShallowCloneable<SharedIface> {};
// Starts with a count of 1, which belongs to whoever called new; the Release that gives up the
// last reference runs the destructor.
struct Shared : ShallowCloneableImpl<SharedIface> {
    bool* destroyed;
    explicit Shared(bool* d) : destroyed(d) {}
    ~Shared() override { *destroyed = true; }
    std::int32_t Count() const { return refCount; }
};

TEST(OwnerPtr, ReleasesOnDestructionOnlyWhenHolding)
{
    int releases = 0;
    Counted a(&releases);
    { OwnerPtr<Counted> empty; }
    EXPECT_EQ(releases, 0);
    { OwnerPtr<Counted> p(&a); }
    EXPECT_EQ(releases, 1);
}

TEST(OwnerPtr, CopyAndAssignmentMoveOwnership)
{
    int releases = 0;
    Counted a(&releases);
    OwnerPtr<Counted> first(&a);
    OwnerPtr<Counted> second(first);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), &a);
    OwnerPtr<Counted> third;
    third = second;
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(third.Get(), &a);
    // Self-assignment must not go through the usual hand-over, which would leave the pointer null.
    third = third;
    EXPECT_EQ(third.Get(), &a);
    EXPECT_EQ(releases, 0);
}

TEST(OwnerPtr, ResetReleasesOldUnlessSamePointer)
{
    int ra = 0, rb = 0;
    Counted a(&ra), b(&rb);
    OwnerPtr<Counted> p(&a);
    p.Reset(&a);
    EXPECT_EQ(ra, 0);
    p.Reset(&b);
    EXPECT_EQ(ra, 1);
    // Detach gives the pointer back without releasing it, so rb stays 0.
    EXPECT_EQ(p.Detach(), &b);
    EXPECT_EQ(p.Get(), nullptr);
    EXPECT_EQ(rb, 0);
}

// Co-owners each hold a reference: assigning one to the other hands its
// reference over and gives up the one held, or a reference would leak.
TEST(OwnerPtr, AssignmentBetweenCoOwnersKeepsTheCountRight)
{
    bool destroyed = false;
    OwnerPtr<SharedIface> a(new Shared(&destroyed));
    auto* shared = static_cast<Shared*>(a.Get());
    OwnerPtr<SharedIface> b = a->ShallowClone();
    EXPECT_EQ(shared->Count(), 2);
    a = b;
    EXPECT_EQ(shared->Count(), 1);
    EXPECT_EQ(b.Get(), nullptr);
    // The clone raises the count to 2, then the assignment gives up the reference a held before,
    // back to 1.
    a = a->ShallowClone();
    EXPECT_EQ(shared->Count(), 1);
    OwnerPtr<SharedIface> c = a->ShallowClone();
    c = std::move(a);
    EXPECT_EQ(shared->Count(), 1);
    EXPECT_FALSE(destroyed);
    c.Reset();
    EXPECT_TRUE(destroyed);
}

// Only the raw-pointer reset with the pointer already held keeps it.
TEST(OwnerPtr, ResetWithTheHeldPointerKeepsItsReference)
{
    bool destroyed = false;
    auto* shared = new Shared(&destroyed);
    OwnerPtr<SharedIface> a(shared);
    // Releasing here would take the count from 1 to 0 and leave a holding a destroyed object.
    a.Reset(shared);
    EXPECT_EQ(shared->Count(), 1);
    EXPECT_FALSE(destroyed);
    a.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(ShallowCloneableImpl, SecondReleaseAfterOneCloneDestroys)
{
    bool destroyed = false;
    auto* s = new Shared(&destroyed);
    EXPECT_EQ(s->Count(), 1);
    OwnerPtr<SharedIface> clone = s->ShallowClone();
    EXPECT_EQ(clone.Get(), s);
    EXPECT_EQ(s->Count(), 2);
    // Gives up the reference from new; the clone's keeps the object alive.
    s->Release();
    EXPECT_FALSE(destroyed);
    clone.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(ZelWstring, ValueSemanticsAndCodeUnitOrder)
{
    zel_wstring a(u"abc"_zw);
    zel_wstring b = a;
    b += u"\u00e9"_zw;
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b[3], 0x00E9);
    // Code-unit order: 'Z' (0x5A) < 'a' (0x61) < U+00E9 < U+FFFF.
    EXPECT_LT(zel_wstring(u"Z"_zw), zel_wstring(u"a"_zw));
    EXPECT_LT(zel_wstring(u"a"_zw), zel_wstring(u"\u00e9"_zw));
    EXPECT_LT(zel_wstring(u"\u00e9"_zw), zel_wstring(u"\uffff"_zw));
    // A prefix sorts before the longer string.
    EXPECT_LT(zel_wstring(u"ab"_zw), zel_wstring(u"abc"_zw));
    EXPECT_NE(zel_wstring(u"ABC"_zw), a);
    EXPECT_TRUE(ZelFrom(nullptr).empty());
    EXPECT_EQ(b.c_str()[b.size()], 0);
}

// Hosts written against the helper's former name still build (with a
// deprecation warning) and get what ZelFrom gives.
TEST(ZelWstring, FormerNameOfZelFromStillBuildsAndAgrees)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The cast gives the null entry the same type as the others, which the braced list needs to
    // deduce its element type.
    for (const zel_char* text : {static_cast<const zel_char*>(nullptr), u""_zw, u"abc"_zw, u"\u00e9x"_zw}) {
        const zel_wstring former = zel_from(text);
        EXPECT_EQ(former, ZelFrom(text));
        EXPECT_EQ(former.size(), text ? zel_char_traits::length(text) : 0u);
    }
#pragma GCC diagnostic pop
}

} // namespace
