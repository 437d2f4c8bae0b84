/*
 * Checks R_FindCubeImage end to end with a real GL context. The fixture draws small pictures with
 * marked corners and a grey per face, and each test packs some of them under cube map names. The
 * tests then look at the returned image, the captured log and the texels read back from GL. Corner
 * marks show how a face was turned, and the grey shows which file it came from.
 */
#include "engine/renderer/image/CubeImage.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/GLimpInit.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Rows follow the order of the suffix table in CubeImage.cpp, separators included, so a row index
// serves as the convention number in the tests.
constexpr const char* kFaceSuffixes[][6] = {
    { "_px", "_nx", "_py", "_ny", "_pz", "_nz" },
    { "_rt", "_lf", "_bk", "_ft", "_up", "_dn" },
    { "px", "nx", "py", "ny", "pz", "nz" },
    { "_forward", "_back", "_left", "_right", "_up", "_down" },
};

// The faces of the last cube image created, as GL holds them.
struct UploadedCube {
    int size = 0;
    std::array<std::vector<uint8_t>, 6> faces;
};

// Runs each test with its own window, image table and set of pictures.
class CubeImageTest : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        Renderer::Test::RegisterLiveStartSettings();
        Hunk_Init(96);
        // The "looking for" and "found" messages are logged at debug level, and the tests search
        // for them.
        Cvar::SetValue("logs.level.default", "debug");
        ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
        // Reading texels back needs real GL texture names, so the source is switched before
        // R_InitImages creates its images.
        R_SetTextureNameSource(TextureNameSource::GlGenTextures);
        R_InitImages();
        // Faces with a grey of 10 × (face + 1) and marked corners: top left red, top right
        // green, bottom left blue, bottom right yellow.
        Python("from PIL import Image\n"
               "def face(name, f, width, height):\n"
               "    image = Image.new('RGB', (width, height), (10 * (f + 1),) * 3)\n"
               "    image.putpixel((0, 0), (255, 0, 0))\n"
               "    image.putpixel((width - 1, 0), (0, 255, 0))\n"
               "    image.putpixel((0, height - 1), (0, 0, 255))\n"
               "    image.putpixel((width - 1, height - 1), (255, 255, 0))\n"
               "    image.save(name)\n"
               "for f in range(6):\n"
               "    face('face%d.tga' % f, f, 8, 8)\n"
               "    face('big%d.tga' % f, f, 256, 256)\n"
               "    face('face%d.png' % f, f, 4, 4)\n"
               "face('small.tga', 1, 128, 128)\n"
               "face('wide.tga', 1, 256, 128)\n");
    }
    void TearDown() override
    {
        // Images go first, while the GL context and the hunk still exist. The window is destroyed
        // only after the name source, hunk and log level have been put back.
        R_ShutdownImages();
        R_SetTextureNameSource(TextureNameSource::Counter);
        Hunk_Shutdown();
        Cvar::SetValue("logs.level.default", "notice");
        GLimp_DestroyWindow();
        ImageReaderFixture::TearDown();
    }

    // The six faces of a convention under a base name, from work files named by pattern
    // ("face%d.tga").
    static std::vector<std::pair<std::string, std::string>> Faces(
        const std::string& base, int convention, const std::string& work, const std::string& extension = ".tga")
    {
        // Each pair is the name inside the package and the work file behind it: base env/a,
        // convention 0 and work "face" give env/a_px.tga from face0.tga first.
        std::vector<std::pair<std::string, std::string>> members;
        for (int f = 0; f < 6; ++f)
            members.emplace_back(base + kFaceSuffixes[convention][f] + extension, work + std::to_string(f) + extension);
        return members;
    }

    // Reads the newest entry of imageList, so it must be called before another image is created.
    // The returned reference points at one shared member that the next call overwrites.
    const UploadedCube& Uploaded()
    {
        // Cleared first, so that without a cube map at the end of the list the size is 0 and the
        // size checks fail instead of seeing old texels.
        m_uploaded = {};
        image_t* image = imageList.empty() ? nullptr : imageList.back();
        if (!image || image->type != GL_TEXTURE_CUBE_MAP)
            return m_uploaded;
        GL_Bind(image);
        // The faces of a cube map share one size, so the width of +X is enough.
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH, &m_uploaded.size);
        const size_t bytes = size_t(m_uploaded.size) * size_t(m_uploaded.size) * 4;
        // GL numbers the six face targets consecutively from +X, which makes the loop index a
        // valid offset.
        for (GLenum f = 0; f < 6; ++f) {
            m_uploaded.faces[f].resize(bytes);
            glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_uploaded.faces[f].data());
        }
        return m_uploaded;
    }

    // Takes the parameters by value, so changes made by the search are not visible to the test.
    // The log holds only the messages of this one call.
    image_t* Find(const char* name, std::string& log, imageParameters_t parameters = {})
    {
        CaptureTarget capture;
        image_t* image = R_FindCubeImage(name, parameters);
        log = capture.Text();
        return image;
    }

