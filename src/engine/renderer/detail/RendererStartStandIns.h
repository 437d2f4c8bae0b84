#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

// FIXME: stand in for the image and shader tables until those exist: what the renderer's
// start and shut-down call of them, with the few records they read.

struct image_t {
    GLuint texnum = 0;
    uint16_t uploadWidth = 0;
    uint16_t uploadHeight = 0;
};

struct shaderStage_t {
    // The deform vertex program the stage uses; 0 for none.
    int deformIndex = 0;
    image_t* image = nullptr;
};

struct deformStage_t {
    int deformation = 0;
};

struct shader_t {
    std::string name;
    int lightmapIndex = 0;
    bool defaultShader = false;
    bool depthWrite = false;
    std::vector<shaderStage_t> stages;
    std::vector<deformStage_t> deforms;
};

inline constexpr int kLightmapNone = -1;
inline constexpr int kRegisterDefault = 0;

// Banner "------- R_InitImages -------", the empty tables and the built-in images.
void R_InitImages();
// Banner "------- R_ShutdownImages -------"; every image is dropped.
void R_ShutdownImages();
// Banners "----- CreateInternalShaders -----" and "----- CreateExternalShaders -----": the
// default shader "<default>", the material scripts (none yet) and the three default light
// shaders.
void R_InitShaders();
// The named shader, made when new.
[[nodiscard]] shader_t* R_FindShader(const char* name, int lightmapIndex, int flags);
// The shader of a handle; a bad handle warns "R_GetShaderByHandle: out of range hShader
// '%d'" and gives the default shader.
[[nodiscard]] shader_t* R_GetShaderByHandle(int hShader);
// Every shader made since the last start, in the order made.
[[nodiscard]] std::vector<shader_t*>& R_Shaders();
// The deform vertex program for a shader's deform stages; 0 when there are none.
[[nodiscard]] int R_DeformShaderIndex(const std::vector<deformStage_t>& deforms, int numDeforms);

// "listImages", "listShaders", "shaderexp".
void R_ImageList_f();
void R_ShaderList_f();
void R_ShaderExp_f();
