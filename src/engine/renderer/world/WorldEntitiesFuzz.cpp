// The worldspawn reader and the token walk over fuzzed entity texts.
#include <cstdint>
#include <string>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldEntities.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/testing/NullBackEnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        // Definitions with deforms finish without a GL context.
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_InitImages();
        R_InitShaders();
        return true;
    }();
    (void)started;
    // The hunk holds only this text's copy between runs.
    R_ShutdownImages();
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_InitWorldState();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::byte> lump(reinterpret_cast<const std::byte*>(data), size);
    R_LoadEntities(R_WorldRecord(), lump, text.substr(0, size / 2));
    char token[16];
    for (int i = 0; i < 1 << 20 && R_GetEntityToken(token, sizeof token); ++i) {
    }
    return 0;
}
