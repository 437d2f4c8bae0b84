/*
 * Reads the text of an MD5 mesh into an md5Model_t and derives what the file does not store: bind
 * pose positions, tangent frames, bounds and a common scale. One text pointer is passed through
 * all the readers and moves forward with each token, so they must run in the order of the file:
 * version, counts, joints, then the meshes with their vertices, triangles and weights. Each reader
 * checks its numbers before later code uses them as indexes. Failures take two forms: a false
 * result, passed up at once, or a drop that leaves through Sys::Drop. In both cases the record
 * stays partly filled and must not be used.
 */
#include "engine/renderer/model/MD5Parse.h"

#include <cstdint>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/detail/MD5Tokens.h"
#include "engine/renderer/view/TangentSpace.h"

namespace {

using namespace Renderer::detail;

// Passed to MD5Expect so that its warnings name the loader, as the messages written out in this
// file do.
constexpr const char* kPrefix = "R_LoadMD5";

bool Expect(const char** text, bool lineBreaks, const char* expected, const char* name)
{
    return MD5Expect(text, lineBreaks, expected, kPrefix, name);
}

// Stays on the current line, so a row that is too short cannot take its missing numbers from the
// next one.
int ReadInt(const char** text)
{
    return MD5Int(COM_ParseExt(text, false));
}

float ReadFloat(const char** text)
{
    return MD5Float(COM_ParseExt(text, false));
}

// "( a b ... )" on the current line.
bool ReadVector(const char** text, float* out, int count, const char* name)
{
    if (!Expect(text, false, "(", name))
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = ReadFloat(text);
    return Expect(text, false, ")", name);
}

// Needs numBones and the bones array set beforehand. Each row gives a name, a parent, an origin
// and a rotation, and the bones keep the order of the rows, because weights and parents refer to
// them by index.
bool ReadJoints(md5Model_t& md5, const char** text, const char* name)
{
    if (!Expect(text, true, "joints", name) || !Expect(text, false, "{", name))
        return false;
    for (int i = 0; i < md5.numBones; ++i) {
        md5Bone_t& bone = md5.bones[i];
        Zk_strncpyz(bone.name, COM_ParseExt(text, true), sizeof bone.name);
        int parent = ReadInt(text);
        // A parent is a root's -1 or the index of a bone: anything else would index past
        // the bone arrays of the skeletons built from this model.
        if (parent < -1 || parent >= md5.numBones)
            Sys::Drop("R_LoadMD5: '%s' has bone '%s' with bad parent index %i while numBones is %i", name, bone.name,
                parent, static_cast<int>(md5.numBones));
        // With 3 bones the values -1 to 2 get here. The count is at most 256, so the largest
        // parent, 255, fits the 16-bit field.
        bone.parentIndex = static_cast<int16_t>(parent);
        if (!ReadVector(text, bone.origin, 3, name) || !ReadVector(text, bone.rotation, 3, name))
            return false;
        // The row holds three components of the rotation; the fourth is derived from them, so it
        // has to be set before the rotation is copied into the joint.
        bone.rotation[3] = MD5QuatW(bone.rotation[0], bone.rotation[1], bone.rotation[2]);
        for (int k = 0; k < 4; ++k)
            bone.joint.rot[k] = bone.rotation[k];
        for (int k = 0; k < 3; ++k)
            bone.joint.trans[k] = bone.origin[k];
        // The joint rows carry no scale, so the bind pose uses 1.
        bone.joint.scale = 1.0f;
    }
    return Expect(text, true, "}", name);
}

// Stores texture coordinates and weight ranges, while the positions wait for ComputeBindPose. The
// number written in each row is skipped: a vertex's index is its place in the list.
bool ReadVertexes(md5Surface_t& surface, int surfaceIndex, const char** text, const char* name)
{
    if (!Expect(text, true, "numVerts", name))
        return false;
    int count = ReadInt(text);
    // The cast catches negative counts in the same test: -1 becomes 4294967295, which is above the
    // limit. Exactly 10000 vertices are still accepted.
    if (static_cast<unsigned>(count) > kMD5MaxVerts)
        Sys::Drop("R_LoadMD5: '%s' has more than %i verts on a surface (%i)", name, kMD5MaxVerts, count);
    surface.numVerts = count;
    surface.verts = MD5HunkArray<md5Vertex_t>(count);
    for (int i = 0; i < count; ++i) {
        md5Vertex_t& vertex = surface.verts[i];
        if (!Expect(text, true, "vert", name))
            return false;
        (void)COM_ParseExt(text, false);
        if (!ReadVector(text, vertex.texCoords, 2, name))
            return false;
        // A negative first weight turns into a very large number here and is refused later, when
        // ReadWeights checks the range. That check has to wait because the weights follow the
        // vertices in the text.
        vertex.firstWeight = static_cast<uint32_t>(ReadInt(text));
        vertex.numWeights = static_cast<uint32_t>(ReadInt(text));
        // This limit keeps ComputeBindPose inside the four-element bone arrays of the vertex. A
        // negative count becomes large in the cast above and drops here as well.
        if (vertex.numWeights > kMD5MaxWeights)
            Sys::Drop("R_LoadMD5: vertex %i requires more than %i weights on surface (%i) in model '%s'", i,
                kMD5MaxWeights, surfaceIndex, name);
    }
    return true;
}

// Must run after ReadVertexes, because each index is checked against numVerts. As with the
// vertices, the row's own number is skipped and a negative count drops.
bool ReadTriangles(md5Surface_t& surface, int surfaceIndex, const char** text, const char* name)
{
    if (!Expect(text, true, "numTris", name))
        return false;
    int count = ReadInt(text);
    if (static_cast<unsigned>(count) > kMD5MaxTriangles)
        Sys::Drop("R_LoadMD5: '%s' has more than %i triangles on a surface (%i)", name, kMD5MaxTriangles, count);
    surface.numTriangles = count;
    surface.triangles = MD5HunkArray<int32_t[3]>(count);
    for (int i = 0; i < count; ++i) {
        if (!Expect(text, true, "tri", name))
            return false;
        (void)COM_ParseExt(text, false);
        for (int k = 0; k < 3; ++k) {
            int index = ReadInt(text);
            // ComputeTangentFrames uses these values as indexes without a further check. With 24
            // vertices, 23 is the last one allowed.
            if (index < 0 || index >= surface.numVerts) {
                Log::DefaultLogger().Warn("R_LoadMD5: triangle %i has vertex index %i while numVerts is %i on surface (%i) in model '%s'",
                    i, index, surface.numVerts, surfaceIndex, name);
                return false;
            }
            surface.triangles[i][k] = index;
        }
    }
    return true;
}

// Reads the weights and then checks the vertices read earlier against them, so it has to come
// after ReadVertexes. Bad values give a warning and false here, where too many vertices or
// triangles drop.
bool ReadWeights(md5Surface_t& surface, int numBones, int surfaceIndex, const char** text, const char* name)
{
    if (!Expect(text, true, "numWeights", name))
        return false;
    int count = ReadInt(text);
    if (count < 0) {
        Log::DefaultLogger().Warn("R_LoadMD5: '%s' has a negative number of weights (%i) on surface (%i)", name, count, surfaceIndex);
        return false;
    }
    surface.numWeights = count;
    surface.weights = MD5HunkArray<md5Weight_t>(count);
    for (int i = 0; i < count; ++i) {
        md5Weight_t& weight = surface.weights[i];
        if (!Expect(text, true, "weight", name))
            return false;
        (void)COM_ParseExt(text, false);
        int bone = ReadInt(text);
        if (bone < 0 || bone >= numBones) {
            Log::DefaultLogger().Warn("R_LoadMD5: weight %i has bad bone index %i while numBones is %i on surface (%i) in model '%s'",
                i, bone, numBones, surfaceIndex, name);
            return false;
        }
        // The index is below numBones, which is at most 256, so the largest value, 255, fits the
        // byte.
        weight.boneIndex = static_cast<uint8_t>(bone);
        weight.boneWeight = ReadFloat(text);
        if (!ReadVector(text, weight.offset, 3, name))
            return false;
    }
    // Each vertex's weights must lie inside the list read.
    for (int i = 0; i < surface.numVerts; ++i) {
        const md5Vertex_t& vertex = surface.verts[i];
        // Added in 64 bits because the sum could wrap in 32: a first weight of 4294967295 plus 1
        // would become 0 and pass. With 3 weights read, a vertex starting at 1 with 2 weights
        // passes and one starting at 2 with 2 fails.
        if (static_cast<uint64_t>(vertex.firstWeight) + vertex.numWeights > static_cast<uint64_t>(count)) {
            Log::DefaultLogger().Warn("R_LoadMD5: vertex %i uses weights %i to %i while numWeights is %i on surface (%i) in model '%s'",
                i, static_cast<int>(vertex.firstWeight), static_cast<int>(vertex.firstWeight + vertex.numWeights) - 1, count,
                surfaceIndex, name);
            return false;
        }
    }
    return true;
}

// Places each vertex at the weighted sum of its bones' points, where a point is the weight's
// offset turned by the bone's rotation and moved by its origin. Two weights of 0.5 whose points
// lie at 2 and 4 on an axis give 3. The weights are used as read, without being made to add up to
// 1, and a vertex without weights stays at the origin.
void ComputeBindPose(md5Surface_t& surface, const md5Bone_t* bones)
{
    for (int i = 0; i < surface.numVerts; ++i) {
        md5Vertex_t& vertex = surface.verts[i];
        vertex.position[0] = vertex.position[1] = vertex.position[2] = 0.0f;
        vertex.position[3] = 1.0f;
        for (uint32_t k = 0; k < vertex.numWeights; ++k) {
            const md5Weight_t& weight = surface.weights[vertex.firstWeight + k];
            const md5Bone_t& bone = bones[weight.boneIndex];
            // Copied into the vertex so that its bones and weights can be read without going
            // through the surface's list. Entries from numWeights on are not written here.
            vertex.boneIndexes[k] = weight.boneIndex;
            vertex.boneWeights[k] = weight.boneWeight;
            vec3_t offset;
            QuatTransformVector(bone.rotation, weight.offset, offset);
            for (int axis = 0; axis < 3; ++axis)
                vertex.position[axis] += weight.boneWeight * (offset[axis] + bone.origin[axis]);
        }
    }
}

// Leaves a zero vector alone, as it has no direction to normalize; a vertex that belongs to no
// triangle has one. The fourth component becomes 0 in either case.
void NormalizeIfNotZero(vec4_t v)
{
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] != 0.0f)
        VectorNormalizeFast(v);
    v[3] = 0.0f;
}

