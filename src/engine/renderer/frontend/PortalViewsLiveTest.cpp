// Mirrors under the test command's display: a scene of polygons (no world) with a mirror in
// front of the viewer, read back from the window and held against a ray cast of the same
// scene (testdata/portal_reference.py) written from the geometry alone.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/VectorInline.h"
#include "engine/core/testing/RunTool.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/ScriptPak.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SurfaceType.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/frontend/testdata/portal_reference.py";

// The mirror's one stage leaves what is behind it as it is.
const char* const kScripts = "test/mirror\n{\n\tportal\n\tcull none\n\t{\n\t\tmap $whiteimage\n"
                             "\t\tblendfunc GL_ZERO GL_ONE\n\t}\n}\n"
                             "test/shortportal\n{\n\tportal 64\n\tcull none\n\t{\n\t\tmap $whiteimage\n"
                             "\t\tblendfunc GL_ZERO GL_ONE\n\t}\n}\n"
                             "test/red\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 1 0 0 )\n\t}\n}\n"
                             "test/green\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 0 1 0 )\n\t}\n}\n";

class PortalViewsLive : public StartedRenderer {
protected:
    PortalViewsLive() : StartedRenderer(RendererStart {Registration::ByTheTest}) {}

    void SetUp() override
    {
        StartedRenderer::SetUp();
        pak = std::make_unique<ScriptPak>(ScriptFiles {{"scripts/zz_portal.shader", kScripts}});
        ASSERT_TRUE(pak->Made());
        ASSERT_TRUE(Begin());
        mirror = re->RegisterShader("test/mirror", 0);
        red = re->RegisterShader("test/red", 0);
        green = re->RegisterShader("test/green", 0);
        shortPortal = re->RegisterShader("test/shortportal", 0);
    }
    void TearDown() override
    {
        pak.reset();
        Cvar_Set("r_noportals", "0");
        StartedRenderer::TearDown();
    }

    // A quad at x, its corners (y, z) in that order.
    void AddQuad(qhandle_t shader, float x, const float (&corners)[4][2])
    {
        polyVert_t verts[4] {};
        for (int i = 0; i < 4; ++i) {
            verts[i].xyz[0] = x;
            verts[i].xyz[1] = corners[i][0];
            verts[i].xyz[2] = corners[i][1];
            for (uint8_t& channel : verts[i].modulate)
                channel = 255;
        }
        re->AddPolyToScene(shader, 4, verts);
    }

