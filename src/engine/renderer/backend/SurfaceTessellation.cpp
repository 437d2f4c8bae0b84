/*
 * Turns a surface into geometry for the current batch: Tess_Surface reads the type at the head of
 * the surface and calls the matching emitter from Tess_SurfaceTable. Some emitters reserve room
 * and append vertexes and indexes to tess, others queue a range of GPU buffers, and GPU-skinned or
 * GPU-animated meshes are drawn at once through Tess_End. A flare adds no geometry but updates a
 * record in a list kept in tr. Appended indexes count from the vertexes already in the batch, so
 * tess.numVertexes is raised after they have been written. The entity and view come from backEnd,
 * which must be set for the surface beforehand.
 */
#include "engine/renderer/backend/SurfaceTessellation.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/core/math/Quaternion.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLUniforms.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"

namespace {

float Dot(const vec3_t a, const vec3_t b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out must not be a or b: its components are written while the inputs are still being read.
void Cross(const vec3_t a, const vec3_t b, vec3_t out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Copy(const float* from, float* to, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
}

// The indexes of a surface's triangles, after the vertexes already in the batch.
void AddTriangles(const srfTriangle_t* triangles, int numTriangles)
{
    // With 100 vertexes in the batch, corner 2 becomes index 102. The caller must have reserved
    // the room and must not yet have added the new vertexes to tess.numVertexes.
    const uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    for (int i = 0; i < numTriangles; ++i) {
        for (int corner : triangles[i].indexes)
            tess.indexes[tess.numIndexes++] = base + static_cast<uint32_t>(corner);
    }
}

// Faces, grids and soups: a range of the world's buffers, or, with their setting off or no
// buffers, their vertexes copied.
template <typename Surface> void AddWorldSurface(Surface& surface, bool fromBuffers)
{
    // Both buffers have to exist, or the vertexes are copied instead. The range is counted in
    // indexes, three a triangle, so 12 triangles ask for 36.
    if (fromBuffers && surface.vbo && surface.ibo) {
        (void)Tess_AddMultiDrawPrimitive(surface.vbo, surface.ibo, surface.numTriangles * 3, surface.firstIndex);
        return;
    }
    // Comes before tess.numVertexes is read: should making room empty the batch, a start taken
    // earlier would be wrong.
    Tess_CheckOverflow(surface.numVerts, surface.numTriangles * 3);
    AddTriangles(surface.triangles, surface.numTriangles);
    for (int i = 0; i < surface.numVerts; ++i) {
        const worldVertex_t& from = surface.verts[i];
        shaderVertex_t& to = tess.verts[tess.numVertexes + i];
        Copy(from.xyz, to.xyz, 3);
        // Tangent frame and colour are not floats, so they cannot go through Copy.
        for (int j = 0; j < 4; ++j) {
            to.qtangents[j] = from.qtangent[j];
            to.color[j] = from.color[j];
        }
        // texCoords holds two pairs: the surface's coordinates in 0 and 1, the lightmap's in 2 and
        // 3.
        Copy(from.st, to.texCoords, 2);
        Copy(from.lightmap, to.texCoords + 2, 2);
    }
    tess.numVertexes += surface.numVerts;
}

void LogEmitter(const char* comment)
{
    if (R_BackEndLogFileOn())
        GLimp_LogComment(comment);
}

// Holds place 0 of the table, so a surface of that type leaves a notice in the log and adds no
// geometry.
void Tess_SurfaceBad(SurfaceType*)
{
    Log::DefaultLogger().Notice("Bad surface tesselated.");
}

// Does nothing, but the table needs an entry here because Tess_Surface calls through it without a
// null test.
void Tess_SurfaceSkip(SurfaceType*)
{
}

void Tess_SurfaceFace(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceFace ---\n");
    // The cast relies on the surface struct beginning with its SurfaceType, the same value that
    // led the table to this emitter. The other emitters that cast their argument rely on it too.
    AddWorldSurface(*reinterpret_cast<faceSurface_t*>(surface), R_BackEndSettings().vboFaces);
}

void Tess_SurfaceGrid(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceGrid ---\n");
    AddWorldSurface(*reinterpret_cast<gridSurface_t*>(surface), R_BackEndSettings().vboCurves);
}

void Tess_SurfaceTriangles(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceTriangles ---\n");
    AddWorldSurface(*reinterpret_cast<triSurface_t*>(surface), R_BackEndSettings().vboTriangles);
}

// A scene polygon: a fan about its first vertex.
void Tess_SurfacePolychain(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfacePolychain ---\n");
    const srfPoly_t& poly = *reinterpret_cast<srfPoly_t*>(surface);
    const int n = poly.numVerts;
    // The cgame sets no lower bound on the count; fewer than 2 vertices would ask the batch
    // for a negative number of indexes.
    if (n < 2)
        return;
    // A fan of n vertexes has n - 2 triangles: 5 vertexes need 9 indexes, and 2 vertexes need
    // none.
    Tess_CheckOverflow(n, 3 * n - 6);
    const uint32_t first = static_cast<uint32_t>(tess.numVertexes);
    // For four vertexes starting at 10 this writes 10, 11, 12 and 10, 12, 13. Adding 2 to j,
    // rather than taking 2 from the unsigned count, cannot wrap below zero.
    for (uint32_t j = 0; j + 2 < static_cast<uint32_t>(n); ++j) {
        tess.indexes[tess.numIndexes++] = first;
        tess.indexes[tess.numIndexes++] = first + j + 1;
        tess.indexes[tess.numIndexes++] = first + j + 2;
    }

    std::vector<float> frames;
    if (!tess.skipTangents) {
        // Tangent, binormal and normal of every vertex: the sums over its fan triangles.
        frames.assign(static_cast<size_t>(n) * 9, 0.0f);
        for (int j = 0; j + 2 < n; ++j) {
            const int corners[3] = {0, j + 1, j + 2};
            const polyVert_t* v[3] = {&poly.verts[0], &poly.verts[j + 1], &poly.verts[j + 2]};
            vec3_t tangent, binormal, normal;
            R_CalcNormalForTriangle(normal, v[0]->xyz, v[1]->xyz, v[2]->xyz);
            R_CalcTangentSpace(tangent, binormal, v[0]->xyz, v[1]->xyz, v[2]->xyz, v[0]->st, v[1]->st, v[2]->st);
            // Nine floats a vertex: tangent at 0, binormal at 3, normal at 6. Vertex 0 is a corner
            // of every triangle in the fan and so gathers them all, which smooths the frame across
            // shared edges.
            for (int corner : corners) {
                float* frame = &frames[static_cast<size_t>(corner) * 9];
                for (int k = 0; k < 3; ++k) {
                    frame[k] += tangent[k];
                    frame[3 + k] += binormal[k];
                    frame[6 + k] += normal[k];
                }
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const polyVert_t& from = poly.verts[i];
        shaderVertex_t& to = tess.verts[first + i];
        Copy(from.xyz, to.xyz, 3);
        Copy(from.st, to.texCoords, 2);
        for (int k = 0; k < 4; ++k)
            to.color[k] = from.modulate[k];
        // Without tangents the frames vector is empty, so the code below must not index it.
        if (tess.skipTangents)
            continue;
        float* frame = &frames[static_cast<size_t>(i) * 9];
        // The summed normal is brought to unit length first; tangent and binormal go into the
        // packing as sums.
        VectorNormalizeFast(frame + 6);
        R_TangentFrameToQtangent(frame, frame + 3, frame + 6, to.qtangents);
    }
    tess.numVertexes += n;
}

// A vertex-animated model surface, blended between two frames on the CPU.
void Tess_SurfaceMDV(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceMDV ---\n");
    const mdvSurface_t& mdv = *reinterpret_cast<mdvSurface_t*>(surface);
    const refEntity_t& entity = backEnd.currentEntity->e;
    // The same frame twice is that frame, whatever the entity's back-lerp says.
    const float backLerp = entity.frame == entity.oldFrame ? 0.0f : entity.backLerp;
    // The two shares add up to 1, so a vertex that stands still in both frames does not move.
    const float frontLerp = 1.0f - backLerp;

    Tess_CheckOverflow(mdv.numVerts, mdv.numTriangles * 3);
    AddTriangles(reinterpret_cast<const srfTriangle_t*>(mdv.triangles), mdv.numTriangles);
    // Frames lie one after another, numVerts entries each: frame 3 of a mesh with 200 vertexes
    // starts at entry 600. Both frame numbers must exist in the model. The widening to size_t
    // keeps the product from overflowing an int.
    const vec3_t* newPositions = mdv.positions + static_cast<size_t>(entity.frame) * mdv.numVerts;
    const vec3_t* oldPositions = mdv.positions + static_cast<size_t>(entity.oldFrame) * mdv.numVerts;
    const vec3_t* newNormals = mdv.normals + static_cast<size_t>(entity.frame) * mdv.numVerts;
    const vec3_t* oldNormals = mdv.normals + static_cast<size_t>(entity.oldFrame) * mdv.numVerts;
    const uint32_t first = static_cast<uint32_t>(tess.numVertexes);

    // The vertex loop fills the normal part of each nine floats; the triangle loop adds the
    // tangent and binormal parts.
    std::vector<float> frames(static_cast<size_t>(mdv.numVerts) * 9, 0.0f);
    for (int i = 0; i < mdv.numVerts; ++i) {
        float* position = tess.verts[first + i].xyz;
        float* normal = &frames[static_cast<size_t>(i) * 9 + 6];
        for (int k = 0; k < 3; ++k) {
            position[k] = newPositions[i][k];
            normal[k] = newNormals[i][k];
            // Without a back-lerp the new frame's numbers stay exact. With 0.25, a coordinate of
            // 10 in the new frame and 6 in the old gives 7.5 + 1.5 = 9.
            if (backLerp != 0.0f) {
                position[k] = newPositions[i][k] * frontLerp + oldPositions[i][k] * backLerp;
                normal[k] = newNormals[i][k] * frontLerp + oldNormals[i][k] * backLerp;
            }
        }
        Copy(mdv.texCoords[i], tess.verts[first + i].texCoords, 2);
    }
    if (!tess.skipTangents) {
        for (int t = 0; t < mdv.numTriangles; ++t) {
            const int* corners = mdv.triangles[t];
            vec3_t tangent, binormal;
            // Works on the blended positions, so the tangents fit the pose being drawn; that is
            // why the vertex loop has to be finished first.
            R_CalcTangentSpace(tangent, binormal, tess.verts[first + corners[0]].xyz,
                tess.verts[first + corners[1]].xyz, tess.verts[first + corners[2]].xyz, mdv.texCoords[corners[0]],
                mdv.texCoords[corners[1]], mdv.texCoords[corners[2]]);
            for (int c = 0; c < 3; ++c) {
                float* frame = &frames[static_cast<size_t>(corners[c]) * 9];
                for (int k = 0; k < 3; ++k) {
                    frame[k] += tangent[k];
                    frame[3 + k] += binormal[k];
                }
            }
        }
        for (int i = 0; i < mdv.numVerts; ++i) {
            float* frame = &frames[static_cast<size_t>(i) * 9];
            VectorNormalizeFast(frame + 6);
            R_TangentFrameToQtangent(frame, frame + 3, frame + 6, tess.verts[first + i].qtangents);
        }
    }
    tess.numVertexes += mdv.numVerts;
}

// a × b, x, y, z, w: rotating by b, then by a.
void QuatMultiply(const quat_t a, const quat_t b, quat_t out)
{
    // out must not share storage with a or b, since later lines still read the components that
    // this one would overwrite.
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The quaternion 0, 0, 0, 1 turns nothing, so this transform just scales.
transform_t Identity(float scale)
{
    return {{0, 0, 0, 1}, {0, 0, 0}, scale};
}

// Undoes "rotate, scale, move". Negating x, y and z reverses a unit quaternion, and the scale must
// not be 0. With scale 2, move (4, 0, 0) and no turn, the inverse has scale 0.5 and move (-2, 0,
// 0): 10 goes to 24, and 24 back to 10.
transform_t Inverse(const transform_t& t)
{
    transform_t inverse {{-t.rot[0], -t.rot[1], -t.rot[2], t.rot[3]}, {}, 1.0f / t.scale};
    QuatTransformVector(inverse.rot, t.trans, inverse.trans);
    for (float& component : inverse.trans)
        component *= -inverse.scale;
    return inverse;
}

// first, then second: p goes to second(first(p)).
transform_t Then(const transform_t& first, const transform_t& second)
{
    transform_t combined;
    // QuatMultiply applies its right operand first, hence second before first in the arguments.
    QuatMultiply(second.rot, first.rot, combined.rot);
    QuatTransformVector(second.rot, first.trans, combined.trans);
    // The second transform acts on the first one's move as well: a move of 3, followed by scale 2
    // and a move of 1, is a move of 7 in total.
    for (int k = 0; k < 3; ++k)
        combined.trans[k] = combined.trans[k] * second.scale + second.trans[k];
    combined.scale = first.scale * second.scale;
    return combined;
}

// Whether the entity's skeleton poses every joint of the model. The cgame gives the bone
// count: a skeleton with fewer bones draws the bind pose rather than read bones it lacks.
bool SkeletonPosesJoints(int joints)
{
    const refSkeleton_t& skeleton = backEnd.currentEntity->e.skeleton;
    // Surplus bones do no harm: for a model of 28 joints a skeleton of 30 poses it, one of 27 does
    // not.
    return skeleton.type == kSkeletonAbsolute && skeleton.numBones >= joints;
}

// A bone of a skinned mesh: with a posing skeleton on the entity, from the bind pose to the
// skeleton's pose; for tessellation without tangents, the bind pose; else none, at the
// skeleton's scale. Always at the model's internal scale.
transform_t SkinningBone(const transform_t& bindPose, int skeletonBone, float internalScale, bool posed)
{
    const refSkeleton_t& skeleton = backEnd.currentEntity->e.skeleton;
    transform_t bone;
    if (posed) {
        // The inverse bind pose takes a point from model space into the bone's own space, and the
        // skeleton's bone places it from there. If the skeleton stands in the bind pose the two
        // cancel and the mesh keeps its shape.
        bone = Then(Inverse(bindPose), skeleton.bones[skeletonBone].t);
        bone.scale *= skeleton.scale;
    } else if (tess.skipTangents) {
        bone = bindPose;
    } else {
        bone = Identity(skeleton.scale);
    }
    // The extra scales go into bone.scale and leave bone.trans alone, so BonePoint enlarges the
    // rotated point before adding the move.
    bone.scale *= internalScale;
    return bone;
}

// The point the bone carries p to: scaled, rotated, then moved.
void BonePoint(const transform_t& bone, const float* p, float* out)
{
    vec3_t rotated;
    QuatTransformVector(bone.rot, p, rotated);
    for (int k = 0; k < 3; ++k)
        out[k] = rotated[k] * bone.scale + bone.trans[k];
}

// A skeletal mesh skinned here, each vertex the weighted sum of its bones' placements.
void Tess_SurfaceMD5(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceMD5 ---\n");
    const md5Surface_t& mesh = *reinterpret_cast<md5Surface_t*>(surface);
    const md5Model_t& model = *mesh.model;
    Tess_CheckOverflow(mesh.numVerts, mesh.numTriangles * 3);

    const bool posed = SkeletonPosesJoints(model.numBones);
    // One transform per model bone, computed ahead of the vertex loop, which then just looks them
    // up by the vertex's bone indexes. Those must be below the model's bone count.
    std::vector<transform_t> bones(model.numBones);
    for (int i = 0; i < model.numBones; ++i)
        bones[static_cast<size_t>(i)] = SkinningBone(model.bones[i].joint, i, model.internalScale, posed);
    AddTriangles(reinterpret_cast<const srfTriangle_t*>(mesh.triangles), mesh.numTriangles);

    const uint32_t first = static_cast<uint32_t>(tess.numVertexes);
    for (int i = 0; i < mesh.numVerts; ++i) {
        const md5Vertex_t& vertex = mesh.verts[i];
        shaderVertex_t& out = tess.verts[first + i];
        // Cleared, because the weighted shares are added up in them. Weights that total 1 keep the
        // size: 0.75 of x = 10 and 0.25 of x = 14 give 11.
        vec3_t position {}, tangent {}, binormal {}, normal {};
        for (uint32_t w = 0; w < vertex.numWeights; ++w) {
            const transform_t& bone = bones[vertex.boneIndexes[w]];
            const float weight = vertex.boneWeights[w];
            vec3_t placed;
            BonePoint(bone, vertex.position, placed);
            for (int k = 0; k < 3; ++k)
                position[k] += weight * placed[k];
            if (tess.skipTangents)
                continue;
            const float* axes[3] = {vertex.tangent, vertex.binormal, vertex.normal};
            float* sums[3] = {tangent, binormal, normal};
            for (int axis = 0; axis < 3; ++axis) {
                vec3_t rotated;
                // Directions are turned but neither moved nor scaled, as they have no place of
                // their own.
                QuatTransformVector(bone.rot, axes[axis], rotated);
                for (int k = 0; k < 3; ++k)
                    sums[axis][k] += weight * rotated[k];
            }
        }
        Copy(position, out.xyz, 3);
        if (!tess.skipTangents) {
            // A weighted sum of unit vectors turned by different bones comes out shorter than 1,
            // so the length is restored before packing.
            VectorNormalizeFast(tangent);
            VectorNormalizeFast(binormal);
            VectorNormalizeFast(normal);
            R_TangentFrameToQtangent(tangent, binormal, normal, out.qtangents);
        }
        Copy(vertex.texCoords, out.texCoords, 2);
    }
    tess.numVertexes += mesh.numVerts;
}

// An IQM mesh without buffers, skinned here: each vertex the weighted sum of its up to four
// bones' placements, or without joints the model's pose at the skeleton's scale.
void SkinIQMOnTheCPU(const srfIQModel_t& mesh)
{
    const IQModel_t& model = *mesh.data;
    Tess_CheckOverflow(mesh.num_vertexes, mesh.num_triangles * 3);
    const bool posed = SkeletonPosesJoints(model.num_joints);
    std::vector<transform_t> bones(static_cast<size_t>(model.num_joints));
    for (int i = 0; i < model.num_joints; ++i)
        bones[static_cast<size_t>(i)] = SkinningBone(model.joints[i], i, model.internalScale, posed);

    const uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    // The model's indexes count from its own first vertex, not the mesh's. Index 520 in a mesh
    // starting at 500, with 40 vertexes already in the batch, becomes 60.
    for (int t = mesh.first_triangle; t < mesh.first_triangle + mesh.num_triangles; ++t) {
        for (int c = 0; c < 3; ++c)
            tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(model.triangles[3 * t + c] - mesh.first_vertex) + base;
    }
    // Joints without blend indexes or weights cannot be applied, so such a model takes the
    // unskinned path as well.
    const bool skinned = model.num_joints > 0 && model.blendIndexes && model.blendWeights;
    const float scale = backEnd.currentEntity->e.skeleton.scale * model.internalScale;
    for (int i = 0; i < mesh.num_vertexes; ++i) {
        const size_t from = static_cast<size_t>(mesh.first_vertex + i);
        shaderVertex_t& out = tess.verts[base + static_cast<uint32_t>(i)];
        const float* position = model.positions + 3 * from;
        const float* axes[3] = {model.tangents + 3 * from, model.bitangents + 3 * from, model.normals + 3 * from};
        // The stored tangent frame can be packed as it is, since neither a move nor an even scale
        // turns it.
        if (!skinned) {
            for (int k = 0; k < 3; ++k)
                out.xyz[k] = position[k] * scale;
            R_TangentFrameToQtangent(axes[0], axes[1], axes[2], out.qtangents);
            Copy(model.texcoords + 2 * from, out.texCoords, 2);
            continue;
        }
        vec3_t sums[4] {};  // position, tangent, bitangent, normal
        for (int influence = 0; influence < 4; ++influence) {
            const uint8_t byte = model.blendWeights[4 * from + static_cast<size_t>(influence)];
            const int joint = model.blendIndexes[4 * from + static_cast<size_t>(influence)];
            // A joint the model lacks has no bone to read.
            if (byte == 0 || joint >= model.num_joints)
                continue;
            // Weights are stored as bytes, and the factor is 1/255: 255 becomes 1, 128 about
            // 0.502.
            const float weight = static_cast<float>(byte) * 0.003921569f;
            const transform_t& bone = bones[static_cast<size_t>(joint)];
            vec3_t placed;
            BonePoint(bone, position, placed);
            for (int k = 0; k < 3; ++k)
                sums[0][k] += weight * placed[k];
            if (tess.skipTangents)
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                vec3_t rotated;
                QuatTransformVector(bone.rot, axes[axis], rotated);
                for (int k = 0; k < 3; ++k)
                    sums[1 + axis][k] += weight * rotated[k];
            }
        }
        Copy(sums[0], out.xyz, 3);
        if (!tess.skipTangents) {
            // Begins at 1 because entry 0 is the position, whose length must stay as it is.
            for (int axis = 1; axis < 4; ++axis)
                VectorNormalizeFast(sums[axis]);
            R_TangentFrameToQtangent(sums[1], sums[2], sums[3], out.qtangents);
        }
        Copy(model.texcoords + 2 * from, out.texCoords, 2);
    }
    tess.numVertexes += mesh.num_vertexes;
}

// An IQM mesh from its buffers is one draw, skinned on the GPU.
void Tess_SurfaceIQM(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceIQM ---\n");
    const srfIQModel_t& mesh = *reinterpret_cast<srfIQModel_t*>(surface);
    if (!mesh.vbo || !mesh.ibo) {
        SkinIQMOnTheCPU(mesh);
        return;
    }
    const IQModel_t& model = *mesh.data;
    // The draw goes through the skinning path even without joints, so one bone that merely scales
    // is supplied for it.
    if (model.num_joints == 0) {
        tess.bones[0] = Identity(model.internalScale * backEnd.currentEntity->e.skeleton.scale);
        tess.numBones = 1;
    } else {
        const bool posed = SkeletonPosesJoints(model.num_joints);
        for (int i = 0; i < model.num_joints; ++i)
            tess.bones[i] = SkinningBone(model.joints[i], i, model.internalScale, posed);
        tess.numBones = model.num_joints;
    }
    R_BindVBO(mesh.vbo);
    R_BindIBO(mesh.ibo);
    // Has to be set before Tess_End, because the stage renderers choose the skinning variant and
    // upload the bones by this flag.
    tess.vboVertexSkinning = true;
    // With an index buffer bound, GL reads this pointer as a byte offset: triangle 100 starts at
    // 100 * 3 * 4 = 1200 bytes. multiDrawOffsets keeps the same start counted in indexes, here
    // 300.
    tess.multiDrawIndexes[tess.multiDrawPrimitives] = reinterpret_cast<const void*>(
        static_cast<uintptr_t>(mesh.first_triangle) * 3 * sizeof(uint32_t));
    tess.multiDrawCounts[tess.multiDrawPrimitives] = mesh.num_triangles * 3;
    tess.multiDrawOffsets[tess.multiDrawPrimitives] = mesh.first_triangle * 3;
    ++tess.multiDrawPrimitives;
    // The bones in tess belong to this mesh and the next skinned surface overwrites them, so the
    // batch is ended here.
    Tess_End();
}

// A GPU-skinned MD5 mesh is one draw, between two flushes.
void Tess_SurfaceVBOMD5Mesh(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceVBOMD5Mesh ---\n");
    const srfVBOMD5Mesh_t& mesh = *reinterpret_cast<srfVBOMD5Mesh_t*>(surface);
    if (!mesh.vbo || !mesh.ibo)
        return;
    // What has been batched so far has to be drawn before this mesh replaces the buffers, the
    // bones and the counts.
    Tess_Flush();
    R_BindVBO(mesh.vbo);
    R_BindIBO(mesh.ibo);
    tess.vboVertexSkinning = true;
    tess.numBones = mesh.numBoneRemap;
    // The counts cover the mesh's own buffers; nothing is copied into tess.verts or tess.indexes.
    tess.numIndexes = static_cast<int>(mesh.numIndexes);
    tess.numVertexes = static_cast<int>(mesh.numVerts);
    const md5Model_t& model = *mesh.md5Model;
    const bool posed = SkeletonPosesJoints(model.numBones);
    // The mesh carries just the bones it uses, in slots of its own. If boneRemapInverse[2] is 17,
    // a posed mesh fills slot 2 from bone 17 of both model and skeleton.
    for (int i = 0; i < mesh.numBoneRemap; ++i) {
        // The skeleton's bones are the model's; the bind pose without one is the slot's own.
        const int modelBone = posed ? mesh.boneRemapInverse[i] : i;
        tess.bones[i] = SkinningBone(model.bones[modelBone].joint, modelBone, model.internalScale, posed);
    }
    Tess_End();
}

// A flare draws nothing itself: it is put on the list of flares seen in this view.
void Tess_SurfaceFlare(SurfaceType* surface)
{
    LogEmitter("--- Tess_SurfaceFlare ---\n");
    const flareSurface_t& flare = *reinterpret_cast<flareSurface_t*>(surface);
    const viewParms_t& view = backEnd.viewParms;
    Tess_BindBuffers(tess.vbo, tess.ibo);

    vec3_t point, direction;
    for (int k = 0; k < 3; ++k) {
        // Starts 2 units off the surface along its normal, so the point does not lie in the
        // surface that carries the flare.
        point[k] = flare.origin[k] + 2.0f * flare.normal[k];
        direction[k] = point[k] - view.orientation.origin[k];
    }
    (void)VectorNormalize(direction);
    const float ignore = R_BackEndSettings().ignore;
    // Pushes the point along the line of sight by the configured distance; the direction was
    // worked out beforehand and stays valid.
    for (int k = 0; k < 3; ++k)
        point[k] += ignore * direction[k];
    // The direction runs from the viewer to the flare, so a positive product means that the normal
    // points away and the flare is seen from behind. Exactly edge-on is kept.
    if (Dot(flare.normal, direction) > 0.0f)
        return;

    ++tr.pc.flareAdds;
    const int top = glState.stackIndex;
    vec4_t eye, clip;
    const vec4_t world = {point[0], point[1], point[2], 1.0f};
    MatrixTransform4(glState.modelViewMatrix[top], world, eye);
    MatrixTransform4(glState.projectionMatrix[top], eye, clip);
    // Inside the view volume each of x, y and z lies strictly between -w and w. A w of zero or
    // less fails this for any value, so the divisions below have a positive divisor.
    for (int k = 0; k < 3; ++k) {
        if (clip[k] <= -clip[3] || clip[k] >= clip[3])
            return;
    }
    // Maps -1 to 1 onto the viewport's width: 0.5 in a viewport 800 wide is 600. Still relative to
    // the viewport here; its corner is added when the result is stored.
    const float windowX = (clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(view.viewportWidth);
    const float windowY = (clip[1] / clip[3] * 0.5f + 0.5f) * static_cast<float>(view.viewportHeight);
    if (windowX < 0.0f || windowX >= static_cast<float>(view.viewportWidth) || windowY < 0.0f
        || windowY >= static_cast<float>(view.viewportHeight))
        return;

    // A record belongs to surface, scene and portal level together, so a flare also seen through a
    // portal has a second record with its own fade.
    flare_t* record = tr.activeFlares;
    while (record
        && !(record->surface == surface && record->sceneNum == view.sceneNumber
            && record->portalLevel == view.portalLevel))
        record = record->next;
    if (!record) {
        // Records move from the free list to the head of the active list and nothing is allocated.
        // With the free list empty the flare is left out for this view.
        record = tr.flareFreeList;
        if (!record)
            return;
        tr.flareFreeList = record->next;
        record->next = tr.activeFlares;
        tr.activeFlares = record;
        record->surface = surface;
        record->sceneNum = view.sceneNumber;
        record->portalLevel = view.portalLevel;
        record->addedFrame = -1;
    }
    // Seen in frame 41 and again in 42, the flare keeps its visibility and fade. Last seen in 40,
    // it starts over as not visible, with its fade time set two seconds back.
    if (record->addedFrame + 1 != view.frameCount) {
        record->visible = false;
        record->fadeTime = backEnd.refdef.timeMs - 2000;
    }
    record->addedFrame = view.frameCount;
    record->fogNum = tess.fogNum;

    vec3_t toView = {view.orientation.origin[0] - point[0], view.orientation.origin[1] - point[1], view.orientation.origin[2] - point[2]};
    (void)VectorNormalize(toView);
    // Distance and angle contribute up to one half each. At an eye depth of -768, seen 60 degrees
    // off the normal, that is 0.25 + 0.25 = 0.5; near and head-on it reaches 1.
    const float brightness = Tess_FlareDistanceFade(eye[2]) + 0.5f * Dot(toView, flare.normal);
    for (int k = 0; k < 3; ++k)
        record->color[k] = flare.color[k] * brightness;
    record->windowX = static_cast<int>(windowX) + view.viewportX;
    record->windowY = static_cast<int>(windowY) + view.viewportY;
    record->eyeZ = eye[2];
}

void Tess_SurfaceEntity(SurfaceType*)
{
    LogEmitter("--- Tess_SurfaceEntity ---\n");
    const trRefEntity_t* entity = backEnd.currentEntity;
    // Of the entity types, just the sprite is drawn here; without an entity, or with another type,
    // the batch stays as it is.
    if (!entity || entity->e.reType != 1)
        return;
    LogEmitter("--- Tess_SurfaceSprite ---\n");
    const shader_t* shader = tess.surfaceShader;
    if (shader && shader->autoSpriteMode)
        Log::DefaultLogger().Warn(
            "RT_SPRITE entity should NOT configure its shader (%s) as autosprite", shader->name);

    const viewParms_t& view = backEnd.viewParms;
    vec3_t delta;
    for (int k = 0; k < 3; ++k)
        delta[k] = entity->e.origin[k] - view.orientation.origin[k];
    // A sprite at the viewer's own position has no direction to face, and a vector of no length
    // cannot be normalised.
    if (std::sqrt(Dot(delta, delta)) < 0.0001f)
        return;
    vec3_t forward;
    // View-aligned sprites share the view's forward axis and lie parallel to the screen; the
    // others turn towards the viewer from where they stand.
    Copy(shader && shader->viewAlignedSprite ? view.orientation.axis[0] : delta, forward, 3);
    if (!(shader && shader->viewAlignedSprite))
        (void)VectorNormalize(forward);
    vec3_t left;
    Cross(view.orientation.axis[2], forward, left);
    // With forward parallel to the view's up axis, the cross product vanishes and leaves no usable
    // side, so the x axis is taken.
    if (VectorNormalize(left) < 0.0001f) {
        left[0] = 1.0f;
        left[1] = left[2] = 0.0f;
    }
    vec3_t up;
    Cross(forward, left, up);
    const float radius = entity->e.radius;
    for (int k = 0; k < 3; ++k) {
        up[k] *= radius;
        // A mirrored view reverses the winding of triangles; flipping one side of the quad turns
        // it back.
        left[k] *= view.isMirror ? -radius : radius;
    }
    vec4_t color;
    for (int k = 0; k < 4; ++k)
        color[k] = static_cast<float>(entity->e.shaderRGBA[k]) / 255.0f;
    Tess_AddQuadStampExt(entity->e.origin, left, up, color);
}

void Tess_SurfaceVBOMesh(SurfaceType* surface)
{
    const vboMeshSurface_t& mesh = *reinterpret_cast<vboMeshSurface_t*>(surface);
    // Queued as a range of buffers, not drawn at once. A mesh lacking either buffer adds nothing,
    // as there is no copy of its vertexes to fall back on here.
    if (mesh.vbo && mesh.ibo)
        (void)Tess_AddMultiDrawPrimitive(mesh.vbo, mesh.ibo, static_cast<int>(mesh.numIndexes),
            static_cast<int>(mesh.firstIndex));
}

// An animated mesh of its own buffers is one draw, between two flushes.
void Tess_SurfaceVBOMDVMesh(SurfaceType* surface)
{
    const srfVBOMDVMesh_t& mesh = *reinterpret_cast<srfVBOMDVMesh_t*>(surface);
    if (!mesh.vbo || !mesh.ibo)
        return;
    // Draws the earlier batch first, since the buffers, counts and animation flag below would
    // otherwise apply to it too.
    Tess_Flush();
    R_BindVBO(mesh.vbo);
    R_BindIBO(mesh.ibo);
    tess.vboVertexAnimation = true;
    tess.numIndexes = static_cast<int>(mesh.numIndexes);
    tess.numVertexes = static_cast<int>(mesh.numVerts);
    const refEntity_t& entity = backEnd.currentEntity->e;
    // The new frame's share: a back-lerp of 0.25 gives 0.75. Equal frames give 0, which the
    // reflection and heat haze stages read as not animated. Factor and frame numbers have to be in
    // place before Tess_End draws.
    glState.vertexAttribsInterpolation = entity.frame == entity.oldFrame ? 0.0f : 1.0f - entity.backLerp;
    glState.vertexAttribsNewFrame = entity.frame;
    glState.vertexAttribsOldFrame = entity.oldFrame;
    Tess_End();
}

} // namespace

// Indexed by the numeric value of SurfaceType, so the order has to follow that enumeration, and a
// new type needs its emitter at the same place. If kSurfaceTypes outgrew the list, the places left
// over would be null.
const surfaceEmitter_t Tess_SurfaceTable[kSurfaceTypes] = {Tess_SurfaceBad, Tess_SurfaceSkip, Tess_SurfaceFace,
    Tess_SurfaceGrid, Tess_SurfaceTriangles, Tess_SurfacePolychain, Tess_SurfaceMDV, Tess_SurfaceMD5,
    Tess_SurfaceIQM, Tess_SurfaceFlare, Tess_SurfaceEntity, Tess_SurfaceVBOMesh, Tess_SurfaceVBOMD5Mesh,
    Tess_SurfaceVBOMDVMesh};

// The pointer is to the type field that heads a surface struct, and the emitter casts it back to
// the whole struct. The value must be a valid place in the table.
void Tess_Surface(SurfaceType* surface)
{
    Tess_SurfaceTable[static_cast<int>(*surface)](surface);
}

// left and up are half the quad's sides: the corners lie at origin plus or minus each, so vectors
// of length 8 give a quad of 16 by 16.
void Tess_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color)
{
    LogEmitter("--- Tess_AddQuadStampExt ---\n");
    Tess_CheckOverflow(4, 6);
    const uint32_t first = static_cast<uint32_t>(tess.numVertexes);
    // The corners run upper left, upper right, lower right, lower left. The triangles 0, 1, 3 and
    // 3, 1, 2 share the diagonal from 1 to 3 and wind the same way.
    for (uint32_t index : {first, first + 1, first + 3, first + 3, first + 1, first + 2})
        tess.indexes[tess.numIndexes++] = index;
    const float leftSign[4] = {1, -1, -1, 1};
    const float upSign[4] = {1, 1, -1, -1};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The normal is the reverse of the view's forward axis, so the quad is lit as facing the
    // viewer; its four corners share one packed frame.
    vec3_t normal = {-backEnd.viewParms.orientation.axis[0][0], -backEnd.viewParms.orientation.axis[0][1], -backEnd.viewParms.orientation.axis[0][2]};
    int16_t qtangent[4];
    R_TangentFrameToQtangent(left, up, normal, qtangent);
    for (int v = 0; v < 4; ++v) {
        shaderVertex_t& vertex = tess.verts[first + v];
        for (int k = 0; k < 3; ++k)
            vertex.xyz[k] = origin[k] + leftSign[v] * left[k] + upSign[v] * up[k];
        Copy(st[v], vertex.texCoords, 2);
        for (int k = 0; k < 4; ++k) {
            vertex.qtangents[k] = qtangent[k];
            // Components have to lie in 0 to 1, as a float outside the byte's range has no defined
            // conversion. The fraction is cut off: 0.5 becomes 127.
            vertex.color[k] = static_cast<uint8_t>(color[k] * 255.0f);
        }
    }
    tess.numVertexes += 4;
}

// Eye depth is negative in front of the viewer. Up to 512 units away the result is 0.5, then it
// falls evenly to 0 at 1024: a depth of -640 gives 0.375. The pieces meet at both ends, so a
// moving flare does not jump.
float Tess_FlareDistanceFade(float eyeDepth)
{
    if (eyeDepth >= -512.0f)
        return 0.5f;
    if (eyeDepth < -1024.0f)
        return 0.0f;
    return (1.0f - (-(eyeDepth + 512.0f)) / 512.0f) * 0.5f;
}

void Tess_InstantQuad(u_ModelViewProjectionMatrix& uniform, float x, float y, float width, float height)
{
    GLimp_LogComment("--- Tess_InstantQuad ---\n");
    // Clears what an earlier batch left in tess, which would otherwise be drawn along with the
    // quad; the reset at the end does the same for the next user.
    Tess_Reset();
    matrix_t modelView;
    MatrixIdentity(modelView);
    // Matrices are stored by columns: 0 and 5 scale, 12 and 13 move. A quad corner at (1, 1) lands
    // on (x + width, y + height). The model-view matrix stays set when the function returns.
    modelView[0] = width;
    modelView[5] = height;
    modelView[12] = x;
    modelView[13] = y;
    GL_SetModelViewMatrix(modelView);
    // Has to follow the change of the model-view matrix, which the product read here includes. The
    // caller must already have bound the program that owns the uniform.
    uniform.SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    // Bound first, so that queuing the quad flushes no batch: outside a batch there is no
    // stage iterator to open another one with.
    vboMeshSurface_t* quad = rendererBuffers.genericQuad;
    R_BindVBO(quad->vbo);
    R_BindIBO(quad->ibo);
    Tess_Surface(reinterpret_cast<SurfaceType*>(&quad->surfaceType));
    // Position, texture coordinates and colour.
    GL_VertexAttribPointers(0xb);
    Tess_DrawIndexed();
    GL_CHECK_ERRORS();
    Tess_Reset();
}