// Adds the normal, tangent and binormal of each triangle to its three corners and normalizes the
// sums, so a vertex shared by several triangles gets a blended direction. Needs the positions from
// ComputeBindPose. The first loop must clear all vertices before any triangle is added.
void ComputeTangentFrames(md5Surface_t& surface)
{
    for (int i = 0; i < surface.numVerts; ++i) {
        md5Vertex_t& vertex = surface.verts[i];
        for (int axis = 0; axis < 4; ++axis)
            vertex.tangent[axis] = vertex.binormal[axis] = vertex.normal[axis] = 0.0f;
    }
    for (int i = 0; i < surface.numTriangles; ++i) {
        md5Vertex_t* v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = &surface.verts[surface.triangles[i][k]];
        vec3_t normal, tangent, binormal;
        R_CalcNormalForTriangle(normal, v[0]->position, v[1]->position, v[2]->position);
        R_CalcTangentSpace(tangent, binormal, v[0]->position, v[1]->position, v[2]->position, v[0]->texCoords,
            v[1]->texCoords, v[2]->texCoords);
        for (md5Vertex_t* vertex : v) {
            for (int axis = 0; axis < 3; ++axis) {
                vertex->tangent[axis] += tangent[axis];
                vertex->binormal[axis] += binormal[axis];
                vertex->normal[axis] += normal[axis];
            }
        }
    }
    for (int i = 0; i < surface.numVerts; ++i) {
        md5Vertex_t& vertex = surface.verts[i];
        NormalizeIfNotZero(vertex.tangent);
        NormalizeIfNotZero(vertex.binormal);
        NormalizeIfNotZero(vertex.normal);
    }
}

