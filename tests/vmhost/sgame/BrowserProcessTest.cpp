// The real executable's server browser and remote console against our own server in a
// second process: a ping, a status request and "status" through rcon at each level.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;
using ::testing::HasSubstr;

// Creates the instance's own home directory and returns its command line. Both processes share the
// package directory but not a home, so neither sees the other's files there.
std::string Engine(FS::Test::TestTree& dir, const std::string& home, const std::string& port)
{
    dir.MakeDir(home);
    return Quote(std::string(VEXMOR_BINARY_DIR) + "/vexmor") + " -homepath " + Quote(dir.Path(home)) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path("pkg"))
        + " -set net_enabled 1 -set net_ip 127.0.0.1 -set net_port " + port;
}

TEST(BrowserProcess, PingStatusAndRconAgainstOurServer)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    // The port stays the literal text "{port}" in the server's command.
    const std::string server = Engine(dir, "server", "{port}")
        + " -set vm.sgame.type 3 -set test.sgame.scenario game -set rcon.server.password pw +map " + MapServerTest::kMap;
    const std::string client = Engine(dir, "client", "0") + " -set logs.level.default debug";
    // The time limit ends a hung run with a nonzero status, and the final redirection brings error
    // output into the log as well.
    const std::string command = "env TMPDIR=" + Quote(dir.Root()) + " timeout 240 " + Quote(VEXMOR_SYSTEM_PYTHON) + " "
        + Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_peers.py") + " browser " + server + " --client "
        + client + " 2>&1";
    int status = -1;
    const std::string log = FS::Test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << log;
    // Compares everything before the first "--- " exactly, so a missing, extra or reordered line
    // fails. Without that marker find gives npos and the whole log is compared.
    EXPECT_EQ(log.substr(0, log.find("--- ")),
        "ping answered\nstatus printed\nrcon 0 answered\nrcon 1 answered\nrcon 2 answered\n")
        << log;
    EXPECT_THAT(log, HasSubstr("num: score: ping: name:"));
}

} // namespace
