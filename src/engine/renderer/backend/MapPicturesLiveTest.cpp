// Real maps under the test command's display at 640 x 480, read back from the main framebuffer
// each view drew into and held against independent references written from the formats and
// the maths: ctf_compromise's sky from inside its largest sky face (testdata/sky_reference.py),
// czest1dm's fog volume from inside it (testdata/fog_reference.py), and aggressor's light
// grid overlay against the grid the map's light grid reference places
// (testdata/light_grid_reference.py).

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
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/testing/WorldTestSupport.h"

namespace {

constexpr const char* kTestData = VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/";
constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string Reference(const std::string& script, const std::string& words, int* status = nullptr)
{
    return FS::Test::RunCommand("/usr/bin/python3 " + std::string(kTestData) + script + " " + words + " 2>&1", status);
}

// The window's size is read when the renderer starts: set before it, as the packages.
class MapPackages : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* package : {"pak4-textures.pk3", "pak6-patch085.pk3", "pak6-patch088.pk3"})
            Renderer::Test::LoadLegacyPak(std::string(kGamePackages) + "/" + package);
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kWidth));
        Cvar::SetValue("r_customheight", std::to_string(kHeight));
        Cvar::SetValue("r_fullscreen", "0");
    }
    void TearDown() override { FS::PakPath::ClearPaks(); }
};

class MapPictures : public Renderer::Test::StartedRendererOn<MapPackages> {
protected:
    // The view given as "X Y Z PITCH YAW" (pitch positive looks down).
    void Draw(const std::string& view)
    {
        std::istringstream words(view);
        float eye[3] = {};
        float pitch = 0.0f;
        float yaw = 0.0f;
        ASSERT_TRUE(words >> eye[0] >> eye[1] >> eye[2] >> pitch >> yaw);
        refdef_t refdef {};
        refdef.width = kWidth;
        refdef.height = kHeight;
        refdef.fovX = 90.0f;
        refdef.fovY = 73.74f;
        const float p = pitch * std::numbers::pi_v<float> / 180.0f;
        const float y = yaw * std::numbers::pi_v<float> / 180.0f;
        const float axis[3][3] = {{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)},
            {-std::sin(y), std::cos(y), 0.0f}, {std::sin(p) * std::cos(y), std::sin(p) * std::sin(y), std::cos(p)}};
        for (int i = 0; i < 3; ++i) {
            refdef.viewOrigin[i] = eye[i];
            for (int j = 0; j < 3; ++j)
                refdef.viewAxis[i][j] = axis[i][j];
        }
        re->BeginFrame();
        re->ClearScene();
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
    }

    // Colour (RGBA) or depth of the main framebuffer the last view drew into, as floats, bottom
    // row first, into a scratch file the reference reads; its quoted path.
    std::string ReadMain(GLenum format, const std::string& name)
    {
        const size_t channels = format == GL_RGBA ? 4 : 1;
        std::vector<float> values(static_cast<size_t>(kWidth) * kHeight * channels);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendererFBOs.mainFBO[backEnd.currentMainFBO]->frameBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, format, GL_FLOAT, values.data());
        // The renderer's state cache trusts the binding it left.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        const std::string path = m_scratch.Path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()),
                static_cast<std::streamsize>(values.size() * sizeof(float)));
        return FS::Test::Quote(path);
    }

    // Near and far of the last view's projection, "inf" for the infinite one: its third row maps
    // eye z to clip z as a z + b, so near = b / (a - 1) and far = b / (a + 1).
    static std::string Planes()
    {
        const float a = backEnd.viewParms.projectionMatrix[10];
        const float b = backEnd.viewParms.projectionMatrix[14];
        char planes[64];
        if (a == -1.0f)
            std::snprintf(planes, sizeof(planes), "%.9g inf", static_cast<double>(b / (a - 1.0f)));
        else
            std::snprintf(planes, sizeof(planes), "%.9g %.9g", static_cast<double>(b / (a - 1.0f)),
                static_cast<double>(b / (a + 1.0f)));
        return planes;
    }

private:
    ScratchDir m_scratch;
};