// Reads one mesh block and then derives its geometry. The derived steps come last because the
// positions need the weights and bones, and the tangent frames need the positions and triangles.
bool ReadMesh(md5Model_t& md5, int surfaceIndex, const char** text, const char* name)
{
    md5Surface_t& surface = md5.surfaces[surfaceIndex];
    surface.surfaceType = SurfaceType::MD5;
    surface.model = &md5;
    if (!Expect(text, true, "mesh", name) || !Expect(text, false, "{", name))
        return false;
    if (!Expect(text, true, "shader", name))
        return false;
    Zk_strncpyz(surface.shader, COM_ParseExt(text, false), sizeof surface.shader);
    if (!ReadVertexes(surface, surfaceIndex, text, name) || !ReadTriangles(surface, surfaceIndex, text, name)
        || !ReadWeights(surface, md5.numBones, surfaceIndex, text, name))
        return false;
    if (!Expect(text, true, "}", name))
        return false;
    ComputeBindPose(surface, md5.bones);
    ComputeTangentFrames(surface);
    return true;
}

// Divides all positions by one scale taken from the whole model, so its meshes keep their sizes
// relative to each other. With an internalScale of 32, a coordinate of 16 becomes 0.5. The bounds,
// bones and weight offsets keep the units of the file. Two passes are needed, as the scale is not
// known until all vertices have been seen.
void ScaleIntoUnitCube(md5Model_t& md5)
{
    // Starts with the bounds inside out, so that the first point added replaces both ends.
    for (int axis = 0; axis < 3; ++axis) {
        md5.bounds[0][axis] = 99999.0f;
        md5.bounds[1][axis] = -99999.0f;
    }
    for (int s = 0; s < md5.numSurfaces; ++s) {
        const md5Surface_t& surface = md5.surfaces[s];
        for (int i = 0; i < surface.numVerts; ++i)
            AddPointToBounds(surface.verts[i].position, md5.bounds[0], md5.bounds[1]);
    }
    md5.internalScale = BoundsMaxExtent(md5.bounds[0], md5.bounds[1]);
    // A model without extent, such as one whose vertices all lie at the origin, would lead to a
    // division by zero, so its positions stay as they are.
    if (md5.internalScale <= 0.0f)
        return;
    float inverse = 1.0f / md5.internalScale;
    for (int s = 0; s < md5.numSurfaces; ++s) {
        md5Surface_t& surface = md5.surfaces[s];
        for (int i = 0; i < surface.numVerts; ++i)
            for (int axis = 0; axis < 3; ++axis)
                surface.verts[i].position[axis] *= inverse;
    }
}

} // namespace

