/*
 * Lets a test compare three views of the GLSL programs by name: which global program pointers are
 * set, which programs the shader manager holds, and which wait in its build queue. The first view
 * comes from a hand-written table pairing a name with a function that reads the pointer; the other
 * two take the name from the program object itself. Each list is a fresh snapshot, so one taken
 * earlier doesn't follow later changes.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLShaderManager.h"

namespace Renderer::Test {

// Every program reference by program name, read at each call.
inline const std::vector<std::pair<std::string, std::function<GLShader*()>>>& ProgramReferences()
{
    // Built once, on the first call, and shared by later callers. The lambdas matter for that
    // reason: storing the pointers themselves would freeze the values they had at that first call,
    // while a lambda sees a program created or reset afterwards. The casts bring the different
    // program classes to the one base type the function signature returns. A program missing here
    // goes unnoticed by SetProgramReferences(), so a new global pointer needs its own entry, and a
    // material variant is an entry apart from its plain one.
    static const std::vector<std::pair<std::string, std::function<GLShader*()>>> references = {
        {"generic2D", [] { return static_cast<GLShader*>(gl_generic2DShader); }},
        {"generic", [] { return static_cast<GLShader*>(gl_genericShader); }},
        {"lightMapping", [] { return static_cast<GLShader*>(gl_lightMappingShader); }},
        {"genericMaterial", [] { return static_cast<GLShader*>(gl_genericMaterialShader); }},
        {"lightMappingMaterial", [] { return static_cast<GLShader*>(gl_lightMappingMaterialShader); }},
        {"clearSurfaces", [] { return static_cast<GLShader*>(gl_clearSurfacesShader); }},
        {"processSurfaces", [] { return static_cast<GLShader*>(gl_processSurfacesShader); }},
        {"depthReduction", [] { return static_cast<GLShader*>(gl_depthReductionShader); }},
        {"cull", [] { return static_cast<GLShader*>(gl_cullShader); }},
        {"forwardLighting_projXYZ", [] { return static_cast<GLShader*>(gl_forwardLighting_projXYZShader); }},
        {"forwardLighting_omniXYZ", [] { return static_cast<GLShader*>(gl_forwardLighting_omniXYZShader); }},
        {"forwardLighting_directionalSun",
            [] { return static_cast<GLShader*>(gl_forwardLighting_directionalSunShader); }},
        {"depthtile1", [] { return static_cast<GLShader*>(gl_depthtile1Shader); }},
        {"depthtile2", [] { return static_cast<GLShader*>(gl_depthtile2Shader); }},
        {"lighttile", [] { return static_cast<GLShader*>(gl_lighttileShader); }},
        {"reflection", [] { return static_cast<GLShader*>(gl_reflectionShader); }},
        {"reflectionMaterial", [] { return static_cast<GLShader*>(gl_reflectionMaterialShader); }},
        {"skybox", [] { return static_cast<GLShader*>(gl_skyboxShader); }},
        {"skyboxMaterial", [] { return static_cast<GLShader*>(gl_skyboxMaterialShader); }},
        {"fogBrume3", [] { return static_cast<GLShader*>(gl_fogBrume3Shader); }},
        {"fogBrume3Material", [] { return static_cast<GLShader*>(gl_fogBrume3MaterialShader); }},
        {"fogGlobal", [] { return static_cast<GLShader*>(gl_fogGlobalShader); }},
        {"heatHaze", [] { return static_cast<GLShader*>(gl_heatHazeShader); }},
        {"heatHazeMaterial", [] { return static_cast<GLShader*>(gl_heatHazeMaterialShader); }},
        {"screen", [] { return static_cast<GLShader*>(gl_screenShader); }},
        {"screenMaterial", [] { return static_cast<GLShader*>(gl_screenMaterialShader); }},
        {"contrast", [] { return static_cast<GLShader*>(gl_contrastShader); }},
        {"portal", [] { return static_cast<GLShader*>(gl_portalShader); }},
        {"cameraEffects", [] { return static_cast<GLShader*>(gl_cameraEffectsShader); }},
        {"blurX", [] { return static_cast<GLShader*>(gl_blurXShader); }},
        {"blurY", [] { return static_cast<GLShader*>(gl_blurYShader); }},
        {"shadowFill", [] { return static_cast<GLShader*>(gl_shadowFillShader); }},
        {"debugShadowMap", [] { return static_cast<GLShader*>(gl_debugShadowMapShader); }},
        {"liquid", [] { return static_cast<GLShader*>(gl_liquidShader); }},
        {"liquidMaterial", [] { return static_cast<GLShader*>(gl_liquidMaterialShader); }},
        {"motionblur", [] { return static_cast<GLShader*>(gl_motionblurShader); }},
        {"ssao", [] { return static_cast<GLShader*>(gl_ssaoShader); }},
        {"fxaa", [] { return static_cast<GLShader*>(gl_fxaaShader); }},
    };
    return references;
}

// The names of the non-null references, in catalogue order.
inline std::vector<std::string> SetProgramReferences()
{
    std::vector<std::string> names;
    // With only gl_cullShader and gl_generic2DShader set, the result is "generic2D", "cull": the
    // order comes from the table, not from when the programs were created. With none set it is
    // empty.
    for (const auto& [name, reference] : ProgramReferences()) {
        if (reference())
            names.push_back(name);
    }
    return names;
}

// Names of the programs the manager holds, in the order of its list. Nothing is sorted or merged,
// so a program listed twice shows twice, which a comparison with SetProgramReferences() must allow
// for.
inline std::vector<std::string> ProgramListNames()
{
    std::vector<std::string> names;
    // Taken by reference, as the loop only looks at the entries and leaves them with the manager.
    for (const auto& program : GLSL_ShaderManager().programs)
        names.push_back(program->name);
    return names;
}

// Names of the programs in the build queue, in queue order. Reading doesn't take anything off the
// queue, so it can be called repeatedly around a build step to see what changed.
inline std::vector<std::string> BuildQueueNames()
{
    std::vector<std::string> names;
    for (const GLShader* program : GLSL_ShaderManager().buildQueue)
        names.push_back(program->name);
    return names;
}

} // namespace Renderer::Test
