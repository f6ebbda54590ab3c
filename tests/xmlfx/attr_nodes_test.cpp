// Read-only attribute nodes: enumeration, lookup, decorators and the
// reference-counted lifetimes.

#include "xmlfx/XmlRoAttrImpl.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ruv::xmlfx;
using rvn::OwnerPtr;
using zedivi_test::Utf8;
using zedivi_test::W;

namespace {

// A node that records its destruction, by name, in a shared log.
class Probe final : public XmlRoAttrImpl {
public:
    Probe(std::vector<std::string>* logIn, std::string nameIn) : log_(logIn), name_(std::move(nameIn)) {}

private:
    ~Probe() override { log_->push_back(name_); }

    std::vector<std::string>* log_;
    std::string name_;
};

OwnerPtr<XmlRoAttrImpl> NewNode()
{
    return OwnerPtr<XmlRoAttrImpl>(new XmlRoAttrImpl);
}

// (token, value) of every child, in enumeration order.
std::vector<std::pair<std::uint32_t, std::string>> Children(const XmlRoAttr& node)
{
    std::vector<std::pair<std::uint32_t, std::string>> out;
    std::uint32_t token = 0;
    for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &token); ++i)
        out.emplace_back(token, Utf8(child->value));
    return out;
}

using Pairs = std::vector<std::pair<std::uint32_t, std::string>>;

TEST(XmlRoAttrImpl, OutOfRangeIndexReturnsNullAndLeavesTokenAlone)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    node->AddLeaf(7, W("a").c_str());
    std::uint32_t token = 0xABCD;
    EXPECT_EQ(node->GetChildAt(1, &token), nullptr);
    EXPECT_EQ(token, 0xABCDu);
    EXPECT_EQ(node->GetChildAt(0xFFFFFFFFu, &token), nullptr);
    EXPECT_EQ(token, 0xABCDu);
    // A null out-parameter is allowed.
    ASSERT_NE(node->GetChildAt(0, nullptr), nullptr);
    EXPECT_EQ(Utf8(node->GetChildAt(0, nullptr)->value), "a");
}

TEST(XmlRoAttrImpl, EqualTokensKeepOrderOfAddition)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    const XmlRoAttr* first = node->AddLeaf(5, W("first").c_str());
    node->AddLeaf(3, W("three").c_str());
    node->AddLeaf(5, W("second").c_str());
    node->AddLeaf(9, W("nine").c_str());
    node->AddLeaf(5, W("third").c_str());

    EXPECT_EQ(node->GetChildCount(), 5u);
    EXPECT_EQ(Children(*node), (Pairs {{5, "first"}, {3, "three"}, {5, "second"}, {9, "nine"}, {5, "third"}}));
    EXPECT_EQ(node->FindChild(5), first);
    EXPECT_EQ(Utf8(node->FindChild(3)->value), "three");
    EXPECT_EQ(Utf8(node->FindChild(9)->value), "nine");
}

TEST(XmlRoAttrImpl, FindChildMatchesOnlyTheExactToken)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    node->AddLeaf(10, W("ten").c_str());
    node->AddLeaf(20, W("twenty").c_str());
    for (std::uint32_t absent : {0u, 9u, 11u, 19u, 21u, 0xFFFFFFFFu})
        EXPECT_EQ(node->FindChild(absent), nullptr) << absent;
}

TEST(XmlRoAttrImpl, AddLeafCopiesTextAndTakesNullAsEmpty)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    rvn::zel_wstring text = W("v\u00e9");
    LeafXmlRoAttrImpl* leaf = node->AddLeaf(1, text.c_str());
    text = W("changed");
    EXPECT_EQ(Utf8(leaf->value), "v\u00e9");
    EXPECT_EQ(node->GetChildAt(0, nullptr), leaf);

    const XmlRoAttr* empty = node->AddLeaf(2, nullptr);
    EXPECT_TRUE(empty->value.empty());
    EXPECT_EQ(empty->GetChildCount(), 0u);
    EXPECT_EQ(node->GetChildCount(), 2u);
}

TEST(XmlRoAttrImpl, LeafAnswersLikeTheEmptyNode)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    const XmlRoAttr* leaf = node->AddLeaf(1, W("x").c_str());
    std::uint32_t token = 42;
    EXPECT_EQ(leaf->GetChildCount(), 0u);
    EXPECT_EQ(leaf->GetChildAt(0, &token), nullptr);
    EXPECT_EQ(token, 42u);
    EXPECT_EQ(leaf->FindChild(1), nullptr);
}

