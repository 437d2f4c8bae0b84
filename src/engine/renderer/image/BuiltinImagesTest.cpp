/*
 * Checks the built-in images of a started renderer by asking GL what it holds. Texels are read
 * back and compared with the output of a reference script and with a few values worked out by
 * hand; render targets are checked by size, format and, for some, name. The fixture replaces the
 * shader step of the start with one that copies the global features into the renderer's
 * configuration. Images are made during a start, so a test that needs other features or cvars sets
 * them first, calls Restart, and only then reads builtinImages.
 */
#include "engine/renderer/image/BuiltinImages.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLimp.h"

namespace {

// What the GLSL start would decide; the starts of these tests set it instead.
struct Features {
    bool materialSystem = false;
    bool realtimeLighting = false;
};
// A global because the start hook is a plain function pointer: its lambda can't capture, so it
// reads the wanted features from here.
Features features;

// Level 0 of an image as GL holds it: RGBA texels, the faces of a cube map and the slices of a
// volume one after another.
std::vector<uint8_t> UploadedTexels(const image_t& image)
{
    GLint width = 0;
    GLint height = 0;
    glGetTextureLevelParameteriv(image.glTexture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(image.glTexture, 0, GL_TEXTURE_HEIGHT, &height);
    // numLayers supplies the faces or slices, which the width and height queries leave out; the
    // buffer has to hold all of them, at four bytes a texel.
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * size_t(image.numLayers) * 4);
    glGetTextureImage(image.glTexture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size()), texels.data());
    // The vector starts out zeroed, so without this check a failed read could pass for an image
    // whose texels are all 0.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << image.name;
    return texels;
}

// The reference texels of a built-in image, worked out with numpy and libc's rand.
std::vector<uint8_t> ReferenceTexels(const std::string& name)
{
    const std::string command
        = "/usr/bin/python3 " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/builtin_images_reference.py " + name;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<uint8_t> texels;
    if (!pipe) {
        ADD_FAILURE() << command;
        return texels;
    }
    uint8_t buffer[65536];
    // A pipe delivers its data in pieces, so the loop appends until fread returns 0.
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        texels.insert(texels.end(), buffer, buffer + got);
    // Reading to the end comes first, so the script isn't cut off while writing; pclose then waits
    // for it and returns its exit status. A script that failed is thus reported as such, not just
    // as a wrong number of texels.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return texels;
}

// Compares only the common length, so callers check the sizes first. The bytes are promoted to int
// before the subtraction, which keeps negative differences intact.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// The fields start at -1, which no real size or format equals, so a query that GL rejects shows up
// as a mismatch.
struct Storage {
    GLint width = -1;
    GLint height = -1;
    GLint format = -1;
    bool operator==(const Storage&) const = default;
};
// GoogleTest finds this function by its name and uses it in failure messages; GL_RGBA8, for
// example, appears as 0x8058.
void PrintTo(const Storage& storage, std::ostream* out)
{
    *out << storage.width << "x" << storage.height << " 0x" << std::hex << storage.format;
}

// What GL holds at one level, of the first face of a cube map.
Storage StorageOf(const image_t& image, int level = 0)
{
    Storage storage;
    glGetTextureLevelParameteriv(image.glTexture, level, GL_TEXTURE_WIDTH, &storage.width);
    glGetTextureLevelParameteriv(image.glTexture, level, GL_TEXTURE_HEIGHT, &storage.height);
    glGetTextureLevelParameteriv(image.glTexture, level, GL_TEXTURE_INTERNAL_FORMAT, &storage.format);
    return storage;
}

