/*
 * Decodes ROQ video held in memory into RGBA frames, one chunk per call. ROQ_ReadFileHeader checks
 * the signature and leaves the position at the first chunk; ROQ_ReadChunk then moves past one
 * chunk at a time and hands its data to the reader for its id. Everything that lasts between calls
 * is in RoqVideo: the frame size and block offsets from the quad info, the cells from the
 * codebooks, and two frame buffers that swap after each vector frame. Quad info must come before
 * the first frame. Malformed data is reported by BadROQException, and ROQ_Rewind prepares another
 * pass.
 */
#include "engine/renderer/video/detail/RoqVideo.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/errors/Errors.h"

namespace Renderer::detail {

namespace {

constexpr uint16_t kSignature = 0x1084;
constexpr uint16_t kQuadInfo = 0x1001;
constexpr uint16_t kCodebook = 0x1002;
constexpr uint16_t kQuadVector = 0x1011;
constexpr uint16_t kQuadJpeg = 0x1012;
constexpr uint16_t kQuadHang = 0x1013;
constexpr uint16_t kSoundMono = 0x1020;
constexpr uint16_t kSoundStereo = 0x1021;
constexpr uint16_t kPacket = 0x1030;
// The file header has the same eight-byte layout, so this is also the position of the first chunk.
constexpr size_t kChunkHeaderSize = 8;
constexpr uint32_t kMaxChunkSize = 65536;
// Keeps byte offsets within 32 bits: the largest frame is 4096 * 4096 * 4 = 67108864 bytes.
constexpr uint32_t kMaxDimension = 4096;

// What each input byte adds to a channel, in units of 1/64; the sums go through Clamp, which
// shifts the six fraction bits away.
struct YuvTables {
    std::array<int, 256> y, uToBlue, vToRed, uToGreen, vToGreen;
};

// Single precision and truncation toward zero, as the format's reference tables round.
const YuvTables& Tables()
{
    static const YuvTables tables = [] {
        YuvTables made {};
        for (int j = 0; j < 256; ++j) {
            // Twice the distance from 127.5, so 0 gives -255, 128 gives 1 and 255 gives 255.
            const float x = static_cast<float>(2 * j - 255);
            // Stretches 0..255 to 0..16383: 255 gives 16320 | 63 = 16383. The shift leaves the low
            // six bits empty, so the OR adds.
            made.y[j] = (j << 6) | (j >> 2);
            made.uToBlue[j] = static_cast<int>(x * 57.204f + 32.0f);
            made.vToRed[j] = static_cast<int>(x * 45.364f + 32.0f);
            // No 32 here: it is the half that rounds the later shift by six, and green, which sums
            // two chroma tables, gets it once from vToGreen.
            made.uToGreen[j] = static_cast<int>(x * -11.51248f);
            made.vToGreen[j] = static_cast<int>(x * -23.35248f + 32.0f);
        }
        return made;
    }();
    return tables;
}

uint8_t Clamp(int channel)
{
    // Both limits are tested before the cast, which would otherwise wrap: -64 would become 255.
    // 16383 is 255 * 64 + 63, the last value that still shifts to 255.
    if (channel < 0)
        return 0;
    if (channel > 16383)
        return 255;
    return static_cast<uint8_t>(channel >> 6);
}

struct ChunkHeader {
    uint16_t id;
    uint32_t size;
    uint16_t argument;
};

ChunkHeader ReadChunkHeader(const RoqVideo& video)
{
    // The subtraction is unsigned, so position must not lie beyond the end of the file.
    // ROQ_ReadChunk keeps to this by checking a chunk's size before it moves on.
    if (video.fileData.size() - video.position < kChunkHeaderSize)
        throw BadROQException("file truncated");
    const auto* bytes = reinterpret_cast<const uint8_t*>(video.fileData.data() + video.position);
    // Byte 5 of the size is not part of it.
    return { static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
        static_cast<uint32_t>(bytes[2] | bytes[3] << 8 | bytes[4] << 16),
        static_cast<uint16_t>(bytes[6] | bytes[7] << 8) };
}

// The data of one chunk, read strictly inside it.
class ChunkReader {
public:
    // Keeps a pointer into the file data without owning it, so the reader must not outlive that
    // data.
    ChunkReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint8_t Byte()
    {
        if (m_at >= m_size)
            throw BadROQException("file truncated");
        return m_data[m_at++];
    }

    uint16_t Word()
    {
        // Read in a statement of its own, because C++ does not fix the order in which the two
        // operands of | are evaluated.
        const uint8_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }

