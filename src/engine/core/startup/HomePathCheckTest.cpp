/*
 * Runs the home-path check over a table of spellings, a link and folders not yet made, the latter
 * inside a scratch directory.
 */
#include "engine/core/startup/HomePathCheck.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/testing/ScratchDir.h"

namespace {

TEST(HomePathCheck, RootAndKernelFileSystemsAreRefused)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    std::string link = dir.Path() + "/root";
    // A link whose own name says nothing about the root, so only resolving it can get it refused.
    std::filesystem::create_directory_symlink("/", link);
    struct Case {
        std::string path;
        std::string reason;
    };
    // An empty reason means accepted; /proc/.. counts as the root because the path is resolved
    // before the kernel folders are compared.
    const Case cases[] = {
        { "/", "/ is the file-system root" },
        { "//", "// is the file-system root" },
        { "/./", "/./ is the file-system root" },
        { "/proc/..", "/proc/.. is the file-system root" },
        { link, link + " is the file-system root" },
        { "/proc", "/proc lies in /proc" },
        { "/proc/", "/proc/ lies in /proc" },
        { "/proc/self", "/proc/self lies in /proc" },
        { "/sys/kernel", "/sys/kernel lies in /sys" },
        { "/processes", "" },
        { dir.Path() + "/home", "" },
        { dir.Path() + "/not/made/yet", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Sys::RefusedHomePathReason(c.path), c.reason);
    }
}

} // namespace
