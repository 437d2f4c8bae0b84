/*
 * Checks in-game ROQ video from opening to shut-down, on files built byte by byte in memory. Open
 * puts the bytes into the shared map Files, CIN_OpenVideo gets them back through ServeFile, and
 * Bind asks for the image at a given time, which decodes the frames that are due. Results are read
 * from the texture recorded for unit 0, the last upload of the null back end, the captured log and
 * the RoqVideo behind the handle. SetUp installs the reader before a video is opened, and TearDown
 * closes the videos before removing it.
 */
#include "engine/renderer/video/Cinematic.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/detail/TextureBindCalls.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/AnimatedImage.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/video/detail/RoqVideo.h"
#include "engine/renderer/video/testing/WrittenVideo.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::CIN_Video;
using Renderer::detail::RoqVideo;
using Renderer::detail::VideoState;
using Renderer::Test::Occurrences;
using Bytes = std::string;

// ------------------------------------------------------------------ files laid out by hand

Bytes Le16(unsigned value)
{
    // Low byte first, as the decoder reads its words: 0x1084 becomes 84 10. Bits above the
    // sixteenth are dropped, so Chunk splits its size into two words.
    return { static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff) };
}

// Puts the eight-byte header (id, size, argument) in front of the data. The size is taken from the
// data, so tests that want the two to disagree write the header by hand or cut the result.
Bytes Chunk(unsigned id, unsigned argument, const Bytes& data)
{
    const auto size = static_cast<uint32_t>(data.size());
    return Le16(id) + Le16(size & 0xffff) + Le16(size >> 16) + Le16(argument) + data;
}

Bytes Header(unsigned rate = 30)
{
    // The four size bytes may be 0xff, since ROQ_ReadFileHeader looks at the id and the argument
    // alone; the size limit is applied in ROQ_ReadChunk.
    return Bytes("\x84\x10\xff\xff\xff\xff", 6) + Le16(rate);
}

Bytes QuadInfo(unsigned width = 16, unsigned height = 16)
{
    // The decoder reads the first two words as width and height and leaves the other two unread.
    return Chunk(0x1001, 0, Le16(width) + Le16(height) + Le16(8) + Le16(4));
}

// 256 cells of 2 x 2, cell k of luma k and neutral chroma; 4 x 4 cell k made of 2 x 2 cell k.
Bytes Codebook()
{
    // Argument 0 stands for 256 cells of both kinds, so the data is 256 * 6 + 256 * 4 = 2560
    // bytes. The decoder doubles 4 x 4 cell k into 8 x 8 cell k, which therefore has luma k all
    // over.
    Bytes data;
    for (int cell = 0; cell < 256; ++cell)
        data += Bytes(4, static_cast<char>(cell)) + "\x80\x80";
    for (int cell = 0; cell < 256; ++cell)
        data += Bytes(4, static_cast<char>(cell));
    return Chunk(0x1002, 0, data);
}

// A 16 x 16 frame whose four 8 x 8 blocks all copy the 8 x 8 cell.
Bytes CellFrame(int cell)
{
    // The top byte 0xAA is 10 10 10 10, code 2 for each of the four blocks, and each block then
    // takes one index byte. The four codes in the low byte are not asked for.
    return Chunk(0x1011, 0, Le16(0xAA00) + Bytes(4, static_cast<char>(cell)));
}

Bytes SkipFrame()
{
    // Code 0 for all four blocks: no pixel is written, yet it counts as a frame and the buffers
    // swap.
    return Chunk(0x1011, 0, Le16(0));
}

// A playable 16 x 16 video of frames of the 8 x 8 cells 10, 20, 30, ...
Bytes CellVideo(int frames)
{
    Bytes video = Header() + QuadInfo() + Codebook();
    // Frame n shows cell 10 * n, so a picture can be told by its luma. An index is one byte,
    // enough for 25 frames numbered this way.
    for (int frame = 1; frame <= frames; ++frame)
        video += CellFrame(10 * frame);
    return video;
}

// ------------------------------------------------------------------ the fixture

