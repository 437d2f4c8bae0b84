/*
 * Lights points and entities from the light grid of the world held in the shared world state.
 * R_LightForPoint turns a point into grid cells and weights, has R_InterpolateLightGrid blend
 * them, then normalises, lifts a too dark ambient and writes the outputs last.
 * R_ComputeEntityLighting picks the point for an entity and calls it, or uses a fixed light when
 * there is no grid to read. ForcedAmbient supplies the lower limit from a setting.
 */
#include "engine/renderer/world/LightSampling.h"

#include <atomic>
#include <cmath>

#include "engine/core/math/Vector.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr int kNoWorldModel = 0x1;
constexpr int kMinimumLight = 0x1;
constexpr int kLightingOrigin = 0x20;

// r_forceAmbient, looked up by name once it exists (a registered setting keeps its address):
// the lookup by name would be a good part of a sample's time.
float ForcedAmbient()
{
    static std::atomic<const LegacyCvar*> setting = nullptr;
    const LegacyCvar* cvar = setting.load(std::memory_order_acquire);
    if (!cvar) {
        cvar = Cvar_FindVar("r_forceAmbient");
        // Nothing is stored while the setting is missing, so a later registration is still picked
        // up.
        if (!cvar)
            return 0.125f;
        setting.store(cvar, std::memory_order_release);
    }
    return cvar->floatValue;
}

bool HasGrid(const bspWorld_t* world)
{
    return world && world->lightGridData1 && world->lightGridData2;
}

} // namespace

int R_LightForPoint(const float point[3], float ambientLight[3], float directedLight[3], float lightDirection[3])
{
    const bspWorld_t* world = R_WorldState().world;
    if (!HasGrid(world))
        return 0;

    int lower[3];
    int upper[3];
    // Weights of the lower and the upper grid point per axis; the two sum to 1 in all three
    // branches below.
    float weightStore[3][2];
    for (int k = 0; k < 3; ++k) {
        const float v = (point[k] - world->lightGridOrigin[k]) * world->lightGridInverseSize[k];
        const float cell = std::floor(v);
        const float fraction = v - cell;
        const int last = world->lightGridBounds[k] - 1;
        // Written as a negation so that a NaN lands here too. Points below the grid take its first
        // point.
        if (!(cell >= 0.0f)) {
            lower[k] = 0;
            weightStore[k][0] = 1.0f;
            weightStore[k][1] = 0.0f;
        } else if (cell >= static_cast<float>(last)) {
            // At or beyond the last point the pair sits one step back with the full weight on
            // upper: with 4 points, cell 3 gives lower 2 and upper 3.
            lower[k] = last - 1;
            weightStore[k][0] = 0.0f;
            weightStore[k][1] = 1.0f;
        } else {
            lower[k] = static_cast<int>(cell);
            weightStore[k][0] = 1.0f - fraction;
            weightStore[k][1] = fraction;
        }
        upper[k] = lower[k] + 1;
    }
    const float* const weights[3] = {weightStore[0], weightStore[1], weightStore[2]};
    float ambient[3];
    float directed[3];
    float direction[3];
    const float total = R_InterpolateLightGrid(*world, lower, upper, weights, ambient, directed, direction);
    // A smaller total means that some weight is missing, so a total of 0.5 doubles the sums. A
    // total of 0 is left out, as it would divide by zero.
    if (total > 0.0f && total < 0.99f) {
        for (int k = 0; k < 3; ++k) {
            ambient[k] /= total;
            directed[k] /= total;
            direction[k] /= total;
        }
    }
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (length != 0.0f) {
        for (float& component : direction)
            component /= length;
    }

    const float forced = ForcedAmbient();
    // One channel at or above the limit keeps the colour as it is; raising channels singly would
    // shift the hue.
    if (ambient[0] < forced && ambient[1] < forced && ambient[2] < forced)
        ambient[0] = ambient[1] = ambient[2] = forced;
    for (int k = 0; k < 3; ++k) {
        ambientLight[k] = ambient[k];
        directedLight[k] = directed[k];
        lightDirection[k] = direction[k];
    }
    return 1;
}

void R_ComputeEntityLighting(const trRefdef_t& refdef, trRefEntity_t& entity, const float* lightingPoint)
{
    if (entity.lightingDone)
        return;
    entity.lightingDone = true;

    if ((refdef.viewFlags & kNoWorldModel) || !HasGrid(R_WorldState().world)) {
        static constexpr vec3_t kAmbient = {64.0f / 255.0f, 64.0f / 255.0f, 96.0f / 255.0f};
        static constexpr vec3_t kDirected = {1.0f, 232.0f / 255.0f, 224.0f / 255.0f};
        static constexpr vec3_t kDirection = {-1.0f, 1.0f, 1.25f};
        for (int k = 0; k < 3; ++k) {
            entity.ambientColor[k] = kAmbient[k];
            entity.directedColor[k] = kDirected[k];
            entity.lightDirection[k] = kDirection[k];
        }
        VectorNormalize(entity.lightDirection);
    } else {
        const float* point = lightingPoint ? lightingPoint
            : (entity.e.renderFlags & kLightingOrigin)   ? entity.e.lightingPoint
                                                         : entity.e.origin;
        (void)R_LightForPoint(point, entity.ambientColor, entity.directedColor, entity.lightDirection);
    }
    // Added after either path: on top of the forced ambient, and to the fixed light as well.
    if (entity.e.renderFlags & kMinimumLight) {
        for (float& component : entity.ambientColor)
            component += 0.125f;
    }
}
