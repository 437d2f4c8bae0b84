/*
 * Captures real AVI files into a temporary home path and checks them with readers that share no
 * code with the writer: a Python script, ffprobe and ffmpeg. Some tests pass bytes straight to the
 * frame writer, which makes sizes and offsets exact; others draw client frames and let the
 * renderer's back end write. The fixture starts the renderer for each test, and a derived one does
 * the same with the render thread on. Files are read back only after the capture has finished,
 * when header and index are final.
 */
#include "engine/client/screen/VideoCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/client/records/ClientFrame.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/detail/VideoCaptureLimit.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/RendererExports.h"

namespace {

using ::testing::HasSubstr;

// What avi_reader.py, written from the file layout alone, found in a file: its values by
// name, in file order.
using AviFields = std::map<std::string, std::vector<std::string>>;

// A row is 641 × 3 = 1923 bytes, one short of a multiple of 4, so an uncompressed row carries one
// byte of padding.
constexpr int kWidth = 641;
constexpr int kHeight = 8;

// Each test is a process of its own under the test command's display, with a 641 x 8 window:
// an odd width, whose uncompressed rows need padding.
class VideoCapture : public testing::Test {
protected:
    void SetUp() override
    {
        Hunk_Init(64);
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        Cvar::SetValueForce("cl_running", "1");
        // The window size is taken from these when the renderer starts, so they come before
        // CL_StartRenderer; the asserts below catch a display that gave another size, on which the
        // expected numbers would not hold.
        Cvar_Get("r_mode", "-1", Cvar::LegacyLatch);
        Cvar_Get("r_customwidth", std::to_string(kWidth).c_str(), Cvar::LegacyLatch);
        Cvar_Get("r_customheight", std::to_string(kHeight).c_str(), Cvar::LegacyLatch);
        Cvar_Get("cl_aviFrameRate", "25", 0);
        Cvar_Get("cl_aviMotionJpeg", "1", 0);
        CL_StartRenderer();
        ASSERT_TRUE(CL_RendererStarted());
        ASSERT_EQ(CL_GLConfig().vidWidth, kWidth);
        ASSERT_EQ(CL_GLConfig().vidHeight, kHeight);
        FS::homePath = tree.Root();
        tree.MakeDir("videos");
    }

    void TearDown() override
    {
        // Closes what a test that stopped early left open, and does nothing otherwise. It comes
        // before the renderer's shutdown because finishing waits for frames the renderer still has
        // queued.
        CL_FinishAVIFile();
        // The limit outlives a capture, so the usual 2 GiB − 1 is put back after a test that
        // lowered it.
        Client::detail::SetAVIFileLimit(2147483647);
        CL_ShutdownRenderer(true);
        Hunk_Shutdown();
    }

    // Runs the reader over a file and gathers its "name=value" lines. A name that comes again adds
    // to its list, so "chunk" and "index" hold one value per frame. With framesDir the reader also
    // writes each frame's bytes there as 0000.bin, 0001.bin and so on. A failed run or an "error"
    // line fails the test but still returns what was found.
    AviFields Read(const std::string& name, const std::string& framesDir = "") const
    {
        int status = -1;
        const std::string output = FS::Test::RunCommand("python3 "
                + FS::Test::Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/avi_reader.py") + " "
                + FS::Test::Quote(tree.Path(name)) + (framesDir.empty() ? "" : " " + FS::Test::Quote(framesDir)),
            &status);
        EXPECT_EQ(status, 0) << output;
        AviFields fields;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first '=', so a value may hold more of them. A line with none becomes
            // both name and value, because npos + 1 wraps to 0.
            const size_t equals = line.find('=');
            fields[line.substr(0, equals)].push_back(line.substr(equals + 1));
        }
        EXPECT_EQ(fields.count("error"), 0u) << output;
        return fields;
    }

    // The first value only; a missing name gives "(absent)" rather than a throw, so tables can
    // expect a field not to be there.
    static std::string Field(const AviFields& fields, const std::string& name)
    {
        const auto found = fields.find(name);
        return found == fields.end() ? "(absent)" : found->second.front();
    }

