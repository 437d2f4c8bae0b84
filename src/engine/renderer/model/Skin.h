#pragma once

#include "engine/core/string/CString.h"

struct shader_t;
struct mdvSurface_t;

inline constexpr int MAX_SKINS = 1024;
inline constexpr int kMaxSkinSurfaces = 32;
inline constexpr int kMaxSkinModels = 5;

struct skinSurface_t {
    char name[MAX_QPATH]; // lower-cased
    shader_t* shader;
};

// An "md3_" line: a model for one part of the entity.
struct skinModel_t {
    char type[MAX_QPATH]; // the line's first word as written
    char model[MAX_QPATH];
    int hash; // of type
};

// Shaders that replace a model's own, surface by surface, for one entity.
struct skin_t {
    char name[MAX_QPATH];
    int numSurfaces;
    int numModels;
    skinSurface_t* surfaces[kMaxSkinSurfaces];
    skinModel_t* models[kMaxSkinModels];
};

struct SkinTable {
    skin_t* skins[MAX_SKINS] {};
    int numSkins = 0;
};

[[nodiscard]] SkinTable& R_SkinTable();

// Renderer start, after the shaders: empties the table and makes skin 0 "<default skin>",
// one surface of no name with the default shader.
void R_InitSkins();

// The handle of the skin file's record (names compared ignoring case); 0 when it has no
// surface or cannot be read.
[[nodiscard]] int RE_RegisterSkin(const char* name);

// Handles outside the table warn and give skin 0.
[[nodiscard]] skin_t* R_GetSkinByHandle(int handle);

// The skin's shader for a vertex-animated surface; the surface's own for skin 0 or a handle
// outside the table.
[[nodiscard]] shader_t* R_SkinShaderForSurface(int skinHandle, const mdvSurface_t& surface);
