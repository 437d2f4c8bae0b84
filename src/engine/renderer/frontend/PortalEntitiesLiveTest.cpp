// Portals as the cgame's entities make them, under the test command's display: a rotating
// portal camera, a portal that belongs to a turned model, and the portals that are drawn
// closed because their vertexes cannot be had or the render thread runs.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/VectorInline.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/RunTool.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/PortalViews.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/ScriptPak.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kCameraReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/frontend/testdata/portal_camera.py";

const char* const kScripts = "test/mirror\n{\n\tportal\n\tcull none\n\t{\n\t\tmap $whiteimage\n"
                             "\t\tblendfunc GL_ZERO GL_ONE\n\t}\n}\n";

class PortalEntitiesLive : public StartedRenderer {
protected:
    PortalEntitiesLive() : StartedRenderer(RendererStart {Registration::ByTheTest}) {}

    void SetUp() override
    {
        StartedRenderer::SetUp();
        pak = std::make_unique<ScriptPak>(ScriptFiles {{"scripts/zz_portal_entities.shader", kScripts}});
        ASSERT_TRUE(pak->Made());
        ASSERT_TRUE(Begin());
        mirror = re->RegisterShader("test/mirror", 0);
    }
    void TearDown() override
    {
        pak.reset();
        StartedRenderer::TearDown();
    }

    // The viewer at the origin looking along +x at a square of the mirror shader 100 units
    // ahead, facing it, and the entity that makes it a mirror or a portal.
    void RenderScene(const refEntity_t& marker, int timeMs)
    {
        re->BeginFrame();
        polyVert_t verts[4] {};
        const float corners[4][2] = {{30, 30}, {-30, 30}, {-30, -30}, {30, -30}};
        for (int i = 0; i < 4; ++i) {
            verts[i].xyz[0] = 100;
            verts[i].xyz[1] = corners[i][0];
            verts[i].xyz[2] = corners[i][1];
        }
        re->AddPolyToScene(mirror, 4, verts);
        re->AddRefEntityToScene(&marker);
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = FovY();
        view.timeMs = timeMs;
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = 0x1; // no world
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
    }

    static refEntity_t Mirror()
    {
        refEntity_t marker {};
        marker.reType = 2;
        marker.origin[0] = marker.oldOrigin[0] = 100;
        return marker;
    }

    // A camera at (0, -200, 0) looking along +y.
    static refEntity_t Portal(int frame, int oldFrame)
    {
        refEntity_t marker {};
        marker.reType = 2;
        marker.origin[0] = 100;
        marker.oldOrigin[1] = -200;
        marker.axis[0][1] = 1;
        marker.axis[1][0] = -1;
        marker.axis[2][2] = 1;
        marker.frame = frame;
        marker.oldFrame = oldFrame;
        return marker;
    }

    float FovY() const
    {
        return static_cast<float>(2.0 * std::atan(static_cast<double>(config.vidHeight) / config.vidWidth) * 180.0 / M_PI);
    }

    std::unique_ptr<ScriptPak> pak;
    qhandle_t mirror = 0;
};

float DegreesBetween(const float* a, const float* b)
{
    const double cosine = std::clamp(static_cast<double>(DotProduct(a, b)), -1.0, 1.0);
    return static_cast<float>(std::acos(cosine) * 180.0 / M_PI);
}

