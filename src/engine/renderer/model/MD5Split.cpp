/*
 * Cuts a surface's triangles into passes small enough for the GPU's bone limit, then packs vertex
 * weights against one pass's palette. R_SplitMD5Surface rescans the unplaced triangles for each
 * new pass, taking those whose missing bones CollectNewBones finds room for. The boneRemap of a
 * finished pass is what R_MD5BoneFactors needs, so factors belong to one pass and must be built
 * anew for the next.
 */
#include "engine/renderer/model/MD5Split.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log/Log.h"
#include "engine/renderer/model/MD5Model.h"

namespace {

bool HasWeights(const md5Surface_t& surface, const int32_t (&triangle)[3])
{
    return std::any_of(std::begin(triangle), std::end(triangle), [&](int32_t v) { return surface.verts[v].numWeights > 0; });
}

// The bones of the triangle that the pass does not hold yet; false when taking them would
// reach the limit.
bool CollectNewBones(const md5Surface_t& surface, const int32_t (&triangle)[3], const int (&references)[256],
    int numReferenced, int maxBones, std::vector<int>& newBones)
{
    newBones.clear();
    for (int32_t v : triangle) {
        const md5Vertex_t& vertex = surface.verts[v];
        for (uint32_t k = 0; k < vertex.numWeights; ++k) {
            int bone = static_cast<int>(vertex.boneIndexes[k]);
            // A bone already held costs nothing, so a full palette still takes triangles that use
            // only its bones.
            if (references[bone] != 0)
                continue;
            if (numReferenced + static_cast<int>(newBones.size()) >= maxBones)
                return false;
            if (std::find(newBones.begin(), newBones.end(), bone) == newBones.end())
                newBones.push_back(bone);
        }
    }
    return true;
}

} // namespace

std::vector<MD5Pass> R_SplitMD5Surface(const md5Surface_t& surface, int maxBones, const char* name)
{
    std::vector<MD5Pass> passes;
    std::vector<bool> placed(static_cast<size_t>(surface.numTriangles), false);
    int numPlaced = 0;
    std::vector<int> newBones;
    while (numPlaced < surface.numTriangles) {
        MD5Pass pass;
        // Indexed by model bone, so bone indexes must be below 256; the counts start afresh with
        // each pass.
        int references[256] {};
        int numReferenced = 0;
        for (int i = 0; i < surface.numTriangles; ++i) {
            if (placed[static_cast<size_t>(i)])
                continue;
            const int32_t (&triangle)[3] = surface.triangles[i];
            if (!CollectNewBones(surface, triangle, references, numReferenced, maxBones, newBones))
                continue;
            for (int bone : newBones)
                references[bone]++;
            numReferenced += static_cast<int>(newBones.size());
            // A triangle without weights needs no bones and so gets this far; skipping it leaves
            // it unplaced.
            if (!HasWeights(surface, triangle))
                continue;
            placed[static_cast<size_t>(i)] = true;
            numPlaced++;
            pass.triangles.push_back(i);
        }
        // Without this exit, triangles that fit no pass would keep the outer loop running for
        // ever.
        if (pass.triangles.empty()) {
            Log::DefaultLogger().Warn("R_LoadMD5: could not add triangles to a remaining VBO surfaces for model '%s'", name);
            break;
        }
        // Rising bone order fixes the slots, whatever order the triangles brought them in: bones
        // 3, 4 and 5 get slots 0, 1 and 2.
        for (int bone = 0; bone < 256; ++bone) {
            if (references[bone] == 0)
                continue;
            pass.boneRemap[bone] = pass.numBoneRemap;
            pass.boneRemapInverse[pass.numBoneRemap] = bone;
            pass.numBoneRemap++;
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

void R_MD5BoneFactors(const md5Surface_t& surface, const int (&boneRemap)[256], uint16_t* factors)
{
    for (int i = 0; i < surface.numVerts; ++i) {
        const md5Vertex_t& vertex = surface.verts[i];
        for (uint32_t k = 0; k < 4; ++k) {
            if (k >= vertex.numWeights) {
                factors[4 * i + k] = 0;
                continue;
            }
            // The default rounding mode rounds ties to even.
            auto weight = static_cast<uint32_t>(std::lrint(255.0f * vertex.boneWeights[k]));
            // Weight 0.5 in slot 2 gives 128 << 8 | 2, or 0x8002.
            factors[4 * i + k] = static_cast<uint16_t>((weight << 8) | static_cast<uint32_t>(boneRemap[vertex.boneIndexes[k]]));
        }
    }
}