std::map<std::string, Bytes>& Files()
{
    // Lives for the whole run, so SetUp empties it to keep one test's files out of the next.
    static std::map<std::string, Bytes> files;
    return files;
}

// Replaces the video file reader. The path has to equal the key exactly, case included; a path
// without an entry sets err, which is how a missing file is produced.
std::string ServeFile(const std::string& path, std::error_code& err)
{
    const auto found = Files().find(path);
    if (found == Files().end()) {
        err = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    return found->second;
}

// Videos served from memory over the built-in images without GL, on a four-unit driver; the
// log of "renderer.video" at debug.
class Cinematics : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        Cvar::SetValue("logs.level.renderer.video", "debug");
        GLimp_Config2().maxTextureUnits = 4;
        glState = {};
        // Bind reads the bound texture from entry 0, so the entries must exist before the first
        // bind; 0 is GL's name for no texture.
        glState.currenttextures.assign(4, 0);
        Renderer::detail::BindCalls().bindTexture = [](GLenum, GLuint) {};
        Renderer::detail::R_SetVideoFileReader(&ServeFile);
        Files().clear();
        // The bundle test moves this clock to 67 ms; each test starts again from 0.
        backEnd.refdef.timeMs = 0;
    }

    void TearDown() override
    {
        // Videos are closed first, while the reader, the bind calls and the image table they were
        // opened with are still in place.
        CIN_CloseAllVideos();
        Renderer::detail::R_SetVideoFileReader(nullptr);
        Renderer::detail::BindCalls() = {};
        glState = {};
        GLimp_Config2() = {};
        Cvar::SetValue("r_video_enabled", "1");
        Cvar::SetValue("logs.level.renderer.video", "notice");
        ImageTableFixture::TearDown();
    }

    // Opens the bytes as video/name.roq.
    static int Open(const std::string& name, const Bytes& bytes)
    {
        // A name that is already open gives back its old handle, so each video in a test needs a
        // name of its own for its bytes to be used.
        Files()["video/" + name + ".roq"] = bytes;
        return CIN_OpenVideo(name.c_str());
    }

    // Binds the video at the scene time; true when its own image was bound, false for the
    // default image.
    static bool Bind(int handle, int nowMsec)
    {
        CIN_BindVideo(0, handle, nowMsec);
        const image_t* image = CIN_VideoImage(handle);
        const GLuint bound = glState.currenttextures[0];
        if (image && bound == image->texture->glTexture)
            return true;
        // Any texture other than the default fails the test here, so EXPECT_FALSE(Bind(...)) also
        // proves that the default image was bound.
        EXPECT_EQ(bound, builtinImages.defaultImage->texture->glTexture) << "neither the video nor the default";
        return false;
    }

    // The one place these tests read a video's texels: what the null back end was handed for
    // upload. Reading them from GL (glGetTexImage) instead changes only this function.
    std::vector<uint8_t> ShownTexels() const { return nullBackEnd.LastUpload().texels; }

    // The text keeps growing during a test; to look at one step, tests remember the length before
    // it and search what follows.
    CaptureTarget capture;
    // GLEW's function pointers are null until it is initialised on a context, so selecting a
    // texture unit needs this empty function.
    SwappedEntryPoint<PFNGLACTIVETEXTUREPROC> m_activeTexture { __glewActiveTexture, [](GLenum) {} };
};

// The luma byte of the first pixel of the shown frame: the cells of CellVideo tell frames apart.
int ShownCell(const std::vector<uint8_t>& texels)
{
    // -1 means nothing was uploaded and -2 that the pixel is no grey of the codebook, so a failing
    // test tells the two apart.
    if (texels.empty())
        return -1;
    // Both channels are needed: red is 255 for lumas 253 to 255, and green is 0 for lumas 0 and 1.
    // As a pair they differ for all 256.
    for (int cell = 0; cell < 256; ++cell) {
        if (Renderer::detail::ROQ_YuvToRgba(static_cast<uint8_t>(cell), 128, 128).r == texels[0]
            && Renderer::detail::ROQ_YuvToRgba(static_cast<uint8_t>(cell), 128, 128).g == texels[1])
            return cell;
    }
    return -2;
}

