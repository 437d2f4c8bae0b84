#pragma once

#include <cstdint>

struct shader_t;
struct trRefEntity_t;

// One surface to draw in a view: what it belongs to, its payload and the key it sorts by.
struct drawSurf_t {
    trRefEntity_t* entity; // a scene entity or the world entity
    int* surface;          // the payload; its first int is its kind
    shader_t* shader;
    uint64_t sort; // laid out in frontend/SortKey.h
    bool bspSurface; // added by the world walk
    // The companion surface of the shader's depth pre-pass, or null.
    drawSurf_t* depthSurface;
    bool materialSystemSkip; // set on such a companion
};

// The entity that stands for the world: current while world surfaces and scene polygons
// are added.
[[nodiscard]] trRefEntity_t& R_WorldEntity();