TEST(XmlRoAttrImpl, ClearChildrenReleasesInOrderAndKeepsValue)
{
    std::vector<std::string> log;
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    node->value = W("kept");
    node->AddChild(1, OwnerPtr<XmlRoAttr>(new Probe(&log, "a")));
    node->AddChild(1, OwnerPtr<XmlRoAttr>(new Probe(&log, "b")));
    node->AddChild(0, OwnerPtr<XmlRoAttr>(new Probe(&log, "c")));
    node->ClearChildren();
    EXPECT_EQ(log, (std::vector<std::string> {"a", "b", "c"}));
    EXPECT_EQ(node->GetChildCount(), 0u);
    EXPECT_EQ(node->FindChild(1), nullptr);
    EXPECT_EQ(node->GetChildAt(0, nullptr), nullptr);
    EXPECT_EQ(Utf8(node->value), "kept");

    // The node can be filled again.
    node->AddLeaf(4, W("again").c_str());
    EXPECT_EQ(Children(*node), (Pairs {{4, "again"}}));
}

TEST(XmlRoAttrImpl, DestructionReleasesChildrenInListOrderAndSharedOnesSurvive)
{
    std::vector<std::string> log;
    OwnerPtr<XmlRoAttr> kept;
    {
        OwnerPtr<XmlRoAttrImpl> parent(new Probe(&log, "parent"));
        parent->AddChild(9, OwnerPtr<XmlRoAttr>(new Probe(&log, "first")));
        OwnerPtr<XmlRoAttrImpl> shared(new Probe(&log, "shared"));
        shared->AddLeaf(1, W("inside").c_str());
        parent->AddChild(1, shared->ShallowClone());
        parent->AddChild(5, OwnerPtr<XmlRoAttr>(new Probe(&log, "last")));
        kept = shared->ShallowClone();
    }
    EXPECT_EQ(log, (std::vector<std::string> {"parent", "first", "last"}));
    ASSERT_TRUE(kept);
    EXPECT_EQ(Utf8(kept->FindChild(1)->value), "inside");
    kept.Reset();
    EXPECT_EQ(log.back(), "shared");
}

TEST(LeafXmlRoAttrImpl, ShallowCloneAddsAnOwner)
{
    OwnerPtr<XmlRoAttrImpl> node = NewNode();
    XmlRoAttr* leaf = node->AddLeaf(1, W("value").c_str());
    OwnerPtr<XmlRoAttr> clone = leaf->ShallowClone();
    EXPECT_EQ(clone.Get(), leaf);
    node.Reset(); // the parent's reference goes; the clone's remains
    EXPECT_EQ(Utf8(clone->value), "value");
    clone.Reset(); // the last owner: AddressSanitizer reports a leak otherwise
}

TEST(LeafXmlRoAttrImpl, ConstCloneSharesTheSameNode)
{
    std::vector<std::string> log;
    OwnerPtr<XmlRoAttrImpl> node(new Probe(&log, "node"));
    const XmlRoAttr& view = *node;
    OwnerPtr<XmlRoAttr> clone = view.ShallowClone();
    EXPECT_EQ(clone.Get(), node.Get());
    node.Reset();
    EXPECT_TRUE(log.empty());
    clone.Reset();
    EXPECT_EQ(log, (std::vector<std::string> {"node"}));
}

TEST(NullXmlRoAttrImpl, SharedAndNeverDestroyed)
{
    XmlRoAttr* empty = GetNullAttr();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetNullAttr(), empty);
    for (int i = 0; i < 5; ++i) {
        OwnerPtr<XmlRoAttr> clone = empty->ShallowClone();
        EXPECT_EQ(clone.Get(), empty);
        empty->Release();
    }
    {
        OwnerPtr<XmlRoAttr> owner(empty);
    }
    std::uint32_t token = 3;
    EXPECT_EQ(empty->GetChildCount(), 0u);
    EXPECT_EQ(empty->GetChildAt(0, &token), nullptr);
    EXPECT_EQ(token, 3u);
    EXPECT_EQ(empty->FindChild(0), nullptr);
    EXPECT_EQ(empty->FindChild(0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(empty->value.empty());
}

class XmlRoAttrDecoratorTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t t1 = 0x00010001, t2 = 0x00010002, t3 = 0x00010003;

    void SetUp() override
    {
        base_ = NewNode();
        base_->value = W("base value");
        base_->AddLeaf(t1, W("a").c_str());
        base_->AddLeaf(t2, W("b").c_str());
    }

    OwnerPtr<XmlRoAttrImpl> base_;
};

