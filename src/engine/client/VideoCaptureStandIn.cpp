/*
 * Collects the renderer's video frames in memory. Recording is an atomic flag and the frame list
 * has a mutex, so writer and reader may be on different threads.
 */
#include "engine/client/detail/VideoCaptureStandIn.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

struct VideoCapture {
    std::atomic<bool> recording {false};
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
};

VideoCapture& Capture()
{
    static VideoCapture capture;
    return capture;
}

} // namespace

bool CL_VideoRecording()
{
    return Capture().recording.load();
}

void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size)
{
    VideoCapture& capture = Capture();
    std::lock_guard lock(capture.mutex);
    // Copies size bytes, as the buffer stays the caller's.
    capture.frames.emplace_back(buffer, buffer + size);
}

void Client::detail::SetVideoRecording(bool recording)
{
    Capture().recording = recording;
}

std::vector<std::vector<uint8_t>> Client::detail::TakeRecordedVideoFrames()
{
    VideoCapture& capture = Capture();
    std::lock_guard lock(capture.mutex);
    // Leaves an empty list, so each frame is taken once.
    return std::exchange(capture.frames, {});
}