// Skips the first token without comparing it and checks the number after it. The text pointer ends
// up behind the version, which is where R_ParseMD5 has to begin.
bool R_ParseMD5Version(const char** text, const char* name)
{
    (void)COM_ParseExt(text, true);
    int version = MD5Int(COM_ParseExt(text, false));
    if (version == kMD5Version)
        return true;
    Log::DefaultLogger().Warn("R_LoadMD5: %s has wrong version (%i should be %i)", name, version, kMD5Version);
    return false;
}

// Expects the text pointer as R_ParseMD5Version left it. Scaling comes after the last mesh because
// it needs the bounds of them all.
bool R_ParseMD5(md5Model_t& md5, const char** text, const char* name)
{
    // The command line: a keyword and its quoted text.
    (void)COM_ParseExt(text, true);
    (void)COM_ParseExt(text, true);

    if (!Expect(text, true, "numJoints", name))
        return false;
    int numBones = ReadInt(text);
    if (numBones == 0) {
        Log::DefaultLogger().Warn("R_LoadMD5: '%s' has no bones", name);
        return false;
    }
    // Negative counts fail here too, since the cast makes them large. A count of 256 is accepted,
    // so bone indexes run up to 255.
    if (static_cast<unsigned>(numBones) > 256) {
        Log::DefaultLogger().Warn("R_LoadMD5: '%s' has more than %i bones (%i)", name, 256, numBones);
        return false;
    }
    md5.numBones = static_cast<uint16_t>(numBones);

    if (!Expect(text, true, "numMeshes", name))
        return false;
    // Read here because of its place in the text but judged after the joints, so a bad bone parent
    // drops before a missing mesh can give its warning.
    int numSurfaces = ReadInt(text);
    md5.bones = MD5HunkArray<md5Bone_t>(md5.numBones);
    if (!ReadJoints(md5, text, name))
        return false;

    // Counts past 16 bits would wrap in the stored field, so they count as none as well.
    if (numSurfaces <= 0 || numSurfaces > UINT16_MAX) {
        Log::DefaultLogger().Warn("R_LoadMD5: '%s' has no surfaces", name);
        return false;
    }
    // Set before the meshes are read, so after a failure in one of them the count also covers
    // meshes that were never filled.
    md5.numSurfaces = static_cast<uint16_t>(numSurfaces);
    md5.surfaces = MD5HunkArray<md5Surface_t>(md5.numSurfaces);
    for (int s = 0; s < md5.numSurfaces; ++s)
        if (!ReadMesh(md5, s, text, name))
            return false;

    ScaleIntoUnitCube(md5);
    return true;
}
