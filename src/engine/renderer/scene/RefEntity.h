#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/scene/RefSkeleton.h"

// An entity as the client hands it over; copied whole into the scene.
struct refEntity_t {
    int renderFlags; // 0x1 minimum light, 0x20 lit from lightingPoint
    int modelHandle;
    vec3_t lightingPoint;
    axis_t axis; // rotation, possibly scaled
    bool axisNotNormalized; // the axes carry a scale: the view origin is divided by it
    vec3_t origin;
    int frame;
    int oldFrame;
    float backLerp; // 0 draws frame, 1 oldFrame
    refSkeleton_t skeleton; // the pose of a skeletal model, built by the client
};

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
