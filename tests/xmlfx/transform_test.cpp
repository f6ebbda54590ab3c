// Transform of a value and of an attribute list, against a small name table
// of the test's own and, where it matters, against the real vocabulary.

#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include "xmlfx/XmlRoAttrImpl.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ruv::xmlfx;
using rvn::OwnerPtr;
using zedivi_test::Utf8;
using zedivi_test::W;

namespace {

// An attribute list that counts what the library asks of it. A missing
// optional reports a null pointer.
class CountingAttributes final : public Attributes {
public:
    struct Entry {
        std::optional<std::string> uri;
        std::optional<std::string> localName;
        std::optional<std::string> value;
    };

    explicit CountingAttributes(std::vector<Entry> entriesIn)
    {
        for (const Entry& e : entriesIn)
            entries_.push_back({Text(e.uri), Text(e.localName), Text(e.value)});
    }

    std::uint32_t AttributeCount() const override
    {
        ++countCalls;
        return static_cast<std::uint32_t>(entries_.size());
    }
    const rvn::zel_char* AttributeUri(std::uint32_t i) const override { return Ptr(entries_.at(i).uri); }
    const rvn::zel_char* AttributeLocalName(std::uint32_t i) const override { return Ptr(entries_.at(i).localName); }
    const rvn::zel_char* AttributeValue(std::uint32_t i) const override
    {
        valueCalls.push_back(i);
        return Ptr(entries_.at(i).value);
    }

    mutable int countCalls = 0;
    mutable std::vector<std::uint32_t> valueCalls;

private:
    struct Stored {
        std::optional<rvn::zel_wstring> uri, localName, value;
    };
    static std::optional<rvn::zel_wstring> Text(const std::optional<std::string>& s)
    {
        return s ? std::optional<rvn::zel_wstring>(W(s->c_str())) : std::nullopt;
    }
    static const rvn::zel_char* Ptr(const std::optional<rvn::zel_wstring>& s) { return s ? s->c_str() : nullptr; }

    std::vector<Stored> entries_;
};

using Entry = CountingAttributes::Entry;

const char* const kNs = "urn:test:main";
const char* const kOther = "urn:test:other";
constexpr std::uint32_t kVal = 0x00010001, kId = 0x00010002, kAlias = 0x00010003;
constexpr std::uint32_t kOtherName = 0x00020001;
constexpr std::uint32_t kNoNsName = 0x00000005, kSpace = 0x00130001;

void EmptyRegistry()
{
    XmlMapper::GetNSMap().clear();
    XmlMapper::GetNSMapInverse().clear();
}

// (token, value) of every child.
std::vector<std::pair<std::uint32_t, std::string>> Children(const XmlRoAttr& node)
{
    std::vector<std::pair<std::uint32_t, std::string>> out;
    std::uint32_t token = 0;
    for (std::uint32_t i = 0; const XmlRoAttr* child = node.GetChildAt(i, &token); ++i)
        out.emplace_back(token, Utf8(child->value));
    return out;
}

// Fills the forward map with a small table and empties both maps again
// afterwards, so that every test starts from a known registry.
class TransformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Empty();
        NSMap& forward = XmlMapper::GetNSMap();
        forward[W(kNs)] = {{W("val"), kVal}, {W("id"), kId}, {W("alias"), kVal}, {W("other"), kAlias}};
        forward[W(kOther)] = {{W("name"), kOtherName}};
        forward[W("")] = {{W("plain"), kNoNsName}, {W("space"), kSpace}, {W("__nullName"), 0}};
    }
    void TearDown() override { Empty(); }

    static void Empty() { EmptyRegistry(); }
};

using Pairs = std::vector<std::pair<std::uint32_t, std::string>>;

TEST_F(TransformTest, NullValueGivesTheSharedEmptyNode)
{
    OwnerPtr<XmlRoAttr> node = Transform(static_cast<const rvn::zel_char*>(nullptr), kVal);
    EXPECT_EQ(node.Get(), GetNullAttr());
}

