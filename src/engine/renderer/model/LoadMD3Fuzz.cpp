#include <cstddef>
#include <cstdint>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/model/LoadMD3.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeMD3Buffers.h"
#include "engine/renderer/testing/NullBackEnd.h"

// Models come in downloaded packages: a level of detail loads from any bytes without
// reading outside them, or warns, or drops on a surface over the limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(256);
        R_SetTextureNameSource(TextureNameSource::Counter);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetMD3BufferMakers(Renderer::Test::kHunkBufferMakers);
        return true;
    }();
    (void)started;
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_InitModels();
    model_t* model = R_AllocModel("models/fuzz.md3");
    try {
        (void)R_LoadMD3(model, 0, data, size, "models/fuzz.md3");
    } catch (const Sys::DropErr&) {
    }
    R_ShutdownImages();
    return 0;
}
