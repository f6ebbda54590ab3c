// The lookup index beside the forward map: it must give exactly the map's
// answers for the registered vocabulary and spread the vocabulary's keys;
// and Transform must give the map's answer whatever the host did to it,
// with the maps frozen by the host or not.

#include "support/SharedBufferAttributes.h"
#include "support/TestSupport.h"

#include "xmlfx/NameIndex.h"
#include "xmlfx/Registry.h"
#include <zedivi/xmlfx/Library.h>
#include <zedivi/xmlfx/Transform.h>
#include <zedivi/xmlfx/XmlMapper.h>
#include <zedivi/xmlfx/XmlRoAttr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace ruv::xmlfx;
using zedivi_test::ChildTokens;
using zedivi_test::SharedBufferAttributes;
using zedivi_test::W;

namespace {

const char* const kWordML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Starts the library on an empty registry and shuts it down again.
class NameIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRegistry();
        _zedivi_Initialize(nullptr);
    }
    void TearDown() override
    {
        _zedivi_Terminate();
        ClearRegistry();
    }
};

// Every (URI, name) in the forward map, looked up in the index.
TEST_F(NameIndexTest, GivesTheForwardMapsTokenForEveryRegisteredName)
{
    ASSERT_TRUE(name_index::IsBuilt());
    std::size_t names = 0;
    for (const auto& [uri, table] : XmlMapper::GetNSMap()) {
        const std::uint16_t number = name_index::FindUri(uri.data(), uri.size());
        ASSERT_NE(number, name_index::kNoUri) << uri.size();
        for (const auto& [name, token] : table) {
            bool found = false;
            EXPECT_EQ(name_index::FindName(number, name.data(), name.size(), &found), token);
            EXPECT_TRUE(found);
            ++names;
        }
    }
    const name_index::Shape shape = name_index::GetShape();
    EXPECT_EQ(shape.uris, XmlMapper::GetNSMap().size());
    EXPECT_EQ(shape.names, names);
}

TEST_F(NameIndexTest, NoTwoVocabularyUrisShareAHashOrASlot)
{
    const name_index::Shape shape = name_index::GetShape();
    EXPECT_EQ(shape.uris, 41u);
    EXPECT_EQ(shape.uriHashCollisions, 0u);
    EXPECT_EQ(shape.longestUriProbe, 1u);
    EXPECT_EQ(shape.nameHashCollisions, 0u);
    // Linear probing at a third full: a long run would mean a hash that
    // clusters the vocabulary's names.
    EXPECT_LE(shape.longestNameProbe, 12u);
    RecordProperty("longestNameProbe", static_cast<int>(shape.longestNameProbe));
}

TEST_F(NameIndexTest, MissesWhatTheVocabularyDoesNotHold)
{
    struct Miss {
        const char* uri;
        const char* name;
    };
    const Miss misses[] = {
        {kWordML, "Val"},       // case differs
        {kWordML, "va"},        // a prefix of "val"
        {kWordML, "vall"},      // one unit longer
        {kWordML, ""},          // empty name
        {kWordML, "rsidRDefaultX"},
        {"", "val"},            // a WordprocessingML name, asked in no namespace
    };
    for (const Miss& m : misses) {
        const zel_wstring uri = W(m.uri);
        const zel_wstring name = W(m.name);
        const std::uint16_t number = name_index::FindUri(uri.data(), uri.size());
        ASSERT_NE(number, name_index::kNoUri) << m.uri;
        bool found = true;
        EXPECT_EQ(name_index::FindName(number, name.data(), name.size(), &found), 0u) << m.name;
        EXPECT_FALSE(found) << m.name;
    }
    const char* const unknownUris[] = {
        "http://schemas.openxmlformats.org/wordprocessingml/2006/mail", // last unit differs
        "http://schemas.openxmlformats.org/wordprocessingml/2006/mai",
        "HTTP://schemas.openxmlformats.org/wordprocessingml/2006/main",
        "urn:x",
    };
    for (const char* u : unknownUris) {
        const zel_wstring uri = W(u);
        EXPECT_EQ(name_index::FindUri(uri.data(), uri.size()), name_index::kNoUri) << u;
    }
}

