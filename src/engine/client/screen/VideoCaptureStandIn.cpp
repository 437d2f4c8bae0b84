/*
 * Keeps a capture in memory instead of in a file: opening stores the name and raises a flag, frame
 * writes append copies to a list, and finishing only lowers the flag. Name and frames outlast the
 * finish, so they can be looked at afterwards. The mutex guards both, while the atomic flag is
 * read without it. Writing does not look at the flag, so frames are kept even when no capture is
 * open.
 */
#include "engine/client/screen/detail/VideoCaptureStandIn.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "engine/filesystem/Path.h"

namespace {

struct VideoCapture {
    std::atomic<bool> recording {false};
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    std::string openedName;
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
    capture.frames.emplace_back(buffer, buffer + size);
}

bool CL_OpenAVIForWriting(const std::string& name)
{
    // The capture's file is opened under the home path, which takes only names inside it:
    // anything else opens nothing, so a command cannot aim a video outside videos/.
    if (!FS::Path::IsValid(name, FS::Path::Directories::Refused))
        return false;
    VideoCapture& capture = Capture();
    {
        std::lock_guard lock(capture.mutex);
        capture.openedName = name;
    }
    capture.recording = true;
    return true;
}

void CL_FinishAVIFile()
{
    Capture().recording = false;
}

std::string Client::detail::OpenedVideoName()
{
    VideoCapture& capture = Capture();
    std::lock_guard lock(capture.mutex);
    return capture.openedName;
}

void Client::detail::SetVideoRecording(bool recording)
{
    Capture().recording = recording;
}

std::vector<std::vector<uint8_t>> Client::detail::TakeRecordedVideoFrames()
{
    VideoCapture& capture = Capture();
    std::lock_guard lock(capture.mutex);
    // Swaps in an empty list under the lock, so each frame is handed out once.
    return std::exchange(capture.frames, {});
}
