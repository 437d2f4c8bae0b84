#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/RenderThread.h"
#include "engine/sys/testing/RenderThreadFaults.h"

namespace {

using Renderer::detail::RenderCommandKind;

// What the back end saw of one command, on whichever thread ran it.
struct Executed {
    RenderCommandKind kind;
    SDL_threadID thread;
    SDL_GLContext context;
    int frame;
};

// Written by the thread that runs the back end, read by the main thread only after a wait.
std::vector<Executed> executed;
std::atomic<int> listsEnded { 0 };
// Set by the main thread: the next swap holds its thread until release is fulfilled.
std::atomic<bool> holdNextSwap { false };
std::promise<void> holding;
std::promise<void> release;
// Set by the main thread: the next "R" of r_showSmp fulfils release.
std::atomic<bool> releaseOnBusyMark { false };

void Record(RenderCommandKind kind, const RenderCommand&)
{
    executed.push_back({ kind, SDL_ThreadID(), SDL_GL_GetCurrentContext(), backEnd.smpFrame });
    if (kind == RenderCommandKind::SwapBuffers && holdNextSwap.exchange(false)) {
        holding.set_value();
        release.get_future().wait();
    }
    if (kind == RenderCommandKind::EndOfList)
        ++listsEnded;
}

// Watches the log on the thread that logs: the render thread's last line, and the "R" of
// r_showSmp, which lets a held swap go on.
class WatchingCapture : public CvarCapture {
public:
    bool Process(const std::deque<std::string>& pending) override
    {
        for (const std::string& line : pending) {
            if (line.find("Render thread terminating") != std::string::npos) {
                terminatingThread = SDL_ThreadID();
                terminatingContext = SDL_GL_GetCurrentContext();
            }
            if (line == "R" && releaseOnBusyMark.exchange(false))
                release.set_value();
        }
        return CaptureTarget::Process(pending);
    }

    SDL_threadID terminatingThread = 0;
    SDL_GLContext terminatingContext = nullptr;
};

// Each test is a process of its own under the test command's display (llvmpipe), starting
// the renderer with r_smp 1; the back end records what it executes.
class RenderThreads : public Renderer::Test::StartedRenderer {
protected:
    RenderThreads()
        : Renderer::Test::StartedRenderer({.registration = Renderer::Test::Registration::ByTheTest})
    {
    }

    void SetUp() override
    {
        R_RegisterSettings();
        Cvar_Set("r_smp", "1");
        Renderer::Test::StartedRenderer::SetUp();
        nullBackEnd.WatchCommands(Record);
        mainThread = SDL_ThreadID();
    }

    void TearDown() override
    {
        Renderer::Test::StartedRenderer::TearDown();
        executed.clear();
        for (const char* name : { "r_smp", "r_showSmp", "r_checkGLErrors" })
            Cvar_Reset(name);
    }

    // A start and its first frame, which applies the settings modified since the start;
    // the record of what ran begins empty afterwards.
    void Start()
    {
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
        Frame();
        R_SyncRenderThread();
        executed.clear();
        listsEnded = 0;
    }

    void Frame()
    {
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
    }

    // The record of each swap executed, in order.
    static std::vector<int> SwappedFrames()
    {
        std::vector<int> frames;
        for (const Executed& command : executed) {
            if (command.kind == RenderCommandKind::SwapBuffers)
                frames.push_back(command.frame);
        }
        return frames;
    }

    Renderer::Test::NullBackEnd nullBackEnd;
    SDL_threadID mainThread = 0;
};

TEST_F(RenderThreads, ListsRunOnTheRenderThreadWhileTheMainThreadFillsTheOtherRecord)
{
    CvarCapture capture;
    Start();
    EXPECT_TRUE(GLimp_Config().smpActive);
    EXPECT_TRUE(LinesInOrder(
        capture.Text(), { "Trying SMP acceleration...", "You enable r_smp at your own risk!", "...succeeded." }));
    // Logged by the thread itself, which has run a list by now.
    EXPECT_EQ(CountOccurrences(capture.Text(), "Render thread starting"), 1u);
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr) << "the sync gives the context back";

    // Frame A is held at its swap on the render thread while the main thread builds frame B.
    holdNextSwap = true;
    int fillingRecord = tr.smpFrame;
    Frame();
    holding.get_future().wait();
    EXPECT_TRUE(GLimp_RenderThreadBusy());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the main thread gave the context up";
    EXPECT_EQ(tr.smpFrame, 1 - fillingRecord);
    re->BeginFrame();
    const float white[4] { 1, 1, 1, 1 };
    re->SetColor(white);
    EXPECT_GT(backEndData.frame[tr.smpFrame]->commands.used, 0);
    EXPECT_EQ(listsEnded, 0) << "frame A is still running";
    release.set_value();
    re->EndFrame(nullptr, nullptr);
    EXPECT_GE(listsEnded.load(), 1) << "frame B is handed over only once A has ended";
    Frame();
    Frame();
    R_SyncRenderThread();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);

    ASSERT_FALSE(executed.empty());
    for (const Executed& command : executed) {
        EXPECT_NE(command.thread, mainThread);
        EXPECT_EQ(command.context, context) << "current on the render thread while it executes";
    }
    std::vector<int> frames = SwappedFrames();
    EXPECT_EQ(frames, (std::vector<int> { fillingRecord, 1 - fillingRecord, fillingRecord, 1 - fillingRecord }));
}