    // One client frame with the capture step, as the client frame runs it while capturing.
    static void CapturedFrame()
    {
        // The step is queued between BeginFrame and EndFrame, as part of the frame being built. It
        // is empty while no capture is open, and then this is a plain frame.
        const refexport_t& re = CL_Renderer();
        re.BeginFrame();
        if (Client::GetFrameSteps().captureVideoFrame)
            Client::GetFrameSteps().captureVideoFrame();
        re.EndFrame(nullptr, nullptr);
    }

    // With -count_frames ffprobe reads the stream and counts for itself, so nb_read_frames can be
    // held against the header's nb_frames. Errors are joined to the output so that a failure shows
    // them.
    std::string Probe(const std::string& name, const std::string& entries) const
    {
        int status = -1;
        const std::string output = FS::Test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                + entries + " -of default=noprint_wrappers=1 " + FS::Test::Quote(tree.Path(name)) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    // Goes straight to the writer on the calling thread, past the renderer, so the bytes need not
    // be a real JPEG.
    static void Frame(const std::vector<uint8_t>& bytes) { CL_WriteAVIVideoFrame(bytes.data(), static_cast<int>(bytes.size())); }

    FS::Test::TestTree tree;
    CaptureTarget capture;
};

TEST_F(VideoCapture, TheHeaderIsWrittenAtOpenAndRewrittenWithTheFinalCounts)
{
    // The header as first written is what a capture whose index is lost keeps.
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/first.avi"));
    std::filesystem::remove(tree.Path("videos/first.avi.index.dat"));
    ASSERT_FALSE(CL_FinishAVIFile());
    const AviFields first = Read("videos/first.avi");

    ASSERT_TRUE(CL_OpenAVIForWriting("videos/empty.avi"));
    EXPECT_TRUE(CL_VideoRecording());
    EXPECT_TRUE(Client::GetFrameSteps().captureVideoFrame) << "the client frame captures while a capture is open";
    ASSERT_TRUE(CL_FinishAVIFile());
    EXPECT_FALSE(Client::GetFrameSteps().captureVideoFrame);
    const AviFields last = Read("videos/empty.avi");

    struct Row {
        const char* field;
        const char* asOpened;
        const char* asFinished;
    };
    // The header is 224 bytes. Finishing without frames adds only the 8-byte head of an empty
    // index: 232 in all, and a riffSize of 232 − 8 = 224. The final moviSize of 4 is the "movi"
    // code itself. The frame time is 1000000 / 25 = 40000, and imageSize for motion JPEG is 641 ×
    // 8 = 5128, with no factor for bytes per pixel.
    const Row rows[] = {
        { "fileSize", "224", "232" }, { "riff", "RIFF", "RIFF" }, { "riffSize", "0", "224" }, { "aviCode", "AVI ", "AVI " },
        { "hdrlList", "LIST", "LIST" }, { "hdrlSize", "192", "192" }, { "hdrlCode", "hdrl", "hdrl" },
        { "avihSize", "56", "56" }, { "microSecPerFrame", "40000", "40000" }, { "maxBytesPerSec", "0", "0" },
        { "flags", "272", "272" }, { "totalFrames", "0", "0" }, { "streams", "1", "1" }, { "width", "641", "641" },
        { "height", "8", "8" }, { "reserved", "0", "0" }, { "strlSize", "116", "116" }, { "strhSize", "56", "56" },
        { "streamType", "vids", "vids" }, { "handler", "MJPG", "MJPG" }, { "scale", "1", "1" }, { "rate", "25", "25" },
        { "length", "0", "0" }, { "quality", "-1", "-1" }, { "frameRight", "641", "641" }, { "frameBottom", "8", "8" },
        { "strfCode", "strf", "strf" }, { "strfSize", "40", "40" }, { "bitmapSize", "40", "40" },
        { "bitmapWidth", "641", "641" }, { "bitmapHeight", "8", "8" }, { "planes", "1", "1" }, { "bitCount", "24", "24" },
        { "compression", "MJPG", "MJPG" }, { "imageSize", "5128", "5128" }, { "moviList", "LIST", "LIST" },
        { "moviSize", "0", "4" }, { "moviCode", "movi", "movi" }, { "indexSize", "(absent)", "0" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Field(first, row.field), row.asOpened) << row.field << " as opened";
        EXPECT_EQ(Field(last, row.field), row.asFinished) << row.field << " as finished";
    }
    // A finished capture leaves no index file beside it.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("videos/empty.avi.index.dat")));
    EXPECT_THAT(capture.Text(), HasSubstr("Wrote 0:0 frames to videos/empty.avi"));
}

TEST_F(VideoCapture, FramesAreChunksPaddedToEvenSizesAndIndexedFromTheMoviCode)
{
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/frames.avi"));
    // Two odd sizes around an even one, so both the padded and the unpadded case move the offset
    // of what follows.
    const std::vector<std::vector<uint8_t>> frames = { { 1, 2, 3, 4, 5 }, { 6, 7, 8, 9, 10, 11, 12, 13 }, { 14, 15, 16 } };
    for (const auto& frame : frames)
        Frame(frame);
    ASSERT_TRUE(CL_FinishAVIFile());
    EXPECT_THAT(capture.Text(), HasSubstr("Wrote 3:0 frames to videos/frames.avi"));
    const FS::Test::TestTree framesDir;
    const AviFields fields = Read("videos/frames.avi", framesDir.Root());

    // Each value is the chunk's offset, its size and, for odd sizes, the padding byte. The first
    // takes 8 + 5 + 1 bytes, so the second is at 238; that one takes 8 + 8, so the third is at
    // 254. Index offsets count from the "movi" code at 220, which gives 4, 18 and 34. Sizes stay
    // unpadded in both places.
    EXPECT_EQ(fields.at("chunk"), std::vector<std::string>({ "224 5 0", "238 8", "254 3 0" }));
    EXPECT_EQ(fields.at("index"), std::vector<std::string>({ "00dc 16 4 5", "00dc 16 18 8", "00dc 16 34 3" }));
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        const std::string bytes = framesDir.Read(Str::Format("%04d.bin", static_cast<int>(frame)));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), frames[frame]) << frame;
    }
    // Header, three chunks with their padding, the index head and 16 bytes per index entry: 224 +
    // 14 + 16 + 12 + 8 + 48 = 322.
    const int fileSize = 224 + (8 + 6) + (8 + 8) + (8 + 4) + 8 + 3 * 16;
    struct Row {
        const char* field;
        int value;
    };
    // The buffer sizes are the largest frame, 8 bytes, and the byte rate is that times 25. The
    // index starts where the third chunk ends, 254 + 8 + 3 + 1 = 266.
    const Row rows[] = { { "fileSize", fileSize }, { "riffSize", fileSize - 8 }, { "moviSize", 4 + 14 + 16 + 12 },
        { "totalFrames", 3 }, { "length", 3 }, { "suggestedBufferSize", 8 }, { "streamBufferSize", 8 },
        { "maxBytesPerSec", 8 * 25 }, { "indexAt", 266 }, { "indexSize", 48 } };
    for (const Row& row : rows)
        EXPECT_EQ(Field(fields, row.field), std::to_string(row.value)) << row.field;
}