TEST_F(NameIndexTest, KnowsTheNamesOfTheSharedAndRepeatedNamespaces)
{
    struct Hit {
        const char* uri;
        const char* name;
        std::uint32_t token;
    };
    const Hit hits[] = {
        {"", "__nullName", 0},             // token 0 is found, not missed
        {"", "space", 0x00130001},         // the third table in no namespace
        {kWordML, "val", 0},               // filled in below from the map
        {"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", "space", 0x00160001},
        {"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", "r8", 0x001B0005},
    };
    for (Hit h : hits) {
        const zel_wstring uri = W(h.uri);
        const zel_wstring name = W(h.name);
        if (std::string(h.name) == "val")
            h.token = XmlMapper::GetNSMap().at(uri).at(name);
        const std::uint16_t number = name_index::FindUri(uri.data(), uri.size());
        bool found = false;
        EXPECT_EQ(name_index::FindName(number, name.data(), name.size(), &found), h.token) << h.name;
        EXPECT_TRUE(found) << h.name;
    }
}

TEST_F(NameIndexTest, ShutDownEmptiesIt)
{
    _zedivi_Terminate();
    EXPECT_FALSE(name_index::IsBuilt());
    const zel_wstring uri = W(kWordML);
    EXPECT_EQ(name_index::FindUri(uri.data(), uri.size()), name_index::kNoUri);
    _zedivi_Initialize(nullptr);
    EXPECT_TRUE(name_index::IsBuilt());
}

// Every length at every even offset of an aligned buffer, so that the
// terminator falls at each position of a block and texts cross blocks.
TEST(TextLength, CountsUnitsToTheTerminatorAtAnyAlignment)
{
    alignas(64) zel_char buffer[128];
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length + offset < 100; ++length) {
            for (std::size_t i = 0; i < 128; ++i)
                buffer[i] = 0;
            // Zeros before the text must not count; units after it must
            // not be reached.
            for (std::size_t i = 0; i < length; ++i)
                buffer[offset + i] = static_cast<zel_char>(i % 3 == 0 ? 0x0100 : 'a' + i % 26);
            buffer[offset + length + 1] = 'x';
            EXPECT_EQ(name_index::TextLength(buffer + offset), length) << offset << " " << length;
        }
    }
    EXPECT_EQ(name_index::TextLength(nullptr), 0u);
}

std::uint32_t MapToken(const char* uri, const char* name)
{
    return XmlMapper::GetNSMap().at(W(uri)).at(W(name));
}

TEST_F(NameIndexTest, TransformLooksTheUriUpBeforeTheListReusesItsText)
{
    SharedBufferAttributes list({{kWordML, "val", "1"}, {kWordML, "rsidR", "2"}, {"", "Id", "3"}});
    const rvn::OwnerPtr<XmlRoAttr> node = Transform(&list, nullptr, nullptr);
    const std::vector<std::uint32_t> expected = {MapToken(kWordML, "val"), MapToken(kWordML, "rsidR"),
                                                 MapToken("", "Id")};
    EXPECT_EQ(ChildTokens(*node), expected);
}

TEST_F(NameIndexTest, TransformFindsANameTheHostAddedToAVocabularyNamespace)
{
    XmlMapper::GetNSMap().at(W(kWordML)).emplace(W("hostName"), 0x00017777u);
    SharedBufferAttributes list({{kWordML, "hostName", "x"}});
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), std::vector<std::uint32_t> {0x00017777u});
}

TEST_F(NameIndexTest, TransformKeepsTheFreezeWhenItAddsAUriItself)
{
    XmlMapper::FreezeMaps();
    SharedBufferAttributes unknown({{"urn:test:unknown", "val", "x"}});
    EXPECT_TRUE(ChildTokens(*Transform(&unknown, nullptr, nullptr)).empty());
    EXPECT_TRUE(XmlMapper::MapsFrozen());
    EXPECT_EQ(name_index::ForwardMapSize(), XmlMapper::GetNSMap().size());
    EXPECT_EQ(XmlMapper::DropEmptyNamespaces(), 1u);
    SharedBufferAttributes known({{kWordML, "val", "x"}});
    EXPECT_EQ(ChildTokens(*Transform(&known, nullptr, nullptr)), std::vector<std::uint32_t> {MapToken(kWordML, "val")});
    EXPECT_TRUE(XmlMapper::MapsFrozen());
}

