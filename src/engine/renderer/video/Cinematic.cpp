/*
 * Plays ROQ videos on shader surfaces without a thread of its own: opening reads the whole file
 * and its header, and each bind decodes up to the frame due, uploads it and binds the image. A
 * handle indexes both the video table and the cinematic images, so videos are appended and only
 * ever removed all together. A failed read or decode stops the video but keeps its slot, and binds
 * then show the default image. Opening and binding must use the same scene clock, as the due frame
 * is counted from the start time.
 */
#include "engine/renderer/video/Cinematic.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/string/CString.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/video/detail/RoqVideo.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::BadROQException;
using Renderer::detail::RoqVideo;
using Renderer::detail::VideoLogger;
using Renderer::detail::VideoState;

Cvar::Cvar<bool> r_video_enabled("r_video_enabled", "allow video playback on in-game surfaces", 0, true);
Cvar::Cvar<int> r_video_maxFrameSkip(
    "r_video_maxFrameSkip", "max frames not renderered before pausing a video", 0, 30);

constexpr size_t kMaxVideos = kCinematicImages;

// The records keep their addresses while the table grows: the tests hold them.
std::vector<std::unique_ptr<RoqVideo>>& Videos()
{
    static std::vector<std::unique_ptr<RoqVideo>> videos;
    return videos;
}

std::string ReadPakFile(const std::string& path, std::error_code& err)
{
    return FS::PakPath::ReadFile(path, err);
}

Renderer::detail::VideoFileReader reader = &ReadPakFile;

RoqVideo* Find(int handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= Videos().size())
        return nullptr;
    return Videos()[handle].get();
}

// Nothing here restarts a stopped video: its name stays in the table, so opening it again gives
// the same stopped handle until all videos are closed.
void Stop(RoqVideo& video)
{
    VideoLogger().Verbose("stopping video %s due to error", video.name);
    video.fileData.clear();
    video.fileData.shrink_to_fit();
    video.position = 0;
    video.state = VideoState::Stopped;
}

bool HasRoqExtension(const std::string& path)
{
    // The length test comes first so that the pointer cannot start before the string.
    return path.size() >= 4 && Zk_stricmp(path.c_str() + path.size() - 4, ".roq") == 0;
}

// The frame target of the clock, taken again after every restart so that a video shorter
// than the time since its start cannot loop for ever inside one bind.
int Target(RoqVideo& video, int now)
{
    // 0.03 frames per millisecond is 30 a second: 110 ms after the start gives frame 3.
    int target = static_cast<int>((now - video.startTime) * 0.03);
    // A gap above the limit, forwards or backwards, counts as a pause: at frame 10 with 60 due and
    // a limit of 30, the target becomes 11 and the start moves to 366 ms before now, so playback
    // goes on from where it was.
    if (std::abs(target - video.frameNum) > r_video_maxFrameSkip.Get()) {
        VideoLogger().Debug("unpaused video %s", video.name);
        target = video.frameNum + 1;
        video.startTime = now - static_cast<int>(static_cast<float>(target) * 33.333332f);
    }
    // At least 1, so that the first bind shows a picture even with no time elapsed.
    return std::max(target, 1);
}

void Run(RoqVideo& video, int now)
{
    int target = Target(video, now);
    // However the clock jumps, one bind decodes a bounded number of frames.
    const int firstFrame = video.frameNum;
    // One more than the limit, and at least one even for a negative setting, so playback can
    // always advance.
    const int maxFrames = std::max(0, r_video_maxFrameSkip.Get()) + 1;
    while (video.frameNum < target) {
        if (video.state == VideoState::Ended) {
            // Without this stop, a file holding no frame would be rewound again and again within
            // this loop.
            if (video.frameNum < 1) {
                VideoLogger().Warn("video %s has no frames", video.name);
                Stop(video);
                return;
            }
            VideoLogger().Debug("restarting video %s", video.name);
            Renderer::detail::ROQ_Rewind(video);
            video.startTime = now;
            target = Target(video, now);
            continue;
        }
        if (video.state != VideoState::Playing || video.frameNum - std::max(firstFrame, 0) >= maxFrames)
            return;
        Renderer::detail::ROQ_ReadChunk(video);
    }
}

image_t* Image(int handle)
{
    // The index is not checked here; callers pass only handles that Find has accepted.
    return builtinImages.cinematicImage[handle];
}

enum class Storage { Keep, Replace };

void StoreFrame(const image_t& image, const RoqVideo& video, Storage storage)
{
    const uint8_t* frame = video.previousFrame.data();
    // Headless runs hand the frame to the null back end and must leave before the first GL call.
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd()) {
        null->UploadImage(image, &frame);
        return;
    }
    const auto width = static_cast<GLsizei>(video.width), height = static_cast<GLsizei>(video.height);
    if (storage == Storage::Keep) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
        GL_CHECK_ERRORS();
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    static constexpr GLfloat kBorder[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder);
    // A bindless handle fixes the texture's sampling state, so it is made only after the
    // parameters are set.
    if (GLimp_Config2().hasBindlessTexture)
        image.texture->GenerateBindlessHandle();
    GL_CHECK_ERRORS();
}

