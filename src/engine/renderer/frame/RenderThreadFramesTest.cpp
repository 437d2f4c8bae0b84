#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <future>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/testing/DrawPixelsCommand.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

// Real frames with the render thread on, each test a process of its own under the test
// command's display: the front end fills one record while the render thread executes the
// other, and the main thread, as the console does, changes settings the back end reads while
// lists are in flight. Run under ThreadSanitizer, a back end that read those settings itself
// shows as a race here.
class RenderThreadFrames : public testing::Test {
protected:
    void SetUp() override
    {
        Hunk_Init(64);
        R_RegisterSettings();
        Cvar_Set("r_smp", "1");
        imports = TestImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
        ASSERT_TRUE(GLimp_Config().smpActive);
    }

    void TearDown() override
    {
        re->Shutdown(true);
        for (const char* name : { "r_smp", "r_logFile", "r_drawBuffer" })
            Cvar_Reset(name);
        Cvar::SetValue("r_dpBlend", "0");
        importLog = {};
        Hunk_Shutdown();
    }

    // One frame of what a client draws: 2-D pictures and polygons under a clip region, a
    // transform and a scissor, then a scene without a world holding an entity, a polygon and
    // a light.
    void DrawFrame(int index)
    {
        re->BeginFrame();
        const float color[4] { 1.0f, 0.5f, 0.25f, 1.0f };
        re->SetColor(color);
        const float region[4] { 0.0f, 0.0f, 320.0f, 240.0f };
        re->SetClipRegion(region);
        re->DrawStretchPic(float(index), 10, 100, 50, 0, 0, 1, 1, 0);
        re->SetClipRegion(nullptr);
        re->DrawRotatedPic(20, 20, 64, 64, 0, 0, 1, 1, 0, float(index) * 10.0f);
        re->DrawStretchPicGradient(30, 30, 64, 32, 0, 0, 1, 1, 0, color, 1);
        polyVert_t verts[3] {};
        for (int i = 0; i < 3; ++i) {
            verts[i].xyz[0] = float(i * 10);
            verts[i].xyz[1] = float(index);
            verts[i].modulate[0] = verts[i].modulate[3] = 255;
        }
        re->Add2dPolys(verts, 3, 0);
        int indexes[3] { 0, 1, 2 };
        re->Add2dPolysIndexed(verts, 3, indexes, 3, 5, 5, 0);
        const float identity[16] { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
        re->SetMatrixTransform(identity);
        re->ResetMatrixTransform();
        re->ScissorSet(0, 0, 200, 100);
        re->ScissorEnable(false);

        re->ClearScene();
        refEntity_t entity {};
        entity.origin[0] = float(index);
        re->AddRefEntityToScene(&entity);
        re->AddPolyToScene(0, 3, verts);
        const float origin[3] { 0, 0, 64 };
        re->AddLightToSceneDefault(origin, 200, 1, 1, 1);
        refdef_t scene {};
        scene.width = config.vidWidth;
        scene.height = config.vidHeight;
        scene.fovX = scene.fovY = 90;
        scene.viewAxis[0][0] = scene.viewAxis[1][1] = scene.viewAxis[2][2] = 1;
        scene.timeMs = index * 16;
        scene.viewFlags = 0x1;
        re->RenderScene(&scene);
        re->EndFrame(nullptr, nullptr);
    }

    refimport_t imports;
    const refexport_t* re = nullptr;
    glconfig_t config;
    glconfig2_t config2;
};

TEST_F(RenderThreadFrames, FramesRunWhileTheConsoleChangesTheSettingsTheBackEndReads)
{
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) {
        DrawFrame(i);
        // The list just issued is executing on the render thread now.
        Cvar_Set("r_logFile", i % 2 ? "0" : "1");
        Cvar_Set("r_drawBuffer", i % 3 ? "GL_BACK" : "GL_FRONT");
        Cvar::SetValue("r_dpBlend", i % 2 ? "1" : "0");
    }
    Cvar_Set("r_drawBuffer", "GL_BACK");
    DrawFrame(kFrames);
    R_SyncRenderThread();
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr) << "the sync gives the context back";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A list runs with the settings as they were when it was issued, however the console changes
// them while it runs; the next list takes the new values.
TEST_F(RenderThreadFrames, AListKeepsTheSettingsOfItsIssue)
{
    std::promise<void> reached;
    std::promise<void> release;
    std::vector<backEndSettings_t> seen;
    std::function<void()> hold = [&] {
        reached.set_value();
        release.get_future().wait();
    };
    std::function<void()> look = [&] { seen.push_back(R_BackEndSettings()); };

    re->BeginFrame();
    (void)R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&hold);
    (void)R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&look);
    re->EndFrame(nullptr, nullptr);
    reached.get_future().wait();
    Cvar_Set("r_logFile", "1");
    Cvar_Set("r_drawBuffer", "GL_FRONT");
    Cvar::SetValue("r_dpBlend", "1");
    release.set_value();

    re->BeginFrame();
    (void)R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&look);
    re->EndFrame(nullptr, nullptr);
    R_SyncRenderThread();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].logFile);
    EXPECT_FALSE(seen[0].frontBuffer);
    EXPECT_FALSE(seen[0].dpBlend);
    EXPECT_TRUE(seen[1].logFile);
    EXPECT_TRUE(seen[1].frontBuffer);
    EXPECT_TRUE(seen[1].dpBlend);
}

} // namespace
