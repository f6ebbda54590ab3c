// The attribute builder: node assembly, nesting, delivery and clearing.

#include <zedivi/xmlfx/XmlAttrBuilder.h>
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

constexpr std::uint32_t a1 = 0x00010001, a2 = 0x00010002, t = 0x00010010, u = 0x00010011;

// The host's receiver: keeps a clone of every node it is given.
class Receiver final : public XmlAttrCallback {
public:
    void OnNode(std::uint32_t token, const XmlRoAttr* node) override
    {
        tokens.push_back(token);
        raw.push_back(node);
        nodes.emplace_back(node ? node->ShallowClone() : OwnerPtr<XmlRoAttr>());
    }

    std::vector<std::uint32_t> tokens;
    std::vector<const XmlRoAttr*> raw;
    std::vector<OwnerPtr<XmlRoAttr>> nodes;
};

OwnerPtr<XmlRoAttr> Attrs(std::vector<std::pair<std::uint32_t, const char*>> children, const char* value = "")
{
    OwnerPtr<XmlRoAttrImpl> node(new XmlRoAttrImpl);
    node->value = W(value);
    for (const auto& [token, text] : children)
        node->AddLeaf(token, W(text).c_str());
    return OwnerPtr<XmlRoAttr>(node);
}

// (token, value, child count) of every child.
struct ChildInfo {
    std::uint32_t token;
    std::string value;
    std::uint32_t children;
    bool operator==(const ChildInfo&) const = default;
};

std::vector<ChildInfo> Children(const XmlRoAttr& node)
{
    std::vector<ChildInfo> out;
    std::uint32_t token = 0;
    for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &token); ++i)
        out.push_back({token, Utf8(child->value), child->GetChildCount()});
    return out;
}

std::ostream& operator<<(std::ostream& os, const ChildInfo& c)
{
    return os << "{" << std::hex << c.token << std::dec << ", \"" << c.value << "\", " << c.children << "}";
}

class BuilderTest : public ::testing::Test {
protected:
    Receiver host_;
    OwnerPtr<XmlAttrBuilder> builder_ = XmlAttrBuilder::New(&host_);
};

TEST_F(BuilderTest, StartOverTheEmptyNodeDeliversAnEmptyNode)
{
    EXPECT_EQ(builder_->Start(0, *GetNullAttr()), 1);
    builder_->End(t);
    ASSERT_EQ(host_.nodes.size(), 1u);
    EXPECT_EQ(host_.tokens[0], t);
    ASSERT_TRUE(host_.nodes[0]);
    EXPECT_NE(host_.nodes[0].Get(), GetNullAttr());
    EXPECT_EQ(host_.nodes[0]->GetChildCount(), 0u);
    EXPECT_TRUE(host_.nodes[0]->value.empty());
}

TEST_F(BuilderTest, EndWithoutStartDeliversNull)
{
    builder_->End(t);
    ASSERT_EQ(host_.raw.size(), 1u);
    EXPECT_EQ(host_.raw[0], nullptr);
    EXPECT_EQ(host_.tokens[0], t);
}

TEST_F(BuilderTest, AttributesThenTextThenNestedElementInOrder)
{
    OwnerPtr<XmlRoAttr> attrs = Attrs({{a1, "one"}, {a2, "two"}}, "attr value");
    builder_->Start(0, *attrs);
    builder_->AddText(W("x").c_str(), 0);
    XmlAttrBuilder* nested = builder_->GetChildBuilder(0);
    nested->Start(0, *Attrs({{a1, "inner"}}));
    nested->End(u);
    builder_->End(t);

    ASSERT_EQ(host_.nodes.size(), 1u);
    const XmlRoAttr& node = *host_.nodes[0];
    EXPECT_EQ(node.GetChildCount(), 4u);
    EXPECT_EQ(Children(node), (std::vector<ChildInfo> {{a1, "one", 0}, {a2, "two", 0}, {TextToken, "x", 0}, {u, "", 1}}));
    EXPECT_EQ(Utf8(node.value), "attr value");
    EXPECT_EQ(Utf8(node.FindChild(TextToken)->value), "x");
    EXPECT_EQ(Utf8(node.FindChild(u)->FindChild(a1)->value), "inner");
    // The attribute children are the attribute node's own leaves.
    EXPECT_EQ(node.GetChildAt(0, nullptr), attrs->GetChildAt(0, nullptr));
}

