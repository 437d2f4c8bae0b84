/*
 * Creates the images the renderer draws into, as opposed to pictures loaded from files: bloom
 * buffers, copies of the current colour and depth, a depth pyramid, light tiles, the portal view
 * and the shadow maps. R_CreateBuiltinRenderImages reads the window size and GL capabilities from
 * GLimp, so both must be filled in before it runs. Cvars and capabilities then decide which groups
 * are made, and the resulting pointers land in the shared builtinImages. A group that is skipped
 * leaves its builtinImages fields as they were.
 */
#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <cstdio>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/LightTiles.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kShadowModeOff = 1;
constexpr int kShadowModeEVSM = 6;

// Any nonzero value counts as on, negative and fractional ones included.
bool LegacyOn(const char* name)
{
    return Cvar_VariableValue(name) != 0.0f;
}

// Null pixels and a single mip level: the image gets its size and format here, and its content
// comes from later drawing.
image_t* Target(const char* name, int width, int height, const imageParameters_t& parameters)
{
    return R_CreateImage(name, nullptr, width, height, 1, parameters);
}

imageParameters_t Parameters(int32_t bits, int32_t filter, int32_t wrap)
{
    return { bits, filter, { wrap, wrap } };
}

// The shadowing mode's format bits, and how many maps of each kind there are.
struct ShadowFormat {
    int32_t bits;
    int count;
};

// Expects a mode from 2 to 6, which CreateShadowMaps checks before calling.
ShadowFormat ShadowMapFormat(int mode)
{
    bool soft = LegacyOn("r_softShadowsPP");
    // Only modes 4 and up double the count, and only with r_softShadowsPP on: mode 5 then gets 2 *
    // kShadowMapSizes maps, while mode 3 stays at kShadowMapSizes either way.
    int factor = mode >= 4 ? 2 : 1;
    int count = soft ? kShadowMapSizes * factor : kShadowMapSizes;
    switch (mode) {
    case 2:
        return { IMAGE_NO_PICMIP | IMAGE_R16F, count };
    case 3:
        return { IMAGE_NO_PICMIP | IMAGE_R32F, count };
    case 4:
        return { IMAGE_NO_PICMIP | IMAGE_RG16F, count };
    case 5:
        return { IMAGE_NO_PICMIP | IMAGE_RG32F, count };
    // Within the accepted range only kShadowModeEVSM gets here. Post-processing needs one float
    // channel, otherwise four are kept.
    default:
        return { IMAGE_NO_PICMIP | (LegacyOn("r_evsmPostProcess") ? IMAGE_R32F : IMAGE_RGBA32F), count };
    }
}

// Map i and its clip map, for each i.
void CreateShadowMapPairs(const char* mapName, const char* clipName, int count, const int* sizes,
    const imageParameters_t& mapParameters, const imageParameters_t& clipParameters, image_t** maps, image_t** clipMaps)
{
    char name[64];
    for (int i = 0; i < count; ++i) {
        // A doubled count runs through the size table twice, so map kShadowMapSizes has the size
        // of map 0 again. Both output arrays need room for count entries.
        int size = sizes[i % kShadowMapSizes];
        // The name arguments are used as printf formats, so each must hold exactly one %d.
        std::snprintf(name, sizeof(name), mapName, i);
        maps[i] = Target(name, size, size, mapParameters);
        std::snprintf(name, sizeof(name), clipName, i);
        clipMaps[i] = Target(name, size, size, clipParameters);
    }
}

void CreateShadowMaps()
{
    int mode = cg_shadows.Get();
    // Leaving here also leaves numShadowMaps and the shadow image pointers untouched.
    if (mode <= kShadowModeOff || mode > kShadowModeEVSM)
        return;
    ShadowFormat format = ShadowMapFormat(mode);
    int filter = LegacyOn("r_shadowMapLinearFilter") ? FILTER_LINEAR : FILTER_NEAREST;
    const imageParameters_t parameters = Parameters(format.bits, filter, WRAP_ONE_CLAMP);
    const ShadowMapSizes& sizes = R_ShadowMapSizes();
    // One count serves both the ordinary and the sun maps, as both calls below pass format.count.
    builtinImages.numShadowMaps = format.count;
    CreateShadowMapPairs("_shadowMapFBO%d", "_shadowClipMapFBO%d", format.count, sizes.shadowMapSize.data(),
        parameters, parameters, builtinImages.shadowMapFBOImage, builtinImages.shadowClipMapFBOImage);
    // The post-processed EVSM fill renders the sun's depth straight into its maps, which a
    // float colour format could not take as a depth attachment; their clip maps stay colour.
    imageParameters_t sunParameters = parameters;
    if (mode == kShadowModeEVSM && LegacyOn("r_evsmPostProcess"))
        sunParameters.bits = IMAGE_NO_PICMIP | IMAGE_DEPTH24;
    CreateShadowMapPairs("_sunShadowMapFBO%d", "_sunShadowClipMapFBO%d", format.count, sizes.sunShadowMapSize.data(),
        sunParameters, parameters, builtinImages.sunShadowMapFBOImage, builtinImages.sunShadowClipMapFBOImage);

    // The cubes keep the colour format in every mode, even where the sun maps switch to depth.
    const imageParameters_t cube = Parameters(format.bits, filter, WRAP_EDGE_CLAMP);
    char name[64];
    for (int i = 0; i < kShadowCubeImages; ++i) {
        // Unlike the flat maps, this index does not wrap, so kShadowCubeImages must not exceed the
        // number of entries in shadowMapSize.
        int size = sizes.shadowMapSize[static_cast<size_t>(i)];
        std::snprintf(name, sizeof(name), "_shadowCubeFBO%d", i);
        builtinImages.shadowCubeFBOImage[i] = R_CreateCubeImage(name, nullptr, size, size, cube);
        std::snprintf(name, sizeof(name), "_shadowClipCubeFBO%d", i);
        builtinImages.shadowClipCubeFBOImage[i] = R_CreateCubeImage(name, nullptr, size, size, cube);
    }
}