// ------------------------------------------------------------------ opening

TEST_F(Cinematics, NamesGetTheFolderAndExtensionTheyLackAndOneNameGivesOneHandle)
{
    struct Row {
        const char* asked;
        const char* opened;
    };
    // None of these files exists, yet each name gets a handle. A slash or a backslash counts as a
    // folder, and an upper-case extension is recognised.
    const Row rows[] = { { "test", "video/test.roq" }, { "a/b", "a/b.roq" }, { "x.ROQ", "video/x.ROQ" },
        { "c\\d", "c\\d.roq" } };
    for (const Row& row : rows) {
        const int handle = CIN_OpenVideo(row.asked);
        ASSERT_GE(handle, 0) << row.asked;
        EXPECT_EQ(CIN_Video(handle)->name, row.opened);
    }
    // Names are matched without regard to case. The name "test" was opened first, so it has slot 0
    // and the first cinematic image.
    EXPECT_EQ(CIN_OpenVideo("VIDEO/TEST.roq"), CIN_OpenVideo("test"));
    EXPECT_EQ(CIN_VideoImage(CIN_OpenVideo("test")), builtinImages.cinematicImage[0]);
}

TEST_F(Cinematics, TheThirtyThirdVideoIsRefusedAndAnUnknownHandleBindsTheDefault)
{
    // Handles are given out in order from 0, so these take 0 to 31, and the 32 bound below is the
    // first one past the table.
    for (int video = 0; video < 32; ++video)
        ASSERT_EQ(CIN_OpenVideo(("v" + std::to_string(video)).c_str()), video);
    EXPECT_EQ(CIN_OpenVideo("one-too-many"), -1);
    EXPECT_EQ(Occurrences(capture.Text(), "exceeded limit of 32 videos in level"), 1);
    EXPECT_EQ(CIN_OpenVideo("v3"), 3) << "an open video is still found";
    EXPECT_EQ(CIN_VideoImage(-1), nullptr);
    EXPECT_FALSE(Bind(-1, 0));
    EXPECT_FALSE(Bind(32, 0));
}

TEST_F(Cinematics, OpeningFailuresStopTheVideoWithTheirMessage)
{
    struct Row {
        const char* name;
        Bytes bytes;  // empty: no such file
        const char* message;
    };
    // Seven bytes are one less than a header, and the foreign id is 0x1085 where 0x1084 is
    // expected.
    const Row rows[] = {
        { "missing", {}, "couldn't open video video/missing.roq: " },
        { "short", Header().substr(0, 7), "couldn't load video video/short.roq: file truncated" },
        { "foreign", Bytes("\x85\x10\xff\xff\xff\xff\x1e\x00", 8) + QuadInfo(),
            "couldn't load video video/foreign.roq: file format appears not to be ROQ" },
    };
    for (const Row& row : rows) {
        const std::string before = capture.Text();
        // The missing file must stay out of Files: an entry without bytes would be found and
        // served as an empty file, which is another error.
        const int handle = row.bytes.empty() ? CIN_OpenVideo(row.name) : Open(row.name, row.bytes);
        const std::string log = capture.Text().substr(before.size());
        // A failure does not return -1; the handle is valid and stands for a stopped video.
        ASSERT_GE(handle, 0) << row.name;
        EXPECT_EQ(Occurrences(log, row.message), 1) << row.name << "\n" << log;
        EXPECT_EQ(Occurrences(log, "stopping video video/" + std::string(row.name) + ".roq due to error"), 1);
        EXPECT_EQ(CIN_Video(handle)->state, VideoState::Stopped);
        EXPECT_TRUE(CIN_Video(handle)->fileData.empty());
        EXPECT_FALSE(Bind(handle, 0)) << row.name;
        EXPECT_EQ(CIN_OpenVideo(row.name), handle) << "a stopped video is not opened again";
    }
}