// A started renderer under the test command's display, each test a process of its own.
class BuiltinImages : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        // The hook has to be in place before the base class's SetUp, which starts the renderer and
        // thereby runs it.
        Renderer::detail::StartCalls().initGPUShaders
            = [] {
                  GLimp_Config2().hasMaterialSystem = features.materialSystem;
                  GLimp_Config2().realtimeLighting = features.realtimeLighting;
              };
        Renderer::Test::StartedRenderer::SetUp();
    }
    void TearDown() override
    {
        // The base class takes the renderer down first; after that the start calls, the features
        // and the cvars the tests change go back to their defaults.
        Renderer::Test::StartedRenderer::TearDown();
        Renderer::detail::StartCalls() = {};
        features = {};
        for (const char* name : { "r_bloom", "cg_shadows", "r_softShadowsPP", "r_evsmPostProcess" })
            Cvar_Reset(name);
    }

    // Starts the renderer again with the current features and cvars. Image pointers read before
    // the call must not be used after it, because the start makes the images anew; the tests
    // therefore read builtinImages again.
    void Restart()
    {
        re->Shutdown(false);
        Hunk_Clear();
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
    }
};

TEST_F(BuiltinImages, TexelsAreThoseOfTheirFormulas)
{
    // tolerance is the largest difference allowed for a single byte.
    struct Case {
        const image_t* image;
        int tolerance;
    };
    // The leading :: is needed because inside the fixture the plain name BuiltinImages means the
    // test class, not the struct of image pointers.
    const ::BuiltinImages& b = builtinImages;
    // The random normals are normalised in single precision, the reference in double.
    const Case cases[] = {
        { b.defaultImage, 0 },
        { b.whiteImage, 0 },
        { b.blackImage, 0 },
        { b.redImage, 0 },
        { b.greenImage, 0 },
        { b.blueImage, 0 },
        { b.flatImage, 0 },
        { b.cinematicImage[31], 0 },
        { b.quadraticImage, 0 },
        { b.randomNormalsImage, 1 },
        { b.fogImage, 0 },
        { b.noFalloffImage, 0 },
        { b.blackCubeImage, 0 },
        { b.whiteCubeImage, 0 },
        { b.colorGradeImage, 0 },
    };
    for (const Case& c : cases) {
        // Has to come before the trace line, which already dereferences the image.
        ASSERT_NE(c.image, nullptr);
        SCOPED_TRACE(c.image->name);
        const std::vector<uint8_t> texels = UploadedTexels(*c.image);
        const std::vector<uint8_t> reference = ReferenceTexels(c.image->name);
        // Needed before the comparison below, which ignores whatever one vector has beyond the
        // other's end.
        ASSERT_EQ(texels.size(), reference.size());
        EXPECT_LE(LargestDifference(texels, reference), c.tolerance);
    }

    // Values worked out by hand, in case the reference shared a slip with the engine.
    const std::vector<uint8_t> quadratic = UploadedTexels(*b.quadraticImage);
    // The middle columns 63 and 64 reach the peak exactly, and the outermost ones come to about
    // 0.06, cut to 0. The index reads the red byte of row 0, which is enough since rows and
    // channels are equal.
    for (auto [column, value] : { std::pair { 0, 0 }, { 63, 255 }, { 64, 255 }, { 127, 0 } })
        EXPECT_EQ(quadratic[static_cast<size_t>(column) * 4], value) << "column " << column;
    const std::vector<uint8_t> fog = UploadedTexels(*b.fogImage);
    // The last row is the one where depth doesn't scale the distance. Its columns 0 to 3 read the
    // table entries 0, 7, 15 and 23; for column 2 that is 2 / 256 * 8 * 255 = 15.9, cut to 15, and
    // the root of 15/255 times 255 is 61.8, stored as 61.
    const size_t row31 = 31 * 256 * 4;
    EXPECT_EQ((std::vector<int> { fog[row31 + 3], fog[row31 + 7], fog[row31 + 11], fog[row31 + 15] }),
        (std::vector<int> { 0, 42, 61, 76 }));
}

TEST_F(BuiltinImages, TheVideoSlotsAreThirtyTwoImagesOfOneName)
{
    int slots = 0;
    for (const image_t* image : imageList) {
        if (std::string(image->name) != "_cinematic")
            continue;
        slots++;
        EXPECT_EQ(image->width, 1);
        EXPECT_EQ(image->height, 1);
    }
    EXPECT_EQ(slots, 32);
    // The loop above counts the entries of the image list; this makes sure that every slot of the
    // pointer array was filled too.
    EXPECT_EQ(std::count(std::begin(builtinImages.cinematicImage), std::end(builtinImages.cinematicImage), nullptr), 0);
}

