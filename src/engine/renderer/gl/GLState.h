#pragma once

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/gl/GLStateBits.h"

// The GL state the renderer believes is current. Every change goes through a setter that
// compares first and calls GL only for a new value. The back end builds on it.

enum cullType_t : int {
    CT_FRONT_SIDED = 0,
    CT_TWO_SIDED = 1,
    CT_BACK_SIDED = 2,
};

inline constexpr int kMatrixStackDepth = 5;

struct VBO_t;
struct IBO_t;
struct FBO_t;
struct image_t;

inline constexpr int kColorGradeSlots = 4;

// All of it is the back end's (see RendererGlobals.h): the thread that holds the GL context,
// the render thread with r_smp 1; the main thread only at the start and after a sync.
struct glstate_t {
    int currenttmu = 0;
    // One texture name per unit, as many as the driver has units.
    std::vector<GLuint> currenttextures;
    // Values no GL state has, so that the first set after a new context always calls GL.
    int faceCulling = -1;
    GLenum polygonMode = 0;
    GLenum depthFunc = 0;
    int depthMask = -1;
    int depthClamp = -1;
    std::array<float, 3> clearColor { -1.0f, -1.0f, -1.0f };
    std::array<int, 4> colorMask { -1, -1, -1, -1 };
    double clearDepth = -1.0;
    GLint clearStencil = -1;
    GLenum drawBuffer = ~0u;
    GLenum blendSrc = ~0u;
    GLenum blendDst = ~0u;
    GLenum frontFace = 0;
    // A NaN equals nothing, so the first offset always reaches GL.
    std::array<float, 2> polygonOffset { NAN, NAN };
    std::array<int, 4> viewport { -1, -1, -1, -1 };
    std::array<int, 4> scissor { -1, -1, -1, -1 };
    // Whether glFinish ran in this frame, for r_finish 1.
    bool finishCalled = false;
    uint32_t glStateBits = 0;
    // Bits GL_State leaves as they are, whatever it is asked (portal drawing sets them).
    uint32_t glStateBitsMask = 0;
    // Vertex attributes enabled, and those whose pointers are set.
    uint32_t vertexAttribsState = 0;
    uint32_t vertexAttribPointersSet = 0;
    // The animation state the attribute pointers were set for; a new VBO forgets it.
    float vertexAttribsInterpolation = -1.0f;
    int vertexAttribsNewFrame = 0;
    int vertexAttribsOldFrame = 0;
    GLuint currentProgram = 0;
    VBO_t* currentVBO = nullptr;
    IBO_t* currentIBO = nullptr;
    FBO_t* currentFBO = nullptr;
    int stackIndex = 0;
    matrix_t modelViewMatrix[kMatrixStackDepth] {};
    matrix_t projectionMatrix[kMatrixStackDepth] {};
    matrix_t modelViewProjectionMatrix[kMatrixStackDepth] {};
    // The image last copied into each slot of the colour-grade volume.
    std::array<image_t*, kColorGradeSlots> colorGradeImages {};
};

extern glstate_t glState;

// Applies the state word: only the bits that differ from the cached word and are not forced
// reach GL. A blend field without exactly one factor, the other being set, drops the frame
// and leaves the cached word as it was.
void GL_State(uint32_t stateBits);
// Front face from the current view's mirror level at every call, then face culling.
void GL_SetCull(int cullType);
void GL_SetPolygonMode(GLenum mode);
void GL_SetPolygonOffset(float factor, float units);
void GL_SetViewport(int x, int y, int width, int height);
void GL_SetScissor(int x, int y, int width, int height);
// The matrix stack: a push copies nothing; leaving 0 to 4 clamps the index and drops the frame.
void GL_PushMatrix();
void GL_PopMatrix();
// Set the top level's matrix and its model-view-projection when the matrix is new.
void GL_SetModelViewMatrix(const matrix_t m);
void GL_SetProjectionMatrix(const matrix_t m);
void GL_SetClearColor(float red, float green, float blue);
void GL_SetColorMask(bool red, bool green, bool blue, bool alpha);
void GL_BindNullProgram();
// Makes the GL program current unless it is already.
void GL_SwitchProgram(GLuint program);
void GL_DepthFunc(GLenum function);
void GL_DepthMask(bool on);
// Cached, as pictures want it on and every other draw off: a pair of calls around each picture
// batch made the driver validate its rasteriser state twice a draw.
void GL_DepthClamp(bool on);
void GL_ClearDepth(double depth);
void GL_ClearStencil(GLint stencil);
void GL_DrawBuffer(GLenum buffer);
// The buffer many batches are streamed into, and where the batch to draw starts in it.
struct VertexBatch {
    const VBO_t* vbo = nullptr;
    uintptr_t firstByte = 0;
};
// Points the arrays of the attribute bits at the bound VBO (the pointers it already has are
// kept unless the buffer animates or is the batch's, which are set from the batch's start)
// and enables exactly those arrays, with r_logFile's lines when logLines. Without a bound VBO
// the process ends.
void GL_VertexAttribPointers(uint32_t attribBits, const VertexBatch& batch, bool logLines);
