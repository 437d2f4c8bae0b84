#pragma once

#include <cstdint>

// The function tables of the material scripts: named arrays of numbers that expressions
// index by a fraction of their length.
inline constexpr int kMaxShaderTables = 1024;
inline constexpr int kMaxShaderTableValues = 1024;

struct shaderTable_t {
    char name[64] {};
    uint16_t index = 0;  // its place in the table list
    uint8_t clamp = 0;
    uint8_t snap = 0;
    float* values = nullptr;  // never empty once kept
    uint16_t valueCount = 0;
    shaderTable_t* next = nullptr;
};

// Forgets every table; their memory belongs to the hunk.
void R_ClearShaderTables();
// The table of this name (letter case ignored, at most 63 characters compared), or null.
[[nodiscard]] const shaderTable_t* R_FindShaderTableByName(const char* name);
// The table at this place of the list, or null past its end.
[[nodiscard]] const shaderTable_t* R_ShaderTableAt(int index);
[[nodiscard]] int R_NumShaderTables();

// Keeps a parsed table unless one of its name exists (silently) or the list is full; a table
// without values gets the single value 0. The record and its values are copied to the hunk.
void R_KeepShaderTable(const shaderTable_t& parsed, const float* values, int valueCount);