// A host that changes the size of the map while it has declared it frozen
// has changed it all the same: Transform notices, ends the freeze and reads
// the map alone.
TEST_F(NameIndexTest, AFrozenMapWhoseSizeTheHostChangedIsReadAlone)
{
    XmlMapper::FreezeMaps();
    NSMap& forward = XmlMapper::GetNSMap();
    forward.emplace(W("urn:test:host"), NameTokenMap {});
    forward.at(W(kWordML)).at(W("val")) = 0x0001AAAAu;
    forward.at(W(kWordML)).erase(W("rsidR"));
    SharedBufferAttributes list({{kWordML, "val", "1"}, {kWordML, "rsidR", "2"}});
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), std::vector<std::uint32_t> {0x0001AAAAu});
    EXPECT_FALSE(XmlMapper::MapsFrozen());
}

// The host's edits of the forward map, each with an attribute list and the
// tokens that the map as edited gives it. Several keep the map's size and
// the size of every table, so nothing short of reading the map sees them.
struct HostEdit {
    const char* what;
    const char* id;
    void (*edit)(NSMap& forward);
    SharedBufferAttributes::Entry attribute;
    std::uint32_t token; // what the edited map gives the attribute; 0: nothing
};

const char* const kHostUri = "urn:test:host";

const HostEdit kHostEdits[] = {
    {"a name erased", "NameErased", [](NSMap& f) { f.at(W(kWordML)).erase(W("tblPrEx")); }, {kWordML, "tblPrEx", "1"}, 0},
    {"a token overwritten in place", "TokenOverwritten", [](NSMap& f) { f.at(W(kWordML)).at(W("numId")) = 0x0001BBBBu; },
     {kWordML, "numId", "1"}, 0x0001BBBBu},
    {"a namespace erased and another added", "NamespaceReplaced",
     [](NSMap& f) {
         f.erase(W(kWordML));
         f[W(kHostUri)] = {{W("val"), 0x00015555u}};
     },
     {kWordML, "val", "1"}, 0},
    {"the namespace added in its place", "NamespaceAdded",
     [](NSMap& f) {
         f.erase(W(kWordML));
         f[W(kHostUri)] = {{W("val"), 0x00015555u}};
     },
     {kHostUri, "val", "1"}, 0x00015555u},
    {"a name erased and added again under another token", "NameReAdded",
     [](NSMap& f) {
         NameTokenMap& names = f.at(W(kWordML));
         names.erase(W("rsidR"));
         names.emplace(W("rsidR"), 0x0001CCCCu);
     },
     {kWordML, "rsidR", "1"}, 0x0001CCCCu},
    {"a name the host added", "NameAdded", [](NSMap& f) { f.at(W(kWordML)).emplace(W("hostName"), 0x00017777u); },
     {kWordML, "hostName", "1"}, 0x00017777u},
};

void PrintTo(const HostEdit& edit, std::ostream* out)
{
    *out << edit.id;
}

// When the host edits the map: between two Transforms with the maps never
// frozen, before it freezes them, or after it thaws them again.
enum class EditMoment { Unfrozen, BeforeFreezing, AfterThawing };

class HostEditTest : public NameIndexTest,
                     public ::testing::WithParamInterface<std::tuple<HostEdit, EditMoment>> {};

