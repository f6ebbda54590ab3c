// The index and the maps filled by their first users when those are several
// threads at once. A program of its own, for a process in which no host has
// claimed the maps yet (tests/xmlfx/registration says why).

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
#include <thread>
#include <vector>

using namespace ruv::xmlfx;
using zedivi_test::ChildTokens;
using zedivi_test::SharedBufferAttributes;
using zedivi_test::W;

namespace {

const char* const kWordML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Half the threads start with a vocabulary name (the index is built for
// it), half with a name the vocabulary lacks in a vocabulary namespace (the
// maps are filled for it); all must agree with the maps afterwards.
TEST(DeferredRegistrationThreads, ConcurrentFirstUsersBuildTheIndexAndFillTheMapsOnce)
{
    ASSERT_EQ(_zedivi_Initialize(nullptr), 0);
    ASSERT_TRUE(RegistrationPending());
    ASSERT_TRUE(name_index::BuildPending());
    XmlMapper::FreezeMaps();

    constexpr int kThreads = 8;
    std::vector<std::vector<std::uint32_t>> known(kThreads), unknown(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SharedBufferAttributes vocabulary({{kWordML, "val", "1"}, {"", "Id", "2"}});
            SharedBufferAttributes other({{kWordML, "notInTheVocabulary", "3"}});
            if (t % 2 == 0) {
                known[t] = ChildTokens(*Transform(&vocabulary, nullptr, nullptr));
                unknown[t] = ChildTokens(*Transform(&other, nullptr, nullptr));
            } else {
                unknown[t] = ChildTokens(*Transform(&other, nullptr, nullptr));
                known[t] = ChildTokens(*Transform(&vocabulary, nullptr, nullptr));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    EXPECT_FALSE(RegistrationPending());
    EXPECT_FALSE(name_index::BuildPending());
    EXPECT_TRUE(XmlMapper::MapsFrozen());
    const NSMap& forward = XmlMapper::GetNSMap();
    const std::vector<std::uint32_t> expected = {forward.at(W(kWordML)).at(W("val")), forward.at(W("")).at(W("Id"))};
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(known[t], expected) << t;
        EXPECT_TRUE(unknown[t].empty()) << t;
    }
    EXPECT_EQ(forward.size(), name_index::UriCount());
    EXPECT_EQ(_zedivi_Terminate(), 0);
}

} // namespace
