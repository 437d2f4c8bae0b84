// "buildcubemaps" under the test command's display: on a real map the probes it names and
// uploads, what it logs and leaves behind, and the binds of the nearest probe; in a cube room
// of six colours the faces it captures, held against a ray cast of the room
// (testdata/cube_room.py) written from the geometry and the face table alone.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kCubeRoom = VEXMOR_SOURCE_DIR "/src/engine/renderer/frontend/testdata/cube_room.py";
using testing::HasSubstr;

class CubeMapBuildLive : public StartedRenderer {
protected:
    CubeMapBuildLive() : StartedRenderer(RendererStart {Registration::ByTheTest}) {}

    // The cube room's package, written by its script and loaded.
    void LoadCubeRoom()
    {
        (void)RunPythonTool(kCubeRoom, {"pak", pak.Path()}, "", "/usr/bin/python3");
        LoadLegacyPak(pak.Path() + "/", FS::PAK_DIR);
    }

    ScratchDir pak;

    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        Cvar_Set("r_ext_texture_filter_anisotropic", "4");
        Cvar_Set("r_reflectionMapping", "0");
        r_showCubeProbeFace.Set(-1);
        StartedRenderer::TearDown();
    }
};

float Anisotropy(const image_t& image)
{
    glBindTexture(image.type, image.glTexture);
    GLfloat anisotropy = 0;
    glGetTexParameterfv(image.type, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    return anisotropy;
}

GLint BoundCubeMap(int unit)
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &texture);
    return texture;
}

TEST_F(CubeMapBuildLive, AggressorGetsItsSixtyNineProbesAndTheirNearestBinds)
{
    LoadLegacyPak(kPak088);
    // Latched: they take effect at the start. Anisotropy at llvmpipe's largest is where one
    // face view once never finished drawing; the test command's time-out bounds the run.
    Cvar_Set("r_reflectionMapping", "1");
    Cvar_Set("r_ext_texture_filter_anisotropic", "16");
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld("maps/aggressor.bsp"); }), "");
    r_gpuOcclusionCulling.Set(true);

    CvarCapture capture;
    Cmd::ExecuteCommand("buildcubemaps");
    EXPECT_THAT(capture.Text(), HasSubstr("...pre-rendering 69 cubemaps\n"));
    EXPECT_THAT(capture.Text(), HasSubstr("Cubemap probes pre-rendering time of 69 cubes = "));
    EXPECT_TRUE(r_gpuOcclusionCulling.Get());
    // The textures sample as configured again.
    const auto filtered = std::find_if(imageList.begin(), imageList.end(),
        [](const image_t* image) { return image->filterType == FILTER_DEFAULT; });
    ASSERT_NE(filtered, imageList.end());
    EXPECT_EQ(Anisotropy(**filtered), 16.0f);

    const std::vector<cubeProbe_t*>& probes = R_CubeProbeList();
    ASSERT_EQ(probes.size(), 69u);
    for (size_t i = 0; i < probes.size(); ++i) {
        const image_t* image = probes[i]->cubemap;
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(std::string(image->name), "_autoCube" + std::to_string(i));
        EXPECT_EQ(image->type, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(image->width, 32);
        EXPECT_EQ(image->numLayers, 6);
    }

    // At a probe its own cube map, and each unit as asked.
    (void)R_BindNearestCubeMap(3, probes[5]->origin);
    EXPECT_EQ(BoundCubeMap(3), static_cast<GLint>(probes[5]->cubemap->glTexture));
    // Far from every probe its chain holds none: the white cube.
    const vec3_t nowhere = {90000, 90000, 90000};
    (void)R_BindNearestCubeMap(0, nowhere);
    EXPECT_EQ(BoundCubeMap(0), static_cast<GLint>(builtinImages.whiteCubeImage->glTexture));
    // For the next start.
    Cvar_Set("r_reflectionMapping", "0");
}

TEST_F(CubeMapBuildLive, WithReflectionMappingOffNothingIsBound)
{
    LoadLegacyPak(kPak088);
    Cvar_Set("r_reflectionMapping", "0");
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld("maps/aggressor.bsp"); }), "");
    Cmd::ExecuteCommand("buildcubemaps");
    ASSERT_FALSE(R_CubeProbeList().empty());
    const GLint before = BoundCubeMap(2);
    EXPECT_EQ(R_BindNearestCubeMap(2, R_CubeProbeList()[0]->origin), 0u);
    EXPECT_EQ(BoundCubeMap(2), before);
}