TEST_F(VideoCapture, TheFrameRateGivesTheFrameTimeAndARateBelowOneOpensNothing)
{
    // 1000000 / 3 does not come out even; the fraction is cut off.
    Cvar_Set("cl_aviFrameRate", "3");
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/slow.avi"));
    ASSERT_TRUE(CL_FinishAVIFile());
    EXPECT_EQ(Field(Read("videos/slow.avi"), "microSecPerFrame"), "333333");

    Cvar_Set("cl_aviFrameRate", "0");
    EXPECT_FALSE(CL_OpenAVIForWriting("videos/none.avi"));
    EXPECT_THAT(capture.Text(), HasSubstr("cl_aviFrameRate must be ≥ 1"));
    // The rate is checked before the file is created, so a refused open leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("videos/none.avi")));
    EXPECT_FALSE(CL_VideoRecording());
    Cvar_Set("cl_aviFrameRate", "25");
}

TEST_F(VideoCapture, OpeningWhileOpenAndFinishingWhileClosedChangeNothing)
{
    EXPECT_FALSE(CL_FinishAVIFile());
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/first.avi"));
    // One frame before the refused open and one after it: both must end up in the first file.
    Frame({ 1, 2 });
    EXPECT_FALSE(CL_OpenAVIForWriting("videos/second.avi"));
    EXPECT_FALSE(std::filesystem::exists(tree.Path("videos/second.avi")));
    Frame({ 3, 4 });
    ASSERT_TRUE(CL_FinishAVIFile());
    EXPECT_EQ(Read("videos/first.avi").at("chunk").size(), 2u) << "the running capture went on";
    // The time stamp shows that a second finish does not touch the closed file.
    const auto written = std::filesystem::last_write_time(tree.Path("videos/first.avi"));
    EXPECT_FALSE(CL_FinishAVIFile());
    EXPECT_EQ(std::filesystem::last_write_time(tree.Path("videos/first.avi")), written);
    EXPECT_EQ(Field(Read("videos/first.avi"), "totalFrames"), "2");
}

