// Runs the real engine with its crash-dump server: the process started becomes crash_server
// and the engine goes on in its child.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::TempDir;

// The engine does not know the command "startupDone", so a "+startupDone" argument makes it log
// this text once start-up is over and the "+" commands run. Waiting for it shows that the engine
// is up without ending it.
constexpr std::string_view kReady = "Unknown command \"startupDone\"";

struct CrashBox : EngineTest::EngineHome {
    [[nodiscard]] std::vector<std::string> Dumps() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        // The error_code overload gives an empty range when the folder cannot be opened, so a run
        // that never made "crashdump" yields an empty list instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(home + "/crashdump", ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

TEST(CrashStartUp, StartedProcessRunsTheServerAndTerminationReachesTheEngine)
{
    CrashBox box;
    EngineProcess engine(box.Args({ "+startupDone" }), box.env);
    ASSERT_TRUE(engine.WaitForLog(kReady)) << engine.Log();
    EXPECT_TRUE(Contains(engine.Log(), "Starting crash logging server\n")) << engine.Log();
    std::error_code err;
    std::string image = std::filesystem::read_symlink("/proc/" + std::to_string(engine.Pid()) + "/exe", err).string();
    // The link names the program that the started pid runs now. If reading it fails, the string is
    // empty and this check fails too.
    EXPECT_TRUE(image.ends_with("/crash_server")) << image;
    engine.Signal(SIGTERM);
    // A status of 0 together with "Quitting" in the log means that the engine ended in order; a
    // process simply killed by SIGTERM would not give 0.
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_TRUE(Contains(engine.Log(), "Quitting")) << engine.Log();
    EXPECT_TRUE(box.Dumps().empty());
}

TEST(CrashStartUp, QuitExitsWithZeroAtTheStartedPid)
{
    CrashBox box;
    EngineProcess engine(box.Args({ "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_TRUE(Contains(engine.Log(), "Starting crash logging server\n")) << engine.Log();
}

TEST(CrashStartUp, SegfaultWritesADumpAndExitsWithOne)
{
    struct Case {
        const char* breakpad;
        size_t dumps;
    };
    // The count doubles as the flag for the server: 1 expects its start message and one dump, 0
    // expects neither. The exit status and the logged warning are the same in both cases.
    const Case cases[] = { { "on", 1 }, { "off", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakpad);
        // A new box for each case keeps the dump of the "on" run out of the count for "off".
        CrashBox box;
        EngineProcess engine(box.Args({ "-set", "common.breakpad.enabled", c.breakpad, "+injectFault", "segfault" }), box.env);
        // The error box over the window waits to be closed.
        EXPECT_EQ(engine.CloseErrorBox(), "Tallowmere") << engine.Log();
        EXPECT_EQ(engine.Wait(), 1);
        EXPECT_TRUE(Contains(engine.Log(), "^3Warn: Crashed with signal 11: Segmentation fault")) << engine.Log();
        EXPECT_EQ(Contains(engine.Log(), "Starting crash logging server"), c.dumps == 1) << engine.Log();
        std::vector<std::string> dumps = box.Dumps();
        // This has to stop the test on a mismatch, since dumps[0] is read below.
        ASSERT_EQ(dumps.size(), c.dumps);
        if (c.dumps) {
            EXPECT_TRUE(dumps[0].starts_with("crash-engine-")) << dumps[0];
        }
    }
}

TEST(CrashStartUp, MissingServerIsAWarningAndTheEngineGoesOn)
{
    CrashBox box;
    TempDir lib;
    // A lib path without the crash server, but with the base package the engine needs.
    std::string binary = EngineTest::BinaryPath();
    // Cutting the path at its last slash gives the folder of the binary: "/build/engine" becomes
    // "/build", and the link points to "/build/pkg".
    std::filesystem::create_directory_symlink(binary.substr(0, binary.rfind('/')) + "/pkg", lib / "pkg");
    EngineProcess engine(box.Args({ "-libpath", lib.Path(), "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_TRUE(Contains(engine.Log(), "^3Warn: Failed to start crash logging server: No such file or directory\n"))
        << engine.Log();
    EXPECT_FALSE(Contains(engine.Log(), "Starting crash logging server")) << engine.Log();
    EXPECT_TRUE(Contains(engine.Log(), "Quitting")) << engine.Log();
}

} // namespace
