#pragma once

// The one batch everything is drawn through: Tess_Begin names the stage iterator and the
// shader, emitters append vertexes and indexes or queue ranges of buffers already on GL,
// Tess_End hands the batch to its iterator and empties it.

struct shader_t;
struct VBO_t;
struct IBO_t;

using stageIterator_t = void (*)();

void Tess_Begin(stageIterator_t stageIterator, shader_t* surfaceShader, shader_t* lightShader, bool skipTangents,
    int lightmapNum, int fogNum, bool bspSurface);
void Tess_End();
// Tess_End, then Tess_Begin again with what the batch had.
void Tess_Flush();
// Empties the batch without drawing it.
void Tess_Reset();
// Makes room for a surface of that many vertexes and indexes, drawing the batch and opening
// it again when they would not fit; a surface too large for any batch drops the game.
void Tess_CheckOverflow(int verts, int indexes);
// Draws from these buffers, flushing the batch when they are not the bound ones.
void Tess_BindBuffers(VBO_t* vbo, IBO_t* ibo);
// Queues indexes of a buffer already on GL, merged with the last range when they touch.
bool Tess_AddMultiDrawPrimitive(VBO_t* vbo, IBO_t* ibo, int numIndexes, int firstIndex);
// The one draw call of the stage renderers, for the whole batch; only pictures draw with depth
// clamping.
enum class DepthClamp { Off, On };
void Tess_DrawIndexed(DepthClamp clamp = DepthClamp::Off);
