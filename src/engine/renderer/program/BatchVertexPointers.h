#pragma once

#include <cstdint>

// Points and enables the arrays of the attribute bits in the bound VBO for the next draw, the
// tessellator's buffer from the current batch's first vertex; a batch skinned on the GPU also
// gets its bone factors. Without a bound VBO the process ends.
void GL_VertexAttribPointers(uint32_t attribBits);
