#pragma once

#include <array>
#include <string_view>

// Steps of the renderer's start that its tests run on their own.
namespace Renderer::detail {

// The waveform, square-root and noise tables; the noise comes from the C library's
// generator seeded with 1001, the same on every run.
void InitTables();

// tr.lightMode from r_lightMode, the cheat rule and the debug views.
void SetEffectiveLightMode();

// The twelve renderer commands, in the order they are registered.
inline constexpr std::array<std::string_view, 12> kCommandNames { "listImages", "listShaders", "shaderexp",
    "listSkins", "listModels", "listModes", "listAnimations", "listFBOs", "listVBOs", "gfxinfo", "buildcubemaps",
    "glsl_restart" };

} // namespace Renderer::detail
