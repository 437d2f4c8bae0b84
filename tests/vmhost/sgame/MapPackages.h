#pragma once

// The packages that the engine's process tests start a real map from: the map's own package
// made from the OpenArena data, and a small base package.

#include <string>

#include <gtest/gtest.h>

#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapServerFixture.h"

namespace MapServerTest {

// Writes both packages into dir's "pkg" folder; false (with a test failure) when one could
// not be made.
inline bool MakeMapPackages(FS::Test::TestTree& dir)
{
    dir.MakeDir("pkg");
    FS::Test::TestTree maps;
    maps.MakeDir("src/maps");
    int status = -1;
    FS::Test::RunCommand("unzip -p " + FS::Test::Quote(kLegacyPak) + " maps/" + kMap + ".bsp > "
            + FS::Test::Quote(maps.Path(std::string("src/maps/") + kMap + ".bsp")),
        &status);
    EXPECT_EQ(status, 0);
    if (status != 0)
        return false;
    EXPECT_TRUE(FS::Test::MakeZip(dir.Path(std::string("pkg/") + kMapPakFile), maps.Path("src")));
    maps.Write("base/default.cfg", "// the base package of the tests\n");
    EXPECT_TRUE(FS::Test::MakeZip(dir.Path(std::string("pkg/") + kBasePakFile), maps.Path("base")));
    return !::testing::Test::HasFailure();
}

} // namespace MapServerTest
