// Visibility tests measured by the depth pass of real views under the test command's display:
// the square drawn once against the depth the view left and once without it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

constexpr int kNoWorldModel = 0x1;

class VisTests : public Renderer::Test::StartedRenderer {
protected:
    VisTests()
        : Renderer::Test::StartedRenderer({.models = Renderer::Test::Models::Served})
    {
    }

    // A view of no world from the origin along +X, over the whole window.
    refdef_t View() const
    {
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = 73.74f;
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.viewFlags = kNoWorldModel;
        return view;
    }

    // The tests' results after each of the frames, each frame queuing them again.
    std::vector<std::vector<float>> Frames(
        int frames, const std::vector<std::pair<qhandle_t, float>>& tests, qhandle_t wall = 0)
    {
        std::vector<std::vector<float>> results;
        for (int frame = 0; frame < frames; ++frame) {
            re->BeginFrame();
            re->ClearScene();
            for (const auto& [handle, x] : tests) {
                const float position[3] = {x, 0.0f, 0.0f};
                re->AddVisTestToScene(handle, position, 0.0f, 4.0f);
            }
            // A view without draw surfaces has no depth pass: a sprite behind the viewer gives
            // it one, and draws nothing in front of the tests.
            refEntity_t sprite {};
            sprite.reType = 1;
            sprite.origin[0] = -1000.0f;
            sprite.radius = 1.0f;
            re->AddRefEntityToScene(&sprite);
            if (wall) {
                // The cube in its bind pose, from -32 to 32 about 200 ahead.
                refEntity_t cube {};
                cube.modelHandle = wall;
                cube.origin[0] = 200.0f;
                cube.axis[0][0] = cube.axis[1][1] = cube.axis[2][2] = 1.0f;
                cube.skeleton.scale = 1.0f;
                re->AddRefEntityToScene(&cube);
            }
            const refdef_t view = View();
            re->RenderScene(&view);
            re->EndFrame(nullptr, nullptr);
            std::vector<float> now;
            for (const auto& [handle, x] : tests)
                now.push_back(re->CheckVisibility(handle));
            results.push_back(now);
        }
        return results;
    }
};

// Nothing drawn in front: the square ahead passes whole. Behind the viewer nothing of it is
// drawn, untested or not, which reads 0, not a division by zero.
TEST_F(VisTests, ASquareInFrontOfNothingReadsOneAndOneBehindTheViewerZero)
{
    const qhandle_t ahead = re->RegisterVisTest();
    const qhandle_t behind = re->RegisterVisTest();
    ASSERT_NE(ahead, 0);
    ASSERT_NE(behind, 0);
    const std::vector<std::vector<float>> results = Frames(4, {{ahead, 100.0f}, {behind, -100.0f}});
    // Within three frames: queued, measured, read back.
    EXPECT_EQ(results[2], (std::vector<float> {1.0f, 0.0f}));
    EXPECT_EQ(results[3], (std::vector<float> {1.0f, 0.0f}));
}

// An opaque model 200 ahead, drawn by the depth pass, hides the square behind it from the
// depth-tested draw only.
TEST_F(VisTests, AModelInTheDepthPassHidesWhatLiesBehindIt)
{
    Renderer::Test::ModelFiles().files["models/cube.md5mesh"] = Renderer::Test::SimpleCubeText();
    const qhandle_t wall = re->RegisterModel("models/cube.md5mesh");
    ASSERT_NE(wall, 0);
    const qhandle_t before = re->RegisterVisTest();
    const qhandle_t after = re->RegisterVisTest();
    const std::vector<std::vector<float>> results = Frames(3, {{before, 100.0f}, {after, 300.0f}}, wall);
    EXPECT_EQ(results[2], (std::vector<float> {1.0f, 0.0f}));
}

} // namespace