TEST_F(Cinematics, AVideoWhileVideosAreOffNeverPlays)
{
    Cvar::SetValue("r_video_enabled", "0");
    const int handle = Open("off", CellVideo(2));
    EXPECT_EQ(CIN_Video(handle)->state, VideoState::Stopped);
    EXPECT_FALSE(Bind(handle, 0));
    Cvar::SetValue("r_video_enabled", "1");
    EXPECT_FALSE(Bind(handle, 100)) << "it was never read";
}

TEST_F(Cinematics, AHeaderRateOtherThanThirtyWarnsAndPlaysAtThirty)
{
    Bytes video = CellVideo(3);
    // Bytes 6 and 7 are the argument of the file header, which holds the frame rate.
    video.replace(6, 2, Le16(25));
    const int handle = Open("rate", video);
    EXPECT_EQ(Occurrences(capture.Text(), "video/rate.roq: FPS must be 30"), 1);
    EXPECT_TRUE(Bind(handle, 0));
    EXPECT_TRUE(Bind(handle, 67));
    // 67 ms are 2.01 frames at 30 a second but 1.675 at 25, so a count of 2 shows that the
    // header's rate was not used.
    EXPECT_EQ(CIN_Video(handle)->frameNum, 2);

    const std::string before = capture.Text();
    Open("zero", [] { Bytes zero = CellVideo(1); zero.replace(6, 2, Le16(0)); return zero; }());
    EXPECT_EQ(Occurrences(capture.Text().substr(before.size()), "FPS must be 30"), 0) << "0 means the default";
}

// ------------------------------------------------------------------ chunks

TEST_F(Cinematics, FormatErrorsWhilePlayingStopTheVideoWithTheirMessage)
{
    const Bytes start = Header() + QuadInfo() + Codebook();
    // Both headers are written by hand. Six zero bytes give a size of 0; the size words 1 and 1
    // give 0x10001 = 65537, one over the limit. The data of the second is complete, so its size is
    // all that is wrong.
    Bytes sizeZero = Le16(0x1002) + Bytes(6, '\0');
    Bytes tooLarge = Le16(0x1002) + Le16(0x0001) + Le16(0x0001) + Le16(0) + Bytes(65537, '\0');
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each video opens and then fails in its first bind. 1535 and 1537 bytes miss by one the 256 *
    // 6 = 1536 that argument 0 asks for. The one-byte data takes the unsupported chunks past the
    // size check. "cut" runs out of data at the third block's index, inside a complete chunk,
    // while "beyond" lacks part of the chunk itself.
    const Row rows[] = {
        { "size0", start + sizeZero, "bad frame data size" },
        { "size65537", start + tooLarge, "bad frame data size" },
        { "tall", Header() + QuadInfo(16, 4097), "invalid dimensions" },
        { "odd", Header() + QuadInfo(17, 16), "invalid dimensions" },
        { "empty", Header() + QuadInfo(0, 16), "invalid dimensions" },
        { "twice", Header() + QuadInfo() + QuadInfo(), "ROQ_QUAD_INFO may not appear twice" },
        { "early", Header() + Codebook() + CellFrame(1), "ROQ_QUAD_INFO must appear before first frame" },
        { "hang", start + Chunk(0x1013, 0, "x"), "ROQ_QUAD_HANG not implemented" },
        { "packet", start + Chunk(0x1030, 0, "x"), "ROQ_PACKET not implemented" },
        { "unknown", start + Chunk(0x1099, 0, "x"), "unknown roq_id command" },
        { "few", Header() + QuadInfo() + Chunk(0x1002, 0, Bytes(1535, '\0')), "not enough data for codebook" },
        { "more", Header() + QuadInfo() + Chunk(0x1002, 0, Bytes(1537, '\0')), "wrong data size for codebook" },
        // Block 0 moved from seven rows above the frame.
        { "above", start + Chunk(0x1011, 0, Le16(0x4000) + "\x8f"), "checked_memcpy out of bounds" },
        { "cut", start + Chunk(0x1011, 0, Le16(0xAA00) + "\x01\x02"), "file truncated" },
        { "beyond", start + Bytes(CellFrame(1)).substr(0, 10), "file truncated" },
        { "headerOnly", Header(), "file truncated" },
    };
    for (const Row& row : rows) {
        const int handle = Open(row.name, row.bytes);
        // Taken after opening, so the messages counted below come from the bind.
        const std::string before = capture.Text();
        EXPECT_FALSE(Bind(handle, 0)) << row.name;
        const std::string log = capture.Text().substr(before.size());
        const std::string name = "video/" + std::string(row.name) + ".roq";
        EXPECT_EQ(Occurrences(log, "error during ROQ video playback of " + name + ": " + row.message), 1)
            << row.name << "\n" << log;
        EXPECT_EQ(Occurrences(log, "stopping video " + name + " due to error"), 1) << row.name;
        EXPECT_EQ(CIN_Video(handle)->state, VideoState::Stopped) << row.name;
        EXPECT_FALSE(Bind(handle, 100)) << row.name;
    }
}

