/*
 * Uploads images through the running renderer, then asks GL which format, sampler state, level
 * sizes and texels it holds. The fixture's helpers bind each image through the renderer's unit
 * cache before querying. Expected data comes from seeded noise, from an external script or from
 * the blocks of DDS files. Cvars, the GL capability records and the image table are shared state,
 * so a test changes them before it creates the image that should feel the change, and TearDown
 * resets the cvars. The export fixture at the end starts the renderer from inside its test,
 * because its setting has to be in place first.
 */
#include "engine/renderer/image/ImageUpload.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLimp.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using Texels = std::vector<uint8_t>;

// A started renderer on the test command's display: every upload reaches llvmpipe and is read
// back from it.
class ImageUploadLive : public Renderer::Test::StartedRendererOn<ImageTest::ImageReaderFixture> {
protected:
    // By default the renderer is up once SetUp returns. A derived fixture can pass ByTheTest
    // instead, set the cvars that the start reads and then call Begin() itself.
    explicit ImageUploadLive(Renderer::Test::Registration registration = Renderer::Test::Registration::InSetUp)
        : StartedRendererOn({ registration })
    {
    }
    void SetUp() override
    {
        StartedRendererOn::SetUp();
        // Raised after the base has set up, so that debug lines reach the captures the tests read.
        Cvar::SetValue("logs.level.default", "debug");
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.level.default", "notice");
        StartedRendererOn::TearDown();
        // These are the cvars the tests in this file change. A test that sets another one has to
        // add it here, or its value carries over into whichever test runs next.
        for (const char* name : { "r_picMip", "r_imageMaxDimension", "r_imageFitScreen", "r_textureMode", "r_exportTextures" })
            Cvar_Set(name, nullptr);
        // Latched values are taken up on registration, which SetLatched relies on too. Without
        // this call the resets above could still be pending when the next test starts.
        R_RegisterSettings();
    }

    // A latched setting as a restart would apply it.
    static void SetLatched(const char* name, const char* value)
    {
        Cvar_Set(name, value);
        R_RegisterSettings();
    }

    // Makes a single-level 2D image. The capture lives only for this call, so the returned log
    // holds this image's messages and none from earlier rows of a table test.
    static image_t* Create(const char* name, const Texels* texels, int width, int height,
        const imageParameters_t& parameters, std::string* log = nullptr)
    {
        CaptureTarget capture;
        const uint8_t* levels[] = { texels ? texels->data() : nullptr };
        // Without texels the whole level array is passed as null, not an array holding a null
        // pointer. That is how the tests ask for storage with no contents.
        image_t* image = R_CreateImage(name, texels ? levels : nullptr, width, height, 1, parameters);
        if (log)
            *log = capture.Text();
        return image;
    }

    // What GL holds, bound through the unit cache so that the renderer's binds stay right.
    static GLint LevelParameter(image_t* image, GLenum name, int level = 0, GLenum target = 0)
    {
        GL_Bind(image);
        // Starts at 0 because GL leaves the variable alone when a query fails, and Levels takes a
        // width of 0 as the end of the chain. Cube maps need an explicit face in target: level
        // queries work on a face, not on GL_TEXTURE_CUBE_MAP.
        GLint value = 0;
        glGetTexLevelParameteriv(target ? target : image->type, level, name, &value);
        return value;
    }
    static GLint Parameter(image_t* image, GLenum name)
    {
        GL_Bind(image);
        GLint value = 0;
        // Filters and wraps belong to the texture object as a whole, so the image's own type
        // serves for cube maps as well and no face is needed.
        glGetTexParameteriv(image->type, name, &value);
        return value;
    }
    static std::array<float, 4> BorderColor(image_t* image)
    {
        GL_Bind(image);
        std::array<float, 4> color {};
        glGetTexParameterfv(image->type, GL_TEXTURE_BORDER_COLOR, color.data());
        return color;
    }
    // Level of one face or of the whole volume as RGBA bytes.
    static Texels ReadBack(image_t* image, int level = 0, GLenum target = 0)
    {
        const GLenum face = target ? target : image->type;
        // The sizes come from GL and not from the image record, so a level stored at the wrong
        // size changes the length of the result. A 2D level reports depth 1, which lets one
        // formula serve volumes too: 4 × 2 × 3 texels give 96 bytes.
        const auto width = size_t(LevelParameter(image, GL_TEXTURE_WIDTH, level, face));
        const auto height = size_t(LevelParameter(image, GL_TEXTURE_HEIGHT, level, face));
        const auto depth = size_t(LevelParameter(image, GL_TEXTURE_DEPTH, level, face));
        Texels texels(width * height * depth * 4);
        // Relies on the binding the LevelParameter calls above left behind. Asking for RGBA makes
        // GL fill in alpha 255 for formats without alpha, and four-byte texels keep rows tightly
        // packed under the default pack alignment.
        glGetTexImage(face, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
    static int Levels(image_t* image)
    {
        // Counts upwards until a level has no width. A 256 × 256 image with a full chain has sides
        // 256, 128 and so on down to 1, which makes 9. The query uses the image's own type, so
        // this does not suit cube maps.
        int levels = 0;
        while (LevelParameter(image, GL_TEXTURE_WIDTH, levels) > 0)
            ++levels;
        return levels;
    }

    // CRC-32 as zip and zlib compute it (reflected, polynomial 0xedb88320).
    static uint32_t Crc32(const Texels& bytes)
    {
        // Built once, on the first call, and shared by all later ones.
        static const std::array<uint32_t, 256> kTable = [] {
            std::array<uint32_t, 256> table {};
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                // Eight steps push one byte through the polynomial. For i = 128 the first seven
                // only shift, leaving 1, and the eighth shifts that out and applies the
                // polynomial, so the entry is 0xedb88320 itself.
                for (int k = 0; k < 8; ++k)
                    c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                table[i] = c;
            }
            return table;
        }();
        // Both the all-ones start and the final inversion belong to the zip variant; dropping
        // either would break the match with the script's checksums. Empty input gives 0.
        uint32_t crc = 0xffffffffu;
        for (uint8_t byte : bytes)
            crc = kTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
        return crc ^ 0xffffffffu;
    }
    void Reference(const std::string& arguments) const
    {
        // Expected data is computed by a separate script, so that a mistake in the renderer's own
        // decoding cannot hide in the comparison. File names in the arguments are relative to the
        // work folder, where ReadWork finds the results.
        Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/texture_references.py "
            + arguments);
    }

