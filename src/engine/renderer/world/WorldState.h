#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"

struct bspWorld_t;
struct drawSurf_t;
struct image_t;

// The renderer-wide state of the world load; the renderer start clears it.
struct WorldState {
    bool worldLoadStarted = false;
    bool worldHasLightmaps = false;
    bool worldHasDeluxeMaps = false;
    bool worldHasHdrLightmaps = false;
    // r_lightMode and r_deluxeMapping as the renderer start found them.
    int configuredLightMode = 3;
    bool deluxeMappingEnabled = false;

    // 0 fullbright, 1 vertex light, 2 light grid, 3 light map.
    int worldLightingMode = 0;
    int modelLightingMode = 0;
    // 0 none, 1 from the light grid, 2 from deluxe maps.
    int worldDeluxeMode = 0;
    int modelDeluxeMode = 0;

    float mapLightScale = 1.0f;
    float mapInverseLightScale = 1.0f;
    vec3_t sunDirection {};
    vec3_t worldAmbientLight {};

    // Indexed by a surface's lightmap number; with deluxe maps the same index picks the
    // surface's deluxe map.
    std::vector<image_t*> lightmapImages;
    std::vector<image_t*> deluxemapImages;
    image_t* lightGrid1Image = nullptr;
    image_t* lightGrid2Image = nullptr;

    // Set when a sky shader was parsed; the sky box mesh is built for it.
    bool skyShaderSeen = false;
    drawSurf_t* skyboxSurface = nullptr;

    // Visibility rows of the collision model that replace those of the file; they belong to
    // the collision model and go when it unloads.
    const std::uint8_t* externalVisData = nullptr;
    std::size_t externalVisLength = 0;

    bool worldReady = false;
    bspWorld_t* world = nullptr; // set only once a load has completed
};

[[nodiscard]] WorldState& R_WorldState();

// Renderer start: clears the state and takes the lighting settings.
void R_InitWorldState();