private:
    UploadedCube m_uploaded;
};

// The letters stand for the marks in reading order: A is red at the top left, B green, C blue and
// D yellow at the bottom right of the stored picture.
enum Corner : char { A = 'A', B = 'B', C = 'C', D = 'D', Other = '?' };

// The mark at a texel of an uploaded face.
char Mark(const std::vector<uint8_t>& face, int size, int column, int row)
{
    const uint8_t* texel = face.data() + (size_t(row) * size_t(size) + size_t(column)) * 4;
    // Alpha is left out, and the colours must match exactly, so a blended corner reads as Other.
    const std::array<uint8_t, 3> rgb { texel[0], texel[1], texel[2] };
    if (rgb == std::array<uint8_t, 3> { 255, 0, 0 })
        return A;
    if (rgb == std::array<uint8_t, 3> { 0, 255, 0 })
        return B;
    if (rgb == std::array<uint8_t, 3> { 0, 0, 255 })
        return C;
    if (rgb == std::array<uint8_t, 3> { 255, 255, 0 })
        return D;
    return Other;
}

// Corners top left, top right, bottom left, bottom right of each face after upload.
using Corners = std::array<const char*, 6>;
constexpr Corners kAsStored = { "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD" };
// The first entry traced: ABCD with its columns flipped is BADC, and 90 degrees counter-clockwise
// brings the top right to the top left, giving ACBD. The third has only its rows flipped, giving
// CDAB.
constexpr Corners kTurned = { "ACBD", "DBCA", "CDAB", "ABCD", "ACBD", "BDAC" };

TEST_F(CubeImageTest, FlipsAndRotatesTheFacesOfEachConvention)
{
    const Corners kExpected[] = { kAsStored, kTurned, kAsStored, kTurned };
    std::vector<std::pair<std::string, std::string>> members;
    // Each convention gets its own base name, so a lookup can succeed only through the convention
    // under test, after the earlier ones have failed.
    for (int convention = 0; convention < 4; ++convention) {
        auto faces = Faces("env/c" + std::to_string(convention), convention, "face");
        members.insert(members.end(), faces.begin(), faces.end());
    }
    LoadPackage("cubes", members);
    const char* kLabels[] = { "OpenGL", "Brume", "DarkPlaces", "Skarn 3" };
    for (int convention = 0; convention < 4; ++convention) {
        SCOPED_TRACE(kLabels[convention]);
        std::string name = "env/c" + std::to_string(convention);
        std::string log;
        image_t* image = Find(name.c_str(), log);
        ASSERT_NE(image, nullptr) << log;
        EXPECT_THAT(log, HasSubstr(std::string("found ") + kLabels[convention] + " multifile cube map '" + name + "'"));
        EXPECT_EQ(image->numLayers, 6);
        EXPECT_EQ(image->type, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
        ASSERT_EQ(Uploaded().size, 8);
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE(f);
            const std::vector<uint8_t>& face = Uploaded().faces[size_t(f)];
            // Same corner order as the expected strings: top left, top right, bottom left, bottom
            // right of an 8x8 face.
            std::string corners
                = { Mark(face, 8, 0, 0), Mark(face, 8, 7, 0), Mark(face, 8, 0, 7), Mark(face, 8, 7, 7) };
            EXPECT_EQ(corners, kExpected[convention][size_t(f)]);
            // The faces stand in cube order: the grey tells which file each came from.
            EXPECT_EQ(face[(3 * 8 + 3) * 4], 10 * (f + 1));
        }
    }
}

TEST_F(CubeImageTest, ResizesFacesToTheLargestSide)
{
    auto smaller = Faces("env/s", 0, "big");
    // Index 2 is the _py face, so one 128x128 picture stands among five of 256x256.
    smaller[2].second = "small.tga";
    auto wide = Faces("env/w", 0, "big");
    // Index 4 is the _pz face, at 256x128 too short in one direction only.
    wide[4].second = "wide.tga";
    smaller.insert(smaller.end(), wide.begin(), wide.end());
    LoadPackage("sizes", smaller);

    std::string log;
    ASSERT_NE(Find("env/s", log), nullptr);
    EXPECT_EQ(Uploaded().size, 256);
    const std::string kTooSmall = "cubemap face 'env/s_py' is too small with 128×128 dimension, resizing to 256×256";
    EXPECT_THAT(log, HasSubstr(kTooSmall));
    // The first and last occurrence are the same, so exactly one face was reported as too small.
    EXPECT_EQ(log.find("too small"), log.rfind("too small"));
    EXPECT_THAT(log, Not(HasSubstr("not a square")));
    // The small face was scaled up: its marks now lie at the corners of the large one.
    EXPECT_EQ(Mark(Uploaded().faces[2], 256, 255, 255), D);

    ASSERT_NE(Find("env/w", log), nullptr);
    EXPECT_EQ(Uploaded().size, 256);
    EXPECT_THAT(log, HasSubstr("cubemap face 'env/w_pz' is not a square with 256×128 dimension, resizing to 256×256"));
    // The width fits, but the height of 128 is below 256, so the same face gets the second warning
    // too.
    EXPECT_THAT(log, HasSubstr("cubemap face 'env/w_pz' is too small with 256×128 dimension, resizing to 256×256"));
}

