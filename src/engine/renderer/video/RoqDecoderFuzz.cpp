#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/renderer/video/detail/RoqVideo.h"

// Videos come in downloaded packages: whatever the file holds, decoding must stay inside the
// file data, the frame buffers and the codebooks, and end in a format error at worst; and a
// decoded frame is always one the upload takes, never one it refuses as a video in a bad
// state. Each input is played through twice, as a looping video is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Renderer::detail;
    if (size > (1 << 20))
        return 0;
    auto video = std::make_unique<RoqVideo>();
    video->fileData.assign(reinterpret_cast<const char*>(data), size);
    try {
        ROQ_ReadFileHeader(*video);
        video->state = VideoState::Playing;
        for (int pass = 0; pass < 2; ++pass) {
            while (video->state == VideoState::Playing) {
                ROQ_ReadChunk(*video);
                const bool uploadable = video->width && video->height
                    && video->previousFrame.size() == size_t(video->width) * video->height * 4;
                if (video->frameNum > 0 && !uploadable)
                    __builtin_trap();
            }
            if (video->frameNum < 1)
                break;
            ROQ_Rewind(*video);
        }
    } catch (const BadROQException&) {
    }
    return 0;
}
