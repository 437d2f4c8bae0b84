/*
 * Draws frames of 2-D pictures with the live renderer and checks the window against the pixels a
 * Python rasteriser computes from a text scene. Scene passes each state and drawing call to the
 * renderer and also writes it as a line of text, so both sides get the same sequence. Compare
 * hands that text to the script, reads back its colours, labels and edges, and returns a pixel
 * count and a worst channel difference for each label. The tests draw between BeginFrame and
 * EndFrame, compare afterwards, and hold each label to its own limit.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

// Both packages must be present at these paths: the renderer loads them, and the scene names files
// inside them for the rasteriser, so the two sides start from the same pictures.
constexpr const char* kCharacters = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3";
constexpr const char* kTextures = "/usr/share/games/openarena/baseoa/pak4-textures.pk3";

// The same 2-D calls given to the renderer and written as a scene for the numpy rasteriser
// (testdata/pictures_reference.py). Each drawing call returns its number in the scene, the
// label the rasteriser writes into the pixels it drew last.
class Scene {
public:
    // Keeps only the pointer, so the renderer's exports must outlive the scene. The window size
    // has to be the scene's first line.
    Scene(const refexport_t* re, int width, int height)
        : m_re(re)
    {
        m_lines << "window " << width << ' ' << height << '\n';
    }

    // Writes text only: it ties the name used by later picture lines to a source and a wrap mode.
    // The renderer finds its own image through the shader handle instead.
    void Image(const std::string& name, const std::string& source, const char* wrap)
    {
        m_lines << "image " << name << ' ' << source << ' ' << wrap << '\n';
    }
    void Color(float r, float g, float b, float a)
    {
        const float color[4] = {r, g, b, a};
        m_re->SetColor(color);
        // This stream keeps the default six significant digits, enough for the short values the
        // tests pass here; coordinates go through Rect and Vertices, which ask for nine.
        m_lines << "color " << r << ' ' << g << ' ' << b << ' ' << a << '\n';
    }
    // Takes edges, not a size: 800, 100, 1000, 300 is a region 200 pixels wide and 200 high.
    void Clip(float left, float top, float right, float bottom)
    {
        const float region[4] = {left, top, right, bottom};
        m_re->SetClipRegion(region);
        m_lines << "clip " << left << ' ' << top << ' ' << right << ' ' << bottom << '\n';
    }
    // Takes a corner and a size, unlike Clip, with y counted up from the bottom of the window.
    void Scissor(int x, int y, int w, int h)
    {
        m_re->ScissorSet(x, y, w, h);
        m_lines << "scissor " << x << ' ' << y << ' ' << w << ' ' << h << '\n';
    }
    int Stretch(qhandle_t shader, const std::string& image, float x, float y, float w, float h, float s1, float t1,
        float s2, float t2)
    {
        m_re->DrawStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
        m_lines << "stretch " << image << ' ' << Rect(x, y, w, h, s1, t1, s2, t2) << '\n';
        // Counted up before it is returned, so the first picture is 1 and label 0 is left for
        // pixels that no picture reached.
        return ++m_labels;
    }
    int Rotated(qhandle_t shader, const std::string& image, float x, float y, float w, float h, float angle)
    {
        m_re->DrawRotatedPic(x, y, w, h, 0, 0, 1, 1, shader, angle);
        m_lines << "rotated " << image << ' ' << Rect(x, y, w, h, 0, 0, 1, 1) << ' ' << angle << '\n';
        return ++m_labels;
    }
    int Gradient(qhandle_t shader, const std::string& image, float x, float y, float w, float h,
        const std::vector<float>& second)
    {
        m_re->DrawStretchPicGradient(x, y, w, h, 0, 0, 1, 1, shader, second.data(), 0);
        m_lines << "gradient " << image << ' ' << Rect(x, y, w, h, 0, 0, 1, 1);
        // The renderer gets a bare pointer without a length, so the caller must pass all four
        // components of the second colour.
        for (float component : second)
            m_lines << ' ' << component;
        m_lines << '\n';
        return ++m_labels;
    }
    // The vertices are taken by value, so the caller's list stays as it was and can be drawn
    // again, as the pentagon is.
    int Poly(qhandle_t shader, const std::string& image, std::vector<polyVert_t> vertices)
    {
        m_re->Add2dPolys(vertices.data(), int(vertices.size()), shader);
        m_lines << "poly " << image << ' ' << vertices.size() << Vertices(vertices) << '\n';
        return ++m_labels;
    }
    int Indexed(qhandle_t shader, const std::string& image, std::vector<polyVert_t> vertices, std::vector<int> indexes,
        int tx, int ty)
    {
        m_re->Add2dPolysIndexed(
            vertices.data(), int(vertices.size()), indexes.data(), int(indexes.size()), tx, ty, shader);
        // Each list follows its own length, which tells the reader where the vertices end and the
        // indexes begin. The offset is written apart from the vertices: 300, 20 moves a vertex at
        // 520, 430 to 820, 450.
        m_lines << "indexed " << image << ' ' << tx << ' ' << ty << ' ' << vertices.size() << Vertices(vertices) << ' '
                << indexes.size();
        for (int index : indexes)
            m_lines << ' ' << index;
        m_lines << '\n';
        return ++m_labels;
    }

    [[nodiscard]] std::string Text() const { return m_lines.str(); }
    [[nodiscard]] int Labels() const { return m_labels; }

private:
    static std::string Rect(float x, float y, float w, float h, float s1, float t1, float s2, float t2)
    {
        std::ostringstream out;
        // Nine significant digits are enough to tell any two floats apart, so a value such as
        // 0.35f reaches the rasteriser without loss.
        out.precision(9);
        out << x << ' ' << y << ' ' << w << ' ' << h << ' ' << s1 << ' ' << t1 << ' ' << s2 << ' ' << t2;
        return out.str();
    }
    static std::string Vertices(const std::vector<polyVert_t>& vertices)
    {
        std::ostringstream out;
        out.precision(9);
        for (const polyVert_t& v : vertices) {
            out << "  " << v.xyz[0] << ' ' << v.xyz[1] << ' ' << v.st[0] << ' ' << v.st[1];
            // A uint8_t would be streamed as a character, so it is widened to int to be written as
            // a number.
            for (uint8_t c : v.modulate)
                out << ' ' << int(c);
        }
        return out.str();
    }

    const refexport_t* m_re;
    std::ostringstream m_lines;
    // Both the number of pictures so far and the label given last.
    int m_labels = 0;
};

polyVert_t Vertex(float x, float y, float s, float t, std::array<uint8_t, 4> colour)
{
    // The braces zero the whole vertex, so the z that is not set below is 0.
    polyVert_t vertex {};
    vertex.xyz[0] = x;
    vertex.xyz[1] = y;
    vertex.st[0] = s;
    vertex.st[1] = t;
    std::copy(colour.begin(), colour.end(), vertex.modulate);
    return vertex;
}

// Live frames under the test command's display, read back from the window and compared with
// the numpy rasteriser, which is written from the description of the picture commands alone.
// The game's packages come first: the character shader is in one of their scripts.
class PictureFrames : public Renderer::Test::StartedRendererOn<ImageTest::ImageReaderFixture> {
protected:
    PictureFrames()
        : StartedRendererOn({Renderer::Test::Registration::ByTheTest})
    {
    }
    void SetUp() override
    {
        StartedRendererOn::SetUp();
        FS::PakPath::ClearPaks();
        for (const auto& [pak, name] :
            {std::pair {kCharacters, "pak6-patch088"}, std::pair {kTextures, "pak4-textures"}})
            FS::PakPath::LoadPak(FS::Test::ZipPak(pak, name, ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        // A fatal failure in SetUp keeps the test body from running, so no test draws with a
        // renderer that did not begin.
        ASSERT_TRUE(Begin());
    }

    // Declares the images that the picture lines may name. A source inside a package is written as
    // the package's path, a colon and the path within it.
    Scene NewScene()
    {
        Scene scene(re, config.vidWidth, config.vidHeight);
        scene.Image("white", "white", "repeat");
        scene.Image("characters", std::string(kCharacters) + ":gfx/2d/bigchars.tga", "repeat");
        // A picture without mip-maps clamps to its edge.
        scene.Image("comptop", std::string(kTextures) + ":textures/acc_dm3/comptop.jpg", "clamp");
        return scene;
    }

    struct Worst {
        int pixels = 0; // compared, away from the outline
        int difference = 0; // largest per channel
    };

    // The frame just drawn against the rasteriser's, per label.
    std::vector<Worst> Compare(const Scene& scene)
    {
        WriteWork("scene.txt", scene.Text());
        // The last argument is the common stem of the three files read below: four bytes a pixel
        // of colour, one of label and one of edge.
        Shell(std::string(ImageTest::kPython)
            + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/pictures_reference.py scene.txt frame");
        const int width = config.vidWidth;
        const int height = config.vidHeight;
        const std::string expected = ReadWork("frame.rgba");
        const std::string labels = ReadWork("frame.label");
        const std::string edges = ReadWork("frame.edge");
        const size_t pixels = size_t(width) * size_t(height);
        EXPECT_EQ(expected.size(), pixels * 4);
        EXPECT_EQ(labels.size(), pixels);
        EXPECT_EQ(edges.size(), pixels);
        // Labels start at 1, so one entry more is needed: two pictures give entries 0 to 2.
        std::vector<Worst> worst(size_t(scene.Labels()) + 1);
        // The EXPECT checks above do not stop the function, so a missing or short file has to
        // leave here, before the loops index past its end.
        if (expected.size() != pixels * 4 || labels.size() != pixels || edges.size() != pixels)
            return worst;

        std::vector<uint8_t> window(pixels * 4);
        glReadBuffer(GL_BACK);
        // The rows must follow one another without padding, as the index arithmetic below assumes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int row = 0; row < height; ++row) {
            // The reference's rows go top down, GL's bottom up.
            const size_t top = size_t(row) * size_t(width);
            // In a window 480 high, row 0 of the reference is compared with GL's row 479.
            const size_t gl = size_t(height - 1 - row) * size_t(width);
            for (int x = 0; x < width; ++x) {
                // Outline pixels count towards neither the number nor the difference, so a
                // picture's count can be smaller than its area.
                if (edges[top + size_t(x)])
                    continue;
                // Without the cast a label above 127 would become a negative index where char is
                // signed. One byte a pixel limits a scene to 255 labels.
                Worst& entry = worst[uint8_t(labels[top + size_t(x)])];
                ++entry.pixels;
                // Red, green and blue only; the window's alpha is not compared.
                for (int c = 0; c < 3; ++c)
                    entry.difference = std::max(entry.difference,
                        std::abs(int(window[(gl + size_t(x)) * 4 + size_t(c)])
                            - int(uint8_t(expected[(top + size_t(x)) * 4 + size_t(c)]))));
            }
        }
        return worst;
    }
};

// Puts all the pictures into one frame, laid out apart over a background, because a later picture
// takes over the labels of the pixels it covers. The limit is 0 for unscaled opaque pictures and 1
// or 2 where blending, turning, clipping or interpolated colours leave room for rounding.
TEST_F(PictureFrames, EveryKindOfPictureMatchesTheRasteriser)
{
    const qhandle_t white = re->RegisterShader("_white", RSF_NOMIP);
    const qhandle_t characters = re->RegisterShader("gfx/2d/bigchars", RSF_NOMIP);
    const qhandle_t comptop = re->RegisterShader("textures/acc_dm3/comptop", RSF_FITSCREEN);
    ASSERT_NE(characters, 0);
    ASSERT_NE(comptop, 0);
    // Checked before drawing, since a default shader would otherwise show up only as unexplained
    // pixel differences.
    ASSERT_FALSE(R_GetShaderByHandle(characters)->isDefault);
    ASSERT_FALSE(R_GetShaderByHandle(comptop)->isDefault);

    struct Expectation {
        const char* what;
        int label;
        int tolerance;
    };
    std::vector<Expectation> expectations;
    Scene scene = NewScene();
    re->BeginFrame();
    scene.Color(0.25f, 0.5f, 0.75f, 1.0f);
    // Covers the whole window first, so that each pixel has a label and entry 0 can be required to
    // stay empty.
    expectations.push_back({"white over the window",
        scene.Stretch(white, "white", 0, 0, float(config.vidWidth), float(config.vidHeight), 0, 0, 1, 1), 0});

    // Characters of 16 × 16 texels drawn at 16 × 16 pixels, in a colour, blended by their alpha.
    scene.Color(1.0f, 0.75f, 0.5f, 1.0f);
    const std::string text = "Tallowmere";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The sheet is a grid of 16 by 16 cells indexed by character code. 'T' is 84, or 0x54:
        // column 4 and row 5, so s is 0.25 and t is 0.3125.
        const float s = float(c & 15) / 16;
        const float t = float(c >> 4) / 16;
        expectations.push_back({"character",
            scene.Stretch(characters, "characters", 40 + 16 * float(i), 40, 16, 16, s, t, s + 1.0f / 16, t + 1.0f / 16),
            1});
    }

    // The colour stays in force until it is changed, so the one used for the characters is
    // replaced before the texture is drawn.
    scene.Color(1, 1, 1, 1);
    expectations.push_back({"comptop at 1:1", scene.Stretch(comptop, "comptop", 40, 100, 256, 256, 0, 0, 1, 1), 0});
    expectations.push_back({"comptop turned 30°", scene.Rotated(comptop, "comptop", 400, 100, 256, 256, 30), 1});

    // The gradient starts from the current colour, red, and ends at the four components passed
    // with it, blue.
    scene.Color(1, 0, 0, 1);
    expectations.push_back(
        {"gradient red to blue", scene.Gradient(white, "white", 40, 420, 256, 128, {0, 0, 1, 1}), 2});

    // A convex pentagon in vertex colours and alphas over the texture, then the same vertices
    // as indexed triangles of another fan, moved.
    const std::vector<polyVert_t> pentagon = {
        Vertex(520, 430, 0.5f, 0.0f, {255, 0, 0, 255}),
        Vertex(625, 506, 1.0f, 0.35f, {0, 255, 0, 200}),
        Vertex(585, 629, 0.8f, 0.9f, {0, 0, 255, 128}),
        Vertex(455, 629, 0.2f, 0.9f, {255, 255, 0, 64}),
        Vertex(415, 506, 0.0f, 0.35f, {255, 255, 255, 255}),
    };
    expectations.push_back({"polygon", scene.Poly(comptop, "comptop", pentagon), 2});
    // The nine indexes make three triangles that all start at vertex 1, and together they cover
    // the same pentagon. The offset moves it clear of the first one, to x from 715 to 925.
    expectations.push_back(
        {"indexed polygon", scene.Indexed(comptop, "comptop", pentagon, {1, 2, 3, 1, 3, 4, 1, 4, 0}, 300, 20), 2});

    // Only the part inside the region shows, its texture coordinates cut to match.
    scene.Color(1, 1, 1, 1);
    scene.Clip(800, 100, 1000, 300);
    // The picture spans 900 to 1156 by 150 to 406, so the region leaves 100 by 150 pixels of it,
    // with s up to 100/256 and t up to 150/256.
    expectations.push_back({"clipped comptop", scene.Stretch(comptop, "comptop", 900, 150, 256, 256, 0, 0, 1, 1), 1});
    scene.Clip(0, 0, 0, 0);
    re->EndFrame(nullptr, nullptr);

    const std::vector<Worst> worst = Compare(scene);
    // Seventeen pictures, ten of them characters, make eighteen entries. A mismatch stops here,
    // before a label is used as an index.
    ASSERT_EQ(worst.size(), expectations.size() + 1);
    EXPECT_EQ(worst[0].pixels, 0) << "pixels no picture reached";
    for (const Expectation& expectation : expectations) {
        SCOPED_TRACE(expectation.what);
        const Worst& result = worst[size_t(expectation.label)];
        // A picture that left no pixels would have a difference of 0 and pass the next check, so
        // its presence is tested first.
        EXPECT_GT(result.pixels, 0);
        EXPECT_LE(result.difference, expectation.tolerance) << "over " << result.pixels << " pixels";
    }
}

// Draws the same window-sized picture twice with a scissor set in between, so the second may
// change only 8000 pixels and the first must keep all the others.
TEST_F(PictureFrames, AScissorLimitsAWindowSizedPictureToItsRectangle)
{
    const qhandle_t white = re->RegisterShader("_white", RSF_NOMIP);
    const float width = float(config.vidWidth);
    const float height = float(config.vidHeight);
    Scene scene = NewScene();
    re->BeginFrame();
    scene.Color(0.25f, 0.5f, 0.75f, 1.0f);
    const int below = scene.Stretch(white, "white", 0, 0, width, height, 0, 0, 1, 1);
    // Both pictures use one shader, so the new rectangle must not reach back to the picture
    // already given to the renderer.
    scene.Scissor(50, 60, 100, 80);
    scene.Color(1.0f, 0.5f, 0.0f, 1.0f);
    const int inside = scene.Stretch(white, "white", 0, 0, width, height, 0, 0, 1, 1);
    re->EndFrame(nullptr, nullptr);

    const std::vector<Worst> worst = Compare(scene);
    ASSERT_EQ(worst.size(), 3u);
    EXPECT_EQ(worst[size_t(inside)].pixels, 100 * 80);
    EXPECT_EQ(worst[size_t(inside)].difference, 0);
    EXPECT_EQ(worst[size_t(below)].pixels, config.vidWidth * config.vidHeight - 100 * 80);
    EXPECT_EQ(worst[size_t(below)].difference, 0);
    // The rectangle in GL's window coordinates, y up, as the renderer drew it.
    uint8_t rgba[4] {};
    // The rectangle covers x 50 to 149 and y 60 to 139. Two probes sit in opposite corners, and
    // the other four lie one pixel beyond the left, bottom, right and top edges.
    for (const auto& [x, y, changed] : {std::tuple {50, 60, true}, {149, 139, true}, {49, 60, false}, {50, 59, false},
             {150, 139, false}, {149, 140, false}}) {
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // Red alone tells the pictures apart: 1.0 gives 255, and 0.25 × 255 is 63.75, expected as
        // 63 because the fraction is dropped, not rounded.
        EXPECT_EQ(rgba[0], changed ? 255 : 63) << x << ' ' << y;
    }
}

} // namespace