    static Texels CompressedLevel(image_t* image, int level)
    {
        // GL is asked for the byte count first, since glGetCompressedTexImage writes the whole
        // level without knowing the buffer's size. Both queries are valid only for an image GL
        // stored compressed, and the second uses the binding made by the first.
        Texels blocks(size_t(LevelParameter(image, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, level)));
        glGetCompressedTexImage(image->type, level, blocks.data());
        return blocks;
    }
    // The block bytes of every level of a DDS file, as its header lays them out.
    std::vector<Texels> DdsLevels(const std::string& work) const
    {
        const std::string file = ReadWork(work);
        // Reads a 32-bit header word at a byte offset. The copy avoids casting a char pointer to
        // an integer one, and the little-endian words of the file are taken as they lie.
        auto word = [&](size_t offset) {
            uint32_t value = 0;
            std::memcpy(&value, file.data() + offset, 4);
            return value;
        };
        // Byte 84 holds the four-character format code. DXT1 packs 4 × 4 texels into 8 bytes;
        // whatever else is passed is counted at 16, so use this only on files for which that
        // holds.
        const uint32_t blockBytes = file.compare(84, 4, "DXT1") == 0 ? 8 : 16;
        std::vector<Texels> levels;
        // The blocks begin after the 4 magic bytes and the 124-byte header.
        size_t offset = 128;
        // Height is stored before width, at bytes 12 and 16, and the level count is at 28. A count
        // of 0 means a file without mipmaps, which still has its one base level.
        for (uint32_t level = 0, h = word(12), w = word(16); level < std::max(word(28), 1u); ++level) {
            // Sides round up to whole blocks: a 256 × 256 DXT1 level takes 64 × 64 × 8 = 32768
            // bytes, while a 2 × 2 or 1 × 1 level still takes a full block of 8.
            const size_t size = size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
            levels.emplace_back(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + size));
            offset += size;
            // Each side stops at 1 on its own. In a 4096 × 2048 chain the height reaches 1 at
            // level 11 and stays there for level 12, where the width gets to 1 as well.
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        return levels;
    }
    // Game textures copied out of the package into the work folder under their base names.
    void Extract(const std::string& paths) const
    {
        // The -j drops the folders, so callers go on with the base name alone. The -o overwrites
        // without asking; a prompt would leave the test waiting for input.
        Shell(std::string("unzip -o -q -j ") + ImageTest::kOpenArenaPaks[2] + " " + paths);
    }
    void Dds(const std::string& from, const std::string& to, const std::string& options) const
    {
        // The options stand between input and output because the converter applies them to the
        // image it has already read.
        Shell(std::string(ImageTest::kConvert) + " " + from + " " + options + " " + to);
    }

    static Texels Noise(size_t texels, uint32_t seed, bool opaque)
    {
        // The standard fixes this generator's sequence, so a seed gives the same texels on every
        // platform and a failure can be repeated. Different seeds keep images apart, so that a
        // mix-up shows.
        std::mt19937 random(seed);
        Texels data(texels * 4);
        // Every fourth byte is alpha. In opaque data it is set to 255 without drawing a number, so
        // the same seed gives different colours in the opaque and the varying form.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = opaque && i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
        return data;
    }
};