TEST_F(Cinematics, ChunksThatAreNotFramesAreSkippedOrOnlyNoted)
{
    Bytes bigSizeByte = Codebook();
    // Counted as part of the size, 0x7f would put it far above the limit of 65536 and stop the
    // video.
    bigSizeByte[5] = '\x7f';  // not part of the size
    const Bytes video = Header() + QuadInfo() + Chunk(0x1012, 0, "jpeg") + Chunk(0x1020, 0, "mono")
        + Chunk(0x1021, 0, "stereo") + bigSizeByte + CellFrame(40) + CellFrame(50);
    const int handle = Open("noted", video);
    EXPECT_TRUE(Bind(handle, 0));
    // One notice for the mono chunk and one for the stereo chunk; the JPEG chunk is passed over
    // without a message.
    EXPECT_EQ(Occurrences(capture.Text(), "sound not allowed in in-game video"), 2);
    EXPECT_EQ(ShownCell(ShownTexels()), 40);
    EXPECT_TRUE(Bind(handle, 67));
    EXPECT_EQ(ShownCell(ShownTexels()), 50);
}

TEST_F(Cinematics, EmptyVideosEndWithTheirMessage)
{
    // The codebook is the last chunk, so the decoder reaches the end of the data with frameNum
    // still 0.
    const int handle = Open("noframes", Header() + QuadInfo() + Codebook());
    EXPECT_FALSE(Bind(handle, 0));
    EXPECT_EQ(Occurrences(capture.Text(), "video video/noframes.roq has no frames"), 1);
    EXPECT_EQ(Occurrences(capture.Text(), "stopping video video/noframes.roq due to error"), 1);
}

TEST_F(Cinematics, CodebookArgumentsCountTheCellsTheDataMustHold)
{
    // Cell k of luma k (k < 16 also as 4 x 4 cells of 2 x 2 cell 255 - k).
    Bytes cells2;
    for (int cell = 0; cell < 256; ++cell)
        cells2 += Bytes(4, static_cast<char>(cell)) + "\x80\x80";
    Bytes cells4;
    for (int cell = 0; cell < 16; ++cell)
        cells4 += Bytes(4, static_cast<char>(255 - cell));
    struct Row {
        unsigned argument;
        Bytes data;
        bool has4x4;
    };
    // In 0x0010 the high byte 0 means 256 cells of 2 x 2 and the low byte means 16 cells of 4 x 4,
    // so 1536 + 64 = 1600 bytes. Argument 0 is also accepted with the 1536 bytes of the 2 x 2
    // cells alone.
    const Row rows[] = { { 0, cells2, false }, { 0x0010, cells2 + cells4, true } };
    for (const Row& row : rows) {
        // The skip frame gives the bind something to show; a video without frames would stop with
        // an error.
        const int handle = Open("codebook" + std::to_string(row.argument),
            Header() + QuadInfo() + Chunk(0x1002, row.argument, row.data) + SkipFrame());
        ASSERT_TRUE(Bind(handle, 0));
        const RoqVideo& video = *CIN_Video(handle);
        const auto luma = [](int cell) { return Renderer::detail::ROQ_YuvToRgba(static_cast<uint8_t>(cell), 128, 128).r; };
        // A 2 x 2 cell has 16 bytes, so + 12 is its fourth pixel; a 4 x 4 cell has 64, so + 60 is
        // its sixteenth. Cell 15 of 4 x 4 is built from 2 x 2 cell 255 - 15 = 240.
        EXPECT_EQ(video.cells2x2[255 * 16 + 12], luma(255)) << "the last 2 x 2 cell's last pixel";
        EXPECT_EQ(video.cells4x4[15 * 64 + 60], row.has4x4 ? luma(240) : 0) << row.argument;
        EXPECT_EQ(video.cells4x4[16 * 64], 0) << "no 17th cell";
    }
}