// The GPU culling's depth pyramid: a full chain of single-channel float levels, which the
// depth reduction writes one by one.
void CreateDepthImage(int width, int height)
{
    // The bit width of the longer side is the number of halvings down to 1, counting the full
    // size: 1920 lies below 2048 and gives 11 levels, from 1920 to 1.
    int levels = std::bit_width(static_cast<unsigned>(std::max(width, height)));
    builtinImages.depthImage
        = R_CreateImage("_depthImage", nullptr, width, height, levels, Parameters(IMAGE_R32F, FILTER_NEAREST, WRAP_CLAMP));
    builtinImages.depthImageLevels = levels;
    // The GL calls below need a real texture name, so with any other name source the function
    // stops before binding.
    if (R_TextureNameSource() != TextureNameSource::GlGenTextures)
        return;
    GL_Bind(builtinImages.depthImage);
    // Gives each level its own storage. The lower bound of 1 matters when the sides differ: at
    // 1024x256 the height reaches 1 at level 8, and levels 9 and 10 would otherwise have height 0.
    for (int level = 0; level < levels; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

} // namespace

void R_CreateBuiltinRenderImages()
{
    const glconfig_t& config = GLimp_Config();
    const glconfig2_t& config2 = GLimp_Config2();
    int width = config.vidWidth;
    int height = config.vidHeight;

    if (LegacyOn("r_bloom")) {
        // Drawn into and read back at one size or magnified: mip levels made at creation would
        // stay stale, and anisotropic filtering at that scale blurs every bloom pass once more.
        imageParameters_t bloom = Parameters(IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_CLAMP);
        // The cast rounds down, so a width of 1366 gives 341.
        int quarterWidth = static_cast<int>(width * 0.25f);
        int quarterHeight = static_cast<int>(height * 0.25f);
        builtinImages.contrastRenderFBOImage = Target("_contrastRenderFBO", quarterWidth, quarterHeight, bloom);
        builtinImages.bloomRenderFBOImage[0] = Target("_bloomRenderFBO0", quarterWidth, quarterHeight, bloom);
        builtinImages.bloomRenderFBOImage[1] = Target("_bloomRenderFBO1", quarterWidth, quarterHeight, bloom);
    }

    int32_t currentBits = IMAGE_NO_PICMIP;
    // RGBA16 is used only if the framebuffer can blend in it. Otherwise both current render images
    // keep the default format and the warning gives the reason.
    if (r_highPrecisionRendering.Get()) {
        if (config2.rgba16BlendSupport == 1)
            currentBits |= IMAGE_RGBA16;
        else
            Log::DefaultLogger().Warn(
                "High-precision current render disabled because RGBA16 framebuffer blending is not available");
    }
    imageParameters_t current = Parameters(currentBits, FILTER_NEAREST, WRAP_CLAMP);
    builtinImages.currentRenderImage[0] = Target("_currentRender[0]", width, height, current);
    builtinImages.currentRenderImage[1] = Target("_currentRender[1]", width, height, current);
    builtinImages.currentDepthImage = Target("_currentDepth", width, height,
        Parameters(IMAGE_NO_PICMIP | IMAGE_DEPTH24_STENCIL8, FILTER_NEAREST, WRAP_CLAMP));

    if (config2.hasMaterialSystem)
        CreateDepthImage(width, height);

    if (config2.realtimeLighting && r_realtimeLightingRenderer.Get() == 1) {
        int32_t tileBits = IMAGE_NO_PICMIP | (r_highPrecisionRendering.Get() ? IMAGE_RGBA32F : IMAGE_RGBA16F);
        // One texel for each 4x4 block of pixels, rounded up so that a partial block at the edge
        // still has one: 1366 wide gives 342.
        builtinImages.depthtile1RenderImage = Target("_depthtile1Render", (width + 3) >> 2, (height + 3) >> 2,
            Parameters(tileBits, FILTER_NEAREST, WRAP_ONE_CLAMP));
        // From here on there is one texel per light tile, and both images take their size from
        // LightTileCount so that their tiles line up.
        builtinImages.depthtile2RenderImage = Target("_depthtile2Render", LightTileCount(width), LightTileCount(height),
            Parameters(tileBits, FILTER_NEAREST, WRAP_CLAMP));
        // Four layers of four 32-bit channels give each tile 512 bits. The filter must stay
        // nearest, since GL does not filter integer textures linearly.
        builtinImages.lighttileRenderImage = R_Create3DImage("_lighttileRender", nullptr, LightTileCount(width),
            LightTileCount(height), 4, Parameters(IMAGE_NO_PICMIP | IMAGE_RGBA32UI, FILTER_NEAREST, WRAP_CLAMP));
    }

    builtinImages.portalRenderImage
        = Target("_portalRender", width, height, Parameters(IMAGE_NO_PICMIP, FILTER_NEAREST, WRAP_CLAMP));

    CreateShadowMaps();
}