TEST_F(VideoCapture, AFullFileGoesOnInANewFileAndLosesTheFrameThatDidNotFit)
{
    // A name that fills the old 63 characters, which a roll-over would have given back unchanged.
    const std::string name = "videos/" + std::string(56, 'n');
    ASSERT_EQ(name.size(), 63u);
    // The first 10-byte frame fits (224 + 10 + 14), the second (242 + 10 + 14 + 16) does not.
    Client::detail::SetAVIFileLimit(270);
    ASSERT_TRUE(CL_OpenAVIForWriting(name));
    Frame(std::vector<uint8_t>(10, 1));
    // The file now holds 224 + 8 + 10 = 242 bytes, so the sum is 282 against a limit of 270, where
    // the first frame's was 248. This frame only sets off the change of file.
    Frame(std::vector<uint8_t>(10, 2));
    EXPECT_TRUE(CL_VideoRecording());
    // The new file starts again from its 224-byte header, so the sum is 248 once more and the
    // frame fits.
    Frame(std::vector<uint8_t>(10, 3));
    ASSERT_TRUE(CL_FinishAVIFile());

    // One directory for each file, since the reader numbers the frames of both from 0000.bin.
    const FS::Test::TestTree oldFrames, newFrames;
    EXPECT_EQ(Field(Read(name, oldFrames.Root()), "totalFrames"), "1");
    EXPECT_EQ(Field(Read(name + "_", newFrames.Root()), "totalFrames"), "1");
    EXPECT_EQ(oldFrames.Read("0000.bin"), std::string(10, '\1'));
    EXPECT_EQ(newFrames.Read("0000.bin"), std::string(10, '\3')) << "the frame that did not fit is lost";
}

TEST_F(VideoCapture, AShortWriteDrops)
{
    // /dev/full can be opened, but writes to it fail as on a full disk.
    tree.Link("/dev/full", "videos/full.avi");
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/full.avi"));
    // A few bytes could wait in a write buffer and fail only later; 1 MiB is far more than such a
    // buffer usually holds, so the failure comes up inside this call.
    const std::vector<uint8_t> frame(1 << 20, 7);
    EXPECT_EQ(Sys::detail::DropMessage([&] { Frame(frame); }), "Failed to write avi file");
}

