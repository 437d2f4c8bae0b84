/*
 * Writes a report on the OpenGL context to the default logger: vendors, limits, version and
 * profile, extensions and optional features. The facts come from the two config records and are
 * not asked of GL again, so the report shows what was stored there earlier. A few settings are
 * read from cvars at the moment the command runs. Lines that pass judgement start with a colour
 * string: green for present, red for missing or reduced, yellow for unknown or assumed.
 */
#include "engine/renderer/gl/GfxInfo.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Color.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLimp.h"

namespace {

std::string Green()
{
    return Color::ToString({ 0.0f, 1.0f, 0.0f, 1.0f });
}

std::string Yellow()
{
    return Color::ToString({ 1.0f, 1.0f, 0.0f, 1.0f });
}

std::string Red()
{
    return Color::ToString({ 1.0f, 0.0f, 0.0f, 1.0f });
}

// The match is exact and case-sensitive: only the name "Unknown" turns yellow, and any other text,
// even an empty one, is green.
std::string ClassColor(const std::string& name)
{
    return name == "Unknown" ? Yellow() : Green();
}

// The cast drops the fraction, so a setting of 0.9 reads as 0 and counts as off in the tests
// against zero below.
int IntegerSetting(const char* name)
{
    return static_cast<int>(Cvar_VariableValue(name));
}

} // namespace

