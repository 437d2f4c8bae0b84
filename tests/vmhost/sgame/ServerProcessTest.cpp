// The real executable as a server: a map started from the command line, the operator's
// commands on its console and a clean end.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;
using ::testing::HasSubstr;

TEST(ServerProcess, StartsTheMapOfTheCommandLineAnswersStatusAndQuitsCleanly)
{
    FS::Test::TestTree dir;
    dir.MakeDir("home");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));

    // The console reads the piped lines after the start-up has run the command line; the
    // guard only ends a hang.
    const std::string command = "printf 'status\\nquit\\n' | env TMPDIR=" + Quote(dir.Root()) + " timeout 60 "
        + Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path("home")) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
        + " +set vm.sgame.type 3 +set test.sgame.scenario game +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port 0 +map "
        + MapServerTest::kMap + " 2>&1";
    int status = -1;
    const std::string log = FS::Test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << log;
    const size_t start = log.find("----- Server Initialization -----\nMap: hydronex2\n");
    ASSERT_NE(start, std::string::npos) << log;
    const size_t started = log.find("-----------------------------------\n", start);
    ASSERT_NE(started, std::string::npos) << log;
    const size_t table = log.find("(begin server status)\n", started);
    ASSERT_NE(table, std::string::npos) << log;
    EXPECT_THAT(log.substr(table), HasSubstr("\nmap:      hydronex2\nplayers:  0 / 20\n"));
    EXPECT_NE(log.find("----- Server Shutdown -----", table), std::string::npos) << log;
}

} // namespace
