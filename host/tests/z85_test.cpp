/*
 * Checks z85_encode against a reference vector, empty input, the all-zero and all-ones groups and
 * a three-byte input it must refuse, and checks that make_bridge_key gives 20-character keys
 * without quotes or backslashes that differ across 20 draws.
 */
#include "z85.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillfen {
namespace {

TEST(Z85, EncodesTheReferenceVectorAndRefusesPartialGroups) {
    // The test vector of ZeroMQ's RFC 32.
    EXPECT_EQ(z85_encode({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}), "HelloWorld");
    EXPECT_EQ(z85_encode({}), "");
    EXPECT_EQ(z85_encode({0, 0, 0, 0}), "00000");
    EXPECT_EQ(z85_encode({0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
    EXPECT_FALSE(z85_encode({1, 2, 3}));
}

TEST(Z85, BridgeKeysAreTwentyCharactersAndFreshEachTime) {
    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        std::string key = make_bridge_key();
        EXPECT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_of("\"'\\"), std::string::npos);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 20u);
}

}  // namespace
}  // namespace quillfen