    // The next two-bit code; a flag word holds eight, from its top bits down.
    int Code()
    {
        // Flag words lie between the argument bytes, so the next one is read only when a code is
        // asked for and none is left. 0xAA00 yields 2, 2, 2, 2, 0, 0, 0, 0.
        if (m_codesLeft == 0) {
            m_flags = Word();
            m_codesLeft = 8;
        }
        m_codesLeft--;
        return (m_flags >> (2 * m_codesLeft)) & 3;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint16_t m_flags = 0;
    int m_codesLeft = 0;
};

// Copies rows of a block between frames (or from a codebook cell into a frame), refusing any
// row that would leave either buffer.
void CheckedCopy(uint8_t* destination, size_t destinationSize, int64_t destinationOffset, size_t destinationStride,
    const uint8_t* source, size_t sourceSize, int64_t sourceOffset, size_t sourceStride, size_t rowBytes, int rows)
{
    if (destinationSize == 0 || sourceSize == 0)
        Sys::Error("ROQ checked_memcpy: zero-length buffer");
    // Offsets only grow from row to row, so the start of the first row and the end of the last one
    // cover the whole block, before a byte is written. In a 16 x 16 frame the 8 x 8 block at (8,
    // 8) starts at 544 and ends at 544 + 7 * 64 + 32 = 1024, exactly the buffer size.
    const int64_t lastRow = rows - 1;
    if (destinationOffset < 0 || sourceOffset < 0
        || destinationOffset + lastRow * int64_t(destinationStride) + int64_t(rowBytes) > int64_t(destinationSize)
        || sourceOffset + lastRow * int64_t(sourceStride) + int64_t(rowBytes) > int64_t(sourceSize))
        throw BadROQException("checked_memcpy out of bounds");
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination + destinationOffset + row * int64_t(destinationStride),
            source + sourceOffset + row * int64_t(sourceStride), rowBytes);
    }
}

// frameNum also tells the phase: -1 before the quad info, 0 once it is read, then the number of
// frames decoded. A second quad info in the same pass therefore fails.
void ReadQuadInfo(RoqVideo& video, ChunkReader data)
{
    if (video.frameNum != -1)
        throw BadROQException("ROQ_QUAD_INFO may not appear twice");
    // After a restart the frames keep their size.
    if (video.width == 0) {
        const uint32_t width = data.Word();
        const uint32_t height = data.Word();
        // Zero needs its own test, as 0 % 16 is 0. Multiples of 16 let whole macroblocks cover the
        // frame.
        if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension || width % 16 || height % 16)
            throw BadROQException("invalid dimensions");
        video.width = width;
        video.height = height;
        video.stride = width * 4;
        const size_t frameSize = size_t(width) * height * 4;
        // Zeroed, so that blocks skipped in the first two frames have defined pixels.
        video.previousFrame.assign(frameSize, 0);
        video.currentFrame.assign(frameSize, 0);
        video.blockOffsets.clear();
        // Twenty offsets per macroblock: four 8 x 8 blocks, each followed by its four 4 x 4
        // blocks. With 16 x 16 pixels and a stride of 64 the list begins 0, 0, 16, 256, 272, then
        // 32 for the second block. ReadQuadVector relies on these groups of five.
        video.blockOffsets.reserve(size_t(width / 16) * (height / 16) * 20);
        auto offset = [&](uint32_t x, uint32_t y) { return y * video.stride + x * 4; };
        static constexpr uint32_t kCorners[4][2] = { { 0, 0 }, { 8, 0 }, { 0, 8 }, { 8, 8 } };
        for (uint32_t y = 0; y < height; y += 16) {
            for (uint32_t x = 0; x < width; x += 16) {
                for (const auto& quadrant : kCorners) {
                    const uint32_t qx = x + quadrant[0], qy = y + quadrant[1];
                    video.blockOffsets.push_back(offset(qx, qy));
                    for (const auto& corner : kCorners)
                        video.blockOffsets.push_back(offset(qx + corner[0] / 2, qy + corner[1] / 2));
                }
            }
        }
    }
    video.frameNum = 0;
}

