#include "engine/renderer/GLSLPrograms.h"

#include <memory>
#include <string>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MD5.h"
#include "engine/renderer/GLSLDeformShaders.h"
#include "engine/renderer/GLSLFeatures.h"
#include "engine/renderer/GLSLHeaders.h"
#include "engine/renderer/GLSLShaderText.h"
#include "engine/renderer/GLShaderManager.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

void CreateBuiltInShaders()
{
    try {
        GLSL_CreateGPUShaders();
    } catch (const ShaderException& error) {
        Sys::Error("Built-in shaders failed: %s", error.what());
    }
}

} // namespace

void GLSL_InitGPUShaders()
{
    if (shaderpath.Get().empty()) {
        GLSL_SetShaderKind(ShaderKind::BuiltIn);
        CreateBuiltInShaders();
        return;
    }

    GLSL_SetShaderKind(ShaderKind::External);
    Log::DefaultLogger().Warn("Loading external shaders.");
    try {
        GLSL_CreateGPUShaders();
        // The build at map load has passed already.
        if (r_lazyShaders.Get() == 1 && R_WorldState().world)
            GLSL_BuildQueuedPrograms();
        Log::DefaultLogger().Warn("External shaders in use.");
        return;
    } catch (const ShaderException& error) {
        Log::DefaultLogger().Warn("External shaders failed: %s", error.what());
        Log::DefaultLogger().Warn("Attempting to use built in shaders instead.");
    }
    // Without this the built-in set would join the programs and deform shaders made from the
    // external texts, and a later build would compile both.
    GLSL_ShutdownGPUShaders();
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    CreateBuiltInShaders();
    Log::DefaultLogger().Warn("Now using built-in shaders because external shaders failed.");
}

void GLSL_CreateGPUShaders()
{
    GLShaderManager& manager = GLSL_ShaderManager();
    GLSL_InitFeatureFlags();
    GLSL_BuildHeaders();

    const glconfig_t& config = GLimp_Config();
    std::string driver = std::string(config.rendererText) + config.versionText;
    manager.driverVersionHash = Com_BlockChecksum(driver.data(), static_cast<int>(driver.size()));
    manager.shaderCacheInvalid = false;

    // Index 0, the shader without deform steps, must exist before any program is built.
    (void)GLSL_GetDeformShaderIndex(nullptr, 0);

    // FIXME: the least of the program catalogue until it exists: only the 2-D program, so
    // that every start loads, prepares and checks a real program's texts.
    auto generic2D = std::make_unique<GLShader_generic2D>();
    manager.InitShader(*generic2D);
    manager.Add(std::move(generic2D));
}

void GLSL_ShutdownGPUShaders()
{
    GLSL_ShaderManager().Clear();
}

// FIXME: builds nothing until the permutation builds exist.
void GLSL_BuildQueuedPrograms()
{
}
