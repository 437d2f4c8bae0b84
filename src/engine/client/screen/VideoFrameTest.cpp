#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/testing/DrawPixelsCommand.h"

namespace {

// Each test is a process of its own under the test command's display: the client's renderer
// takes its video frames to the client's capture, in the test's home path.
class VideoFrames : public testing::Test {
protected:
    void SetUp() override
    {
        Hunk_Init(64);
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        Cvar::SetValueForce("cl_running", "1");
        CL_StartRenderer();
        ASSERT_TRUE(CL_RendererStarted());
        FS::homePath = tree.Root();
        ASSERT_TRUE(CL_OpenAVIForWriting(kVideo));
    }

    void TearDown() override
    {
        CL_FinishAVIFile();
        CL_ShutdownRenderer(true);
        Hunk_Shutdown();
    }

    // One frame that draws the pixels, sets the pack alignment, and takes a video frame into
    // the buffers.
    static void Frame(const std::vector<uint8_t>& pixels, int width, int height, int alignment, uint8_t* captureBuffer,
        uint8_t* encodeBuffer, bool motionJpeg)
    {
        std::function<void()> setAlignment = [&] { glPixelStorei(GL_PACK_ALIGNMENT, alignment); };
        const refexport_t& re = CL_Renderer();
        re.BeginFrame();
        ASSERT_NE(R_QueueCommand<Renderer::Test::DrawPixelsCommand>(pixels, width, height), nullptr);
        ASSERT_NE(R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&setAlignment), nullptr);
        re.TakeVideoFrame(width, height, captureBuffer, encodeBuffer, motionJpeg);
        re.EndFrame(nullptr, nullptr);
    }

    // The RGB bytes djpeg decodes of the JPEG, top row first, with its size.
    std::string Decoded(const std::vector<uint8_t>& jpeg, int& width, int& height) const
    {
        tree.Write("frame.jpg", std::string(jpeg.begin(), jpeg.end()));
        int status = -1;
        (void)FS::Test::RunCommand(
            "djpeg -pnm " + FS::Test::Quote(tree.Path("frame.jpg")) + " > " + FS::Test::Quote(tree.Path("frame.ppm")),
            &status);
        EXPECT_EQ(status, 0);
        const std::string ppm = tree.Read("frame.ppm");
        int maxValue = 0, consumed = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3)
            return {};
        return ppm.substr(size_t(consumed) + 1);
    }

    // The frames of the capture so far, read from its finished file; the capture goes on in
    // a new file.
    std::vector<std::vector<uint8_t>> TakeRecordedVideoFrames() const
    {
        if (!CL_FinishAVIFile())
            return {};
        const std::string file = tree.Read(kVideo);
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 224; at + 8 <= file.size() && file.compare(at, 4, "00dc") == 0;) {
            uint32_t size = 0;
            std::memcpy(&size, file.data() + at + 4, 4);
            frames.emplace_back(file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + size));
            at += 8 + size + (size & 1);
        }
        EXPECT_TRUE(CL_OpenAVIForWriting(kVideo));
        return frames;
    }

    static constexpr const char* kVideo = "videos/frames.avi";
    FS::Test::TestTree tree;
};

TEST_F(VideoFrames, NothingIsTakenWhileNotRecording)
{
    CL_FinishAVIFile();
    std::vector<uint8_t> capture(64, 0xaa), encode(64, 0xaa);
    Frame(Renderer::Test::Pattern(3, 2), 3, 2, 4, capture.data(), encode.data(), false);
    EXPECT_EQ(tree.Read(kVideo).size(), 232u) << "the finished capture holds no frame";
    EXPECT_EQ(capture, std::vector<uint8_t>(64, 0xaa));
    EXPECT_EQ(encode, std::vector<uint8_t>(64, 0xaa));
}

