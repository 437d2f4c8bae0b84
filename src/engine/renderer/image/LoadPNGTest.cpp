/*
 * Generates PNG files with Python and ImageMagick, loads them by name through LoadPNG, and checks
 * the texels and the log that come back. The first test compares good files with reference bytes
 * that Pillow wrote beside them; the second expects damaged files to give a null picture and
 * warnings from the right decoding stage. Both run in the same order: write the files, load them
 * as a package, then walk a table of cases.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

class LoadPNGTest : public ImageTest::ImageReaderFixture { };

// Every kind of PNG comes out as 8-bit RGBA equal to Pillow's reading (alpha byte 77 where
// the file has no alpha); 16-bit files equal the 8-bit files they were made from, an
// interlaced file its plain twin.
TEST_F(LoadPNGTest, DecodesLikePillow)
{
    // The fixed seed makes the texels repeatable. A width of 13 leaves a 1-bit row ending inside
    // its second byte, so unpacking has to stop mid-byte. Taking the transparent grey from texel
    // (3, 2) guarantees at least one match, and the 16 palette entries get alphas 0, 16, 32 up to
    // 240.
    Python(
        "from PIL import Image\n"
        "import random\n"
        "random.seed(5)\n"
        "rgba = Image.new('RGBA', (13, 9))\n"
        "rgba.putdata([(random.randrange(256), random.randrange(256), random.randrange(256), random.randrange(256))\n"
        "              for _ in range(13 * 9)])\n"
        "rgba.save('rgba.png')\n"
        "rgba.convert('RGB').save('rgb.png')\n"
        "grey = rgba.convert('L')\n"
        "grey.save('grey.png')\n"
        "grey.save('grey_trns.png', transparency=grey.getpixel((3, 2)))\n"
        "palette = rgba.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=16)\n"
        "palette.save('palette.png')\n"
        "palette.save('palette_trns.png', transparency=bytes(range(0, 256, 16)))\n"
        "rgba.convert('1').save('bits1.png')\n"
        "for name in ['rgba', 'rgb', 'grey', 'grey_trns', 'palette', 'palette_trns', 'bits1']:\n"
        "    open(name + '.pil', 'wb').write(Image.open(name + '.png').convert('RGBA').tobytes())\n");
    std::string convert = ImageTest::kConvert;
    // Widening to 16 bits repeats the byte, 0x5A to 0x5A5A, so keeping just the high byte in the
    // decoder restores the 8-bit texel exactly.
    Shell(convert + " rgba.png -depth 16 PNG64:rgba16.png");
    Shell(convert + " grey.png -define png:bit-depth=16 -define png:color-type=0 grey16.png");
    Shell(convert + " rgba.png -interlace PNG PNG32:interlaced.png");
    // ImageMagick picks its own kind of PNG unless told: check that these are what they say.
    Python("def header(name):\n"
           "    data = open(name, 'rb').read()\n"
           "    return data[24], data[25], data[28]\n"
           "assert header('rgba16.png') == (16, 6, 0)\n"
           "assert header('grey16.png') == (16, 0, 0)\n"
           "assert header('interlaced.png') == (8, 6, 1)\n"
           "assert header('bits1.png') == (1, 0, 0)\n"
           "assert header('palette_trns.png')[1] == 3\n");
    struct Case {
        const char* file;
        std::string expected;
    };
    // Pillow fills in alpha 255 where a file has none, so those references get 77 instead; a
    // decoder that ignored its alpha argument would then differ. Files with a transparency chunk
    // keep the alpha Pillow computed.
    const Case cases[] = {
        {"rgba.png", ReadWork("rgba.pil")},
        {"rgb.png", ImageTest::WithAlpha(ReadWork("rgb.pil"), 77)},
        {"grey.png", ImageTest::WithAlpha(ReadWork("grey.pil"), 77)},
        {"grey_trns.png", ReadWork("grey_trns.pil")},
        {"palette.png", ImageTest::WithAlpha(ReadWork("palette.pil"), 77)},
        {"palette_trns.png", ReadWork("palette_trns.pil")},
        {"bits1.png", ImageTest::WithAlpha(ReadWork("bits1.pil"), 77)},
        {"rgba16.png", ReadWork("rgba.pil")},
        {"grey16.png", ImageTest::WithAlpha(ReadWork("grey.pil"), 77)},
        {"interlaced.png", ReadWork("rgba.pil")},
    };
    LoadFilesOf("kinds", cases);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        // 468 bytes; a missing or short reference stops the test here instead of looking like a
        // decoding error.
        ASSERT_EQ(row.expected.size(), 13u * 9 * 4);
        Loaded image;
        Read(LoadPNG, row.file, image, 77);
        ASSERT_NE(image.pic[0], nullptr);
        EXPECT_EQ(image.width, 13);
        EXPECT_EQ(image.height, 9);
        // libpng warnings are logged too, so an empty log also rules those out.
        EXPECT_EQ(image.log, "");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw texels.
        EXPECT_TRUE(image.Rgba() == row.expected);
    }
    // The transparency chunks did give some texels alpha 0 and others 255.
    EXPECT_THAT(ReadWork("grey_trns.pil"), HasSubstr(std::string(1, '\0')));
}

// A file cut inside its image data warns through both handlers and gives no pixels; a header
// announcing 100000 × 100000 texels is refused while the header is read.
TEST_F(LoadPNGTest, BrokenFilesWarn)
{
    // Random texels hardly compress, so image data fills nearly the whole file and half of it ends
    // there. Twenty bytes stop right after the width: libpng asks for the 13 header bytes and
    // finds 4. The huge header gets a fresh checksum, since a stale one would fail before the size
    // check; the old header chunk ends at byte 33.
    Python("from PIL import Image\n"
           "import os, struct, zlib\n"
           "Image.frombytes('RGB', (64, 64), os.urandom(64 * 64 * 3)).save('noise.png')\n"
           "data = open('noise.png', 'rb').read()\n"
           "open('cut.png', 'wb').write(data[:len(data) // 2])\n"
           "open('header.png', 'wb').write(data[:20])\n"
           "ihdr = b'IHDR' + struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)\n"
           "huge = data[:8] + struct.pack('>I', 13) + ihdr + struct.pack('>I', zlib.crc32(ihdr)) + data[33:]\n"
           "open('huge.png', 'wb').write(huge)\n"
           "open('notpng.png', 'wb').write(b'GIF89a' + bytes(100))\n");
    LoadPackage("broken",
        {{"cut.png", "cut.png"}, {"header.png", "header.png"}, {"huge.png", "huge.png"}, {"notpng.png", "notpng.png"}});
    struct Case {
        const char* file;
        std::vector<std::string> messages;
    };
    const std::string version = "[libpng v.'" PNG_LIBPNG_VER_STRING "']";
    // Only cut.png has a complete header, so it alone gets past png_read_info and fails with the
    // pixel block allocated. A side of 100000 exceeds the 65535 that DecodePNG sets, though it is
    // below libpng's default limit of a million.
    const Case cases[] = {
        {"cut.png", {"libpng error: ", "PNG image 'cut.png' has second exception handler called " + version}},
        {"header.png", {"libpng error: ", "PNG image 'header.png' has first exception handler called " + version}},
        {"huge.png",
            {"libpng warning: Image width exceeds user limit in IHDR", "libpng error: Invalid IHDR data",
                "PNG image 'huge.png' has first exception handler called " + version}},
        {"notpng.png", {"libpng error: ", "PNG image 'notpng.png' has first exception handler called " + version}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        Loaded image;
        Read(LoadPNG, row.file, image);
        // For cut.png DecodePNG has stored the width and height before failing, so the null
        // picture is what marks the failure.
        EXPECT_EQ(image.pic[0], nullptr);
        for (const std::string& message : row.messages)
            EXPECT_THAT(image.log, HasSubstr(message));
    }
}

} // namespace