// ctf_compromise has no over-bright key: the main framebuffer holds the texel divided by 4.
TEST_F(MapPictures, EveryFarPixelOfTheSkyShowsTheCubeTexelAlongItsDirection)
{
    re->LoadWorld("maps/ctf_compromise.bsp");
    Draw(Reference("sky_reference.py", "view"));
    const std::string colour = ReadMain(GL_RGBA, "colour.f32");
    const std::string depth = ReadMain(GL_DEPTH_COMPONENT, "depth.f32");
    int status = -1;
    const std::string report = Reference("sky_reference.py", "compare " + colour + " " + depth, &status);
    EXPECT_EQ(status, 0) << report;
    RecordProperty("figures", report);
}

// The same view drawn with r_noFog is what the fog is laid over.
TEST_F(MapPictures, InsideCzest1dmsFogVolumeThePixelsTakeItsColourByDepth)
{
    re->LoadWorld("maps/czest1dm.bsp");
    Cvar::SetValue("r_noFog", "1");
    Draw(Reference("fog_reference.py", "mapview"));
    const std::string unfogged = ReadMain(GL_RGBA, "unfogged.f32");
    Cvar::SetValue("r_noFog", "0");
    Draw(Reference("fog_reference.py", "mapview"));
    const std::string fogged = ReadMain(GL_RGBA, "fogged.f32");
    const std::string depth = ReadMain(GL_DEPTH_COMPONENT, "depth.f32");
    int status = -1;
    const std::string report = Reference(
        "fog_reference.py", "mapcompare " + fogged + " " + unfogged + " " + depth + " " + Planes(), &status);
    EXPECT_EQ(status, 0) << report;
    RecordProperty("figures", report);
}

// The indexes of the draws made through one entry point while it lives.
size_t& DrawnIndexes()
{
    static size_t count = 0;
    return count;
}

PFNGLDRAWRANGEELEMENTSPROC& RealDrawRangeElements()
{
    static PFNGLDRAWRANGEELEMENTSPROC real = nullptr;
    return real;
}

// The overlay's arrows are two tetrahedra of 12 vertexes each per grid point within 1024
// units of the eye, from the map's first spawn point 26 units up: the frame with it draws 24
// indexes a point more than the frame without.
TEST_F(MapPictures, TheLightGridOverlayDrawsOneArrowPairPerGridPointNearTheViewer)
{
    re->LoadWorld("maps/aggressor.bsp");
    const std::string counting = "import sys; sys.path.insert(0, '" + std::string(kTestData)
        + "'); import light_grid_reference as L; "
          "g = L.Grid(L.read_source('"
        + kGamePackages
        + "/pak6-patch088.pk3::maps/aggressor.bsp')); "
          "size = L.grid_size(L.lump(L.read_source('"
        + kGamePackages
        + "/pak6-patch088.pk3::maps/aggressor.bsp'), 0)); "
          "eye = (-576.0, 192.0, 178.0); "
          "print(g.bounds[0] * g.bounds[1] * g.bounds[2], sum(1 for z in range(g.bounds[2]) for y in "
          "range(g.bounds[1]) "
          "for x in range(g.bounds[0]) if sum((g.origin[k] + i * size[k] - eye[k]) ** 2 "
          "for k, i in enumerate((x, y, z))) <= 1048576))";
    std::istringstream counts(FS::Test::RunCommand("/usr/bin/python3 -c \"" + counting + "\" 2>&1"));
    size_t points = 0;
    size_t near = 0;
    ASSERT_TRUE(counts >> points >> near);
    EXPECT_EQ(points, 3864u);
    ASSERT_GT(near, 0u);

    RealDrawRangeElements() = __glewDrawRangeElements;
    SwappedEntryPoint<PFNGLDRAWRANGEELEMENTSPROC> counted {__glewDrawRangeElements,
        [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indexes) {
            DrawnIndexes() += static_cast<size_t>(count);
            RealDrawRangeElements()(mode, start, end, count, type, indexes);
        }};
    size_t drawn[2] = {};
    for (int shown = 0; shown < 2; ++shown) {
        Cvar_Set("r_showLightGrid", shown ? "1" : "0");
        DrawnIndexes() = 0;
        Draw("-576 192 178 0 90");
        drawn[shown] = DrawnIndexes();
    }
    Cvar_Set("r_showLightGrid", "0");
    EXPECT_EQ(drawn[1] - drawn[0], 24 * near);
    RecordProperty(
        "figures", std::to_string(near) + " of " + std::to_string(points) + " grid points within 1024 units");
}

} // namespace
