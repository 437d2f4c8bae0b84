// The overlays of projected lights, interactions, cube probes and BSP nodes, drawn over a
// cleared window under the test command's display with an identity projection, so that a
// point's clip coordinates are its model-view ones; each looked for where its edges project.
#include "engine/renderer/backend/DebugOverlays.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using Colour = std::array<int, 3>;
constexpr Colour kBlack = {0, 0, 0};

class DebugOverlaysLive : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        // The probes' boxes are drawn with the reflection program, built only with it.
        m_reflection = Cvar_VariableString("r_reflectionMapping");
        Cvar_Set("r_reflectionMapping", "1");
        Renderer::Test::StartedRenderer::SetUp();
        R_BindNullFBO();
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        backEnd.projection2D = false;
        backEnd.currentEntity = nullptr;
        backEnd.refdef = {};
        backEnd.viewParms = {};
        viewParms_t& view = backEnd.viewParms;
        view.orientation.axis[0][0] = view.orientation.axis[1][1] = view.orientation.axis[2][2] = 1.0f;
        view.viewportWidth = view.scissorWidth = config.vidWidth;
        view.viewportHeight = view.scissorHeight = config.vidHeight;
        MatrixIdentity(view.projectionMatrix);
        GL_SetProjectionMatrix(view.projectionMatrix);
        GL_SetViewport(0, 0, config.vidWidth, config.vidHeight);
        GL_SetScissor(0, 0, config.vidWidth, config.vidHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        R_WorldState().world = nullptr;
    }
    void TearDown() override
    {
        R_WorldState().world = nullptr;
        R_ClearCubeProbes();
        Renderer::Test::StartedRenderer::TearDown();
        Cvar_Set("r_reflectionMapping", m_reflection.c_str());
    }

    // The world drawn scaled by the factor and moved by (dx, dy), as the view's world frame.
    void SetWorldFrame(float scale, float dx = 0.0f, float dy = 0.0f)
    {
        matrix_t frame;
        MatrixIdentity(frame);
        frame[0] = frame[5] = frame[10] = scale;
        frame[12] = dx;
        frame[13] = dy;
        MatrixCopy(frame, backEnd.viewParms.world.modelViewMatrix);
        MatrixCopy(frame, backEnd.viewParms.world.viewMatrix);
        MatrixIdentity(backEnd.viewParms.world.transformMatrix);
        GL_SetModelViewMatrix(frame);
    }

    void Draw(const char* setting, const char* value = "1")
    {
        Cvar_Set(setting, value);
        RB_RenderDebugUtils();
        glFinish();
        Cvar_Set(setting, "0");
    }

    void ExpectWorldFrameKept()
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(glState.modelViewMatrix[glState.stackIndex][i], backEnd.viewParms.world.modelViewMatrix[i]) << i;
    }

    // The window pixel of a clip-space point.
    void ToPixel(float x, float y, int& column, int& line) const
    {
        column = static_cast<int>(std::lround((x + 1.0f) * 0.5f * static_cast<float>(config.vidWidth)));
        line = static_cast<int>(std::lround((y + 1.0f) * 0.5f * static_cast<float>(config.vidHeight)));
    }

    // How many of the 3 x 3 pixels about the clip-space point show the colour, within 1.
    int Matching(float x, float y, const Colour& colour) const
    {
        int column = 0, line = 0;
        ToPixel(x, y, column, line);
        uint8_t pixels[3 * 3 * 4] {};
        glReadPixels(column - 1, line - 1, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        int matching = 0;
        for (int p = 0; p < 9; ++p) {
            bool close = true;
            for (int k = 0; k < 3; ++k)
                close &= std::abs(pixels[4 * p + k] - colour[static_cast<size_t>(k)]) <= 1;
            matching += close;
        }
        return matching;
    }

    // A lit pixel of the colour near the point, or (for black) nothing drawn about it.
    void ExpectColourAt(float x, float y, const Colour& colour) const
    {
        SCOPED_TRACE(testing::Message() << "clip " << x << ", " << y);
        if (colour == kBlack)
            EXPECT_EQ(Matching(x, y, colour), 9);
        else
            EXPECT_GT(Matching(x, y, colour), 0);
    }

    std::string m_reflection;
};

