#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// The collision form of a curved patch or a triangle soup: convex facets, each a surface plane
// bounded by border planes, some of them bevels that keep box traces from slipping past edges.

// A facet has at most this many borders: its edges, the bevels and, last, its surface plane.
inline constexpr int kMaxFacetBorders = 26;

struct cFacetPlane_t {
    vec4_t plane; // normal, dist
    int32_t signbits; // bit i set when normal[i] < 0
};

struct cFacet_t {
    int32_t surfacePlane; // -1: none
    int32_t numBorders;
    int32_t borderPlanes[kMaxFacetBorders];
    // 1: the plane as stored faces into the facet; 0: its reverse does.
    uint8_t borderInward[kMaxFacetBorders];
};

// Every plane number of a facet indexes planes. The surface plane is always the facet's last
// border, with inward 1.
struct cSurfaceCollide_t {
    vec3_t bounds[2]; // mins, maxs: every point of the surface, widened by 1
    int32_t numPlanes;
    const cFacetPlane_t* planes;
    int32_t numFacets;
    const cFacet_t* facets;
};