// llvmpipe's cube maps stop at 16384.
TEST_F(CubeMapBuildLive, ASizeBeyondTheDriversLimitWarnsAndBuildsNothing)
{
    LoadLegacyPak(kPak088);
    Cvar_Set("r_cubeProbeSize", "32768");
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld("maps/aggressor.bsp"); }), "");
    CvarCapture capture;
    Cmd::ExecuteCommand("buildcubemaps");
    Cvar_Set("r_cubeProbeSize", "32");
    EXPECT_THAT(capture.Text(), HasSubstr("Cube probe size exceeds max cubemap texture size (32768/16384)"));
    EXPECT_THAT(capture.Text(), testing::Not(HasSubstr("pre-rendering")));
    EXPECT_TRUE(R_CubeProbeList().empty());
}

// One probe at the room's centre; each face shows the wall its forward axis meets and the
// marker where the face table's left and up axes put it, with alpha the texel's brightness.
TEST_F(CubeMapBuildLive, CubeRoomFacesShowTheWallEachFaceLooksAt)
{
    LoadCubeRoom();
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld("maps/cuberoom.bsp"); }), "");
    Cmd::ExecuteCommand("buildcubemaps");
    const std::vector<cubeProbe_t*>& probes = R_CubeProbeList();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0]->origin[0], 0.0f);
    EXPECT_EQ(probes[0]->origin[1], 0.0f);
    EXPECT_EQ(probes[0]->origin[2], 0.0f);
    ASSERT_NE(probes[0]->cubemap, nullptr);
    const int size = probes[0]->cubemap->width;
    ASSERT_EQ(size, 32);

    std::istringstream reference(RunPythonTool(kCubeRoom, {"faces", std::to_string(size)}, "", "/usr/bin/python3"));
    glBindTexture(GL_TEXTURE_CUBE_MAP, probes[0]->cubemap->glTexture);
    std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4);
    // The camera pass rounds through its own buffer: 2/255 either way.
    constexpr int kTolerance = 2;
    int compared = 0;
    int markers = 0;
    for (int face = 0; face < 6; ++face) {
        glGetTexImage(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        int wrong = 0;
        for (int texel = 0; texel < size * size; ++texel) {
            std::string word;
            ASSERT_TRUE(reference >> word) << face << " " << texel;
            if (word == "e")
                continue;
            const unsigned long expected = std::stoul(word, nullptr, 16);
            markers += expected == 0xFFFFFFFFu;
            for (int channel = 0; channel < 4; ++channel) {
                const int want = static_cast<int>((expected >> (24 - 8 * channel)) & 0xFF);
                wrong += std::abs(texels[static_cast<size_t>(texel) * 4 + channel] - want) > kTolerance;
            }
            ++compared;
        }
        EXPECT_EQ(wrong, 0) << "face " << face;
    }
    EXPECT_GT(markers, 20);
    EXPECT_GT(compared, 6 * size * size * 9 / 10);
}

// The reflecting square seen 45 degrees down shows per pixel the wall its reflected view
// vector reaches from the probe: reflected at the square's plane, or, with a constant normal
// map tilting the normal along the tangent, about that normal. Each picture also differs
// from the other row's reference, which shows the reference tells the two apart.
struct ReflectionCase {
    const char* map;
    const char* normal;
    const char* otherNormal;
    size_t walls;
};

// Names the row by its map in the test's listing, not by its bytes.
void PrintTo(const ReflectionCase& row, std::ostream* out)
{
    *out << row.map;
}

class CubeMapReflection : public CubeMapBuildLive, public testing::WithParamInterface<ReflectionCase> {};

// Of the pixels the reference is sure of, how many the frame shows, within 4/255, and which
// colours it expects there.
struct ReflectionMatch {
    int compared = 0;
    int wrong = 0;
    std::set<std::string> walls;
};

ReflectionMatch MatchReflection(const std::vector<uint8_t>& frame, int size, const char* normal)
{
    std::istringstream reference(RunPythonTool(kCubeRoom,
        {"reflection", std::to_string(size), std::to_string(size), normal}, "", "/usr/bin/python3"));
    constexpr int kTolerance = 4;
    ReflectionMatch match;
    for (int texel = 0; texel < size * size; ++texel) {
        std::string word;
        if (!(reference >> word)) {
            ADD_FAILURE() << "the reference ends at pixel " << texel;
            break;
        }
        if (word == "e" || word == ".")
            continue;
        const unsigned long expected = std::stoul(word, nullptr, 16);
        match.walls.insert(word);
        bool close = true;
        for (int channel = 0; channel < 3; ++channel) {
            const int want = static_cast<int>((expected >> (16 - 8 * channel)) & 0xFF);
            close &= std::abs(frame[static_cast<size_t>(texel) * 4 + channel] - want) <= kTolerance;
        }
        match.wrong += !close;
        ++match.compared;
    }
    return match;
}