TEST_F(VideoCapture, AnIndexThatCannotBeReadBackLeavesTheFirstHeader)
{
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/lost.avi"));
    Frame({ 1, 2, 3, 4 });
    std::filesystem::remove(tree.Path("videos/lost.avi.index.dat"));
    EXPECT_FALSE(CL_FinishAVIFile());
    // The capture is closed even though finishing returned false, so a new one could be opened.
    EXPECT_FALSE(CL_VideoRecording());
    const AviFields fields = Read("videos/lost.avi");
    EXPECT_EQ(Field(fields, "riffSize"), "0");
    EXPECT_EQ(Field(fields, "totalFrames"), "0");
    // The frame's chunk did reach the file, 8 + 4 bytes without padding, while the counts above
    // still read 0 and no index follows.
    EXPECT_EQ(Field(fields, "fileSize"), std::to_string(224 + 8 + 4));
    EXPECT_EQ(Field(fields, "index"), "none");
}

TEST_F(VideoCapture, CapturedMotionJpegFramesAreWhatFfprobeCounts)
{
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/mjpg.avi"));
    // These frames go through the renderer, so the read-back and the JPEG encoding are tested
    // along with the file layout.
    for (int frame = 0; frame < 5; ++frame)
        CapturedFrame();
    ASSERT_TRUE(CL_FinishAVIFile());
    const std::string probed = Probe("videos/mjpg.avi", "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames");
    for (const char* line : { "codec_name=mjpeg", "width=641", "height=8", "r_frame_rate=25/1", "nb_frames=5", "nb_read_frames=5" })
        EXPECT_THAT(probed, HasSubstr(line));
    EXPECT_EQ(Read("videos/mjpg.avi").at("index").size(), 5u);
}

TEST_F(VideoCapture, UncompressedFramesArePaddedRowsThatFfmpegDecodesExactly)
{
    Cvar_Set("cl_aviMotionJpeg", "0");
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/raw.avi"));
    // Rows of 641 pixels padded to 1924 bytes, bottom row first, with a pattern in every byte.
    std::vector<uint8_t> frame(1924 * kHeight, 0);
    // The last byte of each row stays 0 as padding. The pattern wraps at 256 and shifts by 31 from
    // row to row, so a swapped or shifted row does not match: x = 40, y = 1 gives 280 + 31 = 311,
    // stored as 55.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth * 3; ++x)
            frame[size_t(y) * 1924 + x] = static_cast<uint8_t>(x * 7 + y * 31);
    }
    Frame(frame);
    Frame(frame);
    ASSERT_TRUE(CL_FinishAVIFile());
    Cvar_Set("cl_aviMotionJpeg", "1");

    const AviFields fields = Read("videos/raw.avi");
    // The header gives the size without padding, 641 × 8 × 3 = 15384, while the chunk below holds
    // the padded 1924 × 8 = 15392.
    EXPECT_EQ(Field(fields, "imageSize"), std::to_string(kWidth * kHeight * 3));
    EXPECT_EQ(Field(fields, "handler"), "0");
    EXPECT_EQ(Field(fields, "compression"), "0");
    EXPECT_EQ(fields.at("chunk").front(), "224 " + std::to_string(1924 * kHeight));
    EXPECT_THAT(Probe("videos/raw.avi", "stream=codec_name,pix_fmt"), HasSubstr("codec_name=rawvideo"));

    int status = -1;
    (void)FS::Test::RunCommand("ffmpeg -v error -i " + FS::Test::Quote(tree.Path("videos/raw.avi"))
            + " -f rawvideo -pix_fmt bgr24 " + FS::Test::Quote(tree.Path("decoded.bgr")),
        &status);
    ASSERT_EQ(status, 0);
    const std::string decoded = tree.Read("decoded.bgr");
    // Two frames without the padding, 2 × 15384 = 30768 bytes; the rows compared below are those
    // of the first.
    ASSERT_EQ(decoded.size(), size_t(kWidth) * kHeight * 3 * 2);
    // Decoded top row first: the file's last row.
    for (int y = 0; y < kHeight; ++y) {
        const std::string row = decoded.substr(size_t(y) * kWidth * 3, size_t(kWidth) * 3);
        // Decoded row 0 is matched with stored row 7, at 7 × 1924 = 13468, and the padding byte is
        // left out.
        const auto* stored = reinterpret_cast<const char*>(frame.data()) + size_t(kHeight - 1 - y) * 1924;
        EXPECT_EQ(row, std::string(stored, size_t(kWidth) * 3)) << "row " << y;
    }
}

