#pragma once

#include <cstdint>

#include "engine/renderer/shader/Shader.h"

struct image_t;

inline constexpr int kShaderHashSize = 1024;
// Buckets of the lookup chains: one for every shader the table can hold.
inline constexpr int kShaderLookupSize = 4096;

// One shader in the lookup chains (see ShaderTable::hashHeads).
struct ShaderHashEntry {
    uint32_t key = 0;      // the lookup hash of the whole name; the bucket is its low bits
    uint16_t next = 0;     // handle + 1 of the next shader of the bucket, 0 at the end
    bool isDefault = false;
    int shaderType = SHADER_2D;
};

// The permanent shaders: indexed by handle, in sort order, and by name.
struct ShaderTable {
    shader_t* shaders[kMaxShaders] {};
    // Ascending shaderSort; shaders of equal sort in creation order.
    shader_t* sortedShaders[kMaxShaders] {};
    int numShaders = 0;
    // Chains through hashNext, newest first.
    shader_t* hashTable[kShaderHashSize] {};
    // Chains of their own for lookups, packed by handle, with a copy of each name: a lookup
    // reads none of the records, which lie kilobytes apart behind their stages.
    uint16_t hashHeads[kShaderLookupSize] {}; // handle + 1 of the newest, 0 for none
    ShaderHashEntry hashEntries[kMaxShaders] {};
    char hashNames[kMaxShaders][MAX_QPATH] {};

    // Handle 0, made first; every failed lookup that cannot make a shader gives it.
    shader_t* defaultShader = nullptr;
    shader_t* defaultPointLightShader = nullptr;
    shader_t* defaultProjectedLightShader = nullptr;
    shader_t* defaultDynamicLightShader = nullptr;
};

[[nodiscard]] ShaderTable& R_ShaderTable();

// Never null: the existing shader of this name (a default shader stands for every type),
// one built from script text or from the image of that name, or a new default shader.
[[nodiscard]] shader_t* R_FindShader(const char* name, shaderType_t type, int registrationFlags);

// 0 for names of 64 characters or more and for default shaders. Flag 0x10 asks for a light
// shader, anything else for a "2D" one.
[[nodiscard]] int RE_RegisterShader(const char* name, int registrationFlags);

// A "2D" shader showing the image, or the one already registered under the name.
[[nodiscard]] int R_RegisterShaderFromImage(const char* name, image_t* image);

// Out-of-range handles warn and give the default shader.
[[nodiscard]] shader_t* R_GetShaderByHandle(int handle);
[[nodiscard]] const char* RE_ShaderNameFromHandle(int handle);

// Renderer start, after the built-in images: empties the table and the script-text index,
// makes the default shader, loads the scripts and the three default light shaders.
void R_InitShaders();
