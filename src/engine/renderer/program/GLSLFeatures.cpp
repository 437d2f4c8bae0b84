/*
 * Decides which optional lighting and post-processing features are on and writes them to the flags
 * of the driver config. Each group of flags first takes what the settings ask for and then loses
 * what the driver cannot support, with a warning for what is lost that way. The order matters: a
 * limit check placed before its flags are read from the settings would be overwritten.
 */
#include "engine/renderer/program/GLSLFeatures.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/sys/GLimp.h"

namespace {

// The value is cut to an integer first, so 0.5 counts as off and -1 as on.
bool LegacyOn(const char* name, float defaultValue)
{
    return static_cast<int>(Cvar_VariableValueOr(name, defaultValue)) != 0;
}

// Pairs a flag with the name used in its warning. The member pointer lets one loop test and clear
// different flags of the config.
struct LimitedFeature {
    const char* label;
    bool glconfig2_t::*flag;
};

// Turned off, in this order, when the fragment-program ALU limit is too small.
constexpr LimitedFeature kAluLimited[] = {
    {"Deluxe mapping", &glconfig2_t::deluxeMapping},
    {"Normal mapping", &glconfig2_t::normalMapping},
    {"Specular mapping", &glconfig2_t::specularMapping},
    {"Physical mapping", &glconfig2_t::physicalMapping},
    {"Relief mapping", &glconfig2_t::reliefMapping},
};

// Turned off, in this order, when the texture indirection limit is too small.
constexpr LimitedFeature kIndirectionLimited[] = {
    {"Shadow mapping", &glconfig2_t::shadowMapping},
    {"Bloom", &glconfig2_t::bloom},
    {"Motion blur", &glconfig2_t::motionBlur},
};

// The smallest limits that still pass: 128 instructions are enough and 127 are not, 16
// indirections are enough and 15 are not.
constexpr int kMinAluInstructions = 128;
constexpr int kMinTexIndirections = 16;

} // namespace

void GLSL_InitFeatureFlags()
{
    glconfig2_t& config = GLimp_Config2();
    const Log::Logger& log = Log::DefaultLogger();
    // The ARB program limits mean nothing in a core context; they are not even read there.
    bool aluTooSmall = !config.coreProfile && config.maxAluInstructions < kMinAluInstructions;
    bool indirectionsTooSmall = !config.coreProfile && config.maxTexIndirections < kMinTexIndirections;

    config.realtimeLighting = r_realtimeLighting.Get();
    // Only renderer 1, the tiled one, has needs to check. A missing piece turns real-time lighting
    // off as a whole; there is no switch to the other renderer.
    if (config.realtimeLighting && r_realtimeLightingRenderer.Get() == 1) {
        // Every check runs, so each missing piece is reported.
        if (!config.hasUniformBufferObject) {
            log.Warn("Tiled dynamic light renderer disabled because GL_ARB_uniform_buffer_object is not available.");
            config.realtimeLighting = false;
        }
        if (!config.hasTextureInteger) {
            log.Warn("Tiled dynamic light renderer disabled because GL_EXT_texture_integer is not available.");
            config.realtimeLighting = false;
        }
        if (aluTooSmall) {
            log.Warn(
                "Tiled dynamic light rendered disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: %d",
                config.maxAluInstructions);
            config.realtimeLighting = false;
        }
    }

    // The mode is kept as asked even if shadow mapping is cleared below: with mode 6 and no float
    // textures, shadowingMode stays 6 while shadowMapping is false.
    config.shadowingMode = cg_shadows.Get();
    config.shadowMapping = config.shadowingMode > 1;
    if (config.shadowMapping && !config.hasTextureFloat) {
        log.Warn("Shadow mapping disabled because ARB_texture_float is not available");
        config.shadowMapping = false;
    }

    config.deluxeMapping = LegacyOn("r_deluxeMapping", 1.0f);
    config.normalMapping = LegacyOn("r_normalMapping", 1.0f);
    config.specularMapping = LegacyOn("r_specularMapping", 1.0f);
    config.physicalMapping = LegacyOn("r_physicalMapping", 1.0f);
    config.reliefMapping = LegacyOn("r_reliefMapping", 0.0f);

    if (aluTooSmall) {
        for (const LimitedFeature& feature : kAluLimited) {
            // A feature the settings already turned off gets no warning.
            if (config.*feature.flag) {
                log.Warn("%s disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too small: %d", feature.label,
                    config.maxAluInstructions);
                config.*feature.flag = false;
            }
        }
    }

    // The other material maps are read through the deluxe map's light direction.
    if (!config.deluxeMapping) {
        // Cleared without a warning, whether deluxe mapping was lost to the setting or to the ALU
        // limit. Relief mapping keeps its value.
        config.normalMapping = false;
        config.specularMapping = false;
        config.physicalMapping = false;
    }

    // Only the indirection limit below can clear this one, as no setting is read for it here.
    config.motionBlur = true;
    config.bloom = LegacyOn("r_bloom", 0.0f);

    if (indirectionsTooSmall) {
        for (const LimitedFeature& feature : kIndirectionLimited) {
            if (config.*feature.flag) {
                log.Warn("%s disabled because GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB is too small: %d",
                    feature.label, config.maxTexIndirections);
                config.*feature.flag = false;
            }
        }
    }
}
