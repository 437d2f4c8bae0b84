#pragma once

#include <span>
#include <string_view>

namespace Cvar {
class CvarProxy;
}

// The registration of the renderer's settings as one list of steps, so that its order is
// written down once and its tests can read it.
namespace Renderer::detail {

enum class StepKind {
    // Cvar_Get of a legacy setting, then its range check when it has one.
    Register,
    // Cvar::Latch of a typed setting.
    Latch,
    // The five just-checked sizes go into a shadow-map size array.
    CopyShadowSizes,
    CopySunShadowSizes,
};

struct SettingStep {
    StepKind kind;
    std::string_view name;
    // Register: the default text and the legacy flags.
    const char* defaultValue = "";
    int flags = 0;
    // Register with a range check.
    bool checked = false;
    float min = 0.0f;
    float max = 0.0f;
    bool integral = false;
    // Latch.
    Cvar::CvarProxy* proxy = nullptr;
};

[[nodiscard]] std::span<const SettingStep> SettingSteps();

} // namespace Renderer::detail
