#pragma once

#include <cstdint>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/detail/MD3Buffers.h"

namespace Renderer::Test {

// Buffer records on the hunk without GL, for the MD3 loader outside a window: each stream's
// attribute gets a distinct offset, so that copies of one show.
inline VBO_t* HunkVBO(const char*, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int, int)
{
    auto* vbo = static_cast<VBO_t*>(Hunk_Alloc(sizeof(VBO_t), 0));
    for (const vertexAttributeSpec_t* spec = begin; spec != end; ++spec) {
        vbo->attribs[spec->attrIndex] = { uint32_t(spec->numComponents), spec->componentStorageType,
            (spec->attrOptions & ATTR_OPTION_NORMALIZE) != 0, 64, 8 * uint32_t(spec->attrIndex), 0 };
        vbo->attribBits |= 1u << spec->attrIndex;
    }
    return vbo;
}

inline IBO_t* HunkIBO(const char*, int, const uint32_t (*)[3])
{
    return static_cast<IBO_t*>(Hunk_Alloc(sizeof(IBO_t), 0));
}

inline constexpr MD3BufferMakers kHunkBufferMakers { &HunkVBO, &HunkIBO };

} // namespace Renderer::Test
