#pragma once

#include <cstdint>

#include "engine/core/string/CString.h"
#include "engine/renderer/shader/ShaderExpression.h"

struct image_t;
struct shaderStage_t;

// How a shader was asked for; the names are those the shader listing prints.
enum shaderType_t : int {
    SHADER_2D = 0,
    SHADER_3D_DYNAMIC = 1,
    SHADER_3D_STATIC = 2,
    SHADER_LIGHT = 3,
};

// Sort values, drawn in ascending order.
enum shaderSort_t : int {
    SS_BAD = 0,
    SS_PORTAL = 1,
    SS_DEPTH = 2,
    SS_ENVIRONMENT_FOG = 3,
    SS_OPAQUE = 4,
    SS_ENVIRONMENT_NOFOG = 5,
    SS_DECAL = 6,
    SS_SEE_THROUGH = 7,
    SS_BANNER = 8,
    SS_FOG = 9,
    SS_UNDERWATER = 10,
    SS_WATER = 11,
    SS_FAR = 12,
    SS_MEDIUM = 13,
    SS_CLOSE = 14,
    SS_BLEND0 = 15,
    SS_BLEND1 = 16,
    SS_BLEND2 = 17,
    SS_BLEND3 = 18,
    SS_BLEND6 = 19,
    SS_ALMOST_NEAREST = 20,
    SS_NEAREST = 21,
    SS_POST_PROCESS = 22,
};

// The second argument of RE_RegisterShader.
enum registrationFlags_t : int {
    RSF_DEFAULT = 0x1,  // no meaning inside the shader code
    RSF_NOMIP = 0x4,
    RSF_FITSCREEN = 0x8,
    RSF_LIGHT_ATTENUATION = 0x10,
    RSF_COLOR_GRADE = 0x20,
    RSF_SPRITE = 0x40,
};

inline constexpr int kMaxShaders = 4096;
inline constexpr int kMaxShaderStages = 16;
inline constexpr int kMaxShaderDeforms = 3;
inline constexpr int kMaxAltShaders = 64;  // entry 0 holds the registration flags

enum deformType_t : int {
    DEFORM_NONE = 0,
    DEFORM_WAVE = 1,
    DEFORM_NORMALS = 2,
    DEFORM_BULGE = 3,
    DEFORM_MOVE = 4,
    DEFORM_ROTGROW = 5,
};

struct shaderDeform_t {
    int deformType = DEFORM_NONE;
    float moveDirection[3] {};
    shaderWave_t wave;
    float waveSpread = 0.0f;
    float bulgeWidth = 0.0f;
    float bulgeHeight = 0.0f;
    float bulgeSpeed = 0.0f;
    float flareScale = 0.0f;
};

struct altShader_t {
    char* name = nullptr;
    int index = 0;
};

// A material. The work record and every permanent copy share this layout; the name must
// stay the first field, because a handle's name is read through a pointer to the record.
struct shader_t {
    char name[MAX_QPATH] {};
    int shaderType = SHADER_2D;
    int handle = 0;
    int sortPosition = 0;
    float shaderSort = 0.0f;
    // Not built as asked; lookups let such a shader stand for every type.
    bool isDefault = false;
    int surfaceBits = 0;
    int contentBits = 0;  // 0x40 is fog content
    bool entityMergable = false;
    bool hasAlphaTestStage = false;
    struct {
        float fogColor[3] {};
        float fogDistanceToOpaque = 0.0f;
    } fogParms;
    int fogPassMode = 0;  // 0 none, 1 opaque, 2 fog volume
    bool noFog = false;
    bool parallaxOff = false;
    float dpOffsetBias = 0.0f;
    float dpDepthScale = 0.0f;
    bool noShadows = false;
    bool translucent = false;
    bool forceOpaque = false;
    bool hasSkyParms = false;
    struct {
        float skyHeight = 0.0f;
        image_t* outerCube = nullptr;
        image_t* innerCube = nullptr;
    } skyParms;
    float portalRange = 0.0f;
    bool hasPortal = false;
    int cullMode = 0;  // 0 front faces, 1 two-sided, 2 back faces
    bool polygonOffset = false;
    float polygonOffsetValue = 0.0f;
    bool noPicMip = false;
    bool fitScreen = false;
    int imageMinDimension = 0;
    int imageMaxDimension = 0;
    int imageFilter = 0;
    struct {
        int s = 0;
        int t = 0;
    } imageWrap;
    bool interactLight = false;
    bool viewAlignedSprite = false;
    int autoSpriteMode = 0;
    uint8_t deformCount = 0;
    shaderDeform_t deformSlots[kMaxShaderDeforms];
    shaderStage_t* stageList = nullptr;
    shaderStage_t* stageEnd = nullptr;
    shader_t* remapTarget = nullptr;
    altShader_t whenAlternatives[kMaxAltShaders];
    shader_t* depthPrepassShader = nullptr;
    shader_t* hashNext = nullptr;

    [[nodiscard]] int registrationFlags() const { return whenAlternatives[0].index; }
};
