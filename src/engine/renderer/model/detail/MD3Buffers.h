#pragma once

#include <cstdint>

#include "engine/renderer/gl/VertexAttributes.h"

struct VBO_t;
struct IBO_t;

// The buffer makers of the MD3 and IQM loaders: the static buffers, unless a test or benchmark puts
// makers of its own in place to see the streams without GL.
struct MD3BufferMakers {
    VBO_t* (*vbo)(const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int numVertexes,
        int numFrames);
    IBO_t* (*ibo)(const char* name, int numTriangles, const uint32_t (*triangles)[3]);
};

// Null members put the static-buffer makers back.
void R_SetMD3BufferMakers(const MD3BufferMakers& makers);
[[nodiscard]] const MD3BufferMakers& R_ModelBufferMakers();
