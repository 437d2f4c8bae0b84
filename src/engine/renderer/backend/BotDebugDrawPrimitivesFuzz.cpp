// Replays arbitrary bytes as a bot debug-draw stream into the real debug primitives, as a game
// module may send them, under the test command's display: whatever the stream holds, GL
// reports no error and no batch is left open. Without a display the target fails.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

void StartRenderer()
{
    static refimport_t imports;
    static glconfig_t config;
    static glconfig2_t config2;
    Hunk_Init(64);
    imports = TestImports();
    const refexport_t* re = GetRefAPI(REF_API_VERSION, &imports);
    if (!re || !re->BeginRegistration(&config, &config2))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartRenderer(), true);
    (void)started;
    std::vector<uint8_t> stream(data, data + size);
    RE_SetBotDebugDrawCommands(std::move(stream));
    try {
        R_DrawBotDebugCommands();
    } catch (const Sys::DropErr&) {
    }
    if (glGetError() != GL_NO_ERROR || tess.numVertexes != 0 || tess.numIndexes != 0)
        std::abort();
    return 0;
}
