// oa_bases3 drawn under the test command's display from the 13 spawn points and the first one
// pitched up and down, at 640 x 480, read back from the main framebuffer each view drew into
// and held against the independent reference of the map
// (src/engine/renderer/testdata/map_reference.py): depth on 99 % of its kept samples, colour
// on 90 %; and the forklift placed in the eighth point's view where the reference puts it.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"

namespace {

constexpr const char* kReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/map_reference.py";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The eighth spawn point's view, and the forklift the reference places in it.
constexpr int kForkliftView = 7;
constexpr const char* kForklift = "models/map/forklift.md3";

struct View {
    float eye[3];
    float pitch;
    float yaw;
};

std::string Reference(const std::string& words, int* status = nullptr)
{
    return FS::Test::RunCommand("/usr/bin/python3 " + std::string(kReference) + " " + words + " 2>&1", status);
}

// "INDEX X Y Z PITCH YAW" a line.
std::vector<View> ReferenceViews()
{
    std::istringstream lines(Reference("views"));
    std::vector<View> views;
    for (int index = 0; lines >> index;) {
        View view {};
        lines >> view.eye[0] >> view.eye[1] >> view.eye[2] >> view.pitch >> view.yaw;
        views.push_back(view);
    }
    return views;
}

// Forward, left and up (pitch positive looks down).
void AnglesToAxis(float pitch, float yaw, axis_t axis)
{
    const float p = pitch * std::numbers::pi_v<float> / 180.0f;
    const float y = yaw * std::numbers::pi_v<float> / 180.0f;
    const float forward[3] = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const float left[3] = {-std::sin(y), std::cos(y), 0.0f};
    const float up[3] = {std::sin(p) * std::cos(y), std::sin(p) * std::sin(y), std::cos(p)};
    for (int i = 0; i < 3; ++i) {
        axis[0][i] = forward[i];
        axis[1][i] = left[i];
        axis[2][i] = up[i];
    }
}

// The light mode is read when the renderer starts: set before it, as the packages the run
// words mount and the window's size.
struct LightCase {
    const char* lightMode; // nullptr: the default
    const char* comparison;
};

class MapPackages : public testing::TestWithParam<LightCase> {
protected:
    void SetUp() override
    {
        Renderer::Test::LoadGameMapsForWindow(kWidth, kHeight);
        if (GetParam().lightMode)
            Cvar::SetValue("r_lightMode", GetParam().lightMode);
    }
    void TearDown() override { FS::PakPath::ClearPaks(); }
};

class MapViews : public Renderer::Test::StartedRendererOn<MapPackages> {
protected:
    void SetUp() override
    {
        StartedRendererOn<MapPackages>::SetUp();
        ASSERT_EQ(config.vidWidth, kWidth);
        ASSERT_EQ(config.vidHeight, kHeight);
        re->LoadWorld("maps/oa_bases3.bsp");
    }

    void Draw(const View& view, const std::vector<refEntity_t>& entities = {})
    {
        refdef_t refdef {};
        refdef.width = kWidth;
        refdef.height = kHeight;
        refdef.fovX = 90.0f;
        refdef.fovY = 73.74f;
        for (int i = 0; i < 3; ++i)
            refdef.viewOrigin[i] = view.eye[i];
        AnglesToAxis(view.pitch, view.yaw, refdef.viewAxis);
        re->BeginFrame();
        re->ClearScene();
        for (const refEntity_t& entity : entities)
            re->AddRefEntityToScene(&entity);
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
    }

    // Depth and colour of the main framebuffer the last view drew into, bottom row first, as
    // raw files the reference reads; then its comparison's report and exit status.
    std::string Compare(int view, const std::string& mode, bool colour, const std::string& options = "",
        int* status = nullptr)
    {
        std::vector<float> depth(static_cast<size_t>(kWidth) * kHeight);
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendererFBOs.mainFBO[backEnd.currentMainFBO]->frameBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // The renderer's state cache trusts the binding it left.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        const std::string depthPath = m_scratch.Path() + "/depth.f32";
        const std::string colourPath = m_scratch.Path() + "/colour.rgba";
        std::ofstream(depthPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(depth.data()), static_cast<std::streamsize>(depth.size() * sizeof(float)));
        std::ofstream(colourPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        // The view's own projection, column-major: its third row maps eye z to clip z as
        // a z + b, so near = b / (a - 1) and far = b / (a + 1), none for the infinite one
        // (a = -1).
        const float a = backEnd.viewParms.projectionMatrix[10];
        const float b = backEnd.viewParms.projectionMatrix[14];
        char planes[64];
        if (a == -1.0f)
            std::snprintf(planes, sizeof(planes), "%.9g inf", static_cast<double>(b / (a - 1.0f)));
        else
            std::snprintf(planes, sizeof(planes), "%.9g %.9g", static_cast<double>(b / (a - 1.0f)),
                static_cast<double>(b / (a + 1.0f)));
        return Reference(options + " compare " + std::to_string(view) + " " + mode + " " + FS::Test::Quote(depthPath) + " "
                + (colour ? FS::Test::Quote(colourPath) : std::string("-")) + " " + planes,
            status);
    }

private:
    ScratchDir m_scratch;
};

TEST_P(MapViews, EveryViewMatchesTheReferenceInDepthAndColour)
{
    const std::vector<View> views = ReferenceViews();
    ASSERT_EQ(views.size(), 15u);
    for (size_t number = 0; number < views.size(); ++number) {
        SCOPED_TRACE(number);
        Draw(views[number]);
        int status = -1;
        const std::string report = Compare(static_cast<int>(number), GetParam().comparison, true, "", &status);
        EXPECT_EQ(status, 0) << report;
    }
}

// Frame 0 of the model turned 90 degrees about z and set on the floor; the reference adds its
// triangles to the map's and only depth is compared (the model has no lightmap).
TEST_P(MapViews, TheForkliftStandsWhereItIsPlaced)
{
    const std::vector<View> views = ReferenceViews();
    ASSERT_GT(views.size(), static_cast<size_t>(kForkliftView));
    refEntity_t forklift {};
    forklift.modelHandle = re->RegisterModel(kForklift);
    ASSERT_NE(forklift.modelHandle, 0);
    forklift.origin[0] = 3160.0f;
    forklift.origin[1] = -448.0f;
    forklift.origin[2] = 16.0f;
    AnglesToAxis(0.0f, 90.0f, forklift.axis);
    Draw(views[kForkliftView], {forklift});
    int status = -1;
    const std::string report = Compare(kForkliftView, GetParam().comparison, false, "--model", &status);
    EXPECT_EQ(status, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(LightModes, MapViews,
    testing::Values(LightCase {"0", "texture"}, LightCase {nullptr, "lightmap"}),
    [](const auto& info) { return std::string(info.param.lightMode ? "Unlit" : "Lightmapped"); });

} // namespace
