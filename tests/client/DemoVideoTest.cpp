// The real executable under the test command's display plays the recording of our server's
// game with the test cgame's moving pictures and captures it with "demo_video": the files,
// motion-JPEG and uncompressed, are read by ffprobe, ffmpeg, Pillow and the RIFF reader.

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";

size_t Count(std::string_view text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        count++;
    return count;
}

// The render times of the test cgame's active frames in text, in order.
std::vector<int> RenderTimes(std::string_view text)
{
    std::vector<int> times;
    const std::string frame = "testcgame activeframe ";
    for (size_t at = text.find(frame); at != std::string::npos; at = text.find(frame, at + frame.size()))
        times.push_back(std::stoi(std::string(text.substr(at + frame.size(), 12))));
    return times;
}

// The frame count of a finished capture's "Wrote" line, -1 without one.
int WrittenFrames(const std::string& log, const std::string& name)
{
    const std::string end = ":0 frames to videos/" + name + ".avi";
    const size_t at = log.find(end);
    if (at == std::string::npos)
        return -1;
    const size_t start = log.rfind("Wrote ", at);
    return std::stoi(log.substr(start + 6, at - start - 6));
}

std::string Probe(const std::string& path)
{
    return FS::Test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,nb_read_frames -of csv=p=0 "
        + FS::Test::Quote(path) + " 2>&1");
}

class DemoVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MapServerTest::MakeMapPackages(packages));
        std::filesystem::create_directories(home.home + "/demos");
        std::filesystem::copy_file(
            VEXMOR_SOURCE_DIR "/src/engine/client/testdata/our_server_game.dm_86", home.home + "/demos/ours.dm_86");
    }

    // The client in a 640 x 480 window, with the test cgame's moving pictures.
    EngineProcess Start(const std::vector<std::string>& settings)
    {
        std::vector<std::string> args = {"-libpath", VEXMOR_MODULE_DIR, "-pakpath", packages.Path("pkg"), "-pakpath",
            kGamePackages, "-set", "fs_legacypaks", "on", "-set", "fs_extrapaks", "pak6-patch088 pak4-textures", "-set",
            "vm.cgame.type", "3", "-set", "test.cgame.scenario", "cgame-clock", "-set", "r_mode", "-1", "-set",
            "r_customwidth", "640", "-set", "r_customheight", "480", "-set", "r_fullscreen", "0"};
        args.insert(args.end(), settings.begin(), settings.end());
        return EngineProcess(home.Args(args), home.env, Streams::PipesWithInput);
    }

    // Plays the demo from its start with a capture named name; returns the log from there.
    static size_t PlayCaptured(EngineProcess& engine, const std::string& name)
    {
        engine.ReadAvailable();
        const size_t start = engine.Log().size();
        engine.WriteInput("demo_play ours; demo_video " + name + "\n");
        // The capture starts once the demo's map and cgame have loaded, which under the
        // thread sanitizer on a busy machine took longer than one guard.
        EXPECT_TRUE(engine.WaitForLog("Writing demo video to videos/" + name + ".avi", 3 * EngineTest::kGuardMs))
            << engine.Log();
        return start;
    }

    // Waits for count more active draws after start of the log.
    static void WaitForDraws(EngineProcess& engine, size_t start, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
        while (Count(std::string_view(engine.Log()).substr(start), kActiveDraw) < count
            && std::chrono::steady_clock::now() < deadline) {
            engine.ReadAvailable();
            sched_yield();
        }
    }

    std::string Video(const std::string& name) const { return home.home + "/videos/" + name + ".avi"; }

    static constexpr const char* kActiveDraw = "testcgame drawscreen state=8 ";
    FS::Test::TestTree packages;
    EngineTest::EngineHome home;
};

// Captured to the demo's end, the disconnect finishes the file. A capture, queued as a
// frame starts, reads the frame drawn before it; the frame the demo ends in draws nothing,
// but its capture still runs before the file is finished: the file holds every active
// frame drawn.
TEST_F(DemoVideo, TheCapturesOfADemoAreItsFramesAsFfmpegAndPillowReadThem)
{
    struct Run {
        std::string name;
        int frames = -1;
        size_t draws = 0;
        std::vector<int> renderTimes;
    };
    Run runs[] = {{"clip"}, {"raw"}};
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        EngineProcess engine = Start({"-set", "cl_aviMotionJpeg", run.name == "raw" ? "0" : "1"});
        ASSERT_TRUE(engine.WaitForLog("testcgame glconfig ")) << engine.Log();
        const size_t start = PlayCaptured(engine, run.name);
        ASSERT_TRUE(engine.WaitForLog("Demo completed")) << engine.Log();
        ASSERT_TRUE(engine.WaitForLog("frames to videos/" + run.name + ".avi")) << engine.Log();
        engine.WriteInput("quit\n");
        EXPECT_EQ(engine.Wait(), 0) << engine.Log();
        const std::string_view played = std::string_view(engine.Log()).substr(start);
        run.frames = WrittenFrames(engine.Log(), run.name);
        run.draws = Count(played, kActiveDraw);
        run.renderTimes = RenderTimes(played);
        EXPECT_GT(run.draws, 20u) << engine.Log();
        EXPECT_EQ(static_cast<size_t>(run.frames), run.draws) << engine.Log();
    }
    // Both runs drew the same frames: the capture steps the game by its frame time.
    EXPECT_EQ(runs[0].renderTimes, runs[1].renderTimes);
    ASSERT_EQ(runs[0].frames, runs[1].frames);

    int status = -1;
    const std::string findings = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                      "/src/engine/client/testdata/demo_video_check.py "
            + FS::Test::Quote(Video("clip")) + " " + FS::Test::Quote(Video("raw")) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << findings;
    const std::string n = std::to_string(runs[0].frames);
    EXPECT_EQ(findings,
        "mjpeg 640x480 25/1 frames " + n + " read " + n + " index " + n + "\nrawvideo bgr24 640x480 25/1 frames " + n
            + " read " + n + " index " + n + "\nraw decoded exactly\npsnr above 30\nframes change\n");
}

// "vid_restart" and the client's shut-down each finish the capture that runs.
TEST_F(DemoVideo, ARestartAndTheShutDownEachLeaveAFinishedFile)
{
    EngineProcess engine = Start({});
    ASSERT_TRUE(engine.WaitForLog("testcgame glconfig ")) << engine.Log();
    WaitForDraws(engine, PlayCaptured(engine, "restarted"), 4);
    engine.WriteInput("vid_restart\n");
    ASSERT_TRUE(engine.WaitForLog("frames to videos/restarted.avi")) << engine.Log();
    WaitForDraws(engine, PlayCaptured(engine, "quitting"), 4);
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    for (const char* name : {"restarted", "quitting"}) {
        SCOPED_TRACE(name);
        const int frames = WrittenFrames(engine.Log(), name);
        EXPECT_GE(frames, 3) << engine.Log();
        EXPECT_EQ(Probe(Video(name)), "mjpeg," + std::to_string(frames) + "\n");
        EXPECT_FALSE(std::filesystem::exists(Video(name) + ".index.dat"));
    }
}

} // namespace
