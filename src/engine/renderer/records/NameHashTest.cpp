#include "engine/renderer/records/NameHash.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/renderer/image/ImageTable.h"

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

// Around the lengths where block-wise and byte-wise summing meet (8, 16, a record's 63, 128), with
// the bytes just outside the capital range, backslashes and a byte above 127.
TEST(NameHashes, LongNamesGiveTheBucketsWorkedOutByHand)
{
    const std::string base = std::string("Textures\\Base_Wall\\\xe9Z@[`{") + std::string(40, 'q');
    struct Case {
        std::string name;
        int bucket1024;
        int bucket2048;
        int imageBucket;
    };
    const Case kLongCases[] = {
        { base.substr(0, 8), 757, 1781, 3742 },
        { base.substr(0, 15), 117, 1141, 1204 },
        { "\xe9Z@[`{\\AZ", 337, 1361, 1288 },
        { base.substr(0, 16), 951, 1975, 1914 },
        { base.substr(0, 32), 949, 1973, 3606 },
        { base.substr(0, 63), 587, 1611, 3472 },
        { base.substr(0, 64), 521, 1545, 3558 },
        { base.substr(0, 63) + "xy", 344, 1368, 2399 },
        { std::string(70, 'W'), 606, 1630, 703 },
        { std::string(128, '\xff'), 214, 1238, 1216 },
        { std::string(129, '\xff'), 990, 990, 969 },
    };
    for (const Case& row : kLongCases) {
        SCOPED_TRACE(row.name.size());
        EXPECT_EQ(R_NameHash(row.name.c_str(), 1024), row.bucket1024);
        EXPECT_EQ(R_NameHash(row.name.c_str(), 2048), row.bucket2048);
        EXPECT_EQ(R_ImageNameHash(row.name.c_str()), row.imageBucket);
    }
}

} // namespace