TEST_F(BuilderTest, NullTextAddsNothingEmptyTextAddsALeaf)
{
    builder_->Start(0, *GetNullAttr());
    builder_->AddText(nullptr, 0);
    builder_->AddText(W("").c_str(), 0);
    builder_->AddText(W("b").c_str(), 0);
    builder_->End(t);
    EXPECT_EQ(Children(*host_.nodes[0]), (std::vector<ChildInfo> {{TextToken, "", 0}, {TextToken, "b", 0}}));
}

TEST_F(BuilderTest, TextLeafIsOwnedByTheNodeAlone)
{
    builder_->Start(0, *GetNullAttr());
    builder_->AddText(W("solo").c_str(), 0);
    builder_->End(t);
    OwnerPtr<XmlRoAttr> leaf = host_.nodes[0]->FindChild(TextToken)->ShallowClone();
    host_.nodes.clear();
    builder_.Reset();
    // The builder and the host let go of the node; only this clone keeps the
    // leaf (AddressSanitizer reports a leak if another reference remained).
    EXPECT_EQ(Utf8(leaf->value), "solo");
}

TEST_F(BuilderTest, TwoNestedElementsUnderOneToken)
{
    builder_->Start(0, *GetNullAttr());
    XmlAttrBuilder* nested = builder_->GetChildBuilder(0);
    EXPECT_EQ(builder_->GetChildBuilder(0), nested);
    nested->Start(0, *Attrs({}, "first"));
    nested->End(u);
    nested->Start(0, *Attrs({}, "second"));
    nested->End(u);
    builder_->End(t);
    const XmlRoAttr& node = *host_.nodes[0];
    EXPECT_EQ(Children(node), (std::vector<ChildInfo> {{u, "first", 0}, {u, "second", 0}}));
    EXPECT_EQ(Utf8(node.FindChild(u)->value), "first");
}

TEST_F(BuilderTest, NextStartLeavesTheDeliveredNodeUnchanged)
{
    builder_->Start(0, *GetNullAttr());
    XmlAttrBuilder* nested = builder_->GetChildBuilder(0);
    nested->Start(0, *Attrs({{a1, "first"}}));
    nested->AddText(W("text 1").c_str(), 0);
    nested->End(u);
    nested->Start(0, *Attrs({{a2, "second"}}));
    nested->AddText(W("text 2").c_str(), 0);
    builder_->End(t);
    const XmlRoAttr& node = *host_.nodes[0];
    ASSERT_EQ(node.GetChildCount(), 1u);
    EXPECT_EQ(Children(*node.FindChild(u)), (std::vector<ChildInfo> {{a1, "first", 0}, {TextToken, "text 1", 0}}));
}

TEST_F(BuilderTest, ThreeLevelsFileUpwardAndOnlyTheTopReachesTheHost)
{
    builder_->Start(0, *Attrs({{a1, "level 1"}}));
    XmlAttrBuilder* second = builder_->GetChildBuilder(0);
    second->Start(0, *Attrs({{a1, "level 2"}}));
    XmlAttrBuilder* third = second->GetChildBuilder(0);
    EXPECT_NE(third, second);
    third->Start(0, *Attrs({{a1, "level 3"}}));
    third->AddText(W("deep").c_str(), 0);
    third->End(a2);
    EXPECT_TRUE(host_.nodes.empty());
    second->End(u);
    EXPECT_TRUE(host_.nodes.empty());
    builder_->End(t);

    ASSERT_EQ(host_.nodes.size(), 1u);
    const XmlRoAttr& top = *host_.nodes[0];
    EXPECT_EQ(Children(top), (std::vector<ChildInfo> {{a1, "level 1", 0}, {u, "", 2}}));
    const XmlRoAttr& mid = *top.FindChild(u);
    EXPECT_EQ(Children(mid), (std::vector<ChildInfo> {{a1, "level 2", 0}, {a2, "", 2}}));
    EXPECT_EQ(Children(*mid.FindChild(a2)), (std::vector<ChildInfo> {{a1, "level 3", 0}, {TextToken, "deep", 0}}));
}

TEST_F(BuilderTest, ChildrenAfterEndStillJoinTheDeliveredNode)
{
    builder_->Start(0, *GetNullAttr());
    builder_->End(t);
    builder_->AddText(W("late").c_str(), 0);
    EXPECT_EQ(Children(*host_.nodes[0]), (std::vector<ChildInfo> {{TextToken, "late", 0}}));
    EXPECT_EQ(host_.raw[0], host_.nodes[0].Get()); // the node itself, not a copy
}

