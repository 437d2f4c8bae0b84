// A flash view under the test command's display: its grey clear of the main framebuffer
// reaches the window through the post-process command, read back from the window.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WindowPixel.h"

namespace {

using Renderer::Test::WindowPixel;
using ViewsOnScreen = Renderer::Test::StartedRenderer;

TEST_F(ViewsOnScreen, AFlashViewShowsTheGreyOfItsTimeOverTheWholeWindow)
{
    struct Row {
        int timeMs;
        int grey;
    };
    // (time modulo 256) / 255 of full scale.
    const Row rows[] = {{128 + 256, 128}, {255, 255}, {512, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timeMs);
        refdef_t view {};
        view.width = config.vidWidth;
        view.height = config.vidHeight;
        view.fovX = 90.0f;
        view.fovY = 73.74f;
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        // No world; flash.
        view.viewFlags = 0x1 | 0x4;
        view.timeMs = row.timeMs;
        re->BeginFrame();
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        const std::array<int, 3> grey = {row.grey, row.grey, row.grey};
        EXPECT_EQ(WindowPixel(0, 0), grey);
        EXPECT_EQ(WindowPixel(config.vidWidth / 2, config.vidHeight / 2), grey);
        EXPECT_EQ(WindowPixel(config.vidWidth - 1, config.vidHeight - 1), grey);
    }
}

} // namespace