TEST_F(TransformTest, ValueBecomesTheOneChild)
{
    for (const char* text : {"", "text", "  spaced  "}) {
        OwnerPtr<XmlRoAttr> node = Transform(W(text).c_str(), kId);
        ASSERT_NE(node.Get(), GetNullAttr());
        EXPECT_TRUE(node->value.empty());
        EXPECT_EQ(Children(*node), (Pairs {{kId, text}})) << text;
        EXPECT_EQ(Utf8(node->FindChild(kId)->value), text);
    }
}

TEST_F(TransformTest, NullOrEmptyListGivesTheSharedEmptyNodeEvenWithAValue)
{
    const rvn::zel_wstring value = W("node value");
    EXPECT_EQ(Transform(nullptr, W(kNs).c_str(), value.c_str()).Get(), GetNullAttr());
    CountingAttributes none({});
    EXPECT_EQ(Transform(&none, W(kNs).c_str(), value.c_str()).Get(), GetNullAttr());
    EXPECT_EQ(none.countCalls, 1);
}

TEST_F(TransformTest, NodeValueIsTheGivenText)
{
    CountingAttributes list({{kNs, "val", "1"}});
    OwnerPtr<XmlRoAttr> withValue = Transform(&list, nullptr, W("own").c_str());
    EXPECT_EQ(Utf8(withValue->value), "own");
    OwnerPtr<XmlRoAttr> withoutValue = Transform(&list, nullptr, nullptr);
    EXPECT_TRUE(withoutValue->value.empty());
    // A list whose names are all unknown still gives a node of its own.
    CountingAttributes unknown({{kNs, "nope", "1"}});
    OwnerPtr<XmlRoAttr> empty = Transform(&unknown, nullptr, W("v").c_str());
    EXPECT_NE(empty.Get(), GetNullAttr());
    EXPECT_EQ(empty->GetChildCount(), 0u);
    EXPECT_EQ(Utf8(empty->value), "v");
}

struct ResolveCase {
    const char* label;
    Entry attribute;
    std::optional<std::string> defaultNs;
    std::optional<std::uint32_t> token; // nullopt: skipped
};

TEST_F(TransformTest, ResolvesEachAttributeName)
{
    const std::vector<ResolveCase> cases = {
        {"prefixed", {kNs, "val", "x"}, std::nullopt, kVal},
        {"null uri takes the default", {std::nullopt, "name", "x"}, kOther, kOtherName},
        {"empty uri takes the default", {"", "name", "x"}, kOther, kOtherName},
        {"own uri wins over the default", {kNs, "id", "x"}, kOther, kId},
        {"null uri, null default: no namespace", {std::nullopt, "plain", "x"}, std::nullopt, kNoNsName},
        {"empty uri, empty default: no namespace", {"", "space", "x"}, "", kSpace},
        {"no-namespace name with a default elsewhere", {"", "plain", "x"}, kNs, std::nullopt},
        {"token 0 is skipped", {"", "__nullName", "x"}, std::nullopt, std::nullopt},
        {"case differs", {kNs, "Val", "x"}, std::nullopt, std::nullopt},
        {"trailing blank", {kNs, "val ", "x"}, std::nullopt, std::nullopt},
        {"prefix is not stripped", {kNs, "w:val", "x"}, std::nullopt, std::nullopt},
        {"null local name", {kNs, std::nullopt, "x"}, std::nullopt, std::nullopt},
        {"unknown namespace", {"urn:test:unknown", "val", "x"}, std::nullopt, std::nullopt},
        {"null value", {kNs, "val", std::nullopt}, std::nullopt, kVal},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.label);
        CountingAttributes list({c.attribute});
        const rvn::zel_wstring defaultNs = c.defaultNs ? W(c.defaultNs->c_str()) : rvn::zel_wstring();
        OwnerPtr<XmlRoAttr> node = Transform(&list, c.defaultNs ? defaultNs.c_str() : nullptr, nullptr);
        if (c.token) {
            const std::string value = c.attribute.value.value_or("");
            EXPECT_EQ(Children(*node), (Pairs {{*c.token, value}}));
            EXPECT_EQ(list.valueCalls, (std::vector<std::uint32_t> {0}));
        } else {
            EXPECT_EQ(node->GetChildCount(), 0u);
            EXPECT_TRUE(list.valueCalls.empty());
        }
    }
}

