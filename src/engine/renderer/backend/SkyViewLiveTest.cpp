// ctf_compromise's sky under the test command's display at 640 x 480, from inside its largest
// sky face looking at it, read back from the main framebuffer the view drew into and held
// against the independent reference of its cube (testdata/sky_reference.py).

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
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
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"

namespace {

constexpr const char* kReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/sky_reference.py";
constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Error output is merged into the returned text, so a Python traceback shows up in the test's
// message. The exit status is handed back only when a caller passes a place for it.
std::string Reference(const std::string& words, int* status = nullptr)
{
    return FS::Test::RunCommand("/usr/bin/python3 " + std::string(kReference) + " " + words + " 2>&1", status);
}

// The window's size is read when the renderer starts: set before it, as the packages.
class SkyPackages : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* package : {"pak4-textures.pk3", "pak6-patch085.pk3"})
            Renderer::Test::LoadLegacyPak(std::string(kGamePackages) + "/" + package);
        // Mode -1 takes the window's size from the two custom cvars below.
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kWidth));
        Cvar::SetValue("r_customheight", std::to_string(kHeight));
        Cvar::SetValue("r_fullscreen", "0");
    }
    void TearDown() override { FS::PakPath::ClearPaks(); }
};

using SkyView = Renderer::Test::StartedRendererOn<SkyPackages>;

// The script is asked twice: first for the eye and angles to look from, then to compare the
// picture drawn from there with its own. The verdict is its exit status, and its text serves as
// the failure message.
TEST_F(SkyView, EveryFarPixelShowsTheCubeTexelAlongItsDirection)
{
    re->LoadWorld("maps/ctf_compromise.bsp");
    std::istringstream words(Reference("view"));
    float eye[3] = {};
    float pitch = 0.0f;
    float yaw = 0.0f;
    // Fails also when the script could not run, since its error text does not parse as five
    // numbers.
    ASSERT_TRUE(words >> eye[0] >> eye[1] >> eye[2] >> pitch >> yaw);

    refdef_t refdef {};
    refdef.width = kWidth;
    refdef.height = kHeight;
    refdef.fovX = 90.0f;
    // The vertical angle matching 90 degrees across at 640 x 480: 2 * atan(480 / 640) is about
    // 73.74.
    refdef.fovY = 73.74f;
    const float p = pitch * std::numbers::pi_v<float> / 180.0f;
    const float y = yaw * std::numbers::pi_v<float> / 180.0f;
    // Rows are forward, left and up, with positive pitch looking down: pitch 90 and yaw 0 give
    // forward (0, 0, -1) and up (1, 0, 0).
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

    std::vector<float> colour(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<float> depth(static_cast<size_t>(kWidth) * kHeight);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Read from the framebuffer the view was drawn into, as floats, so the values are not first
    // rounded to the window's 8-bit colours.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, rendererFBOs.mainFBO[backEnd.currentMainFBO]->frameBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL returns rows from the bottom up, and the files keep that order.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, colour.data());
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    // The renderer's state cache trusts the binding it left.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));

    // Has to live until the comparison has run, as both files lie in it.
    ScratchDir scratch;
    const std::string colourPath = scratch.Path() + "/colour.f32";
    const std::string depthPath = scratch.Path() + "/depth.f32";
    // The stream is a temporary that closes at the end of the statement, so the data is flushed
    // before the script opens the file.
    std::ofstream(colourPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(colour.data()), static_cast<std::streamsize>(colour.size() * sizeof(float)));
    std::ofstream(depthPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(depth.data()), static_cast<std::streamsize>(depth.size() * sizeof(float)));
    // Starts as a failure, so a status that is never filled in cannot pass.
    int status = -1;
    const std::string report
        = Reference("compare " + FS::Test::Quote(colourPath) + " " + FS::Test::Quote(depthPath), &status);
    EXPECT_EQ(status, 0) << report;
    RecordProperty("figures", report);
}

} // namespace