TEST_F(ImageUploadLive, FormatFollowsTheBitsTheTexelsAndTheCapabilities)
{
    const Texels opaque = Noise(16, 1, true);
    Texels oneTranslucent = opaque;
    // The alpha byte of texel 9, at offset 39. One step below 255 in a single texel must be enough
    // to keep the alpha channel.
    oneTranslucent[4 * 9 + 3] = 254;
    const Texels varying = Noise(16, 2, false);
    struct Row {
        const char* name;
        int bits;
        const Texels* texels;
        // Changes the capability record just before the image is made, to imitate a driver that
        // lacks a feature. Null leaves the real capabilities in place.
        void (*fake)(glconfig2_t&);
        GLenum format;
        bool hasAlpha;
        const char* warning;
    };
    // Several rows are about precedence. The lightmap bit gives RGB8 although its texels have
    // varying alpha, depth24 wins when depth32 is also set, and R32F wins over RGBA32UI. With no
    // bits and no texels there is nothing to show that the image is opaque, so it gets RGBA8.
    const Row kRows[] = {
        { "opaque", 0, &opaque, nullptr, GL_RGB8, false, nullptr },
        { "one alpha 254", 0, &oneTranslucent, nullptr, GL_RGBA8, true, nullptr },
        { "lightmap", IMAGE_LIGHTMAP, &varying, nullptr, GL_RGB8, false, nullptr },
        { "rgba8 asked", IMAGE_RGBA8, &opaque, nullptr, GL_RGBA8, true, nullptr },
        { "no texels", 0, nullptr, nullptr, GL_RGBA8, true, nullptr },
        { "depth16", IMAGE_DEPTH16, nullptr, nullptr, GL_DEPTH_COMPONENT16, false, nullptr },
        { "depth24", IMAGE_DEPTH24, nullptr, nullptr, GL_DEPTH_COMPONENT24, false, nullptr },
        { "depth32", IMAGE_DEPTH32 | IMAGE_DEPTH24, nullptr, nullptr, GL_DEPTH_COMPONENT24, false, nullptr },
        { "depth stencil", IMAGE_DEPTH24_STENCIL8, nullptr, nullptr, GL_DEPTH24_STENCIL8, false, nullptr },
        { "rgba16", IMAGE_RGBA16, nullptr, nullptr, GL_RGBA16, true, nullptr },
        { "rgba16f", IMAGE_RGBA16F, &varying, nullptr, GL_RGBA16F, true, nullptr },
        { "rgba32f", IMAGE_RGBA32F, nullptr, nullptr, GL_RGBA32F, true, nullptr },
        { "rg16f", IMAGE_RG16F, nullptr, nullptr, GL_RG16F, false, nullptr },
        { "rg32f", IMAGE_RG32F, nullptr, nullptr, GL_RG32F, false, nullptr },
        { "r16f", IMAGE_R16F, nullptr, nullptr, GL_R16F, false, nullptr },
        { "r32f", IMAGE_R32F | IMAGE_RGBA32UI, nullptr, nullptr, GL_R32F, false, nullptr },
        { "rgba32ui", IMAGE_RGBA32UI, nullptr, nullptr, GL_RGBA32UI, true, nullptr },
        { "rgba16 unblended", IMAGE_RGBA16, nullptr, [](glconfig2_t& c) { c.rgba16BlendSupport = 0; }, GL_RGBA8, true,
            "RGBA16 image 'rgba16 unblended' cannot be blended" },
        { "float refused", IMAGE_RG16F, &varying, [](glconfig2_t& c) { c.hasTextureFloat = false; }, GL_RGBA8, true,
            "floating point image 'float refused' cannot be loaded" },
        { "integer refused", IMAGE_RGBA32UI, nullptr, [](glconfig2_t& c) { c.hasTextureInteger = false; },
            GL_RGBA32UI, true, "integer image 'integer refused' cannot be loaded" },
    };
    // A copy by value, since the rows below write into the live record.
    const glconfig2_t saved = GLimp_Config2();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        if (row.fake)
            row.fake(GLimp_Config2());
        std::string log;
        image_t* image = Create(row.name, row.texels, 4, 4, { row.bits, FILTER_NEAREST }, &log);
        // Restored before the first assertion: a failing ASSERT leaves the test at once and would
        // otherwise take the altered capabilities with it.
        GLimp_Config2() = saved;
        ASSERT_NE(image, nullptr);
        // The upload leaves its unit without a texture, in GL and in the cache.
        GLint bound = -1;
        // Has to be asked before the LevelParameter calls further down, because they bind the
        // image again. The start value of -1 keeps a failed query from passing as "nothing bound".
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(glState.currenttextures[size_t(glState.currenttmu)], 0u);

        EXPECT_EQ(image->internalFormat, row.format);
        // The format is checked in the image record and in GL separately, since the renderer could
        // note one format and have handed another to GL.
        EXPECT_EQ(GLenum(LevelParameter(image, GL_TEXTURE_INTERNAL_FORMAT)), row.format);
        EXPECT_EQ((image->bits & IMAGE_HAS_ALPHA) != 0, row.hasAlpha);
        if (row.warning)
            EXPECT_THAT(log, HasSubstr(row.warning));
        else
            EXPECT_THAT(log, Not(HasSubstr("Warn")));
        // Checked once per row, so an error raised by the upload or the queries is reported under
        // the row that caused it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ImageUploadLive, LogsEachUploadWithItsSizeTargetAndFormat)
{
    const Texels white(8 * 8 * 4, 255);
    std::string log;
    (void)Create("_white", &white, 8, 8, { IMAGE_NO_PICMIP, FILTER_LINEAR }, &log);
    // The hexadecimal numbers are GL_TEXTURE_2D and GL_RGB8. The format is RGB8 because all the
    // texels have alpha 255.
    EXPECT_THAT(log, HasSubstr("Uploading image _white (8×8, 1 layers, 0xde1 type, 0x8051 format)\n"));
}

TEST_F(ImageUploadLive, FiltersAndWrapsByType)
{
    const Texels texels = Noise(16, 3, true);
    constexpr std::array<float, 4> kNone { 0, 0, 0, 0 };
    struct Row {
        const char* name;
        int filter;
        wrapType_t wrap;
        GLint minFilter;
        GLint magFilter;
        GLint wrapS;
        GLint wrapT;
        std::array<float, 4> border;
        const char* warning;
    };
    // Filter 7 and wraps 9 and 6 stand for values outside the known ones: the filter falls back to
    // linear and the wrap to repeat, each with a warning. In the "unknown t" row only the T axis
    // falls back, while S keeps its clamp. Mixing repeat with clamp is accepted silently; two
    // different border clamps are not, since they disagree on the colour.
    const Row kRows[] = {
        { "default", FILTER_DEFAULT, { WRAP_REPEAT, WRAP_REPEAT }, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT,
            GL_REPEAT, kNone, nullptr },
        { "linear", FILTER_LINEAR, { WRAP_CLAMP, WRAP_CLAMP }, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
            kNone, nullptr },
        { "nearest", FILTER_NEAREST, { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP }, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
            GL_CLAMP_TO_EDGE, kNone, nullptr },
        { "other filter", 7, { WRAP_ONE_CLAMP, WRAP_ONE_CLAMP }, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_BORDER,
            GL_CLAMP_TO_BORDER, { 1, 1, 1, 1 }, "unknown filter type for image 'other filter'" },
        { "zero clamp", FILTER_LINEAR, { WRAP_ZERO_CLAMP, WRAP_ZERO_CLAMP }, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_BORDER,
            GL_CLAMP_TO_BORDER, { 0, 0, 0, 1 }, nullptr },
        { "alpha zero clamp", FILTER_LINEAR, { WRAP_ALPHA_ZERO_CLAMP, WRAP_ALPHA_ZERO_CLAMP }, GL_LINEAR, GL_LINEAR,
            GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, kNone, nullptr },
        // One border colour per texture: t's.
        { "mismatched", FILTER_LINEAR, { WRAP_ONE_CLAMP, WRAP_ALPHA_ZERO_CLAMP }, GL_LINEAR, GL_LINEAR,
            GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, kNone, "mismatched wrap types for image 'mismatched'" },
        { "repeat and clamp", FILTER_LINEAR, { WRAP_REPEAT, WRAP_CLAMP }, GL_LINEAR, GL_LINEAR, GL_REPEAT,
            GL_CLAMP_TO_EDGE, kNone, nullptr },
        { "unknown wrap", FILTER_LINEAR, { 9, 9 }, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, kNone,
            "unknown wrap type for image 'unknown wrap'" },
        { "unknown t", FILTER_LINEAR, { WRAP_CLAMP, 6 }, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT, kNone,
            "unknown wrap type for image 'unknown t' axis T" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string log;
        image_t* image = Create(row.name, &texels, 4, 4, { 0, row.filter, row.wrap }, &log);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_MIN_FILTER), row.minFilter);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_MAG_FILTER), row.magFilter);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_WRAP_S), row.wrapS);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_WRAP_T), row.wrapT);
        // Compared exactly, which is fine here because the expected components are just 0 and 1
        // and need no rounding.
        EXPECT_EQ(BorderColor(image), row.border);
        if (row.warning)
            EXPECT_THAT(log, HasSubstr(row.warning));
        else
            EXPECT_THAT(log, Not(HasSubstr("Warn")));
        // The query below names GL_TEXTURE_2D directly and does not go through a helper, so the
        // image must be bound here. A value of 1 is GL's initial one and means no anisotropic
        // filtering.
        GL_Bind(image);
        float anisotropy = 0.0f;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        // r_ext_texture_filter_anisotropic's default, for the mip-mapped images alone.
        EXPECT_EQ(anisotropy, row.filter == FILTER_DEFAULT ? 4.0f : 1.0f);
    }
}

