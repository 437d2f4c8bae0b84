/*
 * Runs the real image and shader start on files on disk and judges it by the log and by what
 * listImages prints. SetUp writes sample pictures with outside tools; a test packs some of them
 * under the names of the default light images, calls Start and looks for the logged sizes.
 * Packages have to be loaded before Start, because the light images are searched for while it
 * runs.
 */
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/ListImages.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/sys/GLimpInit.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The image and shader start on a GL context of the test command's display, with the three
// default light images in test packages of each kind of file.
class ImageSearchLive : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        Renderer::Test::RegisterLiveStartSettings();
        Cvar::SetValue("logs.level.default", "debug");
        // R_AllocImage takes its records from the hunk, so the hunk has to exist before Start runs
        // R_InitImages.
        Hunk_Init(64);
        // dynamic.png is 16×8 and dynamic.tga 8×8, so a logged size alone tells which of them was
        // read. random.jpg starts with the bytes 11 and 48, not with a JPEG marker, and
        // texture.crn just counts up from 0.
        Python("from PIL import Image\n"
               "def picture(width, height, mode='RGBA'):\n"
               "    image = Image.new('RGBA', (width, height))\n"
               "    image.putdata([(x * 7 % 256, y * 13 % 256, 90, 255) for y in range(height) for x in range(width)])\n"
               "    return image.convert(mode)\n"
               "picture(32, 16).save('point.tga', compression='tga_rle', orientation=1)\n"
               "picture(16, 8).save('dynamic.png')\n"
               "picture(8, 8, 'RGB').save('dynamic.tga')\n"
               "Image.new('I;16', (20, 10), 40000).save('grey16.png')\n"
               "picture(24, 12, 'RGB').save('baseline.jpg')\n"
               "picture(12, 6).save('dynamic.webp', lossless=True)\n"
               "picture(8, 8, 'CMYK').save('cmyk.jpg')\n"
               "open('random.jpg', 'wb').write(bytes((i * 37 + 11) % 256 for i in range(300)))\n"
               "open('texture.crn', 'wb').write(bytes(range(100)))\n");
        // A fatal failure inside Python only leaves that helper, and the commands below need the
        // files it writes.
        if (HasFatalFailure())
            return;
        Shell(std::string(ImageTest::kConvert) + " -size 64x32 gradient: -define dds:compression=dxt1 projected.dds");
        Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR
            "/src/engine/renderer/testdata/make_ktx.py dynamic.ktx dynamic.png");
        Shell("jpegtran -progressive baseline.jpg > progressive.jpg");
    }
    void TearDown() override
    {
        Cmd::legacyArgs.clear();
        // The order matters: the image records lie in the hunk and R_ShutdownImages reads
        // glTexture from them, so it runs before Hunk_Shutdown. It also deletes the names while
        // the window and the name source that gave them are still in place.
        R_ShutdownImages();
        R_SetTextureNameSource(TextureNameSource::Counter);
        Hunk_Shutdown();
        Cvar::SetValue("logs.level.default", "notice");
        GLimp_DestroyWindow();
        ImageReaderFixture::TearDown();
    }

    // Starts GL, the images and the shaders; what they logged.
    static std::string Start()
    {
        EXPECT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
        // R_InitImages already draws texture names for the built-in images, so the source is
        // switched before it, and after GL is there to supply them.
        R_SetTextureNameSource(TextureNameSource::GlGenTextures);
        CaptureTarget capture;
        R_InitImages();
        R_InitShaders();
        return capture.Text();
    }
    static std::string ListLights()
    {
        Cmd::legacyArgs = { "listImages", "lights*" };
        CaptureTarget capture;
        R_ImageList_f();
        return capture.Text();
    }
};

TEST_F(ImageSearchLive, LightImagesFromTgaTheDdsFolderAndTheEarlierPackagesKtx)
{
    LoadPackage("first", { { "lights/defaultPointLight.tga", "point.tga" },
                             { "dds/lights/defaultProjectedLight.dds", "projected.dds" },
                             { "lights/defaultDynamicLight.ktx", "dynamic.ktx" } });
    LoadPackage("second", { { "lights/defaultDynamicLight.tga", "dynamic.tga" } });
    const std::string log = Start();
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultPointLight (32×16, "));
    // By the longer side the levels are 64, 32, 16, 8, 4, 2 and 1, which makes 7.
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultProjectedLight (64×32, 7 mips)"));
    // 16×8 is the ktx, made from dynamic.png; the tga of the package loaded second would have
    // given 8×8.
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultDynamicLight (16×8, "));
    EXPECT_THAT(log, Not(HasSubstr("Couldn't find image file")));
}

TEST_F(ImageSearchLive, LightImagesFromPngJpegAndWebp)
{
    LoadPackage("library", { { "lights/defaultPointLight.png", "grey16.png" },
                               { "lights/defaultProjectedLight.jpg", "progressive.jpg" },
                               { "lights/defaultDynamicLight.webp", "dynamic.webp" } });
    const std::string log = Start();
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultPointLight (20×10, "));
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultProjectedLight (24×12, "));
    EXPECT_THAT(log, HasSubstr("Creating image lights/defaultDynamicLight (12×6, "));
    const std::string listing = ListLights();
    EXPECT_THAT(listing, HasSubstr(" lights/defaultPointLight\n"));
    EXPECT_THAT(listing, HasSubstr(" lights/defaultProjectedLight\n"));
    EXPECT_THAT(listing, HasSubstr(" lights/defaultDynamicLight\n"));
    // _white is a built-in image and so in the table after the start; its absence here shows that
    // the pattern filtered the list.
    EXPECT_THAT(listing, Not(HasSubstr("_white")));
}

// Files that the readers refuse cost their image, not the start.
TEST_F(ImageSearchLive, RefusedLightImagesAreMissing)
{
    LoadPackage("refused", { { "lights/defaultPointLight.jpg", "cmyk.jpg" },
                               { "lights/defaultProjectedLight.jpg", "random.jpg" },
                               { "lights/defaultDynamicLight.crn", "texture.crn" } });
    const std::string log = Start();
    EXPECT_THAT(log, HasSubstr("JPG image 'lights/defaultPointLight.jpg'"));
    EXPECT_THAT(log, HasSubstr("JPG image 'lights/defaultProjectedLight.jpg'"));
    EXPECT_THAT(log, HasSubstr("CRN image 'lights/defaultDynamicLight.crn' has an invalid header"));
    for (const char* name : { "defaultPointLight", "defaultProjectedLight", "defaultDynamicLight" }) {
        SCOPED_TRACE(name);
        EXPECT_THAT(log, HasSubstr(std::string("Couldn't find image file 'lights/") + name + "'"));
    }
    // R_FindImageFile returns before R_CreateImage when no pixels came back, so a refused file
    // leaves no record to list.
    EXPECT_THAT(ListLights(), Not(HasSubstr(" lights/")));
}

} // namespace