uint64_t Upload(int unit, int handle, RoqVideo& video)
{
    image_t* image = Image(handle);
    // StoreFrame's GL calls act on the texture bound to the active unit, so selecting and binding
    // come first.
    GL_SelectTexture(unit);
    GL_Bind(image);
    // GL will read width x height x 4 bytes, 12288 for 64x48, so a buffer of another size must not
    // reach it.
    if (video.width == 0 || video.height == 0
        || video.previousFrame.size() != size_t(video.width) * video.height * 4) {
        VideoLogger().Warn("CIN_UploadCinematic called with video in bad state");
        return GL_BindToTMU(unit, builtinImages.defaultImage);
    }
    // The image's recorded size tells whether its storage fits. New storage is filled even when no
    // new frame was decoded.
    if (image->width != video.width || image->height != video.height) {
        image->width = image->uploadWidth = static_cast<uint16_t>(video.width);
        image->height = image->uploadHeight = static_cast<uint16_t>(video.height);
        image->internalFormat = GL_RGB8;
        image->filterType = FILTER_LINEAR;
        StoreFrame(*image, video, Storage::Replace);
    } else if (video.frameUpdated) {
        StoreFrame(*image, video, Storage::Keep);
    }
    // Cleared so that binds before the next decoded frame skip the upload.
    video.frameUpdated = false;
    return GL_BindToTMU(unit, image);
}

} // namespace

const Log::Logger& Renderer::detail::VideoLogger()
{
    static const Log::Logger logger("renderer.video");
    return logger;
}

int CIN_OpenVideo(const char* path)
{
    // "intro" becomes "video/intro.roq", while "maps/a.ROQ" stays as it is.
    std::string name = path;
    if (name.find_first_of("/\\") == std::string::npos)
        name = "video/" + name;
    if (!HasRoqExtension(name))
        name += ".roq";

    // Looked up before the limit is tested, so a full table still gives the handles of open
    // videos.
    auto& videos = Videos();
    for (size_t handle = 0; handle < videos.size(); ++handle) {
        if (Zk_stricmp(videos[handle]->name.c_str(), name.c_str()) == 0)
            return static_cast<int>(handle);
    }
    if (videos.size() >= kMaxVideos) {
        VideoLogger().Warn("exceeded limit of %d videos in level", static_cast<int>(kMaxVideos));
        return -1;
    }

    // The slot is taken before the file is read, so a missing or broken file keeps a valid handle
    // and is not read again on each open.
    videos.push_back(std::make_unique<RoqVideo>());
    RoqVideo& video = *videos.back();
    const int handle = static_cast<int>(videos.size() - 1);
    video.name = name;
    if (!r_video_enabled.Get())
        return handle;

    std::error_code err;
    video.fileData = reader(name, err);
    if (err) {
        VideoLogger().Warn("couldn't open video %s: %s", name, err.message());
        Stop(video);
        return handle;
    }
    try {
        const int rate = Renderer::detail::ROQ_ReadFileHeader(video);
        // Only a warning: playback runs at 30 frames a second whatever the header says.
        if (rate != 0 && rate != 30)
            VideoLogger().Warn("%s: FPS must be 30", name);
    } catch (const BadROQException& error) {
        VideoLogger().Warn("couldn't load video %s: %s", name, error.what());
        Stop(video);
        return handle;
    }
    video.frameNum = -1;
    video.state = VideoState::Playing;
    video.startTime = backEnd.refdef.timeMs;
    VideoLogger().Verbose("roq video '%s' started", name);
    VideoLogger().Verbose("successfully opened video %s", name);
    return handle;
}

image_t* CIN_VideoImage(int handle)
{
    return Find(handle) ? Image(handle) : nullptr;
}

uint64_t CIN_BindVideo(int unit, int handle, int nowMsec)
{
    RoqVideo* video = Find(handle);
    if (!video || !r_video_enabled.Get() || video->state == VideoState::Stopped)
        return GL_BindToTMU(unit, builtinImages.defaultImage);
    try {
        Run(*video, nowMsec);
    } catch (const BadROQException& error) {
        VideoLogger().Warn("error during ROQ video playback of %s: %s", video->name, error.what());
        Stop(*video);
    } catch (const std::bad_alloc&) {
        // Decoding may run out of memory; that costs this one video, not the frame being drawn.
        VideoLogger().Warn("error during ROQ video playback of %s: %s", video->name, "out of memory");
        Stop(*video);
    }
    // Run can also stop a video without throwing, when it has no frames.
    if (video->state == VideoState::Stopped)
        return GL_BindToTMU(unit, builtinImages.defaultImage);
    return Upload(unit, handle, *video);
}

void CIN_CloseAllVideos()
{
    // Earlier handles and record pointers become invalid, and new videos are numbered from 0
    // again.
    Videos().clear();
}

const RoqVideo* Renderer::detail::CIN_Video(int handle)
{
    return Find(handle);
}

void Renderer::detail::R_SetVideoFileReader(VideoFileReader replacement)
{
    // Affects later opens only, as open videos already hold their file's bytes; null brings back
    // the package reader.
    reader = replacement ? replacement : &ReadPakFile;
}
