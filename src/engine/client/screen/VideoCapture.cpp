#include "engine/client/screen/VideoCapture.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/client/records/ClientFrame.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/detail/VideoCaptureLimit.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/Path.h"
#include "engine/renderer/RendererExports.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kHeaderSize = 224;
constexpr int kMaxOpenChunks = 16;
constexpr int kScratchSize = 2048;
constexpr int32_t kIndexKeyFrame = 0x10;

struct CaptureBuffers {
    std::unique_ptr<uint8_t[]> capture;
    std::unique_ptr<uint8_t[]> encode;
    size_t captureSize = 0;
    size_t encodeSize = 0;
};

struct AviCapture {
    bool isOpen = false;
    int aviFile = 0;
    // The whole name: a roll-over's "<name>_" never comes back to the file just finished.
    std::string fileName;
    int32_t bytesWritten = 0;
    int32_t moviListOffset = 0;
    int32_t moviListSize = 0;
    int indexFile = 0;
    int32_t indexEntries = 0;
    int32_t frameRate = 0;
    int32_t microSecPerFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoFrames = 0;
    int32_t largestFrame = 0;
    bool useMotionJpeg = false;
    int32_t chunkStarts[kMaxOpenChunks] = {};
    int32_t openChunks = 0;
    CaptureBuffers buffers;
};

// Frame writes come from the thread executing render commands, opening and finishing from
// the main thread: the state is only touched under this lock.
std::recursive_mutex captureMutex;
AviCapture capture;
// The buffers of the last finished capture: a video-frame command queued before the finish
// may still read the frame into them on the render thread, so they are kept, and the next
// capture of the same size takes them over instead of freeing them.
CaptureBuffers retiredBuffers;
int64_t fileLimit = 2147483647;

uint8_t scratch[kScratchSize];
int scratchPos = 0;

// What the capture says while it holds the lock goes out once the lock is released: a log
// target may itself ask whether a capture runs, and that takes the lock.
struct HeldLine {
    bool warning;
    std::string text;
};
std::vector<HeldLine> heldLines;

void HoldNotice(std::string text)
{
    heldLines.push_back({false, std::move(text)});
}

void HoldWarning(std::string text)
{
    heldLines.push_back({true, std::move(text)});
}

// Holds the capture's lock; its end logs the lines held meanwhile, unlocked.
class CaptureLock {
public:
    ~CaptureLock()
    {
        std::vector<HeldLine> lines = std::move(heldLines);
        heldLines.clear();
        m_lock.unlock();
        for (const HeldLine& line : lines) {
            if (line.warning)
                Log::DefaultLogger().Warn("%s", line.text);
            else
                Log::Notice("%s", line.text);
        }
    }

private:
    std::unique_lock<std::recursive_mutex> m_lock {captureMutex};
};

void WriteBytes(const void* bytes, int size)
{
    std::memcpy(scratch + scratchPos, bytes, static_cast<size_t>(size));
    scratchPos += size;
}

void WriteInt32(int32_t value)
{
    const uint8_t bytes[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
    WriteBytes(bytes, 4);
}

void WriteInt16(int16_t value)
{
    const uint8_t bytes[2] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8) };
    WriteBytes(bytes, 2);
}

void WriteCode(const char* code)
{
    WriteBytes(code, 4);
}

void SetInt32(int at, int32_t value)
{
    const int saved = scratchPos;
    scratchPos = at;
    WriteInt32(value);
    scratchPos = saved;
}

void StartChunk(const char* code)
{
    if (capture.openChunks == kMaxOpenChunks)
        Sys::Drop("ERROR: Top of chunkstack breached");
    capture.chunkStarts[capture.openChunks++] = scratchPos;
    WriteCode(code);
    WriteInt32(0);
}

void EndChunk()
{
    if (capture.openChunks == 0)
        Sys::Drop("ERROR: Bottom of chunkstack breached");
    const int32_t start = capture.chunkStarts[--capture.openChunks];
    SetInt32(start + 4, scratchPos - start - 8);
    scratchPos = (scratchPos + 1) & ~1;
}