TEST_F(TransformTest, ValuesAreAskedOnlyForKeptAttributesAndTheCountBeforeEach)
{
    CountingAttributes list({
        {kNs, "val", "v0"},
        {kNs, "unknown", "v1"},
        {"urn:test:unknown", "val", "v2"},
        {kNs, "id", "v3"},
        {"", "__nullName", "v4"},
    });
    OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
    EXPECT_EQ(Children(*node), (Pairs {{kVal, "v0"}, {kId, "v3"}}));
    EXPECT_EQ(list.valueCalls, (std::vector<std::uint32_t> {0, 3}));
    // Once for the emptiness test, then before each attribute and once more
    // to end the loop.
    EXPECT_EQ(list.countCalls, 1 + 5 + 1);
}

TEST_F(TransformTest, SameTokenTwiceKeepsBothInListOrder)
{
    CountingAttributes list({{kNs, "alias", "second name"}, {kNs, "id", "i"}, {kNs, "val", "first name"}});
    OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
    EXPECT_EQ(Children(*node), (Pairs {{kVal, "second name"}, {kId, "i"}, {kVal, "first name"}}));
    EXPECT_EQ(Utf8(node->FindChild(kVal)->value), "second name");
}

TEST_F(TransformTest, UnknownNamespaceBecomesAKeyWithAnEmptyTable)
{
    CountingAttributes list({{"urn:test:new", "val", "x"}, {kNs, "absent", "y"}});
    const std::size_t before = XmlMapper::GetNSMap().size();
    Transform(&list, nullptr, nullptr);
    NSMap& forward = XmlMapper::GetNSMap();
    EXPECT_EQ(forward.size(), before + 1);
    ASSERT_EQ(forward.count(W("urn:test:new")), 1u);
    EXPECT_TRUE(forward[W("urn:test:new")].empty());
    // A miss in a known namespace adds no name.
    EXPECT_EQ(forward[W(kNs)].count(W("absent")), 0u);
    EXPECT_TRUE(XmlMapper::GetNSMapInverse().empty());
}

// Before start-up the registry is empty: nothing is found, and the URIs met
// become keys that then keep the vocabulary from being registered.
TEST_F(TransformTest, BeforeStartUpFindsNothingAndBlocksRegistration)
{
    Empty();
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    CountingAttributes list({{w, "val", "center"}, {"", "Id", "rId1"}});
    OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
    EXPECT_EQ(node->GetChildCount(), 0u);
    EXPECT_TRUE(list.valueCalls.empty());
    NSMap& forward = XmlMapper::GetNSMap();
    EXPECT_EQ(forward.size(), 2u);
    EXPECT_TRUE(forward[W(w.c_str())].empty());
    EXPECT_TRUE(forward[W("")].empty());

    _zedivi_Initialize(nullptr);
    EXPECT_EQ(forward.size(), 2u);
    EXPECT_TRUE(forward[W(w.c_str())].empty());
    EXPECT_TRUE(XmlMapper::GetNSMapInverse().empty());
    _zedivi_Terminate();
    EXPECT_TRUE(forward.empty());
}

// With the real vocabulary: WordprocessingML names and the empty namespace.
TEST(TransformVocabulary, KnowsWordprocessingAndPackageNames)
{
    EmptyRegistry();
    _zedivi_Initialize(nullptr);
    {
        const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        CountingAttributes list({
            {w, "val", "center"},
            {"", "rsidR", "00AB"},
            {std::nullopt, "Id", "rId1"},
            {w, "VAL", "skipped"},
        });
        OwnerPtr<XmlRoAttr> inW = Transform(&list, W(w.c_str()).c_str(), nullptr);
        EXPECT_EQ(Children(*inW), (Pairs {{0x00010258, "center"}, {0x000102C5, "00AB"}}));
        OwnerPtr<XmlRoAttr> noNs = Transform(&list, nullptr, nullptr);
        // "Id" of the package vocabulary: local id = position - 1.
        EXPECT_EQ(Children(*noNs), (Pairs {{0x00010258, "center"}, {0x00000001, "rId1"}}));
    }
    _zedivi_Terminate();
}

} // namespace