void ReadCodebook(RoqVideo& video, const uint8_t* data, uint32_t size, uint16_t argument)
{
    // A count of 256 does not fit a byte and is written as 0. For the 4 x 4 cells that holds only
    // if the whole argument is 0: 0x1000 means 16 cells of 2 x 2 and none of 4 x 4.
    uint32_t count2x2 = argument >> 8;
    uint32_t count4x4 = argument & 0xff;
    if (count2x2 == 0)
        count2x2 = 256;
    if (argument == 0)
        count4x4 = 256;
    // Both size checks come before the first write, so a refused codebook leaves the old cells as
    // they were.
    if (size < 6 * count2x2)
        throw BadROQException("not enough data for codebook");
    if (size != 6 * count2x2 && size != 6 * count2x2 + 4 * count4x4)
        throw BadROQException("wrong data size for codebook");

    // Six bytes per cell: four lumas, then one U and one V shared by the four pixels.
    for (uint32_t cell = 0; cell < count2x2; ++cell) {
        const uint8_t* yuv = data + 6 * cell;
        for (int pixel = 0; pixel < 4; ++pixel) {
            const RoqPixel rgba = ROQ_YuvToRgba(yuv[pixel], yuv[4], yuv[5]);
            std::memcpy(video.cells2x2 + cell * 16 + pixel * 4, &rgba, 4);
        }
    }
    // With 2 x 2 cells alone, the 4 x 4 and 8 x 8 cells of an earlier codebook stay in use.
    if (size == 6 * count2x2)
        return;

    // An index is one byte and the table has 256 cells, so it always fits; it may also name a 2 x
    // 2 cell kept from an earlier codebook.
    const uint8_t* indices = data + 6 * count2x2;
    for (uint32_t cell = 0; cell < count4x4; ++cell) {
        uint8_t* cell4 = video.cells4x4 + cell * 64;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const uint8_t* cell2 = video.cells2x2 + indices[4 * cell + quarter] * 16;
            // A quarter's two rows of two pixels, at (0, 0), (2, 0), (0, 2) or (2, 2).
            const int x = (quarter & 1) * 2, y = (quarter >> 1) * 2;
            std::memcpy(cell4 + (y * 4 + x) * 4, cell2, 8);
            std::memcpy(cell4 + ((y + 1) * 4 + x) * 4, cell2 + 8, 8);
        }
        // Each pixel of the 4 x 4 cell is doubled both ways: pixel (5, 2) here comes from (2, 1)
        // there.
        uint8_t* cell8 = video.cells8x8 + cell * 256;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                std::memcpy(cell8 + (y * 8 + x) * 4, cell4 + ((y / 2) * 4 + x / 2) * 4, 4);
        }
    }
}

void ReadQuadVector(RoqVideo& video, ChunkReader data, uint16_t argument)
{
    if (video.frameNum < 0)
        throw BadROQException("ROQ_QUAD_INFO must appear before first frame");
    // The two bytes are signed and shift all motion of this frame: 0xff is -1, not 255.
    const int mx = static_cast<int8_t>(argument >> 8);
    const int my = static_cast<int8_t>(argument & 0xff);
    const auto stride = static_cast<int>(video.stride);
    // The high four bits of a motion byte move across, the low four down, each from 8 to -7 before
    // the frame's shift. With an argument of 0, 0x88 is no motion and 0x8f is seven rows up.
    for (int m = 0; m < 256; ++m)
        video.motionTable[m] = (8 - (m & 15) - my) * stride + (8 - (m >> 4) - mx) * 4;

    uint8_t* current = video.currentFrame.data();
    const size_t frameSize = video.currentFrame.size();
    const uint8_t* previous = video.previousFrame.data();
    auto motion = [&](uint32_t offset, int size) {
        const int64_t source = int64_t(offset) + video.motionTable[data.Byte()];
        CheckedCopy(current, frameSize, offset, video.stride, previous, frameSize, source, video.stride, size * 4, size);
    };
    // Cells are stored without gaps, so their stride is their own width: 4 x 4 cell 3 starts at
    // byte 3 * 64 = 192 with rows of 16 bytes.
    auto cell = [&](uint32_t offset, const uint8_t* cells, size_t cellsSize, int size) {
        const size_t index = data.Byte();
        CheckedCopy(current, frameSize, offset, video.stride, cells, cellsSize, index * size * size * 4, size * 4,
            size * 4, size);
    };

    for (size_t n = 0; n < video.blockOffsets.size(); n += 5) {
        const uint32_t offset = video.blockOffsets[n];
        switch (data.Code()) {
        // Nothing is written, so the block keeps what this buffer got two frames ago.
        case 0:
            break;
        case 1:
            motion(offset, 8);
            break;
        case 2:
            cell(offset, video.cells8x8, sizeof(video.cells8x8), 8);
            break;
        case 3:
            for (size_t sub = n + 1; sub <= n + 4; ++sub) {
                const uint32_t subOffset = video.blockOffsets[sub];
                switch (data.Code()) {
                case 0:
                    break;
                case 1:
                    motion(subOffset, 4);
                    break;
                case 2:
                    cell(subOffset, video.cells4x4, sizeof(video.cells4x4), 4);
                    break;
                case 3:
                    // Byte offsets of the four 2 x 2 corners: 8 bytes are two pixels, 2 * stride
                    // two rows. Each corner takes an index byte of its own.
                    for (uint32_t corner : { 0u, 8u, 2 * video.stride, 2 * video.stride + 8 })
                        cell(subOffset + corner, video.cells2x2, sizeof(video.cells2x2), 2);
                    break;
                }
            }
            break;
        }
    }
    // Exchanges the buffers without copying pixels. previousFrame now holds the frame just
    // decoded, the source for the next frame's motion. A frame that throws earlier is not swapped
    // in or counted.
    std::swap(video.previousFrame, video.currentFrame);
    video.frameUpdated = true;
    video.frameNum++;
}

} // namespace