void BuildHeader()
{
    scratchPos = 0;
    capture.openChunks = 0;
    StartChunk("RIFF");
    WriteCode("AVI ");
    StartChunk("LIST");
    WriteCode("hdrl");
    WriteCode("avih");
    WriteInt32(56);
    WriteInt32(capture.microSecPerFrame);
    WriteInt32(capture.largestFrame * capture.frameRate);
    WriteInt32(0);
    WriteInt32(0x110);
    WriteInt32(capture.videoFrames);
    WriteInt32(0);
    WriteInt32(1);
    WriteInt32(capture.largestFrame);
    WriteInt32(capture.width);
    WriteInt32(capture.height);
    for (int reserved = 0; reserved < 4; ++reserved)
        WriteInt32(0);

    StartChunk("LIST");
    WriteCode("strl");
    WriteCode("strh");
    WriteInt32(56);
    WriteCode("vids");
    if (capture.useMotionJpeg)
        WriteCode("MJPG");
    else
        WriteInt32(0);
    WriteInt32(0);
    WriteInt16(0);
    WriteInt16(0);
    WriteInt32(0);
    WriteInt32(1);
    WriteInt32(capture.frameRate);
    WriteInt32(0);
    WriteInt32(capture.videoFrames);
    WriteInt32(capture.largestFrame);
    WriteInt32(-1);
    WriteInt32(0);
    WriteInt16(0);
    WriteInt16(0);
    WriteInt16(static_cast<int16_t>(capture.width));
    WriteInt16(static_cast<int16_t>(capture.height));
    WriteCode("strf");
    WriteInt32(40);
    WriteInt32(40);
    WriteInt32(capture.width);
    WriteInt32(capture.height);
    WriteInt16(1);
    WriteInt16(24);
    if (capture.useMotionJpeg) {
        WriteCode("MJPG");
        WriteInt32(capture.width * capture.height);
    } else {
        WriteInt32(0);
        WriteInt32(capture.width * capture.height * 3);
    }
    for (int unused = 0; unused < 4; ++unused)
        WriteInt32(0);
    EndChunk();
    EndChunk();

    capture.moviListOffset = scratchPos;
    StartChunk("LIST");
    WriteCode("movi");
}

void WriteFile(const void* bytes, int size, int file)
{
    if (FS_Write(bytes, size, file) != size)
        Sys::Drop("Failed to write avi file");
}

void TakeVideoFrame()
{
    std::unique_lock lock(captureMutex);
    if (!capture.isOpen)
        return;
    const AviCapture& open = capture;
    const int width = open.width, height = open.height;
    uint8_t* captureBuffer = open.buffers.capture.get();
    uint8_t* encodeBuffer = open.buffers.encode.get();
    const bool motionJpeg = open.useMotionJpeg;
    // Queueing may wait for the render thread, whose frame writes take the lock.
    lock.unlock();
    CL_Renderer().TakeVideoFrame(width, height, captureBuffer, encodeBuffer, motionJpeg);
}

// Opens a capture, into the buffers given when there are any (a roll-over's).
bool Open(const std::string& name, CaptureBuffers& reused)
{
    capture = {};
    if (Cvar_VariableIntegerValueOr("cl_aviFrameRate", 25) < 1) {
        HoldWarning("cl_aviFrameRate must be ≥ 1");
        return false;
    }
    // The home path takes only names inside it: a command cannot aim a video elsewhere.
    if (!FS::Path::IsValid(name, FS::Path::Directories::Refused))
        return false;
    capture.aviFile = FS_FOpenFileWrite(name);
    if (!capture.aviFile)
        return false;
    capture.indexFile = FS_FOpenFileWrite(name + ".index.dat");
    if (!capture.indexFile) {
        FS_FCloseFile(std::exchange(capture.aviFile, 0));
        return false;
    }

    capture.fileName = name;
    capture.width = CL_GLConfig().vidWidth;
    capture.height = CL_GLConfig().vidHeight;
    capture.frameRate = Cvar_VariableIntegerValueOr("cl_aviFrameRate", 25);
    capture.microSecPerFrame = static_cast<int32_t>(1000000.0f / static_cast<float>(capture.frameRate));
    capture.useMotionJpeg = Cvar_VariableIntegerValueOr("cl_aviMotionJpeg", 1) != 0;

    const size_t captureSize = (size_t(capture.width) * 3 + 15) * capture.height + 15;
    const size_t encodeSize = ((size_t(capture.width) * 3 + 3) & ~size_t(3)) * capture.height;
    if (!reused.capture && retiredBuffers.captureSize == captureSize && retiredBuffers.encodeSize == encodeSize)
        reused = std::move(retiredBuffers);
    if (reused.capture) {
        capture.buffers = std::move(reused);
    } else {
        retiredBuffers = {};
        try {
            capture.buffers.capture.reset(new uint8_t[captureSize]());
            capture.buffers.encode.reset(new uint8_t[encodeSize]());
        } catch (const std::bad_alloc&) {
            Sys::Error("Z_Malloc: Out of memory");
        }
        capture.buffers.captureSize = captureSize;
        capture.buffers.encodeSize = encodeSize;
    }

    const LegacyCvar* initSound = Cvar_FindVar("s_initsound");
    if (initSound && initSound->intValue && Zk_stricmp(Cvar_VariableString("s_backend"), "OpenAL") == 0)
        HoldWarning("Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture");

    BuildHeader();
    WriteFile(scratch, kHeaderSize, capture.aviFile);
    capture.bytesWritten = kHeaderSize;

    scratchPos = 0;
    capture.openChunks = 0;
    StartChunk("idx1");
    WriteFile(scratch, scratchPos, capture.indexFile);

    capture.moviListSize = 4;
    capture.isOpen = true;
    Client::GetFrameSteps().captureVideoFrame = &TakeVideoFrame;
    return true;
}