// A rotating portal camera turns its left axis about its forward one, and the view through it
// turns with it: against the rotation matrices of testdata/portal_camera.py, a swing (frame 0)
// of 4 sin(0.003 t) degrees, never past 4, and a steady turn of frame degrees a second; the
// view's camera plane and near distance against the same geometry.
TEST_F(PortalEntitiesLive, ARotatingPortalCameraTurnsTheViewThroughItAndItsSwingStaysWithinFourDegrees)
{
    struct Row {
        int timeMs, frame, oldFrame;
    };
    // 524 ms and 1571 ms are the swing's two ends; 1500 ms at 10 degrees a second is 15.
    const Row rows[] = {{0, 0, 1}, {300, 0, 1}, {524, 0, 1}, {1571, 0, 1}, {2500, 0, 1}, {1500, 10, 1},
        {1500, 10, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.timeMs << " ms, frame " << row.frame << ", oldFrame " << row.oldFrame);
        NullBackEnd null;
        int views = 0;
        viewParms_t seen {};
        null.WatchCommands([&](Renderer::detail::RenderCommandKind kind, const RenderCommand& command) {
            if (kind != Renderer::detail::RenderCommandKind::DrawView)
                return;
            const auto& draw = static_cast<const DrawViewCommand&>(command);
            if (draw.viewParms.portalLevel == 1 && !draw.depthPass) {
                seen = draw.viewParms;
                ++views;
            }
        });
        RenderScene(Portal(row.frame, row.oldFrame), row.timeMs);
        null.WatchCommands(nullptr);
        ASSERT_EQ(views, 1);

        std::istringstream expected(RunPythonTool(kCameraReference,
            {std::to_string(row.timeMs), std::to_string(row.frame), std::to_string(row.oldFrame)}, "", "/usr/bin/python3"));
        float reference[20] {};
        for (float& value : reference)
            ASSERT_TRUE(expected >> value);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(seen.orientation.origin[k], reference[k], 0.05f) << k;
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(seen.orientation.axis[axis][k], reference[3 + 3 * axis + k], 1e-3f) << axis << " " << k;
            // The portal's own view sees it again (level 2), turning the camera from the
            // axes the cgame gave once more, never from axes already turned.
            EXPECT_EQ(tr.refdef.entities[0].e.axis[1][k], Portal(0, 0).axis[1][k]) << k;
        }
        EXPECT_EQ(tr.viewCountInFrame, 2);
        // Nothing between the view and the camera's plane is drawn: the fifth clip plane, and
        // the near distance that reaches the frustum's corners on it.
        const cplane_t& cameraPlane = seen.portalClipPlanes[4];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(cameraPlane.normal[k], reference[15 + k], 1e-3f) << k;
        EXPECT_NEAR(cameraPlane.dist, reference[18], 0.05f);
        EXPECT_NEAR(seen.zNear, reference[19], 1.0f);
        if (row.frame == 0) {
            const float still[3] = {0, 0, 1};
            EXPECT_LE(DegreesBetween(seen.orientation.axis[2], still), 4.0f + 1e-2f);
        }
    }
}

// A square of the mirror shader as a model's surface, 60 units wide at x = 0 of the model and
// facing its +x, between y = -10 and 50 of the model. The model stands at (100, 40, 0) turned
// half round: the square faces the viewer, between y = -10 and 50 of the world.
struct ModelSquare {
    ModelSquare(qhandle_t shader)
    {
        const float corners[4][2] = {{-10, 30}, {50, 30}, {50, -30}, {-10, -30}};
        for (int i = 0; i < 4; ++i) {
            verts[i].xyz[1] = corners[i][0];
            verts[i].xyz[2] = corners[i][1];
        }
        poly.surfaceType = static_cast<int>(SurfaceType::Poly);
        poly.numVerts = 4;
        poly.verts = verts;
        model.e.reType = 0;
        model.e.origin[0] = 100;
        model.e.origin[1] = 40;
        model.e.axis[0][0] = -1;
        model.e.axis[1][1] = -1;
        model.e.axis[2][2] = 1;
        surface.entity = &model;
        surface.surface = &poly.surfaceType;
        surface.shader = R_GetShaderByHandle(shader);
    }
    polyVert_t verts[4] {};
    srfPoly_t poly {};
    trRefEntity_t model {};
    drawSurf_t surface {};
};

// The window pixel (x, y) where a world point ahead of the viewer lands.
void Project(const glconfig_t& config, float y, float z, int& px, int& py)
{
    const float aspect = static_cast<float>(config.vidHeight) / static_cast<float>(config.vidWidth);
    px = static_cast<int>((1.0f - y / 100.0f) * 0.5f * static_cast<float>(config.vidWidth));
    py = static_cast<int>((1.0f + z / 100.0f / aspect) * 0.5f * static_cast<float>(config.vidHeight));
}