TEST_F(BuilderTest, ClearIsSeenByEveryOwner)
{
    builder_->Start(0, *Attrs({{a1, "attr"}}, "kept value"));
    builder_->AddText(W("text").c_str(), 0);
    XmlAttrBuilder* nested = builder_->GetChildBuilder(0);
    nested->Start(0, *GetNullAttr());
    nested->End(u);
    builder_->End(t);
    builder_->End(t);
    ASSERT_EQ(host_.nodes.size(), 2u);
    EXPECT_EQ(host_.nodes[0]->GetChildCount(), 3u);

    builder_->Clear();
    for (const auto& node : host_.nodes) {
        EXPECT_EQ(node->GetChildCount(), 0u);
        EXPECT_EQ(node->FindChild(a1), nullptr);
        EXPECT_EQ(node->GetChildAt(0, nullptr), nullptr);
        EXPECT_EQ(Utf8(node->value), "kept value");
    }
    // The cleared node takes new children until the next Start.
    builder_->AddText(W("after").c_str(), 0);
    EXPECT_EQ(Children(*host_.nodes[1]), (std::vector<ChildInfo> {{TextToken, "after", 0}}));
}

TEST_F(BuilderTest, ClearWithoutStartDoesNothing)
{
    builder_->Clear();
    builder_->GetChildBuilder(0)->Clear();
    EXPECT_TRUE(host_.nodes.empty());
}

TEST_F(BuilderTest, StartReplacesTheNodeAndTheHostsCloneLivesOn)
{
    builder_->Start(0, *Attrs({{a1, "old"}}));
    builder_->End(t);
    builder_->Start(0, *Attrs({{a2, "new"}}));
    builder_->End(u);
    ASSERT_EQ(host_.nodes.size(), 2u);
    EXPECT_NE(host_.nodes[0].Get(), host_.nodes[1].Get());
    EXPECT_EQ(Children(*host_.nodes[0]), (std::vector<ChildInfo> {{a1, "old", 0}}));
    EXPECT_EQ(Children(*host_.nodes[1]), (std::vector<ChildInfo> {{a2, "new", 0}}));
}

TEST_F(BuilderTest, DestroyingTheTopBuilderKeepsClonedNodes)
{
    builder_->Start(0, *GetNullAttr());
    XmlAttrBuilder* second = builder_->GetChildBuilder(0);
    second->Start(0, *GetNullAttr());
    XmlAttrBuilder* third = second->GetChildBuilder(0);
    third->Start(0, *Attrs({{a1, "leaf"}}));
    third->End(a2);
    second->End(u);
    builder_->End(t);
    builder_.Reset();
    ASSERT_EQ(host_.nodes.size(), 1u);
    EXPECT_EQ(Utf8(host_.nodes[0]->FindChild(u)->FindChild(a2)->FindChild(a1)->value), "leaf");
}

// Misuse that the host is told to avoid drops the call instead of following
// a null pointer.
TEST_F(BuilderTest, TextOrNestedEndWithoutANodeIsDropped)
{
    builder_->AddText(W("no node").c_str(), 0);
    XmlAttrBuilder* nested = builder_->GetChildBuilder(0);
    nested->Start(0, *GetNullAttr());
    nested->End(u); // the parent has no node yet
    builder_->GetChildBuilder(0)->GetChildBuilder(0)->End(a1);
    builder_->Start(0, *GetNullAttr());
    builder_->End(t);
    EXPECT_EQ(host_.nodes[0]->GetChildCount(), 0u);
}

// A receiver that keeps only the latest node, replacing its clone each time:
// delivering the same node twice must not leave a reference behind (the
// sanitizer build reports the whole tree as leaked if it does).
class LatestReceiver final : public XmlAttrCallback {
public:
    void OnNode(std::uint32_t, const XmlRoAttr* node) override
    {
        if (node)
            latest = node->ShallowClone();
    }
    OwnerPtr<XmlRoAttr> latest;
};

TEST(Builder, AReceiverThatReplacesItsCloneKeepsOneReference)
{
    LatestReceiver receiver;
    {
        OwnerPtr<XmlAttrBuilder> builder = XmlAttrBuilder::New(&receiver);
        builder->Start(0, *Attrs({{a1, "x"}}));
        XmlAttrBuilder* child = builder->GetChildBuilder(0);
        child->Start(0, *Attrs({{a2, "y"}}));
        child->End(u);
        builder->End(t);
        builder->End(t);
        builder->End(t);
    }
    ASSERT_TRUE(receiver.latest);
    EXPECT_EQ(receiver.latest->GetChildCount(), 2u);
    receiver.latest.Reset();
}

} // namespace