TEST_F(RenderThreads, TheSyncHandsTheContextBackAndTheNullHandOverEndsTheThread)
{
    Start();
    ASSERT_TRUE(GLimp_Config().smpActive);

    // GL answers on the main thread after the sync.
    Frame();
    R_SyncRenderThread();
    GLint viewport[4] { -1, -1, -1, -1 };
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], config.vidWidth);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The second wait finds nothing pending.
    GLimp_WaitRenderThread();
    GLimp_WaitRenderThread();

    // r_showSmp: one mark per list issued, "." for an idle render thread and "R" for one
    // still busy with the last list.
    WatchingCapture capture;
    Cvar_Set("r_showSmp", "1");
    Frame();
    R_SyncRenderThread();
    R_SyncRenderThread();
    auto marks = [&] {
        return std::count(capture.lines.begin(), capture.lines.end(), ".")
            + std::count(capture.lines.begin(), capture.lines.end(), "R");
    };
    EXPECT_EQ(marks(), 3);
    ASSERT_FALSE(capture.lines.empty());
    EXPECT_EQ(capture.lines.back(), ".") << "after a sync the thread is idle";
    holdNextSwap = true;
    releaseOnBusyMark = true;
    Frame();
    holding.get_future().wait();
    size_t held = capture.lines.size();
    // Held until the "R" is logged, which only a busy render thread gives.
    Frame();
    ASSERT_GT(capture.lines.size(), held);
    EXPECT_EQ(capture.lines[held], "R");
    R_SyncRenderThread();
    Cvar_Set("r_showSmp", "0");

    re->Shutdown(true);
    EXPECT_FALSE(GLimp_Config().smpActive);
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "Destroying renderer thread...", "Render thread terminating" }));
    EXPECT_NE(capture.terminatingThread, 0u);
    EXPECT_NE(capture.terminatingThread, mainThread);
    EXPECT_EQ(capture.terminatingContext, nullptr) << "released before the thread ends";
}

TEST_F(RenderThreads, ASpawnThatFindsAThreadStopsItAndTheRiskIsToldOncePerProcess)
{
    CvarCapture capture;
    Start();
    GLimp_SpawnRenderThread();
    EXPECT_TRUE(GLimp_Config().smpActive);
    // The log is read once the new thread has run a list: it logs its start itself.
    Frame();
    R_SyncRenderThread();
    EXPECT_TRUE(LinesInOrder(capture.Text(),
        { "Already a render thread? Trying to clean it up...", "Render thread terminating", "...succeeded." }));
    EXPECT_EQ(CountOccurrences(capture.Text(), "Render thread starting"), 2u);
    ASSERT_EQ(SwappedFrames().size(), 1u);
    EXPECT_NE(executed.front().thread, mainThread);

    // A restart that keeps the window keeps the thread; one without it starts a new one.
    re->Shutdown(false);
    Hunk_Clear();
    Start();
    EXPECT_TRUE(GLimp_Config().smpActive);
    EXPECT_EQ(CountOccurrences(capture.Text(), "Render thread terminating"), 1u);
    re->Shutdown(true);
    Hunk_Clear();
    Start();
    EXPECT_TRUE(GLimp_Config().smpActive);
    Frame();
    R_SyncRenderThread();
    ASSERT_FALSE(executed.empty());
    EXPECT_NE(executed.front().thread, mainThread);

    std::string text = capture.Text();
    EXPECT_EQ(CountOccurrences(text, "Trying SMP acceleration..."), 3u);
    EXPECT_EQ(CountOccurrences(text, "You enable r_smp at your own risk!"), 1u);
    EXPECT_EQ(CountOccurrences(text, "Destroying renderer thread..."), 1u);
}

TEST_F(RenderThreads, ACreationFailureLeavesNothingAndTheRendererSingleThreaded)
{
    struct Case {
        RenderThreadStep step;
        const char* message;
    };
    const Case cases[] = {
        { RenderThreadStep::Mutex, "smpMutex creation failed: refused by the test" },
        { RenderThreadStep::CommandsEvent, "renderCommandsEvent creation failed: refused by the test" },
        { RenderThreadStep::CompletedEvent, "renderCompletedEvent creation failed: refused by the test" },
        { RenderThreadStep::Thread, "SDL_CreateThread() returned refused by the test" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CvarCapture capture;
        {
            RenderThreadFaults faults(c.step);
            ASSERT_TRUE(re->BeginRegistration(&config, &config2));
            EXPECT_EQ(faults.Created(), faults.Destroyed());
        }
        EXPECT_FALSE(GLimp_Config().smpActive);
        EXPECT_TRUE(LinesInOrder(capture.Text(), { "Trying SMP acceleration...", c.message, "...failed." }));
        EXPECT_EQ(CountOccurrences(capture.Text(), "Render thread starting"), 0u);

        // Both records exist, but the back end only ever gets record 0, on the main thread.
        ASSERT_NE(backEndData.frame[1], nullptr);
        executed.clear();
        Frame();
        Frame();
        Frame();
        EXPECT_EQ(SwappedFrames(), (std::vector<int> { 0, 0, 0 }));
        EXPECT_EQ(tr.smpFrame, 0);
        for (const Executed& command : executed)
            EXPECT_EQ(command.thread, mainThread);
        re->Shutdown(true);
        Hunk_Clear();
    }
}

TEST_F(RenderThreads, NoGLErrorCheckRunsWhileTheThreadRuns)
{
    Start();
    ASSERT_TRUE(GLimp_Config().smpActive);
    Cvar_Set("r_checkGLErrors", "1");
    CvarCapture capture;
    glEnable(0xdead);
    // Every place that checks when no thread runs: the frame's begin, the renderer start.
    Frame();
    re->Shutdown(false);
    Hunk_Clear();
    ASSERT_TRUE(re->BeginRegistration(&config, &config2));
    Frame();
    R_SyncRenderThread();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "nobody took the error";
    EXPECT_EQ(CountOccurrences(capture.Text(), "OpenGL error"), 0u);
}

} // namespace
