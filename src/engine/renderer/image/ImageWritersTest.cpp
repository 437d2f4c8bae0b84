/*
 * Checks the image writers by decoding their output with independent tools and comparing it with
 * the picture that went in. Each test builds texels, hands them to a writer bottom row first, then
 * reads the result back through Pillow, djpeg or the raw JPEG segments. Expected pictures are kept
 * top row first, as the decoders deliver them, so a missing or doubled flip shows up as wrong
 * texels.
 */
#include "engine/renderer/image/ImageWriters.h"

#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using testing::HasSubstr;

class ImageWriters : public ImageTest::ImageReaderFixture {
protected:
    // RGB texels of a width × height picture whose rows are given top first; stored bottom-up
    // as the writers take them.
    static std::vector<uint8_t> BottomUp(const std::vector<uint8_t>& topDown, int width, int height)
    {
        // Row y lands at row height - 1 - y. In a 5 × 3 picture a row is 15 bytes, so the top row
        // moves to offset 30 and the middle one stays at 15.
        std::vector<uint8_t> texels(topDown.size());
        const size_t row = size_t(width) * 3;
        for (int y = 0; y < height; ++y)
            std::copy_n(topDown.begin() + std::ptrdiff_t(size_t(y) * row), row,
                texels.begin() + std::ptrdiff_t(size_t(height - 1 - y) * row));
        return texels;
    }
    static std::vector<uint8_t> Noise(int width, int height)
    {
        // The fixed seed gives the same bytes on every run, so the size comparisons made on
        // encoded noise are repeatable.
        std::mt19937 random(7);
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 3);
        for (uint8_t& value : texels)
            value = static_cast<uint8_t>(random());
        return texels;
    }
    // The file's texels as Pillow reads them, top row first, with its mode.
    std::string PillowRgb(const std::string& path) const
    {
        // The mode is recorded before the conversion to RGB, which would otherwise hide a file
        // written as grey or with alpha. The path is pasted into a quoted Python string, so it
        // must contain no quote or backslash. Each call overwrites mode.txt and texels.rgb.
        Python("from PIL import Image\n"
               "image = Image.open('" + path + "')\n"
               "open('mode.txt', 'w').write(image.mode + ' %d %d' % image.size)\n"
               "open('texels.rgb', 'wb').write(image.convert('RGB').tobytes())\n");
        return ReadWork("texels.rgb");
    }
    // The payloads of every segment of one marker, in file order.
    static std::vector<std::string> Segments(const std::string& jpeg, uint8_t marker)
    {
        std::vector<std::string> found;
        // Starts after the two-byte start-of-image marker. The big-endian length counts its own
        // two bytes but not the marker: a length of 17 means a payload of 15 bytes and a step of
        // 19 to the next segment.
        for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xff;) {
            const uint8_t code = uint8_t(jpeg[at + 1]);
            const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
            if (code == marker)
                found.push_back(jpeg.substr(at + 4, length - 2));
            // Entropy-coded data follows the start-of-scan header and has no length to step over,
            // so the walk ends here.
            if (code == 0xda)
                break;
            at += 2 + length;
        }
        return found;
    }
};

TEST_F(ImageWriters, PngIsWrittenUprightAndWhole)
{
    struct Case {
        const char* file;
        int width;
        int height;
        std::vector<uint8_t> topDown;
    };
    std::vector<uint8_t> gradient;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            gradient.insert(gradient.end(), { uint8_t(x * 50), uint8_t(y * 100), uint8_t(7) });
    }
    // Noise does not compress: the file is larger than its texels.
    const Case kCases[] = { { "shots/gradient.png", 5, 3, gradient }, { "shots/noise.png", 64, 64, Noise(64, 64) } };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.file);
        EXPECT_TRUE(SavePNG(row.file, BottomUp(row.topDown, row.width, row.height).data(), row.width, row.height));
        const std::string written = tree.Read(std::string("home/") + row.file);
        WriteWork("written.png", written);
        const std::string texels = PillowRgb("written.png");
        EXPECT_EQ(ReadWork("mode.txt"), "RGB " + std::to_string(row.width) + " " + std::to_string(row.height));
        // Compared as a plain bool, so that a mismatch does not print thousands of binary bytes.
        EXPECT_TRUE(texels == std::string(row.topDown.begin(), row.topDown.end()));
    }
    // Guards the growing output vector in SavePNG: this file needs more than the 12288 bytes
    // reserved for it.
    EXPECT_GT(tree.Read("home/shots/noise.png").size(), size_t(64 * 64 * 3));

    // A file that cannot be written is a failure, and nothing is left behind.
    EXPECT_FALSE(SavePNG("../outside.png", gradient.data(), 5, 3));
    EXPECT_FALSE(tree.Exists("outside.png"));
}

