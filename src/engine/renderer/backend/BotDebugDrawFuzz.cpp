// Replays arbitrary bytes as a bot debug-draw stream, as a game module may send them: the
// replay ends in a drop, a warning or opcode 5 and never reads past the stream, and every
// batch it records holds only whole records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/testing/RecordingDebugDraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> stream(data, data + size);
    stream.shrink_to_fit();
    RecordingDebugDraw sink;
    try {
        Renderer::detail::ReplayBotDebugDraw(stream, sink);
    } catch (const Sys::DropErr&) {
    }
    // Each record takes its opcode byte at least.
    if (sink.calls.size() > size)
        std::abort();
    return 0;
}