void SetPlane(cplane_t& plane, float x, float y, float z, float dist)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    plane.normal[0] = x / length;
    plane.normal[1] = y / length;
    plane.normal[2] = z / length;
    plane.dist = dist;
}

// A projected light at the origin looking along +z, its sides at x, y = ±z / 2 from z = 20 to
// 80 (the far corners at ±40, the near ones at ±10), the world a hundredth of its size: with a
// start vector a truncated pyramid with both caps, without one a pyramid from its apex with
// only the far cap.
TEST_F(DebugOverlaysLive, AProjectedLightIsATruncatedPyramidWithAStartVectorAndAPyramidWithout)
{
    SetWorldFrame(0.01f);
    auto light = std::make_unique<sceneLight_t>();
    light->rlType = 1;
    light->rotation[3] = 1.0f;
    MatrixIdentity(light->lightViewMatrix);
    SetPlane(light->frustumPlanes[0], 2, 0, 1, 0);
    SetPlane(light->frustumPlanes[1], -2, 0, 1, 0);
    SetPlane(light->frustumPlanes[2], 0, 2, 1, 0);
    SetPlane(light->frustumPlanes[3], 0, -2, 1, 0);
    SetPlane(light->frustumPlanes[4], 0, 0, 1, 20);
    SetPlane(light->frustumPlanes[5], 0, 0, -1, -80);
    light->frustumTarget[2] = 80;
    light->frustumRight[0] = 40;
    light->frustumUp[1] = 40;
    interaction_t interaction {};
    interaction.light = light.get();
    backEnd.viewParms.interactions = &interaction;
    backEnd.viewParms.interactionCount = 1;

    const Colour blue = {0, 0, 255};
    struct Row {
        float x, y; // clip
        bool withStart, withoutStart;
    };
    const Row rows[] = {
        {0.4f, 0.2f, true, true}, // the far cap's right edge
        {-0.25f, 0.25f, true, true}, // the side edge to the far upper left corner
        {0.1f, 0.05f, true, false}, // the near cap's right edge
        {-0.05f, -0.1f, true, false}, // the near cap's lower edge
        {0.25f, -0.12f, false, false},
    };
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start ? "with a start vector" : "without one");
        light->falloffStart[2] = start ? 20.0f : 0.0f;
        glClear(GL_COLOR_BUFFER_BIT);
        Draw("r_showLightTransforms");
        ExpectWorldFrameKept();
        for (const Row& row : rows)
            ExpectColourAt(row.x, row.y, (start ? row.withStart : row.withoutStart) ? blue : kBlack);
    }
    backEnd.viewParms.interactions = nullptr;
    backEnd.viewParms.interactionCount = 0;
}

