// The vocabulary's registration with the maps, deferred to their first use
// while no host has asked for them. A program of its own: a host's first
// GetNSMap claims the maps for the rest of the process, and this test needs
// a process in which nothing has claimed them yet.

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
#include <vector>

using namespace ruv::xmlfx;
using zedivi_test::ChildTokens;
using zedivi_test::SharedBufferAttributes;
using zedivi_test::W;

namespace {

const char* const kWordML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// One test, in this order: each step is the state the next one changes.
TEST(DeferredRegistration, TheMapsAreFilledOnTheirFirstUseUnlessAHostClaimedThem)
{
    ASSERT_EQ(_zedivi_Initialize(nullptr), 0);
    EXPECT_TRUE(RegistrationPending());
    EXPECT_TRUE(name_index::BuildPending());

    // Frozen, the vocabulary is the index's to serve: the index is built for
    // the first lookup, and the maps are not filled.
    XmlMapper::FreezeMaps();
    EXPECT_TRUE(name_index::BuildPending());
    SharedBufferAttributes known({{kWordML, "val", "1"}, {kWordML, "rsidR", "2"}, {"", "Id", "3"}});
    const std::vector<std::uint32_t> served = ChildTokens(*Transform(&known, nullptr, nullptr));
    EXPECT_EQ(served.size(), 3u);
    EXPECT_FALSE(name_index::BuildPending());
    EXPECT_TRUE(name_index::IsBuilt());
    EXPECT_TRUE(RegistrationPending());
    EXPECT_EQ(XmlMapper::DropEmptyNamespaces(), 0u);
    EXPECT_TRUE(RegistrationPending());

    // A name the vocabulary lacks is the map's: the map is filled first,
    // to the size the freeze vouched for, and the freeze holds.
    SharedBufferAttributes unknown({{"urn:test:unknown", "val", "x"}});
    EXPECT_TRUE(ChildTokens(*Transform(&unknown, nullptr, nullptr)).empty());
    EXPECT_FALSE(RegistrationPending());
    EXPECT_TRUE(XmlMapper::MapsFrozen());
    EXPECT_EQ(ForwardMap().size(), name_index::UriCount() + 1);
    EXPECT_EQ(name_index::ForwardMapSize(), ForwardMap().size());

    // The filled maps give the tokens the index served.
    NSMap& forward = XmlMapper::GetNSMap();
    EXPECT_EQ(served, (std::vector<std::uint32_t> {forward.at(W(kWordML)).at(W("val")),
                                                   forward.at(W(kWordML)).at(W("rsidR")), forward.at(W("")).at(W("Id"))}));
    EXPECT_EQ(XmlMapper::GetNSMapInverse().at(NamespaceKey(served[0])).at(served[0]).localName, W("val"));
    EXPECT_EQ(_zedivi_Terminate(), 0);
    EXPECT_TRUE(forward.empty());

    // The host holds the map now: every later start-up fills it at once.
    ASSERT_EQ(_zedivi_Initialize(nullptr), 0);
    EXPECT_FALSE(RegistrationPending());
    EXPECT_EQ(forward.size(), name_index::UriCount());
    EXPECT_EQ(name_index::ForwardMapSize(), forward.size());
    EXPECT_EQ(_zedivi_Terminate(), 0);
}

} // namespace
