#pragma once

#include <GL/glew.h>

#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/sys/GLimp.h"
#include "engine/renderer/testing/RecordingStateGL.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"

// The tessellator's arrays on the CPU for back-end commands run with no GL context: state calls
// and vertex attributes recorded, uploads dropped, a 640 x 480 window without mapped buffers.
// The tessellator, the state cache and the window settings come back as they were when it goes.
class RecordedTessellation {
public:
    RecordedTessellation()
    {
        glState = {};
        tess = {};
        GLimp_Config2().hasMapBufferRange = false;
        GLimp_Config().vidWidth = 640;
        GLimp_Config().vidHeight = 480;
        Tess_AllocateArrays();
        tess.vbo = &m_tessVBO;
        tess.ibo = &m_tessIBO;
    }
    ~RecordedTessellation()
    {
        Tess_FreeArrays();
        tess = m_savedTess;
        glState = m_savedState;
        GLimp_Config2().hasMapBufferRange = m_mapped;
        GLimp_Config().vidWidth = m_width;
        GLimp_Config().vidHeight = m_height;
    }
    RecordedTessellation(const RecordedTessellation&) = delete;
    RecordedTessellation& operator=(const RecordedTessellation&) = delete;

private:
    const TessState m_savedTess = tess;
    const glstate_t m_savedState = glState;
    const bool m_mapped = GLimp_Config2().hasMapBufferRange;
    const int m_width = GLimp_Config().vidWidth;
    const int m_height = GLimp_Config().vidHeight;
    RecordingStateGL m_stateGL;
    RecordingVertexAttribGL m_bufferGL;
    SwappedEntryPoint<PFNGLBUFFERSUBDATAPROC> m_upload {
        __glewBufferSubData, [](GLenum, GLintptr, GLsizeiptr, const void*) {}};
    VBO_t m_tessVBO {};
    IBO_t m_tessIBO {};
};