// One interaction per kind of surface, one in each quarter of the window, the world a quarter
// of its size: the surface's bounds (3.6 units wide about (±2, ±2)) grey for a face, cyan for a
// patch, magenta for a triangle soup with a white two-unit box at its origin; a vertex-buffer
// mesh's bounds white, without the box.
TEST_F(DebugOverlaysLive, InteractionBoundsAreColouredByTheKindOfSurface)
{
    SetWorldFrame(0.25f);
    auto face = std::make_unique<faceSurface_t>();
    auto grid = std::make_unique<gridSurface_t>();
    auto soup = std::make_unique<triSurface_t>();
    auto mesh = std::make_unique<vboMeshSurface_t>();
    face->surfaceType = SurfaceType::Face;
    grid->surfaceType = SurfaceType::Grid;
    soup->surfaceType = SurfaceType::Triangles;
    mesh->surfaceType = static_cast<int>(SurfaceType::VBOMesh);
    auto place = [](auto& surface, float x, float y) {
        const float centre[3] = {x, y, 0.0f};
        for (int k = 0; k < 3; ++k) {
            surface.bounds[0][k] = centre[k] - 1.8f;
            surface.bounds[1][k] = centre[k] + 1.8f;
            surface.origin[k] = centre[k];
        }
    };
    place(*face, -2, -2);
    place(*grid, 2, -2);
    place(*soup, -2, 2);
    place(*mesh, 2, 2);
    int* surfaces[4] = {reinterpret_cast<int*>(face.get()), reinterpret_cast<int*>(grid.get()),
        reinterpret_cast<int*>(soup.get()), &mesh->surfaceType};
    interaction_t interactions[4] {};
    for (int i = 0; i < 4; ++i) {
        interactions[i].entity = &R_WorldEntity();
        interactions[i].surface = surfaces[i];
    }
    backEnd.viewParms.interactions = interactions;
    backEnd.viewParms.interactionCount = 4;
    Draw("r_showLightInteractions");
    ExpectWorldFrameKept();
    backEnd.viewParms.interactions = nullptr;
    backEnd.viewParms.interactionCount = 0;

    const Colour grey = {127, 127, 127}, cyan = {0, 255, 255}, magenta = {255, 0, 255}, white = {255, 255, 255};
    struct Row {
        float x, y; // world
        Colour colour;
    };
    const Row rows[] = {
        {-0.2f, -2.0f, grey},
        {0.2f, -2.0f, cyan},
        {-0.2f, 2.0f, magenta},
        {0.2f, 2.0f, white},
        // The origins' boxes: their right edges.
        {-1.0f, -2.0f, white},
        {3.0f, -2.0f, white},
        {-1.0f, 2.0f, white},
        // None for the mesh; off every face's diagonal.
        {3.0f, 2.5f, kBlack},
    };
    for (const Row& row : rows)
        ExpectColourAt(row.x / 4, row.y / 4, row.colour);
}

// Probes in one cell of the probe table, the viewer at the origin, the world a hundredth of
// its size moved down and left: the nearest probe's box green and the second's red, or a lone
// probe's yellow; a probe's cube map on a filled box through the reflection program.
TEST_F(DebugOverlaysLive, ProbesShowTheirCubeMapsAndTheTwoNearestTheViewerAreMarkedGreenAndRed)
{
    SetWorldFrame(0.01f, -0.45f, -0.45f);
    const vec3_t first = {20, 30, 0};
    const vec3_t second = {70, 60, 0};
    const Colour green = {0, 255, 0}, red = {255, 0, 0}, yellow = {255, 255, 0};
    struct Row {
        bool both;
        Colour nearest, farther;
    };
    for (const Row& row : {Row {true, green, red}, Row {false, yellow, kBlack}}) {
        SCOPED_TRACE(row.both ? "two probes" : "one probe");
        R_ClearCubeProbes();
        (void)R_AddCubeProbe(first);
        if (row.both)
            (void)R_AddCubeProbe(second);
        glClear(GL_COLOR_BUFFER_BIT);
        Draw("r_showCubeProbes");
        ExpectWorldFrameKept();
        // The right edges of the 18-unit boxes.
        ExpectColourAt(0.01f * (first[0] + 9) - 0.45f, 0.01f * first[1] - 0.45f, row.nearest);
        ExpectColourAt(0.01f * (second[0] + 9) - 0.45f, 0.01f * second[1] - 0.45f, row.farther);
    }
    // A probe with its cube map shows it on a 16-unit box about its origin, filled: a point
    // inside it off the marker's outline and diagonals is lit only then.
    const float inside[2] = {0.01f * (first[0] + 4) - 0.45f, 0.01f * (first[1] - 2) - 0.45f};
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built ? "with its cube map" : "without one");
        R_ClearCubeProbes();
        R_AddCubeProbe(first).cubemap = built ? builtinImages.whiteCubeImage : nullptr;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Draw("r_showCubeProbes");
        EXPECT_EQ(Matching(inside[0], inside[1], kBlack), built ? 0 : 9);
    }
    // A view of no world draws none.
    backEnd.refdef.viewFlags = 0x1;
    glClear(GL_COLOR_BUFFER_BIT);
    Draw("r_showCubeProbes");
    ExpectColourAt(0.01f * (first[0] + 9) - 0.45f, 0.01f * first[1] - 0.45f, kBlack);
}

