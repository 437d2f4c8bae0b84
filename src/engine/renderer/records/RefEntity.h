#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/RefSkeleton.h"

// An entity as the client hands it over; copied whole into the scene. The cgame sends the
// fields before the skeleton as their raw bytes.
struct refEntity_t {
    int reType; // 0 model, 1 sprite, 2 portal surface
    int renderFlags; // 0x1 minimum light, 0x20 lit from lightingPoint
    int modelHandle;
    vec3_t lightingPoint;
    axis_t axis; // rotation, possibly scaled
    bool axisNotNormalized; // the axes carry a scale: the view origin is divided by it
    vec3_t origin;
    int frame;
    vec3_t oldOrigin;
    int oldFrame;
    float backLerp; // 0 draws frame, 1 oldFrame
    int skinHandle;
    int shaderHandle;
    uint8_t shaderRGBA[4];
    float shaderTexCoord[2];
    float shaderTime;
    float radius;
    int shaderVariant; // 1..63 picks an entry of the shader's remap list
    uint8_t moduleBytes[12]; // the rest of the module's record, carried as it came

    refSkeleton_t skeleton; // the pose of a skeletal model, built by the client
};
inline constexpr size_t kRefEntityFieldBytes = 144;
static_assert(offsetof(refEntity_t, skeleton) == kRefEntityFieldBytes, "the cgame sends the fields as these bytes");

// The scene's form of an entity, with what the renderer derives from it each frame.
struct trRefEntity_t {
    refEntity_t e;

    bool lightingDone; // cleared when the entity is added; lighting runs once per frame
    vec3_t lightDirection; // unit, towards the light
    vec3_t ambientColor;
    vec3_t directedColor;

    int cullResult; // 0 inside, 1 clipped, 2 outside the view
    vec3_t localBounds[2]; // mins, maxs in the entity's frame
    vec3_t worldBounds[2];
};