// With r_smp the frames are read and written on the render thread while the main thread opens
// and finishes captures: finishing with frames still queued leaves every file whole, and no
// frame lands in freed buffers (the sanitizer builds watch that).
class VideoCaptureOnTheRenderThread : public VideoCapture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which starts the renderer. Cvar_Get registers the variable,
        // and Cvar_Set gives it the value even if it was there already.
        Cvar_Get("r_smp", "1", Cvar::LegacyLatch);
        Cvar_Set("r_smp", "1");
        VideoCapture::SetUp();
    }
    void TearDown() override
    {
        // The renderer is shut down first, so the setting does not change under a running render
        // thread.
        VideoCapture::TearDown();
        Cvar_Set("r_smp", "0");
    }
};

TEST_F(VideoCaptureOnTheRenderThread, FinishingWithFramesQueuedLeavesWholeFiles)
{
    // Without the render thread no frame would be queued at the finish, and the test would pass
    // without testing anything.
    ASSERT_TRUE(CL_GLConfig().smpActive);
    for (int file = 0; file < 4; ++file) {
        const std::string name = "videos/queued" + std::to_string(file) + ".avi";
        ASSERT_TRUE(CL_OpenAVIForWriting(name));
        for (int frame = 0; frame < 3; ++frame)
            CapturedFrame();
        ASSERT_TRUE(CL_FinishAVIFile());
    }
    // The last frames have run by now.
    CapturedFrame();
    // No capture is open here, so these two frames write nothing and only push the earlier ones
    // through.
    CapturedFrame();
    for (int file = 0; file < 4; ++file) {
        const std::string name = "videos/queued" + std::to_string(file) + ".avi";
        const AviFields fields = Read(name);
        const int frames = std::stoi(Field(fields, "totalFrames"));
        EXPECT_LE(frames, 3) << name;
        // A file without frames has no "chunk" entry, and at() would throw, so the count is asked
        // first. What matters is that the header's count agrees with the chunks in the file.
        EXPECT_EQ(fields.count("chunk") ? fields.at("chunk").size() : 0u, size_t(frames)) << name;
        // The first header has a riffSize of 0, so this also shows that the final one was written.
        EXPECT_EQ(Field(fields, "riffSize"), std::to_string(std::stoi(Field(fields, "fileSize")) - 8)) << name;
    }
}

// A frame queued in the frame still being built, when its capture ends and the next one
// opens before the frame is handed over, belongs to the first file.
TEST_F(VideoCaptureOnTheRenderThread, AFrameQueuedBeforeTheFinishStaysInItsFile)
{
    ASSERT_TRUE(CL_GLConfig().smpActive);
    const refexport_t& re = CL_Renderer();
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/first.avi"));
    re.BeginFrame();
    // Puts the capture into a frame that EndFrame has not handed over yet, so finishing has to
    // bring it into the first file by itself.
    Client::GetFrameSteps().captureVideoFrame();
    ASSERT_TRUE(CL_FinishAVIFile());
    ASSERT_TRUE(CL_OpenAVIForWriting("videos/second.avi"));
    // The same frame ends while the second capture is open. Had its picture gone to whichever file
    // is open now, the counts would be 0 and 2 instead of 1 and 1.
    re.EndFrame(nullptr, nullptr);
    CapturedFrame();
    ASSERT_TRUE(CL_FinishAVIFile());
    EXPECT_EQ(Field(Read("videos/first.avi"), "totalFrames"), "1");
    EXPECT_EQ(Field(Read("videos/second.avi"), "totalFrames"), "1");
}

} // namespace