// Four walked nodes in the right half of the window, the world a hundredth of its size, and
// the inset that shows them from above: a leaf in the visible set green, one out of it red, a
// decision node in it yellow, one out of it blue; r_showBspNodes 2 leaves only, 3 nodes only.
// The inset is black over (20, 90) to (319, 389) and the view's viewport, scissor and frames
// are back afterwards.
TEST_F(DebugOverlaysLive, BspNodesShowLeavesOrNodesByVisibilityAndAnInsetFromAbove)
{
    SetWorldFrame(0.01f);
    viewParms_t& view = backEnd.viewParms;
    view.orientation.origin[2] = 500;
    auto world = std::make_unique<bspWorld_t>();
    bspSubmodel_t model {};
    for (int k = 0; k < 3; ++k) {
        model.bounds[0][k] = -100;
        model.bounds[1][k] = 100;
    }
    world->models = &model;
    world->numModels = 1;
    R_WorldState().world = world.get();

    tr.visIndex = 0;
    tr.visCounts[0] = 7;
    bspTreeNode_t nodes[4] {};
    const float centres[4][2] = {{30, 50}, {70, 50}, {30, -50}, {70, -50}};
    const bool leaves[4] = {true, true, false, false};
    const bool visible[4] = {true, false, true, false};
    bspTreeNode_t* walked[4];
    for (int i = 0; i < 4; ++i) {
        nodes[i].contents = leaves[i] ? 0 : -1;
        nodes[i].numMarkSurfaces = leaves[i] ? 1 : 0;
        nodes[i].visCounts[0] = visible[i] ? 7 : 3;
        for (int k = 0; k < 2; ++k) {
            nodes[i].mins[k] = centres[i][k] - 10;
            nodes[i].maxs[k] = centres[i][k] + 10;
        }
        nodes[i].mins[2] = -10;
        nodes[i].maxs[2] = 10;
        walked[i] = &nodes[i];
    }
    renderFrameData_t& frame = *backEndData.frame[backEnd.smpFrame];
    bspTreeNode_t** const previousNodes = frame.traversedNodes;
    const int previousCount = frame.numTraversedNodes;
    frame.traversedNodes = walked;
    frame.numTraversedNodes = 4;

    const Colour green = {0, 255, 0}, red = {255, 0, 0}, yellow = {255, 255, 0}, blue = {0, 0, 255};
    const Colour colours[4] = {green, red, yellow, blue};
    const Colour clearColour = {51, 51, 51};
    struct Row {
        const char* mode;
        bool leaves, nodes;
    };
    for (const Row& row : {Row {"1", true, true}, Row {"2", true, false}, Row {"3", false, true}}) {
        SCOPED_TRACE(testing::Message() << "r_showBspNodes " << row.mode);
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Draw("r_showBspNodes", row.mode);
        ExpectWorldFrameKept();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(glState.projectionMatrix[glState.stackIndex][i], view.projectionMatrix[i]) << i;
        GLint viewport[4] {}, scissor[4] {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        EXPECT_EQ(viewport[2], config.vidWidth);
        EXPECT_EQ(scissor[3], config.vidHeight);

        // The view: each box's right edge.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const bool shown = leaves[i] ? row.leaves : row.nodes;
            const float x = 0.01f * (centres[i][0] + 10), y = 0.01f * centres[i][1];
            if (shown)
                ExpectColourAt(x, y, colours[i]);
            else
                EXPECT_EQ(Matching(x, y, clearColour), 9);
        }

        // The inset: black where nothing is drawn, bounded by the clear colour, and each box
        // where the overhead view puts it: looking down with +x up the inset, +y to its left,
        // the world's 200 units over its 300 pixels.
        std::vector<uint8_t> pixels(static_cast<size_t>(config.vidWidth) * config.vidHeight * 4);
        glReadPixels(0, 0, config.vidWidth, config.vidHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        auto at = [&](int x, int y) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * config.vidWidth + x) * 4];
            return Colour {p[0], p[1], p[2]};
        };
        std::set<Colour> inside;
        for (int y = 90; y < 390; ++y) {
            for (int x = 20; x < 320; ++x)
                inside.insert(at(x, y));
        }
        EXPECT_EQ(inside.count(kBlack), 1u);
        EXPECT_EQ(inside.count(clearColour), 0u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "inset " << i);
            const int x0 = 20 + static_cast<int>(1.5f * (90 - centres[i][1])) - 2;
            const int y0 = 90 + static_cast<int>(1.5f * (90 + centres[i][0])) - 2;
            std::set<Colour> seen;
            for (int y = y0; y <= y0 + 34; ++y) {
                for (int x = x0; x <= x0 + 34; ++x)
                    seen.insert(at(x, y));
            }
            const bool shown = leaves[i] ? row.leaves : row.nodes;
            EXPECT_EQ(seen.count(colours[i]), shown ? 1u : 0u);
            EXPECT_EQ(seen.size(), shown ? 2u : 1u);
        }
        for (const auto& [x, y] : {std::pair {19, 200}, std::pair {320, 200}, std::pair {150, 89}, std::pair {150, 390}})
            EXPECT_EQ(at(x, y), clearColour) << x << ", " << y;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    frame.traversedNodes = previousNodes;
    frame.numTraversedNodes = previousCount;
}

