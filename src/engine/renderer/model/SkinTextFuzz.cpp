/*
 * Runs arbitrary bytes through R_ReadSkinText and traps when a count exceeds its array. Setup
 * happens once per process; each accepted input then starts from a cleared hunk and newly
 * initialised images and shaders.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/model/SkinText.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

// Skins come in downloaded packages: their text fills at most the record's slots and the
// parse stays inside the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        R_SetTextureNameSource(TextureNameSource::Counter);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        return true;
    }();
    (void)started;
    if (size > (1 << 16))
        return 0;
    // The copy adds the terminator that the parser stops at; a zero byte within the data ends the
    // text early.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    // Zeroed, because R_ReadSkinText appends at the current counts.
    skin_t skin {};
    R_ReadSkinText(skin, text.c_str());
    if (skin.numSurfaces > kMaxSkinSurfaces || skin.numModels > kMaxSkinModels)
        __builtin_trap();
    R_ShutdownImages();
    return 0;
}
