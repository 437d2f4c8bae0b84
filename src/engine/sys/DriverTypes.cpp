/*
 * Sets the older driver and hardware types in the configuration and logs them. Detection comes
 * first and relies on the hardware vendor that GL_DetectVendors stores, so that has to run
 * earlier. A recognised forcing setting then overwrites the detected type and is logged as well,
 * so the log can show both.
 */
#include "engine/sys/DriverTypes.h"

#include <strings.h>

#include <array>
#include <optional>
#include <string>

#include "engine/core/cvar/Cvar.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

Cvar::Cvar<std::string> r_glForceDriver(
    "r_glForceDriver", "treat the OpenGL driver type as: 'icd' 'standalone' or 'opengl3'", 0, "");
Cvar::Cvar<std::string> r_glForceHardware("r_glForceHardware", "treat the GPU type as: 'r300' or 'generic'", 0, "");

// The enum value is the index into these names, so their order must follow the enum.
constexpr std::array<const char*, 4> kDriverTypeNames { "integrated", "stand-alone", "OpenGL 3+", "Mesa" };
constexpr std::array<const char*, 2> kHardwareTypeNames { "generic", "ATI R300" };

const char* Origin(bool forced)
{
    return forced ? "User has forced" : "Detected";
}

// The index of the name, compared without case, among those that may be forced.
template <size_t N>
std::optional<int> ForcedIndex(const std::string& value, const std::array<const char*, N>& names)
{
    for (size_t i = 0; i < N; ++i) {
        // "StandAlone" matches "standalone", but the logged name "stand-alone" does not.
        if (strcasecmp(value.c_str(), names[i]) == 0)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace

void GLimp_PrintDriverClass(bool forced)
{
    auto type = static_cast<size_t>(GLimp_Config().driverType);
    // A value beyond the names logs nothing instead of reading past the array.
    if (type < kDriverTypeNames.size())
        GLimp::detail::GLConfigLogger().Notice("%s graphics driver class '%s'", Origin(forced), kDriverTypeNames[type]);
}

void GLimp_PrintHardwareClass(bool forced)
{
    auto type = static_cast<size_t>(GLimp_Config().hardwareType);
    if (type < kHardwareTypeNames.size())
        GLimp::detail::GLConfigLogger().Notice(
            "%s graphics hardware class '%s'", Origin(forced), kHardwareTypeNames[type]);
}

void GLimp_SetDriverTypes()
{
    glconfig_t& config = GLimp_Config();
    // In other cases the hardware type keeps the value it had on entry.
    if (GLimp_Config2().hardwareVendor == GLHardwareVendor::ATI && config.driverType != GLDriverType::OpenGL3)
        config.hardwareType = GLHardwareType::AtiR300;
    GLimp_PrintDriverClass(false);
    GLimp_PrintHardwareClass(false);

    Cvar::Latch(r_glForceDriver);
    Cvar::Latch(r_glForceHardware);
    // The position found becomes the enum value: "opengl3" is index 2, logged as 'OpenGL 3+'. The
    // fourth type, Mesa, has no word here and cannot be forced.
    constexpr std::array<const char*, 3> kForcedDrivers { "icd", "standalone", "opengl3" };
    constexpr std::array<const char*, 2> kForcedHardware { "generic", "r300" };
    if (std::optional<int> driver = ForcedIndex(r_glForceDriver.Get(), kForcedDrivers)) {
        config.driverType = static_cast<GLDriverType>(*driver);
        GLimp_PrintDriverClass(true);
    }
    if (std::optional<int> hardware = ForcedIndex(r_glForceHardware.Get(), kForcedHardware)) {
        config.hardwareType = static_cast<GLHardwareType>(*hardware);
        GLimp_PrintHardwareClass(true);
    }
}