TEST_F(XmlRoAttrDecoratorTest, DecoratedChildrenComeFirst)
{
    OwnerPtr<XmlRoAttrDecorator> decorator(new XmlRoAttrDecorator(*base_));
    decorator->AddLeaf(t1, W("c").c_str());
    decorator->AddLeaf(t3, W("d").c_str());

    EXPECT_EQ(decorator->GetChildCount(), 4u);
    EXPECT_EQ(Children(*decorator), (Pairs {{t1, "a"}, {t2, "b"}, {t1, "c"}, {t3, "d"}}));
    EXPECT_EQ(Utf8(decorator->FindChild(t1)->value), "a");
    EXPECT_EQ(Utf8(decorator->FindChild(t2)->value), "b");
    EXPECT_EQ(Utf8(decorator->FindChild(t3)->value), "d");
    EXPECT_EQ(decorator->FindChild(0x00010004), nullptr);
    // The decorated node's children are the same objects, not copies.
    EXPECT_EQ(decorator->GetChildAt(1, nullptr), base_->GetChildAt(1, nullptr));
    std::uint32_t token = 77;
    EXPECT_EQ(decorator->GetChildAt(4, &token), nullptr);
    EXPECT_EQ(token, 77u);
    EXPECT_EQ(Utf8(decorator->value), "base value");
}

TEST_F(XmlRoAttrDecoratorTest, KeepsTheDecoratedNodeAlive)
{
    std::vector<std::string> log;
    OwnerPtr<XmlRoAttrImpl> decorated(new Probe(&log, "decorated"));
    decorated->AddLeaf(t1, W("a").c_str());
    OwnerPtr<XmlRoAttrDecorator> decorator(new XmlRoAttrDecorator(*decorated));
    decorated.Reset();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Utf8(decorator->FindChild(t1)->value), "a");
    decorator.Reset();
    EXPECT_EQ(log, (std::vector<std::string> {"decorated"}));
}

TEST_F(XmlRoAttrDecoratorTest, ReleasesTheDecoratedNodeBeforeItsOwnChildren)
{
    std::vector<std::string> log;
    OwnerPtr<XmlRoAttrImpl> decorated(new Probe(&log, "decorated"));
    OwnerPtr<XmlRoAttrDecorator> decorator(new XmlRoAttrDecorator(*decorated));
    decorated.Reset();
    decorator->AddChild(t1, OwnerPtr<XmlRoAttr>(new Probe(&log, "own 1")));
    decorator->AddChild(t2, OwnerPtr<XmlRoAttr>(new Probe(&log, "own 2")));
    decorator.Reset();
    EXPECT_EQ(log, (std::vector<std::string> {"decorated", "own 1", "own 2"}));
}

TEST_F(XmlRoAttrDecoratorTest, OverTheEmptyNodeHasOnlyItsOwnChildren)
{
    OwnerPtr<XmlRoAttrDecorator> decorator(new XmlRoAttrDecorator(*GetNullAttr()));
    EXPECT_EQ(decorator->GetChildCount(), 0u);
    EXPECT_TRUE(decorator->value.empty());
    decorator->AddLeaf(t2, W("x").c_str());
    EXPECT_EQ(decorator->GetChildCount(), 1u);
    EXPECT_EQ(Children(*decorator), (Pairs {{t2, "x"}}));
    EXPECT_EQ(Utf8(decorator->FindChild(t2)->value), "x");
}

TEST_F(XmlRoAttrDecoratorTest, AfterReleasingTheDecoratedNodeOnlyOwnChildrenRemain)
{
    OwnerPtr<XmlRoAttrDecorator> decorator(new XmlRoAttrDecorator(*base_));
    decorator->AddLeaf(t3, W("own").c_str());
    decorator->ReleaseDecorated();
    EXPECT_EQ(decorator->GetChildCount(), 1u);
    EXPECT_EQ(Children(*decorator), (Pairs {{t3, "own"}}));
    EXPECT_EQ(decorator->FindChild(t1), nullptr);
    EXPECT_EQ(Utf8(decorator->value), "base value");
    // The decorated node itself is untouched.
    EXPECT_EQ(base_->GetChildCount(), 2u);
}

} // namespace