// Finishes the capture; the buffers are handed back for a roll-over, else retired.
bool Finish(CaptureBuffers& buffers)
{
    if (!capture.isOpen)
        return false;
    capture.isOpen = false;
    Client::GetFrameSteps().captureVideoFrame = nullptr;
    buffers = std::move(capture.buffers);

    scratchPos = 0;
    WriteInt32(16 * capture.indexEntries);
    FS_Seek(capture.indexFile, 4, 2);
    WriteFile(scratch, 4, capture.indexFile);
    FS_FCloseFile(std::exchange(capture.indexFile, 0));

    const std::string indexName = capture.fileName + ".index.dat";
    int indexFile = 0;
    const int indexSize = FS_FOpenFileRead(indexName, &indexFile);
    if (indexSize <= 0 || !indexFile) {
        if (indexFile)
            FS_FCloseFile(indexFile);
        FS_FCloseFile(std::exchange(capture.aviFile, 0));
        return false;
    }
    for (int remaining = indexSize; remaining > 0;) {
        const int block = std::min(remaining, kScratchSize);
        if (FS_Read(scratch, block, indexFile) != block) {
            FS_FCloseFile(indexFile);
            FS_FCloseFile(std::exchange(capture.aviFile, 0));
            return false;
        }
        WriteFile(scratch, block, capture.aviFile);
        capture.bytesWritten += block;
        remaining -= block;
    }
    FS_FCloseFile(indexFile);
    FS_Delete(indexName.c_str());

    FS_Seek(capture.aviFile, 0, 2);
    BuildHeader();
    SetInt32(4, capture.bytesWritten - 8);
    SetInt32(capture.moviListOffset + 4, capture.moviListSize);
    WriteFile(scratch, capture.moviListOffset + 8, capture.aviFile);
    FS_FCloseFile(std::exchange(capture.aviFile, 0));
    HoldNotice(Str::Format("Wrote %d:%d frames to %s", capture.videoFrames, 0, capture.fileName));
    return true;
}

} // namespace

bool CL_VideoRecording()
{
    std::lock_guard lock(captureMutex);
    return capture.isOpen;
}

bool CL_OpenAVIForWriting(const std::string& name)
{
    // A capture ended on the render thread by a failed roll-over may still have frames
    // queued: they run now, with no capture open, rather than into this one.
    R_SyncRenderThread();
    CaptureLock lock;
    if (capture.isOpen)
        return false;
    CaptureBuffers none;
    return Open(name, none);
}

bool CL_FinishAVIFile()
{
    // Frames queued for this capture may still wait for the render thread, in its queue or in
    // the frame being built; run them first, so that they land in this file and not in the
    // next capture's. Unlocked: their writes take the lock.
    R_SyncRenderThread();
    CaptureLock lock;
    CaptureBuffers buffers;
    const bool finished = Finish(buffers);
    if (buffers.capture)
        retiredBuffers = std::move(buffers);
    return finished;
}

void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size)
{
    CaptureLock lock;
    if (!capture.isOpen)
        return;
    if (int64_t(capture.bytesWritten) + size + 14 + 16 * int64_t(capture.indexEntries) > fileLimit) {
        const std::string next = capture.fileName + "_";
        // The renderer may be reading into the buffers right now: the next file keeps them.
        CaptureBuffers buffers;
        (void)Finish(buffers);
        if (!Open(next, buffers))
            retiredBuffers = std::move(buffers);
        return;
    }

    const int32_t chunkOffset = capture.bytesWritten - capture.moviListOffset - 8;
    scratchPos = 0;
    WriteCode("00dc");
    WriteInt32(size);
    WriteFile(scratch, 8, capture.aviFile);
    WriteFile(buffer, size, capture.aviFile);
    if (size & 1) {
        static constexpr uint8_t kPad = 0;
        WriteFile(&kPad, 1, capture.aviFile);
    }
    const int32_t padded = (size + 1) & ~1;
    capture.videoFrames++;
    capture.bytesWritten += padded + 8;
    capture.moviListSize += padded + 8;
    capture.largestFrame = std::max(capture.largestFrame, size);

    scratchPos = 0;
    WriteCode("00dc");
    WriteInt32(kIndexKeyFrame);
    WriteInt32(chunkOffset);
    WriteInt32(size);
    WriteFile(scratch, 16, capture.indexFile);
    capture.indexEntries++;
}

void Client::detail::SetAVIFileLimit(int64_t bytes)
{
    std::lock_guard lock(captureMutex);
    fileLimit = bytes;
}