TEST_P(CubeMapReflection, AReflectingFloorShowsTheWallItsReflectedViewVectorReaches)
{
    const ReflectionCase& row = GetParam();
    LoadCubeRoom();
    Cvar_Set("r_reflectionMapping", "1");
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld(row.map); }), "");
    Cmd::ExecuteCommand("buildcubemaps");
    ASSERT_EQ(R_CubeProbeList().size(), 1u);

    constexpr int kSize = 128;
    refdef_t view {};
    view.width = view.height = kSize;
    view.fovX = view.fovY = 90.0f;
    // The camera pass's weights of the colour-grading tables: the last one is none.
    view.colorGradingWeights[3] = 1.0f;
    const float eye[3] = {16, 8, 4};
    const float half = std::sqrt(0.5f);
    const float axes[3][3] = {{0, half, -half}, {-1, 0, 0}, {0, half, half}};
    std::copy(eye, eye + 3, view.viewOrigin);
    for (int i = 0; i < 3; ++i)
        std::copy(axes[i], axes[i] + 3, view.viewAxis[i]);
    // Read back as the probes are, rows from the bottom.
    std::vector<uint8_t> frame(static_cast<size_t>(kSize) * kSize * 4);
    tr.refdef.captureBuffer = frame.data();
    tr.refdef.captureWidth = tr.refdef.captureHeight = kSize;
    re->BeginFrame();
    re->RenderScene(&view);
    re->EndFrame(nullptr, nullptr);
    tr.refdef.captureBuffer = nullptr;
    tr.refdef.captureWidth = tr.refdef.captureHeight = 0;

    const ReflectionMatch match = MatchReflection(frame, kSize, row.normal);
    EXPECT_EQ(match.walls.size(), row.walls);
    EXPECT_GT(match.compared, kSize * kSize / 4);
    EXPECT_EQ(match.wrong, 0) << "of " << match.compared;
    const ReflectionMatch other = MatchReflection(frame, kSize, row.otherNormal);
    EXPECT_GT(other.wrong, other.compared / 10) << "of " << other.compared;
}

// The plane's reflection shows the ceiling, the far wall and both side walls; tilted towards
// +x it leaves the -x wall and shows far more of the +x one.
INSTANTIATE_TEST_SUITE_P(Normals, CubeMapReflection,
    testing::Values(ReflectionCase {"maps/cuberoomreflect.bsp", "flat", "tilted", 4},
        ReflectionCase {"maps/cuberoomtilted.bsp", "tilted", "flat", 3}),
    [](const testing::TestParamInfo<ReflectionCase>& info) { return std::string(info.param.normal); });

// r_showCubeProbeFace: a face past the last probe only warns; one in range draws that face
// of the probe, as it was captured, at the window's corner after the view.
TEST_F(CubeMapBuildLive, TheShownProbeFaceIsDrawnAfterTheView)
{
    LoadCubeRoom();
    Cvar_Set("r_reflectionMapping", "1");
    ASSERT_TRUE(Begin());
    ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld("maps/cuberoom.bsp"); }), "");
    Cmd::ExecuteCommand("buildcubemaps");
    ASSERT_EQ(R_CubeProbeList().size(), 1u);
    refdef_t view {};
    view.width = config.vidWidth;
    view.height = config.vidHeight;
    view.fovX = view.fovY = 90.0f;
    view.colorGradingWeights[3] = 1.0f;
    view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
    const auto draw = [&] {
        re->BeginFrame();
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        std::vector<uint8_t> corner(32 * 32 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
        return corner;
    };

    r_showCubeProbeFace.Set(7);
    CvarCapture capture;
    const std::vector<uint8_t> alone = draw();
    EXPECT_THAT(capture.Text(), HasSubstr("Cube probe face out of range! (1/1)"));
    r_showCubeProbeFace.Set(4);
    const std::vector<uint8_t> shown = draw();
    // The view's +x wall, then the probe's +z face over it.
    const auto all = [](const std::vector<uint8_t>& corner, int r, int g, int b) {
        for (size_t i = 0; i < corner.size(); i += 4)
            if (std::abs(corner[i] - r) > 2 || std::abs(corner[i + 1] - g) > 2 || std::abs(corner[i + 2] - b) > 2)
                return false;
        return true;
    };
    EXPECT_TRUE(all(alone, 255, 0, 0));
    EXPECT_TRUE(all(shown, 51, 102, 153));
}

} // namespace
