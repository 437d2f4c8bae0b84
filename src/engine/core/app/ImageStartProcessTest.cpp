// The image readers inside the real renderer start: the three default light images come from
// a package in the library-backed formats, and files the readers refuse cost their image only.
#include <string>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;

// Pillow writes the files and zips each set into its own package in dir/pkg.
constexpr const char* kMakePackages = R"(
import sys, zipfile
from io import BytesIO
from PIL import Image

def picture(width, height, mode='RGBA'):
    image = Image.new('RGBA', (width, height))
    image.putdata([(x * 7 % 256, y * 13 % 256, 90, 255) for y in range(height) for x in range(width)])
    return image.convert(mode)

def encoded(image, kind, **options):
    out = BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()

def package(path, members):
    with zipfile.ZipFile(path, 'w') as archive:
        for name, data in members.items():
            archive.writestr(name, data)

folder = sys.argv[1]
package(folder + '/lights_1.kzp', {
    'lights/defaultPointLight.png': encoded(Image.new('I;16', (20, 10), 40000), 'PNG'),
    'lights/defaultProjectedLight.jpg': encoded(picture(24, 12, 'RGB'), 'JPEG', progressive=True),
    'lights/defaultDynamicLight.webp': encoded(picture(12, 6), 'WEBP', lossless=True),
})
package(folder + '/refused_1.kzp', {
    'lights/defaultPointLight.jpg': encoded(picture(8, 8, 'CMYK'), 'JPEG'),
    'lights/defaultProjectedLight.jpg': bytes((i * 37 + 11) % 256 for i in range(300)),
    'lights/defaultDynamicLight.crn': bytes(range(100)),
})
)";

class ImageStartProcess : public testing::Test {
protected:
    void SetUp() override
    {
        std::string script = box.dir / "make_packages.py";
        std::string pkg = box.dir / "pkg";
        ASSERT_EQ(std::system(("mkdir -p '" + pkg + "' && cat > '" + script + "' <<'END'\n" + kMakePackages
                                  + "\nEND\n" VEXMOR_SYSTEM_PYTHON " '" + script + "' '" + pkg + "'")
                                  .c_str()),
            0);
    }

    // The engine with the one package, listing the light images before it quits.
    EngineProcess Run(const std::string& package)
    {
        return EngineProcess(box.Args({ "-pakpath", box.dir / "pkg", "-set", "fs_extrapaks", package, "-set",
                                 "logs.level.default", "debug", "+listImages lights*", "+quit" }),
            box.env);
    }

    EngineTest::EngineHome box;
};

TEST_F(ImageStartProcess, PngJpegAndWebpLightImagesAreCreatedAndListed)
{
    EngineProcess engine = Run("lights");
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    for (const char* line : { "Creating image lights/defaultPointLight (20×10, ",
             "Creating image lights/defaultProjectedLight (24×12, ", "Creating image lights/defaultDynamicLight (12×6, ",
             " lights/defaultPointLight\n", " lights/defaultProjectedLight\n", " lights/defaultDynamicLight\n" }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The client's own shaders are looked for too, in a base package without their images.
    EXPECT_EQ(log.find("Couldn't find image file 'lights/"), std::string::npos) << log;
}

TEST_F(ImageStartProcess, RefusedFilesWarnLeaveTheirImagesMissingAndTheEngineQuitsCleanly)
{
    EngineProcess engine = Run("refused");
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    for (const char* line : { "JPG image 'lights/defaultPointLight.jpg'", "JPG image 'lights/defaultProjectedLight.jpg'",
             "CRN image 'lights/defaultDynamicLight.crn' has an invalid header",
             "Couldn't find image file 'lights/defaultPointLight'",
             "Couldn't find image file 'lights/defaultProjectedLight'",
             "Couldn't find image file 'lights/defaultDynamicLight'" }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // "listImages" lists none of them: a row ends with the image's name.
    for (const char* row : { " lights/defaultPointLight\n", " lights/defaultProjectedLight\n",
             " lights/defaultDynamicLight\n" }) {
        EXPECT_EQ(log.find(row), std::string::npos) << row << "\n" << log;
    }
}

} // namespace