TEST_F(ImageUploadLive, TextureModeTurnsTheMipmappedImagesAtTheNextFrameStart)
{
    const Texels texels = Noise(64, 4, true);
    image_t* mipmapped = Create("mipmapped", &texels, 8, 8, {});
    image_t* linear = Create("linear", &texels, 8, 8, { 0, FILTER_LINEAR });
    // Gathered before the mode changes, and it takes in the built-in images that use the default
    // filter along with this test's own.
    std::vector<image_t*> defaultFiltered;
    for (image_t* image : imageList) {
        if (image->filterType == FILTER_DEFAULT)
            defaultFiltered.push_back(image);
    }
    // Only one of the two images made above has the default filter, so more than two entries means
    // that built-in images are covered as well.
    ASSERT_GT(defaultFiltered.size(), 2u);

    Cvar_Set("r_textureMode", "gl_nearest");
    // Set, it changes nothing until the frame starts.
    EXPECT_EQ(Parameter(mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // The mode is applied at the start of the frame; ending it at once leaves the renderer ready
    // for the next BeginFrame below. The mode name was given in lower case and still has to be
    // recognised.
    re->BeginFrame();
    re->EndFrame(nullptr, nullptr);
    for (image_t* image : defaultFiltered) {
        SCOPED_TRACE(image->name);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    }
    // This image asked for its filter explicitly, so the setting must leave it alone.
    EXPECT_EQ(Parameter(linear, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    // Images created afterwards follow the new mode.
    EXPECT_EQ(Parameter(Create("later", &texels, 8, 8, {}), GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    Cvar_Set("r_textureMode", "bad");
    // Capturing starts after the cvar is set, so the complaint has to come from the frame. The
    // mode in force before, nearest, then stays.
    CaptureTarget capture;
    re->BeginFrame();
    re->EndFrame(nullptr, nullptr);
    EXPECT_THAT(capture.Text(), HasSubstr("bad filter name"));
    EXPECT_EQ(Parameter(mipmapped, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(ImageUploadLive, VolumesAndCubeMapsReadBackSliceForSliceAndFaceForFace)
{
    // Opaque noise survives the trip whether GL stores RGB or RGBA, because the missing alpha
    // reads back as 255. GL returns the slices one after another, so a single comparison covers
    // all three.
    const Texels volume = Noise(4 * 2 * 3, 5, true);
    image_t* image3d = R_Create3DImage("volume", volume.data(), 4, 2, 3, { IMAGE_NO_PICMIP, FILTER_NEAREST });
    ASSERT_NE(image3d, nullptr);
    EXPECT_EQ(ReadBack(image3d), volume);

    std::vector<Texels> faces;
    std::vector<const uint8_t*> pointers;
    for (uint32_t face = 0; face < 6; ++face)
        faces.push_back(Noise(4 * 4, 10 + face, true));
    // The pointers refer into faces, which therefore has to stay alive and unchanged until the
    // cube image has been created.
    for (const Texels& face : faces)
        pointers.push_back(face.data());
    image_t* cube = R_CreateCubeImage("cube", pointers.data(), 4, 4, { IMAGE_NO_PICMIP, FILTER_LINEAR });
    ASSERT_NE(cube, nullptr);
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        // The six face targets are consecutive GL constants starting at positive X, so adding the
        // index walks them in the order the faces were passed. Each face has its own seed, from 10
        // to 15, so two swapped faces would not compare equal.
        EXPECT_EQ(ReadBack(cube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), faces[face]);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageUploadLive, NormalMapsAreRenormalised)
{
    // Vectors of every length, a zero one among them.
    Texels texels = Noise(8 * 8, 6, true);
    // The value 128 stands for 0 in each component, so the first texel becomes the zero vector,
    // which has no direction to normalise. Its alpha keeps 255.
    std::fill_n(texels.begin(), 3, 128);
    WriteWork("normals.rgba", std::string(texels.begin(), texels.end()));
    image_t* image = Create("normals", &texels, 8, 8, { IMAGE_NORMAL_MAP, FILTER_NEAREST });
    ASSERT_NE(image, nullptr);
    const Texels uploaded = ReadBack(image);
    // Recomputes the result in double precision. A byte b means (b - 128) / 127; the vector is
    // divided by its length and encoded again by truncating v × 127 + 0.5 and adding 128. So (192,
    // 128, 128) becomes (255, 128, 128), and (64, 128, 128) becomes (2, 128, 128), as -126.5
    // truncates to -126. The zero vector stays as it is, and the inner np.where keeps it from
    // being divided by 0.
    Python("import numpy as np\n"
           "t = np.fromfile('normals.rgba', np.uint8).reshape(-1, 4).astype(np.float64)\n"
           "v = (t[:, :3] - 128) / 127\n"
           "length = np.sqrt((v * v).sum(axis=1, keepdims=True))\n"
           "v = np.where(length > 0, v / np.where(length > 0, length, 1), v)\n"
           "t[:, :3] = (np.trunc(v * 127 + 0.5) + 128) % 256\n"
           "t.astype(np.uint8).tofile('expected.rgba')\n");
    const std::string expected = ReadWork("expected.rgba");
    ASSERT_EQ(expected.size(), uploaded.size());
    for (size_t i = 0; i < uploaded.size(); ++i) {
        SCOPED_TRACE(i);
        // One step of difference allows for rounding at another precision. The cast to uint8_t
        // matters where char is signed: a byte of 255 would otherwise count as -1.
        EXPECT_LE(std::abs(int(uploaded[i]) - int(uint8_t(expected[i]))), 1);
    }
}

TEST_F(ImageUploadLive, SidesThatDoNotFitTheRecordAreRefused)
{
    // Long enough for the widest request below, so the refusal is about the size and not about a
    // lack of data.
    const Texels row(70000 * 4, 255);
    struct Row {
        int width;
        int height;
    };
    for (const Row& size : { Row { 70000, 1 }, Row { 0, 4 }, Row { 4, -1 } }) {
        SCOPED_TRACE(size.width);
        std::string log;
        EXPECT_EQ(Create("refused", &row, size.width, size.height, {}, &log), nullptr);
        EXPECT_THAT(log, HasSubstr("image 'refused' cannot be created at "));
    }
    // The layer count is signed 16 bits in the record.
    EXPECT_EQ(R_Create3DImage("deep", nullptr, 1, 1, 32768, {}), nullptr);
    // The longest side that fits, with the other at 1, keeps both when GL halves it.
    GLimp_Config().maxTextureSize = 8192;
    Texels longest(65535 * 4, 255);
    image_t* image = Create("longest", &longest, 65535, 1, { IMAGE_NO_PICMIP, FILTER_LINEAR });
    ASSERT_NE(image, nullptr);
    // Halving with truncation runs 65535, 32767, 16383, 8191 and stops at the first value within
    // 8192. The height must stay at 1 and not be halved to 0.
    EXPECT_EQ(image->uploadWidth, 8191);
    EXPECT_EQ(image->uploadHeight, 1);
    EXPECT_EQ(LevelParameter(image, GL_TEXTURE_WIDTH), 8191);
}

// The game's textures, each level 0 against Pillow's decoding of the file. r_picMip drops
// nothing: the files have one level each, and the rest are generated at full size.
TEST_F(ImageUploadLive, EveryTextureOfTheGamePackageUploadsAsDecoded)
{
    const char* pak = ImageTest::kOpenArenaPaks[2];
    Reference(std::string("decode-pak ") + pak + " index.txt");
    struct Decoded {
        int width;
        int height;
        uint32_t crc;
        bool translucent;
    };
    std::map<std::string, Decoded> decoded;
    std::istringstream index(ReadWork("index.txt"));
    std::string name;
    Decoded file {};
    int translucent = 0;
    // Reads name, width, height, checksum and alpha flag until a field fails to parse. A malformed
    // line would end the loop early, which the count after it catches.
    while (index >> name >> file.width >> file.height >> file.crc >> translucent) {
        file.translucent = translucent != 0;
        decoded[name] = file;
    }
    ASSERT_EQ(decoded.size(), 1648u);

    int opaque = 0;
    int withAlpha = 0;
    int notPowersOfTwo = 0;
    for (const auto& [path, expected] : decoded) {
        (expected.translucent ? withAlpha : opaque)++;
        // True for powers of two only, and one odd side is enough to count the file.
        if (!std::has_single_bit(unsigned(expected.width)) || !std::has_single_bit(unsigned(expected.height)))
            ++notPowersOfTwo;
    }
    EXPECT_EQ(opaque, 1415);
    EXPECT_EQ(withAlpha, 233);
    EXPECT_EQ(notPowersOfTwo, 47);

    SetLatched("r_picMip", "2");
    (void)LoadGameData(pak, "");
    int count = 0;
    for (const auto& [path, expected] : decoded) {
        SCOPED_TRACE(path);
        // In groups, so that GL never holds the whole package.
        if (++count % 256 == 0) {
            // Happens on every 256th file, six times over the package. It ends the life of all
            // images made so far, so no image pointer may be kept from one pass to the next; each
            // pass looks up its own.
            R_ShutdownImages();
            R_InitImages();
        }
        imageParameters_t parameters;
        image_t* image = R_FindImageFile(path.c_str(), parameters);
        ASSERT_NE(image, nullptr);
        // At its own size, whether its sides are powers of two or not.
        EXPECT_EQ(image->uploadWidth, expected.width);
        EXPECT_EQ(image->uploadHeight, expected.height);
        // Comparing checksums means the decoded package need not be kept in memory. They cover
        // RGBA bytes, so an opaque file counts with alpha 255 even though GL stores it as RGB8.
        EXPECT_EQ(Crc32(ReadBack(image)), expected.crc);
        const GLenum format = expected.translucent ? GL_RGBA8 : GL_RGB8;
        EXPECT_EQ(GLenum(LevelParameter(image, GL_TEXTURE_INTERNAL_FORMAT)), format);
        EXPECT_EQ((image->bits & IMAGE_HAS_ALPHA) != 0, expected.translucent);
        // A full chain has as many levels as the longer side has binary digits: 256 gives 9, and
        // 1536, which lies between 1024 and 2048, gives 11.
        EXPECT_EQ(Levels(image), std::bit_width(unsigned(std::max(expected.width, expected.height))));
        if (path == "textures/base_light/ceil1_39.blend.tga") {
            EXPECT_EQ(Levels(image), 9);
        }
    }
    EXPECT_EQ(count, 1648);
}

// GL's generated levels of a power-of-two texture are box-filtered (odd sizes are not).
TEST_F(ImageUploadLive, GeneratedLevelsAreTheMeansOfTheLevelBefore)
{
    (void)LoadGameData(ImageTest::kOpenArenaPaks[2], "");
    imageParameters_t parameters;
    image_t* image = R_FindImageFile("textures/acc_dm3/comptop.jpg", parameters);
    ASSERT_NE(image, nullptr);
    // Nine levels mean a longest side of 256, which is why the loop starts at level 1 with a side
    // of 128 and ends at level 8 with a side of 1.
    ASSERT_EQ(Levels(image), 9);
    Texels above = ReadBack(image, 0);
    for (int level = 1, side = 128; level < 9; ++level, side /= 2) {
        SCOPED_TRACE(level);
        const Texels texels = ReadBack(image, level);
        ASSERT_EQ(texels.size(), size_t(side) * size_t(side) * 4);
        int worst = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // Reads the level before, whose rows are twice as long, hence the side × 2 in
                    // the offset. Texel (3, 5) is checked against the mean of (6, 10), (7, 10),
                    // (6, 11) and (7, 11).
                    auto at = [&](int sx, int sy) { return int(above[(size_t(sy) * size_t(side) * 2 + size_t(sx)) * 4 + size_t(c)]); };
                    const double mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
                    // Rounding up turns any fraction into a whole step: a mean of 10.25 against 10
                    // counts as 1 and passes, against 12 it counts as 2 and fails. GL may
                    // therefore round either way but be off by no more than one.
                    worst = std::max(worst, int(std::ceil(std::abs(texels[(size_t(y) * size_t(side) + size_t(x)) * 4 + size_t(c)] - mean))));
                }
            }
        }
        EXPECT_LE(worst, 1);
        // Each level is judged against the one GL really made before it, so rounding errors do not
        // add up along the chain.
        above = texels;
    }
}

// Size reduction keeps the levels the file holds from the first one kept, never resampling.
TEST_F(ImageUploadLive, SizeReductionDropsWholeLevelsOfTheFile)
{
    Extract("textures/gothic_door/xian_tourneyarch_med1b.jpg");
    Dds("xian_tourneyarch_med1b.jpg", "med.dds", "-define dds:compression=dxt1 -define dds:mipmaps=10");
    // The exclamation mark makes the converter ignore the aspect ratio and produce exactly this
    // size. The mipmaps option counts the levels below the base, so 12 gives a file of 13 levels.
    Dds("xian_tourneyarch_med1b.jpg", "big.dds", "-resize 4096x2048! -define dds:compression=dxt1 -define dds:mipmaps=12");
    struct Row {
        const char* name;
        const char* file;
        int bits;
        int minDimension;
        const char* picMip;
        const char* maxDimension;
        const char* fitScreen;
        int width;
        int height;
        size_t firstLevel;
    };
    // The med file is 1024 × 1024, so r_picMip 2 leaves 256. In the floor row 3 would leave 128,
    // but the minimum of 512 stops it after one level; in the ceiling row the maximum of 256 drops
    // two. The fit rows start at 4096 × 2048: one halving still covers the window and a second
    // would not, and the r_picMip of 2 set there has no effect.
    const Row kRows[] = {
        { "textures/picmip.dds", "med.dds", 0, 0, "2", "0", "1", 256, 256, 2 },
        { "textures/floor.dds", "med.dds", 0, 512, "3", "0", "1", 512, 512, 1 },
        { "textures/ceiling.dds", "med.dds", 0, 0, "0", "256", "1", 256, 256, 2 },
        { "textures/nopicmip.dds", "med.dds", IMAGE_NO_PICMIP, 0, "2", "0", "1", 1024, 1024, 0 },
        // The window of the test display is 1280 × 1024.
        { "textures/fit1.dds", "big.dds", IMAGE_FIT_SCREEN, 0, "2", "0", "1", 2048, 1024, 1 },
        { "textures/fit2.dds", "big.dds", IMAGE_FIT_SCREEN, 0, "0", "0", "2", 1024, 512, 2 },
        { "textures/fit0.dds", "big.dds", IMAGE_FIT_SCREEN, 0, "2", "0", "0", 4096, 2048, 0 },
    };
    // One file is packed under several names. Each row then finds an image of its own instead of
    // one already made under other settings.
    std::vector<std::pair<std::string, std::string>> members;
    for (const Row& row : kRows)
        members.emplace_back(row.name, row.file);
    LoadPackage("dds", members);
    ASSERT_EQ(DdsLevels("med.dds").size(), 11u);
    ASSERT_EQ(DdsLevels("big.dds").size(), 13u);

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The settings have to be in force before the lookup, since the number of levels to drop
        // is decided when the image is created.
        SetLatched("r_picMip", row.picMip);
        SetLatched("r_imageMaxDimension", row.maxDimension);
        SetLatched("r_imageFitScreen", row.fitScreen);
        imageParameters_t parameters { row.bits, FILTER_DEFAULT, {}, row.minDimension };
        image_t* image = R_FindImageFile(row.name, parameters);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->uploadWidth, row.width);
        EXPECT_EQ(image->uploadHeight, row.height);
        EXPECT_EQ(LevelParameter(image, GL_TEXTURE_WIDTH), row.width);
        EXPECT_EQ(LevelParameter(image, GL_TEXTURE_HEIGHT), row.height);
        const std::vector<Texels> file = DdsLevels(row.file);
        // What remains is the file's chain minus the dropped levels: 11 - 2 = 9 for a 1024 image
        // that starts at 256.
        ASSERT_EQ(Levels(image), int(file.size() - row.firstLevel));
        for (size_t level = row.firstLevel; level < file.size(); ++level) {
            SCOPED_TRACE(level);
            // Identical blocks prove that nothing was decoded, scaled or compressed again.
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes.
            EXPECT_TRUE(CompressedLevel(image, int(level - row.firstLevel)) == file[level]);
        }
    }
    // Fit-screen switched off turns into no picmip.
    image_t* whole = R_FindImageFile("textures/fit0.dds", *std::make_unique<imageParameters_t>());
    // This lookup asks for neither bit, so the one found was set when the fit0 row made the image.
    EXPECT_EQ(whole->bits & (IMAGE_FIT_SCREEN | IMAGE_NO_PICMIP), uint32_t(IMAGE_NO_PICMIP));
}

TEST_F(ImageUploadLive, ImagesBeyondTheGLMaximumAreResampled)
{
    const char* path = "textures/gothic_door/xian_tourneyarch_tall2b.jpg";
    Extract(path);
    Reference("resample xian_tourneyarch_tall2b.jpg 160 384 expected.rgba");
    (void)LoadGameData(ImageTest::kOpenArenaPaks[2], "");
    // Lowered before the lookup, as the limit counts at upload time. The sizes go 640 × 1536, 320
    // × 768, 160 × 384: the middle step fits in width but not in height, and both sides are halved
    // together until both fit.
    GLimp_Config().maxTextureSize = 512;
    imageParameters_t parameters;
    image_t* image = R_FindImageFile(path, parameters);
    ASSERT_NE(image, nullptr);
    // The record keeps the size of the file next to the size uploaded.
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 1536);
    EXPECT_EQ(image->uploadWidth, 160);
    EXPECT_EQ(image->uploadHeight, 384);
    const Texels uploaded = ReadBack(image);
    const std::string expected = ReadWork("expected.rgba");
    EXPECT_TRUE(std::string(uploaded.begin(), uploaded.end()) == expected);
}

TEST_F(ImageUploadLive, CompressedFilesGoUpBlockForBlockWithoutGeneratedLevels)
{
    Extract("textures/acc_dm3/comptop.jpg");
    Dds("comptop.jpg", "comptop.dds", "-define dds:compression=dxt1 -define dds:mipmaps=8");
    // Writes one file per level, decoded0.rgba to decoded8.rgba, which the loop below reads back
    // by number.
    Reference("dxt1-decode comptop.dds decoded");
    for (const char* kind : { "bc2", "bc3", "bc4", "bc5" })
        Shell(std::string("nvcompress -") + kind + " comptop.jpg " + kind + ".dds > /dev/null");
    LoadPackage("dds", { { "textures/comptop.dds", "comptop.dds" }, { "textures/bc2.dds", "bc2.dds" },
                           { "textures/bc3.dds", "bc3.dds" }, { "textures/bc4.dds", "bc4.dds" },
                           { "textures/bc5.dds", "bc5.dds" } });

    imageParameters_t parameters;
    image_t* image = R_FindImageFile("textures/comptop.dds", parameters);
    ASSERT_NE(image, nullptr);
    const std::vector<Texels> file = DdsLevels("comptop.dds");
    ASSERT_EQ(file.size(), 9u);
    EXPECT_EQ(Levels(image), 9);
    for (int level = 0; level < 9; ++level) {
        SCOPED_TRACE(level);
        // First the blocks must equal the file's, then GL's decoding of them must match the
        // script's. The second check allows one step, as decoders may round the interpolated
        // colours differently.
        EXPECT_TRUE(CompressedLevel(image, level) == file[size_t(level)]);
        const Texels decoded = ReadBack(image, level);
        const std::string expected = ReadWork("decoded" + std::to_string(level) + ".rgba");
        ASSERT_EQ(decoded.size(), expected.size());
        // Keeping only the largest difference gives one failure per level instead of one for each
        // texel.
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            worst = std::max(worst, std::abs(int(decoded[i]) - int(uint8_t(expected[i]))));
        EXPECT_LE(worst, 1);
    }
    EXPECT_EQ(image->internalFormat, GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    EXPECT_EQ(image->bits & IMAGE_HAS_ALPHA, 0u);

    struct Row {
        const char* name;
        GLenum format;
        bool hasAlpha;
    };
    // The one- and two-channel kinds go to GL's RGTC formats and carry no alpha bit, unlike the
    // other two.
    for (const Row& row : { Row { "textures/bc2.dds", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, true },
             Row { "textures/bc3.dds", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true },
             Row { "textures/bc4.dds", GL_COMPRESSED_RED_RGTC1, false },
             Row { "textures/bc5.dds", GL_COMPRESSED_RG_RGTC2, false } }) {
        SCOPED_TRACE(row.name);
        imageParameters_t request;
        image_t* compressed = R_FindImageFile(row.name, request);
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(GLenum(LevelParameter(compressed, GL_TEXTURE_INTERNAL_FORMAT)), row.format);
        EXPECT_EQ((compressed->bits & IMAGE_HAS_ALPHA) != 0, row.hasAlpha);
        EXPECT_EQ(Levels(compressed), 9);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageUploadLive, WithoutRGTCTwoChannelBlocksGoUpAsDXT5)
{
    Extract("textures/acc_dm3/comptop.jpg");
    Shell("nvcompress -bc5 comptop.jpg bc5.dds > /dev/null");
    Reference("bc5-to-dxt5 bc5.dds expected.dxt5");
    LoadPackage("dds", { { "textures/bc5.dds", "bc5.dds" } });
    // Switched off before the lookup, so the loader has to turn the two-channel blocks into a
    // format that is still available. Both formats use 16 bytes per block.
    GLimp_Config2().hasTextureCompressionRGTC = false;
    imageParameters_t parameters;
    image_t* image = R_FindImageFile("textures/bc5.dds", parameters);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GLenum(LevelParameter(image, GL_TEXTURE_INTERNAL_FORMAT)), GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    Texels uploaded;
    for (int level = 0; level < Levels(image); ++level) {
        const Texels blocks = CompressedLevel(image, level);
        // Levels are joined from largest to smallest, the layout of the script's output. For a 256
        // × 256 image that is 5463 blocks, or 87408 bytes, because the 4, 2 and 1 texel levels
        // take one block each.
        uploaded.insert(uploaded.end(), blocks.begin(), blocks.end());
    }
    const std::string expected = ReadWork("expected.dxt5");
    EXPECT_EQ(uploaded.size(), expected.size());
    EXPECT_TRUE(std::string(uploaded.begin(), uploaded.end()) == expected);
}

TEST_F(ImageUploadLive, WithoutS3TCCompressedFilesGetStorageOnly)
{
    Extract("textures/acc_dm3/comptop.jpg");
    Dds("comptop.jpg", "comptop.dds", "-define dds:compression=dxt1 -define dds:mipmaps=8");
    LoadPackage("dds", { { "textures/comptop.dds", "comptop.dds" } });
    // With compression off the blocks cannot be handed to GL. The image is still created, at the
    // file's width and as plain RGBA8, and the warning tells that its contents are missing.
    GLimp_Config().textureCompression = 0;
    imageParameters_t parameters;
    CaptureTarget capture;
    image_t* image = R_FindImageFile("textures/comptop.dds", parameters);
    ASSERT_NE(image, nullptr);
    EXPECT_THAT(capture.Text(), HasSubstr("compressed image 'textures/comptop.dds' cannot be loaded"));
    EXPECT_EQ(image->internalFormat, GLenum(GL_RGBA8));
    EXPECT_EQ(GLenum(LevelParameter(image, GL_TEXTURE_INTERNAL_FORMAT)), GLenum(GL_RGBA8));
    EXPECT_EQ(LevelParameter(image, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageUploadLive, ClientTexturesAreClampedLinearImagesOfTheCallersTexels)
{
    // Eighteen texels serve both for 6 × 3 and for 3 × 6, so the two textures below share the data
    // and differ in shape alone.
    const Texels texels = Noise(6 * 3, 7, false);
    CaptureTarget capture;
    EXPECT_EQ(re->GenerateTexture(texels.data(), 0, 4), 0);
    EXPECT_THAT(capture.Text(), HasSubstr("RE_GenerateTexture: image size 0x4 is 0"));
    // Taken after the refused call, so the two entries counted further down belong to the two
    // successful ones. New images are appended, which is why they are found at before and before +
    // 1.
    const size_t before = imageList.size();
    const qhandle_t first = re->GenerateTexture(texels.data(), 6, 3);
    const qhandle_t second = re->GenerateTexture(texels.data(), 3, 6);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    ASSERT_EQ(imageList.size(), before + 2);
    // The counter runs for the process: the names follow on from each other.
    image_t* firstImage = imageList[before];
    image_t* secondImage = imageList[before + 1];
    int counter = -1;
    // The number itself depends on what ran earlier in the process, so it is read from the first
    // name and only the step to the second is checked.
    ASSERT_EQ(std::sscanf(firstImage->name, "rocket%d", &counter), 1);
    EXPECT_EQ(std::string(secondImage->name), "rocket" + std::to_string(counter + 1));
    for (image_t* image : { firstImage, secondImage }) {
        SCOPED_TRACE(image->name);
        EXPECT_NE(image->bits & IMAGE_NO_PICMIP, 0u);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(Parameter(image, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(ReadBack(image), texels);
    }

    int width = -1;
    int height = -1;
    re->GetTextureSize(second, &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 6);
    // The height may be left out by passing null; the width is still filled in.
    re->GetTextureSize(first, &width, nullptr);
    EXPECT_EQ(width, 6);

    // A shader whose first stage lost its image; the message begins with yellow.
    const qhandle_t third = re->GenerateTexture(texels.data(), 6, 3);
    // The handle names a shader, not an image. The next line makes sure that it has a stage before
    // its first image is taken away.
    shader_t* shader = R_GetShaderByHandle(third);
    ASSERT_NE(shader->stageList, shader->stageEnd);
    shader->stageList->bundles[0].images[0] = nullptr;
    // Reset to -1 because the calls above left real sizes here; only then does it show that the
    // failing call leaves both untouched.
    width = height = -1;
    CaptureTarget missing;
    re->GetTextureSize(third, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_THAT(missing.Text(),
        HasSubstr("^xff0RE_GetTextureSize: shader " + std::string(shader->name) + " is missing base image"));
}

// The renderer starts in the test, after the settings the start reads.
class ImageExportLive : public ImageUploadLive {
protected:
    // SetUp then leaves the start to the test, which calls Begin() once r_exportTextures is set.
    ImageExportLive()
        : ImageUploadLive(Renderer::Test::Registration::ByTheTest)
    {
    }
};

TEST_F(ImageExportLive, EveryImageCreatedIsWrittenOutAsRead)
{
    // Has to come before Begin(), since the built-in images are created, and so exported, during
    // the start.
    Cvar_Set("r_exportTextures", "1");
    ASSERT_TRUE(Begin());
    std::set<std::string> names;
    for (const image_t* image : imageList)
        names.insert(image->name);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path("home/texexp")))
        files.insert(entry.path().filename().string());
    // A set holds each name once, as several images may share one. Equal counts also mean that no
    // two different names were turned into the same file name.
    EXPECT_EQ(files.size(), names.size());
    EXPECT_TRUE(files.contains("zcurrentRenderz0z.ktx"));

    // One file per distinct built-in name (the video slots share theirs), every character but
    // letters, digits, '-' and '.' turned into 'z'.
    const std::map<std::string, std::string> kFiles = { { "zdefault.ktx", "_default" }, { "zwhite.ktx", "_white" },
        { "zblack.ktx", "_black" }, { "zred.ktx", "_red" }, { "zgreen.ktx", "_green" }, { "zblue.ktx", "_blue" },
        { "zflat.ktx", "_flat" }, { "zcinematic.ktx", "_cinematic" }, { "zquadratic.ktx", "_quadratic" },
        { "zrandomNormals.ktx", "_randomNormals" }, { "zfog.ktx", "_fog" }, { "znoFalloff.ktx", "_noFalloff" },
        { "zcurrentRenderz0z.ktx", "_currentRender[0]" }, { "zcurrentRenderz1z.ktx", "_currentRender[1]" },
        { "zcurrentDepth.ktx", "_currentDepth" }, { "zdepthtile1Render.ktx", "_depthtile1Render" },
        { "zdepthtile2Render.ktx", "_depthtile2Render" }, { "zlighttileRender.ktx", "_lighttileRender" },
        { "zportalRender.ktx", "_portalRender" }, { "zblackCube.ktx", "_blackCube" },
        { "zwhiteCube.ktx", "_whiteCube" }, { "zcolorGrade.ktx", "_colorGrade" } };
    // A map silently drops a repeated key, so the count guards the table itself against a file
    // listed twice.
    ASSERT_EQ(kFiles.size(), 22u);
    std::set<std::string> expectedFiles;
    for (const auto& [file, name] : kFiles)
        expectedFiles.insert(file);
    ASSERT_EQ(files, expectedFiles);

    // Each file as a reader written from the format sees it: GL's format and sizes, and for
    // the 8-bit colour images the texels of the first face; the level counts below.
    std::string paths;
    // The files are passed in the map's order, and the loop below walks the same map, so each line
    // of the script's output meets the image it describes.
    for (const auto& [file, name] : kFiles)
        paths += " " + FS::Test::Quote(tree.Path("home/texexp/" + file));
    Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR
        "/src/engine/renderer/testdata/texture_references.py ktx-info" + paths + " > info.txt");
    std::istringstream exported(ReadWork("info.txt"));
    for (const auto& [file, name] : kFiles) {
        SCOPED_TRACE(file);
        uint32_t format = 0, width = 0, height = 0, depth = 0, faces = 0, levels = 0, crc = 0;
        ASSERT_TRUE(exported >> format >> width >> height >> depth >> faces >> levels >> crc);
        image_t* image = nullptr;
        // Where several images share a name, the last one in the list is compared.
        for (image_t* listed : imageList) {
            if (name == listed->name)
                image = listed;
        }
        ASSERT_NE(image, nullptr);
        const bool cube = image->type == GL_TEXTURE_CUBE_MAP;
        const GLenum face = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : image->type;
        const auto glFormat = GLenum(LevelParameter(image, GL_TEXTURE_INTERNAL_FORMAT, 0, face));
        EXPECT_EQ(format, glFormat);
        EXPECT_EQ(width, image->uploadWidth);
        EXPECT_EQ(height, image->uploadHeight);
        // The KTX header gives depth 0 for anything but a volume, whereas GL reports 1 for a 2D
        // level, so the expected value is chosen here and not queried.
        EXPECT_EQ(depth, image->type == GL_TEXTURE_3D ? uint32_t(image->numLayers) : 0u);
        EXPECT_EQ(faces, cube ? 6u : 1u);
        // Checksums are compared just for the formats that ReadBack returns without conversion of
        // the colour values.
        if (glFormat == GL_RGB8 || glFormat == GL_RGBA8) {
            EXPECT_EQ(crc, Crc32(ReadBack(image, 0, face)));
        }
    }

    struct Row {
        const char* file;
        image_t* image;
        GLenum format;
        int levels;
    };
    // These two are held against fixed values rather than against what GL reports. Eight levels is
    // the full chain of an image with a longest side of 128, and a single level means no mipmaps.
    for (const Row& row : { Row { "zdefault.ktx", builtinImages.defaultImage, GL_RGBA8, 8 },
             Row { "zwhite.ktx", builtinImages.whiteImage, GL_RGB8, 1 } }) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(files.contains(row.file));
        Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR
            "/src/engine/renderer/testdata/texture_references.py ktx-info "
            + FS::Test::Quote(tree.Path(std::string("home/texexp/") + row.file)) + " > info.txt");
        std::istringstream info(ReadWork("info.txt"));
        uint32_t format = 0, width = 0, height = 0, depth = 0, faces = 0, levels = 0, crc = 0;
        info >> format >> width >> height >> depth >> faces >> levels >> crc;
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(width, row.image->uploadWidth);
        EXPECT_EQ(height, row.image->uploadHeight);
        EXPECT_EQ(faces, 1u);
        EXPECT_EQ(int(levels), row.levels);
        EXPECT_EQ(crc, Crc32(ReadBack(row.image)));
    }

    // The export binds through the unit cache: what the cache names is what GL has bound.
    const Texels texels = Noise(4, 8, true);
    // The setting is still on, so a texture made long after the start is written out as well.
    ASSERT_NE(re->GenerateTexture(texels.data(), 2, 2), 0);
    const image_t* client = imageList.back();
    // The name consists of letters and digits only, so it becomes the file name unchanged.
    EXPECT_TRUE(std::filesystem::exists(tree.Path("home/texexp/" + std::string(client->name) + ".ktx")));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), client->texture->glTexture);
    // If the two differed, a later GL_Bind could trust the cache and skip a bind that GL still
    // needs.
    EXPECT_EQ(glState.currenttextures[size_t(glState.currenttmu)], GLuint(bound));
}

} // namespace
