#pragma once

#include <cstdint>

#include "engine/renderer/gl/GLStateBits.h"
#include "engine/renderer/shader/ShaderExpression.h"

struct drawSurf_t;
struct image_t;
struct shaderStage_t;
class Material;

// What a stage is; the names are those the shader listing prints.
enum stageType_t : int {
    ST_COLORMAP = 0,
    ST_GLOWMAP = 1,
    ST_DIFFUSEMAP = 2,
    ST_NORMALMAP = 3,
    ST_HEIGHTMAP = 4,
    ST_PHYSICALMAP = 5,
    ST_SPECULARMAP = 6,
    ST_REFLECTIONMAP = 7,
    ST_REFRACTIONMAP = 8,
    ST_DISPERSIONMAP = 9,
    ST_SKYBOXMAP = 10,
    ST_SCREENMAP = 11,
    ST_PORTALMAP = 12,
    ST_HEATHAZEMAP = 13,
    ST_LIQUIDMAP = 14,
    ST_LIGHTMAP = 15,
    ST_STYLELIGHTMAP = 16,
    ST_STYLECOLORMAP = 17,
    ST_COLLAPSE_COLORMAP = 18,
    ST_COLLAPSE_DIFFUSEMAP = 19,
    ST_COLLAPSE_REFLECTIONMAP = 20,
    ST_ATTENUATIONMAP_XY = 21,
    ST_ATTENUATIONMAP_XZ = 22,
};

enum colorGen_t : int {
    CGEN_BAD = 0,  // not given; the end of the stage replaces it
    CGEN_IDENTITY_LIGHTING = 1,
    CGEN_IDENTITY = 2,
    CGEN_ENTITY = 3,
    CGEN_ONE_MINUS_ENTITY = 4,
    CGEN_VERTEX = 5,
    CGEN_ONE_MINUS_VERTEX = 6,
    CGEN_WAVEFORM = 7,
    CGEN_CONST = 8,
    CGEN_CUSTOM_RGB = 9,
    CGEN_CUSTOM_RGBs = 10,
};

enum alphaGen_t : int {
    AGEN_IDENTITY = 0,
    AGEN_ENTITY = 1,
    AGEN_ONE_MINUS_ENTITY = 2,
    AGEN_VERTEX = 3,
    AGEN_ONE_MINUS_VERTEX = 4,
    AGEN_WAVEFORM = 5,
    AGEN_PORTAL = 6,
    AGEN_CONST = 7,
    AGEN_CUSTOM = 8,
};

enum texModType_t : int {
    TMOD_NONE = 0,
    TMOD_TRANSFORM = 1,
    TMOD_TURBULENT = 2,
    TMOD_SCROLL = 3,
    TMOD_SCALE = 4,
    TMOD_STRETCH = 5,
    TMOD_ROTATE = 6,
    TMOD_ENTITY_TRANSLATE = 7,
    TMOD_SCROLL2 = 8,
    TMOD_SCALE2 = 9,
    TMOD_CENTERSCALE = 10,
    TMOD_SHEAR = 11,
    TMOD_ROTATE2 = 12,
};

struct texMod_t {
    int modType = TMOD_NONE;
    shaderWave_t wave;
    float matrix[16] {};
    float scale[2] {};
    float scroll[2] {};
    float rotateDegreesPerSecond = 0.0f;
    shaderExpression_t sExpression;
    shaderExpression_t tExpression;
    shaderExpression_t rExpression;
};

inline constexpr int kMaxTextureBundles = 5;
inline constexpr int kMaxBundleImages = 32;  // frames of an animated map
inline constexpr int kMaxTexMods = 4;

// The fixed roles of the bundles of a lighting stage.
enum textureBundleRole_t : int {
    TB_COLORMAP = 0,  // also the diffuse map
    TB_NORMALMAP = 1,
    TB_HEIGHTMAP = 2,
    TB_MATERIALMAP = 3,  // specular or physical
    TB_GLOWMAP = 4,
};