// The stream as the game module writes it, native byte order: a red line across the view.
std::vector<uint8_t> RedLineStream(const float (&from)[3], const float (&to)[3])
{
    std::vector<uint8_t> stream;
    auto put = [&stream](const auto& value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        stream.insert(stream.end(), bytes, bytes + sizeof(value));
    };
    put(uint8_t {0});
    put(uint8_t {1});
    put(1.0f);
    for (const float* point : {from, to}) {
        put(uint8_t {3});
        for (int k = 0; k < 3; ++k)
            put(point[k]);
        put(uint32_t {0xff0000ffu});
    }
    put(uint8_t {1});
    put(uint8_t {5});
    return stream;
}

// With r_debugSurface each view replays the bot debug drawing over what its commands drew: a
// line 100 units ahead of the viewer from 30 units left to 30 right crosses the middle row
// of the frame from 35 % to 65 % of its width; without the setting nothing shows.
TEST_F(DebugOverlaysLive, ViewsReplayTheBotDebugDrawingUnderRDebugSurface)
{
    // Off first: the view's clear leaves the colour of the frame before.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "r_debugSurface 1" : "r_debugSurface 0");
        Cvar_Set("r_debugSurface", on ? "1" : "0");
        RE_SetBotDebugDrawCommands(RedLineStream({100, 30, 0}, {100, -30, 0}));
        re->BeginFrame();
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = static_cast<float>(2.0 * std::atan(static_cast<double>(config.vidHeight) / config.vidWidth) * 180.0 / M_PI);
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = 0x1;
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        std::vector<uint8_t> row(static_cast<size_t>(config.vidWidth) * 3 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, config.vidHeight / 2 - 1, config.vidWidth, 3, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int reds = 0, first = config.vidWidth, last = -1;
        for (int line = 0; line < 3; ++line) {
            for (int x = 0; x < config.vidWidth; ++x) {
                const uint8_t* p = &row[(static_cast<size_t>(line) * config.vidWidth + x) * 4];
                if (p[0] == 255 && p[1] == 0 && p[2] == 0) {
                    ++reds;
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        if (!on) {
            EXPECT_EQ(reds, 0);
            continue;
        }
        EXPECT_NEAR(first, 0.35 * config.vidWidth, 2);
        EXPECT_NEAR(last, 0.65 * config.vidWidth, 2);
        EXPECT_GE(reds, last - first);
    }
    Cvar_Set("r_debugSurface", "0");
    RE_SetBotDebugDrawCommands({});
}

} // namespace
