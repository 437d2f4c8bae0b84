/*
 * Draws debug primitives with a running renderer and checks the draw counters, the GL state and
 * the pixels read back from the window. The fixture clears the window to black before each test,
 * so red pixels found later come from the test's own drawing. Four tests use a view where one
 * world unit is one pixel, which lets them name the pixels they expect. The bot line uses a
 * perspective view instead and leaves the comparison to a Python script that reads the dumped
 * window.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/math/Matrix.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/backend/DebugPrimitives.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

// The debug primitives under the test command's display, drawing into the window.
class DebugPrimitives : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        width = config.vidWidth;
        height = config.vidHeight;
        R_BindNullFBO();
        GL_SetViewport(0, 0, width, height);
        // glClear obeys the scissor rectangle, so it is opened to the whole window before the
        // clear.
        GL_SetScissor(0, 0, width, height);
        GL_State(0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Window pixels as world units: x and y straight through, any z in front.
    void PixelView()
    {
        // Begin takes the combined matrix from glState, so this has to run before it.
        matrix_t projection, identity;
        MatrixOrthogonalProjectionAlt(projection, 0, float(width), 0, float(height), -99999.0f, 99999.0f);
        MatrixIdentity(identity);
        GL_SetProjectionMatrix(projection);
        GL_SetModelViewMatrix(identity);
    }

    // Rows run from the bottom up, as glReadPixels delivers them: the red byte of pixel (x, y) is
    // at (y * width + x) * 4. It reads the back buffer, so it has to come before a swap.
    std::vector<uint8_t> Window() const
    {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    int width = 0;
    int height = 0;
};

// Full alpha makes the source-alpha blend replace the black background, so a covered pixel reads
// back exactly 255 in red.
constexpr uint8_t kRed[4] = {255, 0, 0, 255};

void Add(float x, float y, float z = 0.0f)
{
    const float xyz[3] = {x, y, z};
    RB_DebugPrimitivesAddVertex(xyz, kRed, nullptr);
}

TEST_F(DebugPrimitives, ABatchFlushesOnlyWhenItsPrimitiveIsFull)
{
    PixelView();
    struct Case {
        uint8_t mode;
        int capacity;
        // Indexes drawn for a full batch: quads go as two triangles.
        int indexes;
    };
    // The quads' 9996 vertices are 2499 quads of six indexes, 14994 in all.
    const Case cases[] = {{0, 9999, 9999}, {1, 9998, 9998}, {2, 9999, 9999}, {3, 9996, 9996 / 4 * 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RB_DebugPrimitivesBegin(c.mode, 1.0f);
        EXPECT_EQ(RB_DebugPrimitivesCapacity(), c.capacity);
        // Taken after Begin, which may itself draw what was pending, and compared as differences
        // because the counters run on from case to case.
        const int draws = backEnd.pc.draws;
        const int vertexes = backEnd.pc.vertexes;
        const int indexes = backEnd.pc.indexes;
        // The positions repeat over a 64 by 64 grid, vertex 4096 landing on (0, 0) again; the
        // counts are what matters here, not the picture.
        for (int i = 0; i < c.capacity; ++i)
            Add(float(i % 64), float(i / 64 % 64));
        EXPECT_EQ(backEnd.pc.draws, draws);
        // The vertex past capacity triggers the flush and is then the only one in the new batch,
        // hence the numVertexes of 1 below.
        Add(1, 1);
        EXPECT_EQ(backEnd.pc.draws, draws + 1);
        EXPECT_EQ(backEnd.pc.vertexes - vertexes, c.capacity);
        EXPECT_EQ(backEnd.pc.indexes - indexes, c.indexes);
        EXPECT_EQ(tess.numVertexes, 1);
        // For quads the single leftover corner has no indexes, so this End draws nothing and only
        // resets.
        RB_DebugPrimitivesEnd();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The mode comes from the game module: a first batch of a mode that names no primitive draws
// points, never a primitive type left unset. Each test is a process of its own.
TEST_F(DebugPrimitives, AFirstBatchOfAnUnknownModeDrawsPoints)
{
    PixelView();
    RB_DebugPrimitivesBegin(9, 1.0f);
    EXPECT_EQ(RB_DebugPrimitivesCapacity(), 9999);
    // Half coordinates are pixel centres: a point of size 1 at (20.5, 30.5) covers column 20 of
    // row 30 and no neighbour.
    Add(20.5f, 30.5f);
    Add(40.5f, 30.5f);
    RB_DebugPrimitivesEnd();
    const std::vector<uint8_t> window = Window();
    int red = 0;
    for (size_t i = 0; i < window.size(); i += 4)
        red += window[i] == 255;
    EXPECT_EQ(red, 2);
    EXPECT_EQ(window[(size_t(30) * width + 20) * 4], 255);
    EXPECT_EQ(window[(size_t(30) * width + 40) * 4], 255);
}

TEST_F(DebugPrimitives, AnUnknownModeKeepsThePrimitiveAndEndResetsTheSizes)
{
    PixelView();
    // An empty batch is enough to make lines the current primitive; mode 5 then has to leave the
    // line capacity of 9998 in place.
    RB_DebugPrimitivesBegin(1, 3.0f);
    RB_DebugPrimitivesEnd();
    RB_DebugPrimitivesBegin(5, 7.0f);
    EXPECT_EQ(RB_DebugPrimitivesCapacity(), 9998);
    RB_DebugPrimitivesEnd();
    RB_DebugPrimitivesBegin(0, 4.0f);
    Add(10, 10);
    RB_DebugPrimitivesEnd();
    float lineWidth = 0.0f, pointSize = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    EXPECT_EQ(lineWidth, 1.0f);
    EXPECT_EQ(pointSize, 1.0f);
}

// GL_QUADS is refused by the core profile (GL_INVALID_ENUM): the quad must still cover its
// square, and nothing outside it. Front faces wind clockwise on screen, as the world's do.
TEST_F(DebugPrimitives, AQuadFillsItsSquareWithoutAnError)
{
    PixelView();
    RB_DebugPrimitivesBegin(3, 1.0f);
    // Up the left side, across the top and down the right, which is clockwise with y pointing up.
    // The triangles are (10, 10), (10, 40), (50, 40) and (10, 10), (50, 40), (50, 10).
    Add(10, 10);
    Add(10, 40);
    Add(50, 40);
    Add(50, 10);
    RB_DebugPrimitivesEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> window = Window();
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool red = window[(size_t(y) * width + x) * 4] == 255;
            // The upper bounds are exclusive: the centres 10.5 to 49.5 and 10.5 to 39.5 lie
            // inside, giving 40 columns by 30 rows, 1200 pixels.
            const bool within = x >= 10 && x < 50 && y >= 10 && y < 40;
            inside += within && red;
            outside += !within && red;
        }
    EXPECT_EQ(inside, 40 * 30);
    EXPECT_EQ(outside, 0);
}

// The stream's bytes as the game module writes them: native byte order.
template <typename T>
void Put(std::vector<uint8_t>& stream, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    stream.insert(stream.end(), raw, raw + sizeof(T));
}

TEST_F(DebugPrimitives, ABotLineLightsThePixelsItProjectsTo)
{
    // Half of each angle has the tangents 1 and 0.75, so the view has the proportions 4:3.
    const float fovX = 90.0f, fovY = 73.74f;
    const float eye[3] = {10, 20, 300};
    const float a[3] = {-100, -50, 0};
    const float b[3] = {120, 80, -100};
    matrix_t projection, view;
    MatrixPerspectiveProjection(projection, fovX, fovY, 1.0f, 4096.0f);
    const vec3_t dir = {0, 0, -1}, up = {0, 1, 0};
    MatrixLookAtRH(view, eye, dir, up);
    GL_SetProjectionMatrix(projection);
    GL_SetModelViewMatrix(view);

    std::vector<uint8_t> stream;
    Put<uint8_t>(stream, 0);
    Put<uint8_t>(stream, 1);
    Put(stream, 1.0f);
    for (const float* point : {a, b}) {
        Put<uint8_t>(stream, 3);
        for (int i = 0; i < 3; ++i)
            Put(stream, point[i]);
        // In little-endian order the bytes are 255, 0, 0, 255, the same opaque red as kRed.
        Put<uint32_t>(stream, 0xff0000ffu);
    }
    Put<uint8_t>(stream, 1);
    Put<uint8_t>(stream, 5);
    RE_SetBotDebugDrawCommands(std::move(stream));
    R_DrawBotDebugCommands();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/debuglineXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::vector<uint8_t> window = Window();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(std::string(folder) + "/window.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(window.data()), window.size());
    std::ostringstream arguments;
    arguments << folder << "/window.rgba " << width << ' ' << height << ' ' << fovX << ' ' << fovY;
    for (const float* point : {eye, a, b})
        arguments << ' ' << point[0] << ' ' << point[1] << ' ' << point[2];
    int status = -1;
    const std::string output = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                    "/src/engine/renderer/backend/testdata/debug_line_reference.py "
            + arguments.str() + " 2>&1",
        &status);
    // Removed before the assertions, so a failed comparison leaves no folder behind.
    FS::Test::RunCommand("rm -rf " + FS::Test::Quote(folder));
    ASSERT_EQ(status, 0) << output;
    std::istringstream in(output);
    // If reading stops at the first number, missed and stray keep their -1 and the checks for zero
    // fail instead of passing on no data.
    int lit = 0, missed = -1, stray = -1;
    in >> lit >> missed >> stray;
    EXPECT_GT(lit, 100) << output;
    EXPECT_EQ(missed, 0) << output;
    EXPECT_EQ(stray, 0) << output;
}

} // namespace