struct stageBundle_t {
    uint8_t frameCount = 0;
    float framesPerSecond = 0.0f;
    image_t* images[kMaxBundleImages] {};
    uint64_t texModCount = 0;
    // While parsing a static block of kMaxTexMods; on a permanent stage a hunk copy of
    // exactly texModCount.
    texMod_t* texModList = nullptr;
    int videoHandle = 0;
    bool showsVideo = false;
};

// The back end's draw of one stage of the current batch.
using stageRenderer_t = void (*)(shaderStage_t* stage);
// The material system's callbacks: write the stage's uniforms for a surface at its block of
// the mapped words, bind the stage's program for a material, fill a material from the stage.
using stageMaterialDataWriter_t = void (*)(uint32_t* mappedWords, Material* material, drawSurf_t* surface,
    uint32_t stageIndex);
using stageMaterialProgramBinder_t = void (*)(Material* material);
using stageMaterialSetup_t = void (*)(Material* material, shaderStage_t* stage, drawSurf_t* surface);

struct shaderStage_t {
    int stageType = ST_COLORMAP;
    // 0 none; 1 the stage names its own extra maps; 2 Phong; 3 PBR; 4 reflection collapse.
    int collapseKind = 0;
    bool enabled = false;
    bool unlitShaderStage = false;

    stageRenderer_t drawFunction = nullptr;
    stageMaterialDataWriter_t materialDataWriter = nullptr;
    stageMaterialProgramBinder_t materialProgramBinder = nullptr;
    stageMaterialSetup_t materialSetup = nullptr;
    bool fillPassStage = false;
    bool lightPassStage = false;

    stageBundle_t bundles[kMaxTextureBundles];

    shaderExpression_t ifExpression;

    shaderWave_t rgbGenWave;
    int rgbGen = CGEN_BAD;
    shaderExpression_t rgbExpression;
    shaderExpression_t redExpression;
    shaderExpression_t greenExpression;
    shaderExpression_t blueExpression;

    shaderWave_t alphaGenWave;
    int alphaGen = AGEN_IDENTITY;
    shaderExpression_t alphaExpression;
    shaderExpression_t alphaTestExpression;

    bool tcGenEnvironment = false;
    bool tcGenLightmap = false;

    uint8_t constColor[4] {};
    uint32_t glStateBits = 0;
    int deformProgramIndex = 0;
    bool cubeMaps = false;

    bool noPicMip = false;
    bool fitScreen = false;
    bool filterGiven = false;
    int imageFilter = 0;
    bool wrapGiven = false;
    struct {
        int s = 0;
        int t = 0;
    } imageWrap;
    bool highQuality = false;
    bool forceHighQuality = false;

    bool depthFadeGiven = false;
    float depthFadeValue = 0.0f;

    shaderExpression_t refractionIndexExpression;
    shaderExpression_t specularExponentMinExpression;
    shaderExpression_t specularExponentMaxExpression;
    shaderExpression_t fresnelPowerExpression;
    shaderExpression_t fresnelScaleExpression;
    shaderExpression_t fresnelBiasExpression;

    bool heightMapInNormalMap = false;
    bool useNormalMap = false;
    bool useDeluxeMap = false;
    bool useReliefMap = false;
    bool usePhysicalMap = false;
    bool useSpecularMap = false;
    bool useGlowMap = false;
    int8_t normalFormat[3] {};
    float normalScale[3] {};

    shaderExpression_t normalIntensityExpression;
    shaderExpression_t unusedExpressions[2];
    shaderExpression_t fogDensityExpression;
    shaderExpression_t depthScaleExpression;
    shaderExpression_t deformMagnitudeExpression;

    bool fogOff = false;
    // Maps beside the colour map were found and loaded into the other bundles.
    bool extraMapsFound = false;
};