// What the front end makes of a model's portal: its rectangle where the turned model puts it,
// its side from the turned normals, its mirror entity near the turned plane; a surface drawn
// from a vertex buffer leaves no vertexes to measure and is drawn closed.
TEST_F(PortalEntitiesLive, AModelsPortalIsMeasuredInTheModelsFrameAndOneFromAVertexBufferIsDrawnClosed)
{
    RenderScene(Mirror(), 0);
    ModelSquare square(mirror);
    // The mirror entity 100 units ahead, where the turned square's plane lies.
    std::vector<trRefEntity_t> entities(1);
    entities[0].e = Mirror();
    tr.refdef.entities = entities.data();
    tr.refdef.numEntities = 1;

    PortalRect rect {};
    EXPECT_EQ(R_PortalScreenRect(square.surface, rect), PortalScreen::Draw);
    tess.numVertexes = tess.numIndexes = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
    Project(config, 50, -30, left, bottom);
    Project(config, -10, 30, right, top);
    EXPECT_NEAR(rect.x0, left, 1);
    EXPECT_NEAR(rect.x1, right, 1);
    EXPECT_NEAR(rect.y0, bottom, 1);
    EXPECT_NEAR(rect.y1, top, 1);

    drawSurf_t buffered {};
    buffered.entity = &R_WorldEntity();
    buffered.surface = &rendererBuffers.genericQuad->surfaceType;
    buffered.shader = R_GetShaderByHandle(mirror);
    CvarCapture capture;
    EXPECT_EQ(R_PortalScreenRect(buffered, rect), PortalScreen::Closed);
    EXPECT_NE(capture.Text().find("failed to generate portal vertices"), std::string::npos);
    tess.numVertexes = tess.numIndexes = 0;
    tess.multiDrawPrimitives = 0;
    tr.refdef.numEntities = 0;
}

// The stencil Prepare writes for a model's portal covers the square where the turned model
// puts it, not where its own coordinates would.
TEST_F(PortalEntitiesLive, PrepareMarksAModelsPortalInTheModelsOrientation)
{
    RenderScene(Mirror(), 0);
    const viewParms_t main = tr.viewParms;
    ModelSquare square(mirror);
    backEnd.viewParms = main;
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    (void)PreparePortalCommand(tr.refdef, main, &square.surface).ExecuteSelf();

    auto stencilAt = [](int x, int y) {
        uint8_t value = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        return value;
    };
    struct Row {
        float y, z; // world
        int stencil;
    };
    // Turned, the square spans y from -10 to 50; in its own frame moved along, 30 to 90.
    const Row rows[] = {{20, 0, 1}, {-5, 25, 1}, {45, -25, 1}, {70, 0, 0}, {-20, 0, 0}, {20, 40, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.y << ", " << row.z);
        int x = 0, y = 0;
        Project(config, row.y, row.z, x, y);
        EXPECT_EQ(stencilAt(x, y), row.stencil);
    }
    (void)FinalisePortalCommand(tr.refdef, main, &square.surface).ExecuteSelf();
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

// With the render thread every portal is drawn closed: one warning a portal, no view through it.
class PortalEntitiesOnTheRenderThread : public PortalEntitiesLive {
protected:
    void SetUp() override
    {
        Cvar_Set("r_smp", "1");
        PortalEntitiesLive::SetUp();
    }
    void TearDown() override
    {
        PortalEntitiesLive::TearDown();
        Cvar_Reset("r_smp");
    }
};

TEST_F(PortalEntitiesOnTheRenderThread, PortalsAreRefusedWithAWarningAndNoViewIsRenderedThroughThem)
{
    ASSERT_TRUE(GLimp_Config().smpActive);
    CvarCapture capture;
    RenderScene(Mirror(), 0);
    R_SyncRenderThread();
    EXPECT_EQ(tr.viewCountInFrame, 0) << "the main view alone";
    const std::string text = capture.Text();
    size_t warnings = 0;
    for (size_t at = text.find("portals are not compatible with r_smp"); at != std::string::npos;
         at = text.find("portals are not compatible with r_smp", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
}

} // namespace
