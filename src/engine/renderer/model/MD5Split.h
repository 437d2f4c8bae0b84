#pragma once

#include <cstdint>
#include <vector>

struct md5Surface_t;

// One GPU pass of a mesh: triangles in mesh order and the palette of the bones they use.
struct MD5Pass {
    std::vector<int> triangles;
    int numBoneRemap = 0;
    int boneRemap[256] {}; // model bone -> GPU slot
    int boneRemapInverse[256] {}; // GPU slot -> model bone
};

// Cuts the mesh into passes whose palettes hold fewer than maxBones bones, filling each pass
// greedily in triangle order. When some triangles fit no pass (they have no weights, or
// need more bones alone than a pass takes) the warning "R_LoadMD5: could not add triangles to
// a remaining VBO surfaces for model '%s'" ends the cut and those triangles are left out.
[[nodiscard]] std::vector<MD5Pass> R_SplitMD5Surface(const md5Surface_t& surface, int maxBones, const char* name);

// Four 16-bit factors per vertex: weight × 255 rounded (ties to even) in the high byte, the
// bone's palette slot in the low byte; slots past the vertex's weights are 0.
void R_MD5BoneFactors(const md5Surface_t& surface, const int (&boneRemap)[256], uint16_t* factors);
