#include "engine/renderer/detail/RendererStartStandIns.h"

#include <memory>

#include "engine/core/log/Log.h"
#include "engine/renderer/RendererGlobals.h"
#include "engine/renderer/RendererSettings.h"

namespace {

std::vector<std::unique_ptr<shader_t>> shaders;
std::vector<shader_t*> shaderList;

} // namespace

void R_InitImages()
{
    Log::DefaultLogger().Debug("------- R_InitImages -------");
    tr.mapOverBrightBits = r_mapOverBrightBits.Get();
    tr.legacyOverBrightClamping = r_forceLegacyOverBrightClamping.Get();
}

void R_ShutdownImages()
{
    Log::DefaultLogger().Debug("------- R_ShutdownImages -------");
}

void R_InitShaders()
{
    shaders.clear();
    shaderList.clear();
    Log::DefaultLogger().Debug("----- CreateInternalShaders -----");
    shader_t* defaultShader = R_FindShader("<default>", kLightmapNone, kRegisterDefault);
    defaultShader->defaultShader = true;
    defaultShader->depthWrite = true;
    defaultShader->stages.emplace_back();
    tr.defaultShader = defaultShader;
    Log::DefaultLogger().Debug("----- CreateExternalShaders -----");
    for (const char* name : { "lights/defaultPointLight", "lights/defaultProjectedLight", "lights/defaultDynamicLight" })
        (void)R_FindShader(name, kLightmapNone, kRegisterDefault);
}

shader_t* R_FindShader(const char* name, int lightmapIndex, int)
{
    for (shader_t* shader : shaderList) {
        if (shader->name == name && shader->lightmapIndex == lightmapIndex)
            return shader;
    }
    auto shader = std::make_unique<shader_t>();
    shader->name = name;
    shader->lightmapIndex = lightmapIndex;
    shaderList.push_back(shader.get());
    shaders.push_back(std::move(shader));
    return shaderList.back();
}

shader_t* R_GetShaderByHandle(int hShader)
{
    if (hShader < 0 || static_cast<size_t>(hShader) >= shaderList.size()) {
        Log::DefaultLogger().Warn("R_GetShaderByHandle: out of range hShader '%d'", hShader);
        return tr.defaultShader;
    }
    return shaderList[hShader];
}

std::vector<shader_t*>& R_Shaders()
{
    return shaderList;
}

int R_DeformShaderIndex(const std::vector<deformStage_t>&, int numDeforms)
{
    return numDeforms;
}

void R_ImageList_f() { }

void R_ShaderList_f() { }

void R_ShaderExp_f() { }