TEST_P(HostEditTest, TransformGivesTheEditedMapsAnswer)
{
    const auto& [edit, moment] = GetParam();
    // A name no edit touches, beside the edited one, in another namespace.
    const SharedBufferAttributes::Entry untouched {"", "Id", "2"};
    const std::uint32_t untouchedToken = MapToken("", "Id");
    SharedBufferAttributes list({edit.attribute, untouched});
    // Asked once before the edit, so that whatever a lookup keeps is kept.
    Transform(&list, nullptr, nullptr);
    if (moment == EditMoment::AfterThawing) {
        XmlMapper::FreezeMaps();
        Transform(&list, nullptr, nullptr);
        XmlMapper::ThawMaps();
    }
    edit.edit(XmlMapper::GetNSMap());
    if (moment == EditMoment::BeforeFreezing)
        XmlMapper::FreezeMaps();

    std::vector<std::uint32_t> expected;
    if (edit.token != 0)
        expected.push_back(edit.token);
    expected.push_back(untouchedToken);
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), expected) << edit.what;
    EXPECT_EQ(XmlMapper::MapsFrozen(), moment == EditMoment::BeforeFreezing) << edit.what;
}

std::string HostEditName(const ::testing::TestParamInfo<HostEditTest::ParamType>& param)
{
    static const char* const moments[] = {"Unfrozen", "BeforeFreezing", "AfterThawing"};
    return std::string(std::get<0>(param.param).id) + "_" + moments[static_cast<int>(std::get<1>(param.param))];
}

INSTANTIATE_TEST_SUITE_P(Edits, HostEditTest,
                         ::testing::Combine(::testing::ValuesIn(kHostEdits),
                                            ::testing::Values(EditMoment::Unfrozen, EditMoment::BeforeFreezing,
                                                              EditMoment::AfterThawing)),
                         HostEditName);

// Frozen, every vocabulary pair is served by the index and gives the map's
// token; shutting down ends the freeze with the maps it was declared for.
TEST_F(NameIndexTest, AFreezeServesTheVocabularyUntilShutDown)
{
    XmlMapper::FreezeMaps();
    EXPECT_EQ(name_index::LeaveToTheMapWhatItDoesNotHold(XmlMapper::GetNSMap()), 0u);
    SharedBufferAttributes list({{kWordML, "val", "1"}, {kWordML, "rsidR", "2"}, {"", "Id", "3"}});
    const std::vector<std::uint32_t> expected = {MapToken(kWordML, "val"), MapToken(kWordML, "rsidR"),
                                                 MapToken("", "Id")};
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), expected);
    _zedivi_Terminate();
    EXPECT_FALSE(XmlMapper::MapsFrozen());
    _zedivi_Initialize(nullptr);
    EXPECT_FALSE(XmlMapper::MapsFrozen());
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), expected);
}

// A pair that the map no longer gives its token is left to the map; once
// the host puts the token back, the next freeze serves it again.
TEST_F(NameIndexTest, APairLeftToTheMapServesAgainOnceTheMapHoldsItAgain)
{
    NSMap& forward = XmlMapper::GetNSMap();
    const std::uint32_t numId = MapToken(kWordML, "numId");
    forward.at(W(kWordML)).at(W("numId")) = 0x0001BBBBu;
    EXPECT_EQ(name_index::LeaveToTheMapWhatItDoesNotHold(forward), 1u);
    forward.erase(W("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"));
    EXPECT_EQ(name_index::LeaveToTheMapWhatItDoesNotHold(forward), 7u) << "numId and the six docPropsVTypes names";
    forward.at(W(kWordML)).at(W("numId")) = numId;
    EXPECT_EQ(name_index::LeaveToTheMapWhatItDoesNotHold(forward), 6u);
    const zel_wstring uri = W(kWordML);
    const zel_wstring name = W("numId");
    bool found = false;
    EXPECT_EQ(name_index::FindName(name_index::FindUri(uri.data(), uri.size()), name.data(), name.size(), &found),
              numId);
    EXPECT_TRUE(found);
}

TEST_F(NameIndexTest, TransformFollowsAMapTheHostEmptiedAndRefilled)
{
    NSMap& forward = XmlMapper::GetNSMap();
    forward.clear();
    forward[W(kWordML)] = {{W("val"), 0x00010042u}};
    SharedBufferAttributes list({{kWordML, "val", "1"}, {kWordML, "rsidR", "2"}});
    EXPECT_EQ(ChildTokens(*Transform(&list, nullptr, nullptr)), std::vector<std::uint32_t> {0x00010042u});
}

} // namespace