TEST_F(BuiltinImages, WindowTargetsGetTheirSizesAndFormats)
{
    // SetUp has already started the renderer with the feature off, so the change takes effect only
    // through a restart.
    features.realtimeLighting = true;
    Restart();
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    // High precision is the default, and llvmpipe blends into RGBA16.
    ASSERT_EQ(config2.rgba16BlendSupport, 1);
    struct Row {
        const image_t* image;
        Storage storage;
        GLint depth = 1;
    };
    const ::BuiltinImages& b = builtinImages;
    // The tile targets round up, so a partly covered tile at the edge still has its texel: with
    // 16-pixel tiles a width of 1280 gives 80 and 1281 gives 81. Only the light tiles have more
    // than one layer, hence the explicit 4.
    const Row rows[] = {
        { b.currentRenderImage[0], { width, height, GL_RGBA16 } },
        { b.currentRenderImage[1], { width, height, GL_RGBA16 } },
        { b.currentDepthImage, { width, height, GL_DEPTH24_STENCIL8 } },
        { b.depthtile1RenderImage, { (width + 3) >> 2, (height + 3) >> 2, GL_RGBA32F } },
        { b.depthtile2RenderImage, { (width + 15) >> 4, (height + 15) >> 4, GL_RGBA32F } },
        { b.lighttileRenderImage, { (width + 15) >> 4, (height + 15) >> 4, GL_RGBA32UI }, 4 },
        { b.portalRenderImage, { width, height, GL_RGBA8 } },
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.image, nullptr);
        SCOPED_TRACE(row.image->name);
        EXPECT_EQ(StorageOf(*row.image), row.storage);
        GLint depth = -1;
        glGetTextureLevelParameteriv(row.image->glTexture, 0, GL_TEXTURE_DEPTH, &depth);
        EXPECT_EQ(depth, row.depth);
    }
}

TEST_F(BuiltinImages, BloomTargetsComeOnlyWithBloom)
{
    // Covers the start made by SetUp, where bloom is still off; the pointers are filled only after
    // the cvar is set and the renderer restarted.
    EXPECT_EQ(builtinImages.contrastRenderFBOImage, nullptr);
    Cvar::SetValue("r_bloom", "1");
    Restart();
    // Plain integer division, so this size rounds down, unlike the tile targets.
    const Storage quarter { config.vidWidth / 4, config.vidHeight / 4, GL_RGBA8 };
    for (const image_t* image : { builtinImages.contrastRenderFBOImage, builtinImages.bloomRenderFBOImage[0],
             builtinImages.bloomRenderFBOImage[1] }) {
        ASSERT_NE(image, nullptr);
        SCOPED_TRACE(image->name);
        EXPECT_EQ(StorageOf(*image), quarter);
    }
}