void R_GfxInfoCmd()
{
    const Log::Logger& log = Log::DefaultLogger();
    const glconfig_t& config = GLimp_Config();
    const glconfig2_t& config2 = GLimp_Config2();

    // The names are kept in locals because each is used twice, once to choose the colour and once
    // as the text.
    std::string hardware = GL_HardwareVendorName(config2.hardwareVendor);
    std::string driver = GL_DriverVendorName(config2.driverVendor);
    log.Notice("%sOpenGL hardware vendor: %s", ClassColor(hardware), hardware);
    log.Notice("%sOpenGL driver vendor: %s", ClassColor(driver), driver);

    log.Notice("GL_VENDOR: %s", config.vendorText);
    log.Notice("GL_RENDERER: %s", config.rendererText);
    log.Notice("GL_VERSION: %s", config.versionText);
    // The full extension list goes out at debug level, unlike the lines around it, so it appears
    // only where debug output is enabled.
    log.Debug("GL_EXTENSIONS: %s", config2.allExtensions);
    log.Notice("GL_MAX_TEXTURE_SIZE: %d", config.maxTextureSize);
    log.Notice("GL_SHADING_LANGUAGE_VERSION: %s", config2.glslVersionText);
    log.Notice("GL_MAX_VERTEX_UNIFORM_COMPONENTS %d", config2.maxVertexUniforms);
    log.Notice("GL_MAX_VERTEX_ATTRIBS %d", config2.maxVertexAttribs);

    // These two limits belong to the ARB assembly programs, which a core profile does not have, so
    // they are printed only without one.
    if (!config2.coreProfile) {
        log.Notice("GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB: %d", config2.maxAluInstructions);
        log.Notice("GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB: %d", config2.maxTexIndirections);
    }
    // A limit that depends on an extension is printed only when its flag is set; without the flag
    // the line is left out instead of showing a meaningless number.
    if (config2.hasDrawBuffers)
        log.Notice("GL_MAX_DRAW_BUFFERS: %d", config2.maxDrawBuffers);
    if (config2.hasTextureAnisotropy)
        log.Notice("GL_TEXTURE_MAX_ANISOTROPY_EXT: %f", config2.maxTextureAnisotropy);

    log.Notice("GL_MAX_RENDERBUFFER_SIZE: %d", config2.maxRenderbufferSize);
    log.Notice("GL_MAX_COLOR_ATTACHMENTS: %d", config2.maxColorAttachments);
    log.Notice("PIXELFORMAT: color(%d-bits)", config.colorBits);
    // The mode number and the fullscreen word come from the settings as they are now, while the
    // size comes from the stored config.
    log.Notice("MODE: %d, %d x %d %s", IntegerSetting("r_mode"), config.vidWidth, config.vidHeight,
        r_fullscreen.Get() ? "fullscreen" : "windowed");

    // With extended validation off, the report gives only the provided and requested versions; any
    // other whole value adds the highest version as a third pair.
    if (IntegerSetting("r_glExtendedValidation") == 0)
        log.Notice("Using OpenGL version %d.%d, requested: %d.%d", config2.providedMajor, config2.providedMinor,
            config2.requestedMajor, config2.requestedMinor);
    else
        log.Notice("Using OpenGL version %d.%d, requested: %d.%d, highest: %d.%d", config2.providedMajor,
            config2.providedMinor, config2.requestedMajor, config2.requestedMinor, config2.highestMajor,
            config2.highestMinor);

    // The profile and forward-compatible lines are printed only for the OpenGL3 driver type; every
    // other type gets the single red 2.x line.
    if (config.driverType == GLDriverType::OpenGL3) {
        log.Notice("%sUsing OpenGL 3.x context.", Green());
        if (config2.coreProfile)
            log.Notice("%sUsing an OpenGL core profile.", Green());
        else
            log.Notice("%sUsing an OpenGL compatibility profile.", Red());
        // The chosen text is itself the format string, so neither version may contain a percent
        // sign without an argument to match.
        log.Notice(config2.forwardCompatible ? "OpenGL 3.x context is forward compatible."
                                             : "OpenGL 3.x context is not forward compatible.");
    } else {
        log.Notice("%sUsing OpenGL 2.x context.", Red());
    }

    if (!config2.usedExtensions.empty())
        log.Notice("%sUsing OpenGL extensions: %s", Green(), config2.usedExtensions);
    if (!config2.missingExtensions.empty())
        log.Notice("%sMissing OpenGL extensions: %s", Red(), config2.missingExtensions);

    if (config2.hasHalfFloatVertex)
        log.Notice("%sUsing half-float vertex format.", Green());
    else
        log.Notice("%sMissing half-float vertex format.", Red());

    if (config.hardwareType == GLHardwareType::AtiR300)
        log.Notice("%sUsing ATI R300 approximations.", Red());
    if (config.textureCompression != 0)
        log.Notice("%sUsing S3TC (DXTC) texture compression.", Green());

    // Support is tested before the bone count, so the count is used only when skinning exists. A
    // limit of 232 bones gives the red line and 233 the green one.
    if (!config2.hasVertexSkinning)
        log.Notice("%sMissing GPU vertex skinning, models are not hardware-accelerated.", Red());
    else if (config2.maxVertexSkinningBones < 233)
        log.Notice("%sUsing GPU vertex skinning with max %i bones in a single pass, some models may not be hardware "
                   "accelerated.",
            Red(), config2.maxVertexSkinningBones);
    else
        log.Notice("%sUsing GPU vertex skinning with max %i bones in a single pass, models are hardware accelerated.",
            Green(), config2.maxVertexSkinningBones);

    // This is a three-way value, not a flag: 1 is available, 0 is missing and -1 is assumed
    // without proof. Any other value prints nothing.
    switch (config2.rgba16BlendSupport) {
    case -1:
        log.Notice("%sUsing GL_RGBA16 with GL_FRAMEBUFFER_BLEND (assumed to be available).", Yellow());
        break;
    case 1:
        log.Notice("%sUsing GL_RGBA16 with GL_FRAMEBUFFER_BLEND.", Green());
        break;
    case 0:
        log.Notice("%sMissing GL_RGBA16 with GL_FRAMEBUFFER_BLEND.", Red());
        break;
    default:
        break;
    }

    if (config.smpActive)
        log.Notice("Using dual processor acceleration.");
    if (IntegerSetting("r_finish") != 0)
        log.Notice("Forcing glFinish.");

    log.Debug("texturemode: %s", Cvar_VariableString("r_textureMode"));
    log.Debug("picmip: %d", IntegerSetting("r_picMip"));
    log.Debug("imageMaxDimension: %d", IntegerSetting("r_imageMaxDimension"));
    log.Debug("ignoreMaterialMinDimension: %d", IntegerSetting("r_ignoreMaterialMinDimension"));
    log.Debug("ignoreMaterialMaxDimension: %d", IntegerSetting("r_ignoreMaterialMaxDimension"));
    log.Debug("replaceMaterialMinDimensionIfPresentWithMaxDimension: %d",
        IntegerSetting("r_replaceMaterialMinDimensionIfPresentWithMaxDimension"));
}