// ------------------------------------------------------------------ decoding

TEST_F(Cinematics, YuvBecomesRgbByTheSinglePrecisionTables)
{
    struct Row {
        uint8_t y, u, v;
        uint8_t r, g, b;
    };
    // Neutral input gives 129, 128, 129 because the tables are centred on 127.5 and not on 128.
    // The other rows push channels past both ends of the range to reach the clamping.
    const Row rows[] = { { 128, 128, 128, 129, 128, 129 }, { 0, 0, 0, 0, 139, 0 }, { 255, 255, 255, 255, 117, 255 },
        { 76, 85, 255, 255, 0, 0 } };
    for (const Row& row : rows) {
        const auto pixel = Renderer::detail::ROQ_YuvToRgba(row.y, row.u, row.v);
        EXPECT_EQ(std::vector<int>({ pixel.r, pixel.g, pixel.b, pixel.a }), std::vector<int>({ row.r, row.g, row.b, 255 }))
            << int(row.y) << " " << int(row.u) << " " << int(row.v);
    }
}

TEST_F(Cinematics, ASkippedBlockKeepsTheFrameFromTwoBackAsTheBuffersSwap)
{
    const int handle = Open("swap", Header() + QuadInfo() + Codebook() + CellFrame(60) + CellFrame(70) + SkipFrame());
    // Frame 1 writes 60 into one buffer and frame 2 writes 70 into the other; frame 3 leaves the
    // first as it was, so 60 comes back.
    const int shown[] = { 60, 70, 60 };
    for (int frame = 0; frame < 3; ++frame) {
        // Steps of 34 ms make one more frame due at each bind: 34, 68 and 102 ms are 1.02, 2.04
        // and 3.06 frames.
        ASSERT_TRUE(Bind(handle, 34 * (frame + 1)));
        EXPECT_EQ(ShownCell(ShownTexels()), shown[frame]) << "frame " << frame + 1;
    }
}

// Every code and non-zero motion arguments, against the frames of the format's plain decoder.
TEST_F(Cinematics, WrittenVideosDecodeToTheModelDecodersFrames)
{
    struct Size {
        int width, height, frames;
    };
    // The size that is not square would show width and height being mixed up, which 256 x 256
    // can't.
    for (const Size size : { Size { 64, 48, 5 }, Size { 256, 256, 6 } }) {
        const Renderer::Test::WrittenVideo written = Renderer::Test::WriteVideo(size.width, size.height, size.frames, 7);
        const std::vector<uint8_t>& model = written.frames;
        const size_t frameSize = size_t(size.width) * size.height * 4;
        ASSERT_EQ(model.size(), frameSize * size.frames);

        const int handle = Open("written" + std::to_string(size.width), written.bytes);
        for (int frame = 0; frame < size.frames; ++frame) {
            ASSERT_TRUE(Bind(handle, 34 * (frame + 1))) << frame;
            const std::vector<uint8_t> shown = ShownTexels();
            // This must hold before std::equal, which takes its length from the shown texels: a
            // short upload could pass, and a long one could read past the model.
            ASSERT_EQ(shown.size(), frameSize);
            EXPECT_TRUE(std::equal(shown.begin(), shown.end(), model.begin() + frame * frameSize))
                << size.width << " x " << size.height << ", frame " << frame + 1;
        }
        EXPECT_EQ(nullBackEnd.LastUpload().width, size.width);
        EXPECT_EQ(nullBackEnd.LastUpload().height, size.height);
    }
}