// Neutral grey 128 gives red (8224 + 77) >> 6 = 129. Alpha is always 255.
RoqPixel ROQ_YuvToRgba(uint8_t y, uint8_t u, uint8_t v)
{
    const YuvTables& tables = Tables();
    const int luma = tables.y[y];
    return { Clamp(luma + tables.vToRed[v]), Clamp(luma + tables.uToGreen[u] + tables.vToGreen[v]),
        Clamp(luma + tables.uToBlue[u]), 255 };
}

// Returns the header's argument, the frame rate, and leaves judging it to the caller.
int ROQ_ReadFileHeader(RoqVideo& video)
{
    video.position = 0;
    const ChunkHeader header = ReadChunkHeader(video);
    if (header.id != kSignature)
        throw BadROQException("file format appears not to be ROQ");
    video.position = kChunkHeaderSize;
    return header.argument;
}

void ROQ_ReadChunk(RoqVideo& video)
{
    const ChunkHeader header = ReadChunkHeader(video);
    if (header.size < 1 || header.size > kMaxChunkSize)
        throw BadROQException("bad frame data size");
    if (video.fileData.size() - video.position - kChunkHeaderSize < header.size)
        throw BadROQException("file truncated");
    const auto* data = reinterpret_cast<const uint8_t*>(video.fileData.data() + video.position + kChunkHeaderSize);
    // Moved on before the chunk is handled, so chunks that are passed over need no further step.
    video.position += kChunkHeaderSize + header.size;

    switch (header.id) {
    case kSignature:
        video.state = VideoState::Ended;
        return;
    case kQuadInfo:
        ReadQuadInfo(video, { data, header.size });
        break;
    case kCodebook:
        ReadCodebook(video, data, header.size, header.argument);
        break;
    case kQuadVector:
        ReadQuadVector(video, { data, header.size }, header.argument);
        break;
    case kQuadJpeg:
        break;
    case kQuadHang:
        throw BadROQException("ROQ_QUAD_HANG not implemented");
    case kSoundMono:
    case kSoundStereo:
        VideoLogger().Notice("sound not allowed in in-game video");
        break;
    case kPacket:
        throw BadROQException("ROQ_PACKET not implemented");
    default:
        throw BadROQException("unknown roq_id command");
    }
    // Set in the same call that handles the last chunk, so a video can be at its end with a new
    // frame still to be shown.
    if (video.position >= video.fileData.size())
        video.state = VideoState::Ended;
}

void ROQ_Rewind(RoqVideo& video)
{
    video.frameUpdated = false;
    video.position = kChunkHeaderSize;
    // Lets ReadQuadInfo accept the file's quad info once more; width, height and block offsets are
    // kept, so the buffers are not allocated again.
    video.frameNum = -1;
    video.state = VideoState::Playing;
    std::memset(video.motionTable, 0, sizeof(video.motionTable));
    std::memset(video.cells2x2, 0, sizeof(video.cells2x2));
    std::memset(video.cells4x4, 0, sizeof(video.cells4x4));
    std::memset(video.cells8x8, 0, sizeof(video.cells8x8));
    // Skipped blocks in the first frames must find zeroes, as in the first pass, and not the end
    // of the last one.
    std::fill(video.previousFrame.begin(), video.previousFrame.end(), 0);
    std::fill(video.currentFrame.begin(), video.currentFrame.end(), 0);
}

} // namespace Renderer::detail