TEST_F(VideoFrames, UncompressedFramesAreBgrRowsPaddedWithZerosToFourBytes)
{
    struct Case {
        int width;
        int alignment;
        size_t captureOffset; // from a 16-byte boundary
    };
    // The read target is the first address past the offset that is a multiple of the
    // alignment; the bytes before it stay as they were. Rows of 16 bytes or more take the
    // conversion's five-pixel steps.
    const Case kCases[] = {{3, 4, 0}, {3, 8, 1}, {5, 1, 3}, {4, 2, 1}, {7, 4, 2}, {11, 8, 5}};
    const int height = 2;
    for (const Case& row : kCases) {
        SCOPED_TRACE(Str::Format(
            "width %d, alignment %d, offset %u", row.width, row.alignment, static_cast<unsigned>(row.captureOffset)));
        const std::vector<uint8_t> pixels = Renderer::Test::Pattern(row.width, height);
        alignas(16) uint8_t capture[128];
        std::memset(capture, 0xaa, sizeof(capture));
        std::vector<uint8_t> encode(128, 0xaa);
        Frame(pixels, row.width, height, row.alignment, capture + row.captureOffset, encode.data(), false);
        std::vector<std::vector<uint8_t>> frames = TakeRecordedVideoFrames();
        ASSERT_EQ(frames.size(), 1u);

        const size_t rgbRow = size_t(row.width) * 3;
        const size_t outputRow = (rgbRow + 3) / 4 * 4;
        std::vector<uint8_t> expected;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                const uint8_t* rgb = pixels.data() + size_t(y) * rgbRow + size_t(x) * 3;
                expected.insert(expected.end(), {rgb[2], rgb[1], rgb[0]});
            }
            expected.resize(expected.size() + outputRow - rgbRow, 0);
        }
        EXPECT_EQ(frames[0], expected);

        const size_t a = size_t(row.alignment);
        const size_t target = (row.captureOffset + a - 1) / a * a;
        for (size_t i = row.captureOffset; i < target; ++i)
            EXPECT_EQ(capture[i], 0xaa) << "byte " << i << " before the read target";
        EXPECT_EQ(std::memcmp(capture + target, pixels.data(), rgbRow), 0) << "the first row at the read target";
    }
}

TEST_F(VideoFrames, MotionJpegFramesAreWholeJpegsOfTheUnpaddedRows)
{
    // Rows of 15 bytes read under an alignment of 8 into a buffer one byte past a boundary.
    const int width = 5, height = 4;
    const std::vector<uint8_t> pixels = Renderer::Test::Pattern(width, height);
    alignas(16) uint8_t capture[256];
    std::vector<uint8_t> encode(256);
    Frame(pixels, width, height, 8, capture + 1, encode.data(), true);
    std::vector<std::vector<uint8_t>> frames = TakeRecordedVideoFrames();
    ASSERT_EQ(frames.size(), 1u);
    int decodedWidth = 0, decodedHeight = 0;
    const std::string rgb = Decoded(frames[0], decodedWidth, decodedHeight);
    ASSERT_EQ(decodedWidth, width);
    ASSERT_EQ(decodedHeight, height);
    ASSERT_EQ(rgb.size(), pixels.size());
    // Upright: the file's first row is the frame's top row.
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < size_t(width) * 3; ++i) {
            const uint8_t want = pixels[size_t(height - 1 - y) * size_t(width) * 3 + i];
            EXPECT_NEAR(uint8_t(rgb[size_t(y) * size_t(width) * 3 + i]), want, 12) << "row " << y << " byte " << i;
        }
    }

    // A small noisy frame encodes larger than its texels and is still handed over whole.
    const std::vector<uint8_t> noise = Renderer::Test::Noise(8, 8);
    Frame(noise, 8, 8, 4, capture, encode.data(), true);
    frames = TakeRecordedVideoFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GT(frames[0].size(), 8u * 8u * 3u);
    (void)Decoded(frames[0], decodedWidth, decodedHeight);
    EXPECT_EQ(decodedWidth, 8);
    EXPECT_EQ(decodedHeight, 8);
}

} // namespace