    // The viewer at the origin looking along +x at a mirror 100 units ahead, a green square
    // behind it and a red wall behind the viewer, on its left. As a portal, the square shows
    // the view of a camera at (0, -200, 0) looking along +y.
    std::vector<uint8_t> DrawScene(bool portal = false)
    {
        re->BeginFrame();
        // Seen from the viewer, clockwise: its front faces the viewer.
        AddQuad(mirror, 100, {{30, 30}, {-30, 30}, {-30, -30}, {30, -30}});
        AddQuad(green, 150, {{80, 80}, {-80, 80}, {-80, -80}, {80, -80}});
        AddQuad(red, -60, {{20, 400}, {400, 400}, {400, -400}, {20, -400}});
        refEntity_t marker {};
        marker.reType = 2;
        marker.origin[0] = marker.oldOrigin[0] = 100;
        if (portal) {
            marker.oldOrigin[0] = 0;
            marker.oldOrigin[1] = -200;
            marker.axis[0][1] = 1;
            marker.axis[1][0] = -1;
            marker.axis[2][2] = 1;
        }
        re->AddRefEntityToScene(&marker);
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = FovY();
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = 0x1; // no world
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        std::vector<uint8_t> pixels(static_cast<size_t>(config.vidWidth) * config.vidHeight * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, config.vidWidth, config.vidHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    float FovY() const
    {
        return static_cast<float>(2.0 * std::atan(static_cast<double>(config.vidHeight) / config.vidWidth) * 180.0 / M_PI);
    }

    std::unique_ptr<ScriptPak> pak;
    qhandle_t mirror = 0, red = 0, green = 0, shortPortal = 0;
};

// The frame held against the ray cast: within 8/255 on 97 % of the square's pixels (edges
// left out), and equal outside the square to the same frame with r_noportals 1.
void ExpectMatchesReference(const std::string& mode, const std::vector<uint8_t>& frame,
    const std::vector<uint8_t>& closed, int width, int height, float fovY)
{
    std::istringstream labels(RunPythonTool(kReference,
        {mode, std::to_string(width), std::to_string(height), "90", std::to_string(fovY)}, "", "/usr/bin/python3"));
    int compared = 0, matched = 0, outside = 0, outsideSame = 0;
    std::string row;
    for (int y = 0; y < height && std::getline(labels, row); ++y) {
        ASSERT_EQ(row.size(), static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = &frame[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t* without = &closed[(static_cast<size_t>(y) * width + x) * 4];
            if (row[x] == '.') {
                ++outside;
                outsideSame += pixel[0] == without[0] && pixel[1] == without[1] && pixel[2] == without[2];
                continue;
            }
            if (row[x] == 'e')
                continue;
            const int expected[3] = {row[x] == 'r' ? 255 : 0, 0, 0};
            ++compared;
            matched += std::abs(pixel[0] - expected[0]) <= 8 && std::abs(pixel[1] - expected[1]) <= 8
                && std::abs(pixel[2] - expected[2]) <= 8;
        }
    }
    ASSERT_GT(compared, 100);
    EXPECT_GE(matched, compared * 97 / 100) << matched << " of " << compared;
    EXPECT_EQ(outsideSame, outside);
}

TEST_F(PortalViewsLive, AMirrorShowsTheRoomReflectedAndLeavesTheRestOfTheFrameAsWithoutPortals)
{
    const std::vector<uint8_t> frame = DrawScene();
    Cvar_Set("r_noportals", "1");
    const std::vector<uint8_t> closed = DrawScene();
    ExpectMatchesReference("mirror", frame, closed, config.vidWidth, config.vidHeight, FovY());
    // Without portals the mirror's pixels are the green square behind it.
    const size_t centre = (static_cast<size_t>(config.vidHeight / 2) * config.vidWidth + config.vidWidth / 2) * 4;
    EXPECT_EQ(closed[centre + 1], 255);
}

TEST_F(PortalViewsLive, APortalShowsTheRoomFromItsCamera)
{
    const std::vector<uint8_t> frame = DrawScene(true);
    Cvar_Set("r_noportals", "1");
    const std::vector<uint8_t> closed = DrawScene(true);
    ExpectMatchesReference("portal", frame, closed, config.vidWidth, config.vidHeight, FovY());
}

// A square portal polygon at x = 100, half as wide as given, seen from the viewer.
struct PortalSquare {
    explicit PortalSquare(float half, qhandle_t shader)
    {
        const float corners[4][2] = {{half, half}, {-half, half}, {-half, -half}, {half, -half}};
        for (int i = 0; i < 4; ++i) {
            verts[i].xyz[0] = 100;
            verts[i].xyz[1] = corners[i][0];
            verts[i].xyz[2] = corners[i][1];
        }
        poly.surfaceType = static_cast<int>(SurfaceType::Poly);
        poly.numVerts = 4;
        poly.verts = verts;
        surface.entity = &R_WorldEntity();
        surface.surface = &poly.surfaceType;
        surface.shader = R_GetShaderByHandle(shader);
    }
    polyVert_t verts[4] {};
    srfPoly_t poly {};
    drawSurf_t surface {};
};

std::vector<uint8_t> Stencil(int width, int height)
{
    std::vector<uint8_t> stencil(static_cast<size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    return stencil;
}

// The portal commands straight after a frame, on the main framebuffer of its view: what each
// leaves in the stencil (and the depth) where the portal is seen.
TEST_F(PortalViewsLive, PortalCommandsMarkNestedLevelsInTheStencilAndUnmarkThemAgain)
{
    (void)DrawScene();
    const viewParms_t main = tr.viewParms;
    viewParms_t inner = main;
    inner.portalLevel = 1;
    PortalSquare outer(30, mirror), nested(10, mirror);
    const int width = config.vidWidth, height = config.vidHeight;
    const size_t centre = static_cast<size_t>(height / 2) * width + width / 2;

    backEnd.viewParms = main;
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    (void)PreparePortalCommand(tr.refdef, main, &outer.surface).ExecuteSelf();
    std::vector<uint8_t> stencil = Stencil(width, height);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(stencil[centre], 1);
    EXPECT_EQ(stencil[0], 0);
    float depth = 0.0f;
    glReadPixels(width / 2, height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f) << "the portal's pixels are pushed to the far plane";
    // The viewer's 90-degree view puts the 60-unit square at 60 / 200 of the window's width.
    const long marked = std::count(stencil.begin(), stencil.end(), 1);
    const double expected = (0.3 * width) * (0.3 * width);
    EXPECT_NEAR(static_cast<double>(marked), expected, expected * 0.02);

    (void)PreparePortalCommand(tr.refdef, inner, &nested.surface).ExecuteSelf();
    stencil = Stencil(width, height);
    EXPECT_EQ(stencil[centre], 2);
    EXPECT_EQ(stencil[centre + static_cast<size_t>(0.12 * width)], 1) << "inside the outer portal only";

    (void)FinalisePortalCommand(tr.refdef, inner, &nested.surface).ExecuteSelf();
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    (void)FinalisePortalCommand(tr.refdef, main, &outer.surface).ExecuteSelf();
    stencil = Stencil(width, height);
    EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), static_cast<long>(stencil.size()));
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    glReadPixels(width / 2, height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_LT(depth, 1.0f) << "Finalise gives the portal its own depth back";

    // Behind nearer geometry (all the depth at the near plane) a portal marks nothing.
    glDepthMask(GL_TRUE);
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    (void)PreparePortalCommand(tr.refdef, main, &outer.surface).ExecuteSelf();
    stencil = Stencil(width, height);
    EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), static_cast<long>(stencil.size()));
    (void)FinalisePortalCommand(tr.refdef, main, &outer.surface).ExecuteSelf();
}

// Which commands a view queues for a mirror or portal square 100 units ahead (or behind), with
// a range of 64, and its entity, by the rules that decide whether it is drawn with a view, closed, or not at all.
TEST_F(PortalViewsLive, TheGateAndScreenRectangleDecideWhatIsQueued)
{
    struct Row {
        const char* what;
        float squareX; // the square faces the viewer from x > 0, away from it from x < 0
        float entityX; // the entity's distance from the square's plane, along -x
        bool camera; // oldOrigin elsewhere: a portal
        const char* noportals;
        const char* maxLevels;
        int portals; // Prepare and Finalise pairs
        int views; // views drawn (two commands each)
    };
    const Row rows[] = {
        {"a mirror entity 64 units from the plane", 100, 64, false, "0", "5", 1, 2},
        {"64.5 units counts for nothing: closed beyond the range", 100, 64.5f, false, "0", "5", 1, 1},
        {"a portal beyond its range is drawn closed", 100, 0, true, "0", "5", 1, 1},
        {"r_noportals", 100, 0, false, "1", "5", 0, 1},
        {"a square wholly behind the viewer queues nothing", -100, 0, false, "0", "5", 0, 1},
        // The main view renders level 1; level 1 renders none.
        {"r_max_portal_levels 0", 100, 0, false, "0", "0", 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Cvar_Set("r_noportals", row.noportals);
        Cvar_Set("r_max_portal_levels", row.maxLevels);
        NullBackEnd null;
        re->BeginFrame();
        const float half = 30;
        const float ahead[4][2] = {{half, half}, {-half, half}, {-half, -half}, {half, -half}};
        AddQuad(shortPortal, row.squareX, ahead);
        refEntity_t marker {};
        marker.reType = 2;
        marker.origin[0] = row.squareX - row.entityX;
        marker.oldOrigin[0] = row.camera ? 500 : marker.origin[0];
        marker.axis[0][0] = marker.axis[1][1] = marker.axis[2][2] = 1.0f;
        re->AddRefEntityToScene(&marker);
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = FovY();
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = 0x1;
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        std::map<std::string, int> counts = null.Counts();
        EXPECT_EQ(counts["PreparePortal"], row.portals);
        EXPECT_EQ(counts["FinalisePortal"], row.portals);
        EXPECT_EQ(counts["DrawView"], 2 * row.views);
    }
    Cvar_Set("r_max_portal_levels", "5");
}

// The blur vector reaches each view in that view's eye space: the mirror's view, rendered in
// between, leaves the main view's second command with the main view's vector.
TEST_F(PortalViewsLive, AMirrorInViewLeavesTheMainViewsBlurVectorItsOwn)
{
    struct Seen {
        int portalLevel;
        bool depthPass;
        std::array<float, 3> blur;
    };
    std::vector<Seen> seen;
    NullBackEnd null;
    null.WatchCommands([&seen](Renderer::detail::RenderCommandKind kind, const RenderCommand& command) {
        if (kind != Renderer::detail::RenderCommandKind::DrawView)
            return;
        const auto& view = static_cast<const DrawViewCommand&>(command);
        const float* blur = view.refdef.motionBlurVector;
        seen.push_back({view.viewParms.portalLevel, view.depthPass, {blur[0], blur[1], blur[2]}});
    });
    re->BeginFrame();
    AddQuad(mirror, 100, {{30, 30}, {-30, 30}, {-30, -30}, {30, -30}});
    refEntity_t marker {};
    marker.reType = 2;
    marker.origin[0] = marker.oldOrigin[0] = 100;
    re->AddRefEntityToScene(&marker);
    refdef_t view {};
    view.width = config.vidWidth;
    view.height = config.vidHeight;
    view.fovX = 90.0f;
    view.fovY = FovY();
    view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
    view.viewFlags = 0x1;
    const float blur[3] = {1, 2, 3};
    std::copy(blur, blur + 3, view.motionBlurVector);
    re->RenderScene(&view);
    re->EndFrame(nullptr, nullptr);
    // The main view's two commands around the mirror's two.
    ASSERT_EQ(seen.size(), 4u);
    // Forward x, left y, up z: eye x is -left, eye y up, and depth towards the viewer.
    const std::array<float, 3> eye = {-2, 3, 1};
    for (const Seen& command : seen) {
        if (command.portalLevel != 0)
            continue;
        SCOPED_TRACE(command.depthPass ? "depth pass" : "main pass");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(command.blur[size_t(i)], eye[size_t(i)], 1e-5) << i;
    }
}

// Two mirrors facing each other, 200 units apart with the viewer between them, reflect each
// other's views down to r_max_portal_levels, or to the scene's 10 views; at odd depths the up
// axis is the reverse of forward × left, which turns the front faces over.
TEST_F(PortalViewsLive, FacingMirrorsNestToTheLevelLimitOrTheScenesTenViews)
{
    struct Row {
        const char* maxLevels;
        int deepest;
    };
    for (const Row& row : {Row {"3", 3}, Row {"20", 9}}) {
        SCOPED_TRACE(row.maxLevels);
        Cvar_Set("r_max_portal_levels", row.maxLevels);
        NullBackEnd null;
        std::vector<viewParms_t> views;
        null.WatchCommands([&](Renderer::detail::RenderCommandKind kind, const RenderCommand& command) {
            if (kind == Renderer::detail::RenderCommandKind::DrawView && !static_cast<const DrawViewCommand&>(command).depthPass)
                views.push_back(static_cast<const DrawViewCommand&>(command).viewParms);
        });
        re->BeginFrame();
        const float half = 30;
        AddQuad(mirror, 100, {{half, half}, {-half, half}, {-half, -half}, {half, -half}});
        AddQuad(mirror, -100, {{-half, half}, {half, half}, {half, -half}, {-half, -half}});
        for (float x : {100.0f, -100.0f}) {
            refEntity_t marker {};
            marker.reType = 2;
            marker.origin[0] = marker.oldOrigin[0] = x;
            re->AddRefEntityToScene(&marker);
        }
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = FovY();
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = 0x1;
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        null.WatchCommands(nullptr);

        ASSERT_EQ(views.size(), static_cast<size_t>(row.deepest + 1));
        std::vector<int> levels;
        for (const viewParms_t& seen : views) {
            levels.push_back(seen.portalLevel);
            EXPECT_EQ(seen.mirrorCount, seen.portalLevel);
            vec3_t frontUp;
            CrossProduct(seen.orientation.axis[0], seen.orientation.axis[1], frontUp);
            const float sign = (seen.portalLevel & 1) ? -1.0f : 1.0f;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(seen.orientation.axis[2][k], sign * frontUp[k], 1e-5) << seen.portalLevel;
            // Each reflection takes the eye 200 units further out, to alternate sides.
            const float eyeX = 200.0f * static_cast<float>(seen.portalLevel) * ((seen.portalLevel & 1) ? 1.0f : -1.0f);
            EXPECT_NEAR(seen.orientation.origin[0], eyeX, 1e-2) << seen.portalLevel;
        }
        // The deepest view's full pass comes first; the main view's last.
        EXPECT_EQ(levels.front(), row.deepest);
        EXPECT_EQ(levels.back(), 0);
    }
    Cvar_Set("r_max_portal_levels", "5");
}

// The mirrored view's frame, clip planes and near distance, from the geometry: the viewer at
// the origin, the mirror's 60-unit square 100 units ahead facing it, so the view seen through
// it stands at (200, 0, 0) looking back along -x and sees the square 100 units ahead as well.
TEST_F(PortalViewsLive, AMirrorsViewHasItsReflectedFrameAndPlanesThroughTheMirrorsEdges)
{
    NullBackEnd null;
    viewParms_t seen {};
    int portalViews = 0;
    null.WatchCommands([&](Renderer::detail::RenderCommandKind kind, const RenderCommand& command) {
        if (kind != Renderer::detail::RenderCommandKind::DrawView)
            return;
        const auto& draw = static_cast<const DrawViewCommand&>(command);
        if (draw.viewParms.portalLevel == 1) {
            seen = draw.viewParms;
            ++portalViews;
        }
    });
    (void)DrawScene();
    ASSERT_EQ(portalViews, 2);
    EXPECT_TRUE(seen.isMirror);
    EXPECT_EQ(seen.mirrorCount, 1);
    const float origin[3] = {200, 0, 0};
    // Forward and left reflected; one reflection keeps up pointing up.
    const float axes[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(seen.orientation.origin[k], origin[k], 1e-3) << k;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(seen.orientation.axis[axis][k], axes[axis][k], 1e-5) << axis << " " << k;
    }
    // Eye space: x right, y up, looking down -z. The square's edges lie at x, y = ±30, z = -100;
    // each side plane passes through the eye and one edge, facing in. A pixel of the window
    // turns a plane by about 2 / width radians.
    const double side = 1.0 / std::sqrt(100.0 * 100.0 + 30.0 * 30.0);
    const double planes[4][3] = {{100 * side, 0, -30 * side}, {-100 * side, 0, -30 * side},
        {0, 100 * side, -30 * side}, {0, -100 * side, -30 * side}};
    const double pixel = 2.0 / config.vidWidth * 2;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(seen.portalClipPlanes[i].normal[k], planes[i][k], pixel) << k;
        EXPECT_EQ(seen.portalClipPlanes[i].dist, 0.0f);
    }
    // The mirror's own plane: 100 units ahead, facing away from the eye.
    const cplane_t& mirrorPlane = seen.portalClipPlanes[4];
    EXPECT_NEAR(mirrorPlane.normal[0], 0, 1e-5);
    EXPECT_NEAR(mirrorPlane.normal[1], 0, 1e-5);
    EXPECT_NEAR(mirrorPlane.normal[2], -1, 1e-5);
    EXPECT_NEAR(mirrorPlane.dist, 100, 1e-3);
    // The near distance reaches the square's corners.
    EXPECT_NEAR(seen.zNear, std::sqrt(100.0 * 100.0 + 2 * 30.0 * 30.0), 1.0);
    // The scissor is the square on screen: 60 / 200 of the window's width, centred.
    EXPECT_NEAR(seen.scissorWidth, 0.3 * config.vidWidth, 2.0);
    EXPECT_NEAR(seen.scissorX, 0.35 * config.vidWidth, 2.0);
}

} // namespace
