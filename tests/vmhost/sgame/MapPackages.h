#pragma once

// The packages that the engine's process tests start a real map from: the map's own package
// made from the OpenArena data, and a small base package.

#include <string>

#include <gtest/gtest.h>

#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapServerFixture.h"

namespace MapServerTest {

// Writes both packages into dir's "pkg" folder; false (with a test failure) when one could
// not be made.
inline bool MakeMapPackages(FS::Test::TestTree& dir)
{
    dir.MakeDir("pkg");
    const bool made = MakeMapPackages(dir.Path("pkg"));
    EXPECT_TRUE(made);
    return made && !::testing::Test::HasFailure();
}

} // namespace MapServerTest
