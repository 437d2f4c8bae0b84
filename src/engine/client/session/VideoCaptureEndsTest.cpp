/*
 * Checks that a disconnect, a subsystem shutdown and a video restart each finish a running video
 * capture. The fixture starts the renderer and empties the video directory; the test then opens
 * one capture per row, takes two frames, runs the row's ending and lets ffprobe examine the file.
 * The rows share one process, so each starts from what the one before left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/client/records/ClientFrame.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/Subsystems.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/RendererExports.h"

namespace {

using ::testing::HasSubstr;

// Each test is a process of its own under the test command's display, with the client's
// renderer started: what ends a session also finishes a running capture, into a file that
// ffprobe reads.
class VideoCaptureEnds : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        // The hunk has to exist before the renderer starts, since the renderer keeps its frame
        // records there.
        Hunk_Init(64);
        Cvar::SetValueForce("cl_running", "1");
        CL_StartRenderer();
        ASSERT_TRUE(CL_RendererStarted());
        // Files of an earlier run would otherwise satisfy the probe.
        std::filesystem::remove_all(ClientTest::Home().Path() + "/videos");
    }
    void TearDown() override
    {
        // Closes a capture that a failed assertion left open, while the renderer is still up.
        CL_FinishAVIFile();
        CL_ShutdownRenderer(true);
        Hunk_Shutdown();
        ClientFixture::TearDown();
    }
};

TEST_F(VideoCaptureEnds, LeavingTheSubsystemsAndAVideoRestartFinishTheCapture)
{
    struct Row {
        const char* name;
        std::function<void()> end;
    };
    const Row rows[] = {
        { "disconnect", [] { CL_Disconnect(false); } },
        { "subsystems", [] { CL_ShutdownSubsystems(); } },
        { "vid_restart", [] { CL_VidRestartCmd(); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // CL_ShutdownSubsystems stops the renderer, so the row after it needs a new start.
        if (!CL_RendererStarted())
            CL_StartRenderer();
        const std::string file = std::string("videos/") + row.name + ".avi";
        ASSERT_TRUE(CL_OpenAVIForWriting(file));
        for (int frame = 0; frame < 2; ++frame) {
            const refexport_t& re = CL_Renderer();
            re.BeginFrame();
            Client::GetFrameSteps().captureVideoFrame();
            re.EndFrame(nullptr, nullptr);
        }
        row.end();
        EXPECT_FALSE(CL_VideoRecording());
        // The hook must be empty again, or later frames would still try to capture.
        EXPECT_FALSE(Client::GetFrameSteps().captureVideoFrame);
        // Starts as a failure, so that only a status actually reported as 0 passes.
        int status = -1;
        const std::string probed = FS::Test::RunCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_frames,nb_read_frames -of default=noprint_wrappers=1 "
                + FS::Test::Quote(ClientTest::Home().Path() + "/" + file) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << probed;
        EXPECT_THAT(probed, HasSubstr("codec_name=mjpeg"));
        // nb_frames is the count the file declares and nb_read_frames the count ffprobe gets by
        // decoding; both must equal the two frames captured above.
        EXPECT_THAT(probed, HasSubstr("nb_frames=2"));
        EXPECT_THAT(probed, HasSubstr("nb_read_frames=2"));
    }
}

} // namespace
