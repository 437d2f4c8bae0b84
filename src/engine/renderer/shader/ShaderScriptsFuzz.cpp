#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace {

std::string script;

std::string ReadFuzzedScript(const std::string&, std::error_code&)
{
    return script;
}

} // namespace

// Scripts come in downloaded packages: loading one and parsing each of its definitions must
// stay inside the text whatever it holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        R_SetTextureNameSource(TextureNameSource::Counter);
        // Definitions with deforms finish without a GL context.
        Renderer::Test::NullBackEnd::InstallForTheRun();
        return true;
    }();
    (void)started;
    if (size > (1 << 20))
        return 0;
    script.assign(reinterpret_cast<const char*>(data), size);
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_LoadShaderScripts({ "fuzzed.shader" }, &ReadFuzzedScript);
    // A fifth texture modifier abandons the load, as it abandons a map load in the engine.
    try {
        for (const std::string& name : R_ShaderTextNames())
            (void)R_FindShader(name.c_str(), SHADER_3D_DYNAMIC, 0);
    } catch (const Sys::DropErr&) {
    }
    R_ShutdownImages();
    return 0;
}