TEST_F(ImageWriters, NoisyPicturesFitTheJpegBound)
{
    struct Case {
        int width;
        int height;
        bool largerThanTexels;
    };
    // Small sides, sides off the 8-pixel blocks, and one large picture.
    const Case kCases[] = { { 1, 1, true }, { 8, 8, true }, { 3, 5, true }, { 9, 17, true }, { 640, 480, false } };
    for (const Case& row : kCases) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const size_t bound = JpegBufferBound(row.width, row.height);
        std::vector<uint8_t> buffer(bound);
        const size_t size = SaveJPGToBuffer(buffer.data(), bound, row.width, row.height,
            Noise(row.width, row.height).data());
        // SaveJPGToBuffer returns 0 when the output overflows, so a nonzero size is the proof that
        // the bound was enough. For 9 × 17 the sides are padded to 16 × 24 and the bound is 16 *
        // 24 * 6 + 2048 = 4352 bytes.
        ASSERT_GT(size, 0u);
        EXPECT_EQ(size > size_t(row.width) * size_t(row.height) * 3, row.largerThanTexels);
    }
}

TEST_F(ImageWriters, JpegIsUprightUnsubsampledAtQuality90)
{
    const int width = 40, height = 24;
    // Dark at the top, light at the bottom, red growing to the right.
    std::vector<uint8_t> topDown;
    // The largest values are 39 * 6 = 234 and 23 * 10 = 230, so no channel wraps and the gradients
    // stay smooth enough for a small decoding error.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            topDown.insert(topDown.end(), { uint8_t(x * 6), uint8_t(y * 10), uint8_t(y * 10) });
    }
    std::vector<uint8_t> buffer(65536);
    const size_t size = SaveJPGToBuffer(buffer.data(), buffer.size(), width, height,
        BottomUp(topDown, width, height).data());
    ASSERT_GT(size, 0u);
    const std::string jpeg(buffer.begin(), buffer.begin() + std::ptrdiff_t(size));
    WriteWork("shot.jpg", jpeg);
    Shell("djpeg -pnm shot.jpg > shot.ppm");
    int decodedWidth = 0, decodedHeight = 0;
    const std::string rgba = ImageTest::NetpbmRgba(ReadWork("shot.ppm"), &decodedWidth, &decodedHeight);
    EXPECT_EQ(decodedWidth, width);
    EXPECT_EQ(decodedHeight, height);
    ASSERT_EQ(rgba.size(), size_t(width * height * 4));
    for (size_t i = 0; i < size_t(width * height); ++i) {
        // JPEG is lossy, hence the tolerance of 12. An upside-down picture would still fail, as
        // green and blue differ by 230 between the top and bottom rows. The decoded side has four
        // bytes a texel and its alpha is not compared.
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(uint8_t(rgba[i * 4 + c]), topDown[i * 3 + c], 12) << "texel " << i;
    }

    // Baseline, three components each sampled 1 × 1.
    std::vector<std::string> frames = Segments(jpeg, 0xc0);
    // A baseline frame header has 6 bytes of precision, height, width and component count, then 3
    // for each component: 15 in total. The count is at index 5 and the sampling factors are at 7,
    // 10 and 13, with one factor in each half of the byte.
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 15u);
    EXPECT_EQ(frames[0][5], 3);
    for (int component = 0; component < 3; ++component)
        EXPECT_EQ(uint8_t(frames[0][size_t(7 + 3 * component)]), 0x11) << component;
    // The quantisation tables of cjpeg at the same quality.
    Shell("cjpeg -quality 90 -sample 1x1 shot.ppm > reference.jpg");
    // The tables depend on the quality setting and not on the pixels, so encoding the already
    // decoded picture is good enough as a reference.
    EXPECT_EQ(Segments(jpeg, 0xdb), Segments(ReadWork("reference.jpg"), 0xdb));
}

TEST_F(ImageWriters, JpegThatDoesNotFitWarnsAndWritesNothing)
{
    uint8_t buffer[4] = { 1, 2, 3, 4 };
    const uint8_t texel[3] = { 10, 20, 30 };
    // Set up before the call, because the warning is logged while SaveJPGToBuffer runs. The JPEG
    // headers alone exceed four bytes, so even a single texel overflows.
    CaptureTarget capture;
    EXPECT_EQ(SaveJPGToBuffer(buffer, sizeof(buffer), 1, 1, texel), 0u);
    EXPECT_THAT(capture.Text(), HasSubstr("Output buffer for encoded JPEG image has insufficient size of 4 bytes"));
}

} // namespace
