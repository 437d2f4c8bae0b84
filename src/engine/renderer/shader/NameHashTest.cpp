#include "engine/renderer/shader/NameHash.h"

#include <gtest/gtest.h>

namespace {

// Buckets worked out by hand from the rule: sum of signed byte x (position + 119), folded
// with the sum shifted right by 10 and by 20.
struct Case {
    const char* name;
    int bucket1024;
    int bucket2048;
};

constexpr Case kCases[] = {
    { "", 0, 0 },
    { "a", 284, 1308 },
    { "A", 284, 1308 },
    // A real name; letter case, backslashes and the extension do not move it.
    { "textures/base_wall/concrete", 5, 5 },
    { "TEXTURES\\BASE_WALL\\CONCRETE.tga", 5, 5 },
    { "models/mapobjects/bitch/orb", 513, 513 },
    { "sprites/plasmaa", 614, 1638 },
    { "gfx/2d/crosshaira", 830, 1854 },
    { "lights/defaultPointLight", 606, 606 },
    // The walk ends at the first dot, so a name that starts with one is empty.
    { ".tga", 0, 0 },
    // Bytes above 127 count as negative: read unsigned they give 84 / 1108 and 643 / 643.
    { "\xe9", 333, 1357 },
    { "caf\xe9", 157, 157 },
};

TEST(ShaderNameHash, GivesTheBucketsWorkedOutByHand)
{
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(R_NameHash(row.name, 1024), row.bucket1024);
        EXPECT_EQ(R_NameHash(row.name, 2048), row.bucket2048);
    }
}

} // namespace