TEST_F(CubeImageTest, ASecondRequestGetsTheFirstImage)
{
    LoadPackage("cubes", Faces("env/a", 0, "face"));
    std::string log;
    image_t* image = Find("env/a", log);
    ASSERT_NE(image, nullptr);
    // Different filter and wrap settings, to show that a hashed image is returned whatever the
    // request says.
    imageParameters_t other { IMAGE_NO_PICMIP, FILTER_NEAREST, { WRAP_CLAMP, WRAP_CLAMP } };
    EXPECT_EQ(Find("ENV/A", log, other), image);
    // No face search in the log means the answer came from the hash table, despite the other
    // letter case.
    EXPECT_THAT(log, Not(HasSubstr("looking for")));
    EXPECT_EQ(Find(nullptr, log), nullptr);
    EXPECT_EQ(Find("env/none", log), nullptr);
    // This is the first face of the last convention, so the search went through all the others
    // before giving up.
    EXPECT_THAT(log, HasSubstr("looking for Skarn 3 cube map face 'env/none_forward'"));
}

TEST_F(CubeImageTest, BuildsFromOneFileOfSixFaces)
{
    // The script joins the six 4x4 pictures into one ktx file, in face order.
    std::string faces;
    for (int f = 0; f < 6; ++f)
        faces += " face" + std::to_string(f) + ".png";
    Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_ktx.py cube.ktx"
        + faces);
    LoadPackage("single", { { "env/k.ktx", "cube.ktx" } });
    std::string log;
    // Asks for a tga that is not in the package: the search drops the extension and finds the ktx,
    // while the image keeps the requested name.
    image_t* image = Find("env/k.tga", log);
    ASSERT_NE(image, nullptr) << log;
    EXPECT_THAT(log, HasSubstr("found ktx cube map 'env/k'"));
    EXPECT_THAT(log, Not(HasSubstr("looking for")));
    EXPECT_STREQ(image->name, "env/k.tga");
    EXPECT_EQ(Uploaded().size, 4);
    // Texel (1, 1) of the last face, inside the marked corners: 10 * 6 = 60.
    EXPECT_EQ(Uploaded().faces[5][(1 * 4 + 1) * 4], 60);
}

// A compressed face and a face with layers end their convention; a later one still builds.
TEST_F(CubeImageTest, UnusableFacesEndTheirConvention)
{
    // Needs the nvcompress tool on the path of the machine running the tests.
    for (int f = 0; f < 6; ++f) {
        Shell("nvcompress -bc1 face" + std::to_string(f) + ".png face" + std::to_string(f) + ".dds > /dev/null");
    }
    std::string faces;
    for (int f = 0; f < 6; ++f)
        faces += " face" + std::to_string(f) + ".png";
    Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_ktx.py cube.ktx"
        + faces);
    // The same base name exists twice, as compressed faces for the first convention and as plain
    // ones for the second, so the search has to pass over the first.
    auto members = Faces("env/m", 0, "face", ".dds");
    auto later = Faces("env/m", 1, "face");
    members.insert(members.end(), later.begin(), later.end());
    // A file with six layers stands in for a single face. The single-file search does not pick it
    // up, since it looks for env/l.ktx.
    members.emplace_back("env/l_px.ktx", "cube.ktx");
    later = Faces("env/l", 2, "face");
    members.insert(members.end(), later.begin(), later.end());
    LoadPackage("unusable", members);

    std::string log;
    imageParameters_t parameters;
    CaptureTarget capture;
    // Called directly because Find works on a copy, and the test has to see what the search leaves
    // in the caller's parameters.
    image_t* image = R_FindCubeImage("env/m", parameters);
    log = capture.Text();
    ASSERT_NE(image, nullptr) << log;
    EXPECT_THAT(log, HasSubstr("cube map face 'env/m_px' has DXTn compression, cube map unusable"));
    EXPECT_THAT(log, HasSubstr("found Brume multifile cube map 'env/m'"));
    // The compression found in the rejected face must reach neither the caller's request nor the
    // image built from the later convention.
    EXPECT_EQ(parameters.bits & IMAGE_COMPRESSED_MASK, 0);
    EXPECT_EQ(image->bits & IMAGE_COMPRESSED_MASK, 0u);

    image = Find("env/l", log);
    ASSERT_NE(image, nullptr) << log;
    EXPECT_THAT(log, HasSubstr("cubemap face 'env/l_px' is a multilayer image with 6 layer(s), cube map unusable"));
    // The second convention has no files for this name, so the third is the first that can
    // succeed.
    EXPECT_THAT(log, HasSubstr("found DarkPlaces multifile cube map 'env/l'"));
}

} // namespace