// ------------------------------------------------------------------ timing

TEST_F(Cinematics, FramesFollowTheSceneClockAtThirtyASecond)
{
    const int handle = Open("clock", CellVideo(5));
    struct Row {
        int now;
        int cell;
    };
    // The frames due are ms * 30 / 1000, rounded down: 66 ms give 1.98 and stay on the first
    // frame, 67 ms give 2.01 and 100 ms give 3. At 0 ms the first frame is shown although none is
    // due yet.
    const Row rows[] = { { 0, 10 }, { 33, 10 }, { 34, 10 }, { 66, 10 }, { 67, 20 }, { 100, 30 } };
    for (const Row& row : rows) {
        ASSERT_TRUE(Bind(handle, row.now));
        EXPECT_EQ(ShownCell(ShownTexels()), row.cell) << row.now << " ms";
    }
}

TEST_F(Cinematics, AVideoFarBehindTheClockResumesWithItsNextFrame)
{
    const int handle = Open("paused", CellVideo(5));
    ASSERT_TRUE(Bind(handle, 0));
    // By the clock 60 frames are due here. The video does not catch up but shows its second frame
    // and counts on from this time, so 34 ms later the third is due.
    ASSERT_TRUE(Bind(handle, 2000));
    EXPECT_EQ(Occurrences(capture.Text(), "unpaused video video/paused.roq"), 1);
    EXPECT_EQ(ShownCell(ShownTexels()), 20);
    ASSERT_TRUE(Bind(handle, 2034));
    EXPECT_EQ(ShownCell(ShownTexels()), 30);
}

TEST_F(Cinematics, AShortVideoLoopsWithoutDecodingPastItsFramesInOneBind)
{
    const int handle = Open("loop", CellVideo(3));
    std::vector<int> shown;
    // A frame lasts 33.3 ms, so steps of 33 ms have at most one new frame due and no cell is left
    // out of the 10, 20, 30 pattern checked below.
    for (int now = 0; now <= 2000; now += 33) {
        ASSERT_TRUE(Bind(handle, now));
        // Binds between two frames show the same picture again, so only changes are collected.
        if (shown.empty() || shown.back() != ShownCell(ShownTexels()))
            shown.push_back(ShownCell(ShownTexels()));
    }
    ASSERT_GE(shown.size(), 9u);
    for (size_t at = 0; at < shown.size(); ++at)
        EXPECT_EQ(shown[at], 10 * (1 + int(at % 3))) << at;
    EXPECT_GE(Occurrences(capture.Text(), "restarting video video/loop.roq"), 3);

    // A clock that jumps far ahead still decodes a bounded run.
    ASSERT_TRUE(Bind(handle, 1000000));
    // frameNum starts over with each restart, so 3 is one full pass, although the clock would ask
    // for thousands of frames.
    EXPECT_LE(CIN_Video(handle)->frameNum, 3);
}

// ------------------------------------------------------------------ stages and shut-down

TEST_F(Cinematics, AVideoBundleBindsItsFrameByTheBackEndsSceneTime)
{
    const int handle = Open("bundle", CellVideo(3));
    stageBundle_t bundle;
    bundle.videoHandle = handle;
    bundle.showsVideo = true;
    bundle.images[0] = CIN_VideoImage(handle);
    // BindAnimatedImage is given no time, so the second frame can appear only if the 67 ms are
    // taken from here.
    backEnd.refdef.timeMs = 67;
    BindAnimatedImage(0, &bundle);
    EXPECT_EQ(glState.currenttextures[0], CIN_VideoImage(handle)->texture->glTexture);
    EXPECT_EQ(ShownCell(ShownTexels()), 20);
}

TEST_F(Cinematics, ClosingEmptiesTheTable)
{
    EXPECT_EQ(Open("first", CellVideo(1)), 0);
    CIN_CloseAllVideos();
    EXPECT_EQ(CIN_Video(0), nullptr);
    // Handle 0 again: closing frees the slots and the numbering starts over.
    EXPECT_EQ(Open("second", CellVideo(1)), 0);
}

} // namespace