TEST_F(BuiltinImages, TheMaterialSystemGetsADepthPyramidWithEveryLevel)
{
    EXPECT_EQ(builtinImages.depthImage, nullptr);
    features.materialSystem = true;
    Restart();
    const image_t* depth = builtinImages.depthImage;
    ASSERT_NE(depth, nullptr);
    EXPECT_STREQ(depth->name, "_depthImage");
    // 1280 × 1024: eleven levels, 1280 down to 1.
    EXPECT_EQ(builtinImages.depthImageLevels, 11);
    int width = config.vidWidth;
    int height = config.vidHeight;
    for (int level = 0; level < 11; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(StorageOf(*depth, level), (Storage { width, height, GL_R32F }));
        // Each level halves and rounds down, as GL mipmaps do: the width runs 1280, 640 and so on
        // to 5, 2, 1, the height 1024 down to 1. The lower limit of 1 matters for window shapes
        // whose shorter side gets there first.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

TEST_F(BuiltinImages, ShadowingModesGetTheirMapsClipMapsAndCubeMapsInTheirFormats)
{
    struct Case {
        int mode;
        bool soft;
        bool evsmPostProcess;
        GLint format;
        int maps;
        GLint sunFormat;
    };
    // The soft setting alone doesn't double the maps: mode 2 stays at 5 with it, while modes 4 and
    // 5 get 10. Mode 6 gets 10 in the post-processed row, where the sun's shadow map is also a
    // depth texture, although its clip map keeps the colour format.
    const Case cases[] = {
        { 2, false, false, GL_R16F, 5, GL_R16F },
        { 2, true, false, GL_R16F, 5, GL_R16F },
        { 3, false, false, GL_R32F, 5, GL_R32F },
        { 4, true, false, GL_RG16F, 10, GL_RG16F },
        { 5, true, false, GL_RG32F, 10, GL_RG32F },
        { 6, false, false, GL_RGBA32F, 5, GL_RGBA32F },
        { 6, true, true, GL_R32F, 10, GL_DEPTH_COMPONENT24 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str::Format("mode %d soft %d post-processed %d", c.mode, c.soft, c.evsmPostProcess));
        Cvar::SetValue("cg_shadows", std::to_string(c.mode));
        Cvar::SetValue("r_softShadowsPP", c.soft ? "1" : "0");
        Cvar::SetValue("r_evsmPostProcess", c.evsmPostProcess ? "1" : "0");
        Restart();
        const ::BuiltinImages& b = builtinImages;
        EXPECT_EQ(b.numShadowMaps, c.maps);
        for (int i = 0; i < kMaxShadowMapImages; ++i) {
            SCOPED_TRACE(i);
            // Past the expected count the clip-map slots must be null, and there is nothing
            // further to measure.
            if (i >= c.maps) {
                EXPECT_EQ(b.shadowClipMapFBOImage[i], nullptr);
                EXPECT_EQ(b.sunShadowClipMapFBOImage[i], nullptr);
                continue;
            }
            // Maps 5 to 9 repeat the sizes of 0 to 4, which run from 1024 down to 64; map 7, for
            // example, is 256. The sun maps are 1024 at every index.
            const int size = 1024 >> (i % 5);
            const image_t* images[] = { b.shadowMapFBOImage[i], b.shadowClipMapFBOImage[i], b.sunShadowMapFBOImage[i],
                b.sunShadowClipMapFBOImage[i] };
            const char* names[] = { "_shadowMapFBO%d", "_shadowClipMapFBO%d", "_sunShadowMapFBO%d", "_sunShadowClipMapFBO%d" };
            const Storage expected[] = { { size, size, c.format }, { size, size, c.format },
                { 1024, 1024, c.sunFormat }, { 1024, 1024, c.format } };
            for (size_t k = 0; k < std::size(images); ++k) {
                ASSERT_NE(images[k], nullptr) << names[k];
                EXPECT_EQ(images[k]->name, Str::Format(names[k], i));
                EXPECT_EQ(StorageOf(*images[k]), expected[k]) << images[k]->name;
            }
        }
        for (int i = 0; i < kShadowCubeImages; ++i) {
            for (const image_t* cube : { b.shadowCubeFBOImage[i], b.shadowClipCubeFBOImage[i] }) {
                ASSERT_NE(cube, nullptr) << i;
                SCOPED_TRACE(cube->name);
                EXPECT_EQ(cube->type, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
                EXPECT_EQ(StorageOf(*cube), (Storage { 1024 >> i, 1024 >> i, c.format }));
            }
        }
        // Wrapping one side in std::string makes this a comparison of the characters, not of two
        // addresses.
        EXPECT_EQ(b.shadowCubeFBOImage[4]->name, std::string("_shadowCubeFBO4"));
        EXPECT_EQ(b.shadowClipCubeFBOImage[0]->name, std::string("_shadowClipCubeFBO0"));
    }
    // The loop above left cube maps behind, so a null pointer here needs the old entries cleared
    // as well as no new ones made.
    Cvar::SetValue("cg_shadows", "1");
    Restart();
    EXPECT_EQ(builtinImages.shadowCubeFBOImage[0], nullptr);
}

} // namespace
