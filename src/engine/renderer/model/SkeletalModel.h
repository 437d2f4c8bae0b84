#pragma once

#include "engine/core/math/MathTypes.h"

struct model_t;
struct md5Model_t;
struct IQModel_t;
struct refEntity_t;

// What the model table asks of the skeletal model kinds. Each loader sets the model's type
// and per-type pointer when it succeeds; a failure leaves the registration to the MD3 search.
// The MD5 mesh text is NUL-terminated. From its accepted version row on the model is MOD_MD5
// with its md5 record and dataSize, also when a later warning fails the load; a drop while
// reading marks it MOD_BAD. Each mesh becomes GPU-skinned surfaces with static buffers, so a
// GL context is needed.
[[nodiscard]] bool R_LoadMD5(model_t* model, const char* contents, const char* modelName);
[[nodiscard]] bool R_LoadIQModel(model_t* model, const void* buffer, int size, const char* modelName);

// Index of the first bone (joint) named so, letters compared ignoring case; -1 for none.
[[nodiscard]] int R_MD5BoneIndex(const md5Model_t& model, const char* boneName);
[[nodiscard]] int R_IQMBoneIndex(const IQModel_t& model, const char* boneName);

// The bounds over all vertices, kept at load.
void R_MD5Bounds(const md5Model_t& model, vec3_t mins, vec3_t maxs);
void R_IQMBounds(const IQModel_t& model, vec3_t mins, vec3_t maxs);

// Bone `bone` of the skeleton the entity carries, with the skeleton's scale. False, writing
// nothing, when the skeleton claims more than 256 bones or has no bone of that index: the
// skeleton comes from the game module.
[[nodiscard]] bool R_EntitySkeletonBone(const refEntity_t& entity, int bone, quat_t rotation, vec3_t translation, float& scale);
