// Growth of the forward map under Transform: each unknown namespace URI adds
// a key, the host's key limit stops that growth, and DropEmptyNamespaces
// removes what Transform added. Against the real vocabulary, as a host runs.

#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlMapper.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ruv::xmlfx;
using zedivi_test::W;

namespace {

const char* const kMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// One attribute per (uri, local name), every value "v".
class Listed final : public Attributes {
public:
    void Add(const std::string& uri, const std::string& localName)
    {
        uris_.push_back(W(uri.c_str()));
        names_.push_back(W(localName.c_str()));
    }
    std::uint32_t AttributeCount() const override { return static_cast<std::uint32_t>(uris_.size()); }
    const rvn::zel_char* AttributeUri(std::uint32_t i) const override { return uris_.at(i).c_str(); }
    const rvn::zel_char* AttributeLocalName(std::uint32_t i) const override { return names_.at(i).c_str(); }
    const rvn::zel_char* AttributeValue(std::uint32_t) const override { return value_.c_str(); }

private:
    std::vector<rvn::zel_wstring> uris_, names_;
    const rvn::zel_wstring value_ = W("v");
};

// A hostile document's worth of distinct URIs, each with an attribute whose
// local name the vocabulary knows in its real namespace.
std::uint32_t TransformUnknown(int count, const std::string& prefix)
{
    std::uint32_t kept = 0;
    for (int i = 0; i < count; ++i) {
        Listed list;
        list.Add(prefix + std::to_string(i), "val");
        kept += Transform(&list, nullptr, nullptr)->GetChildCount();
    }
    return kept;
}

std::uint32_t TokenOfMainVal()
{
    Listed list;
    list.Add(kMain, "val");
    std::uint32_t token = 0;
    rvn::OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
    return node->GetChildAt(0, &token) ? token : 0;
}

class NamespaceGrowth : public ::testing::Test {
protected:
    void SetUp() override
    {
        XmlMapper::SetNamespaceKeyLimit(XmlMapper::kNoNamespaceKeyLimit);
        ASSERT_EQ(_zedivi_Initialize(nullptr), 0);
        vocabulary_ = XmlMapper::GetNSMap().size();
        mainVal_ = TokenOfMainVal();
        ASSERT_NE(mainVal_, 0u);
    }
    void TearDown() override
    {
        _zedivi_Terminate();
        XmlMapper::SetNamespaceKeyLimit(XmlMapper::kNoNamespaceKeyLimit);
    }

    std::size_t vocabulary_ = 0;
    std::uint32_t mainVal_ = 0;
};

TEST_F(NamespaceGrowth, WithoutALimitEveryUnknownUriAddsAKey)
{
    EXPECT_EQ(XmlMapper::GetNamespaceKeyLimit(), XmlMapper::kNoNamespaceKeyLimit);
    EXPECT_EQ(TransformUnknown(5000, "urn:hostile:"), 0u);
    NSMap& forward = XmlMapper::GetNSMap();
    EXPECT_EQ(forward.size(), vocabulary_ + 5000);
    EXPECT_TRUE(forward.at(W("urn:hostile:4999")).empty());
    // Meeting them again adds nothing more.
    TransformUnknown(5000, "urn:hostile:");
    EXPECT_EQ(forward.size(), vocabulary_ + 5000);
}

TEST_F(NamespaceGrowth, AtTheLimitUnknownUrisAreNotAddedAndKnownNamesStillResolve)
{
    XmlMapper::SetNamespaceKeyLimit(vocabulary_ + 3);
    TransformUnknown(3, "urn:early:");
    NSMap& forward = XmlMapper::GetNSMap();
    ASSERT_EQ(forward.size(), vocabulary_ + 3);

    EXPECT_EQ(TransformUnknown(1000, "urn:late:"), 0u);
    EXPECT_EQ(forward.size(), vocabulary_ + 3);
    EXPECT_EQ(forward.count(W("urn:late:0")), 0u);
    // Keys added before the limit was reached stay keys.
    EXPECT_EQ(forward.count(W("urn:early:2")), 1u);

    // Known names in a mixed list: the unknown namespace's attribute is left
    // out, the vocabulary's is kept.
    Listed mixed;
    mixed.Add("urn:late:x", "val");
    mixed.Add(kMain, "val");
    rvn::OwnerPtr<XmlRoAttr> node = Transform(&mixed, nullptr, nullptr);
    ASSERT_EQ(node->GetChildCount(), 1u);
    std::uint32_t token = 0;
    ASSERT_NE(node->GetChildAt(0, &token), nullptr);
    EXPECT_EQ(token, mainVal_);
}

TEST_F(NamespaceGrowth, DroppingRemovesWhatTransformAddedAndNothingElse)
{
    XmlMapper::SetNamespaceKeyLimit(vocabulary_ + 10);
    TransformUnknown(50, "urn:first:");
    NSMap& forward = XmlMapper::GetNSMap();
    ASSERT_EQ(forward.size(), vocabulary_ + 10);

    EXPECT_EQ(XmlMapper::DropEmptyNamespaces(), 10u);
    EXPECT_EQ(forward.size(), vocabulary_);
    EXPECT_EQ(TokenOfMainVal(), mainVal_);
    EXPECT_EQ(XmlMapper::DropEmptyNamespaces(), 0u);

    // Room again for as many as the limit allows.
    TransformUnknown(50, "urn:second:");
    EXPECT_EQ(forward.size(), vocabulary_ + 10);
    EXPECT_EQ(forward.count(W("urn:second:9")), 1u);
    EXPECT_EQ(forward.count(W("urn:second:10")), 0u);
}

TEST_F(NamespaceGrowth, TheLimitOutlastsShutDownAndNeverCutsTheVocabulary)
{
    XmlMapper::SetNamespaceKeyLimit(0);
    _zedivi_Terminate();
    // Before start-up a limit of 0 keeps Transform from adding the keys that
    // would keep the vocabulary out.
    TransformUnknown(10, "urn:before:");
    EXPECT_TRUE(XmlMapper::GetNSMap().empty());
    ASSERT_EQ(_zedivi_Initialize(nullptr), 0);
    EXPECT_EQ(XmlMapper::GetNamespaceKeyLimit(), 0u);
    EXPECT_EQ(XmlMapper::GetNSMap().size(), vocabulary_);
    EXPECT_EQ(TokenOfMainVal(), mainVal_);
    EXPECT_EQ(TransformUnknown(10, "urn:after:"), 0u);
    EXPECT_EQ(XmlMapper::GetNSMap().size(), vocabulary_);
}

} // namespace
