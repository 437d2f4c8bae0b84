/*
 * Draws a fixed set of tinted, textured rectangles with plain GL calls, as a baseline for timing.
 * The constructor expands the quads into vertex and index arrays and creates the GL objects, with
 * buffers sized but not filled. Frame uploads both arrays, sets the state it needs and draws; the
 * destructor deletes the objects and passes the renderer's earlier program to ForgetBareGL. A GL
 * context must be current for the constructor, every Frame and the destructor.
 */
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/BareGLProgram.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/sys/GLimp.h"

namespace Renderer::Test {

// A textured rectangle in window pixels (origin top left).
struct BareQuad {
    // Position and size, then the texture coordinates of the top left corner (s1, t1) and of the
    // bottom right one (s2, t2).
    float x, y, width, height, s1, t1, s2, t2;
};

// The least GL that draws the quads, the yardstick of the live benchmarks: one program, one
// vertex and one index buffer filled from the CPU each frame, two textures of one texel.
class BareGLQuads {
public:
    explicit BareGLQuads(const std::vector<BareQuad>& quads)
    {
        // Frame makes another program current, so the one in use now is remembered for the
        // destructor.
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_rendererProgram);
        const char* vertexSource = "#version 120\n"
                                   "attribute vec3 position; attribute vec2 texCoord; attribute vec4 color;\n"
                                   "uniform vec2 scale; varying vec2 st; varying vec4 tint;\n"
                                   "void main() { st = texCoord; tint = color;\n"
                                   "  gl_Position = vec4(position.xy * scale + vec2(-1.0, 1.0), 0.0, 1.0); }\n";
        const char* fragmentSource = "#version 120\n"
                                     "uniform sampler2D map; varying vec2 st; varying vec4 tint;\n"
                                     "void main() { gl_FragColor = texture2D(map, st) * tint; }\n";
        // Locations 0, 1 and 3 must agree with the attribute arrays that Frame enables and points
        // into the buffer.
        m_program = LinkBareProgram(vertexSource, fragmentSource, {{0, "position"}, {1, "texCoord"}, {3, "color"}});

        for (const BareQuad& quad : quads) {
            // Index of the quad's first vertex; with four vertexes a quad, the third quad starts
            // at 8.
            const auto base = static_cast<uint32_t>(m_vertexes.size());
            const float right = quad.x + quad.width, bottom = quad.y + quad.height;
            // Clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
            // The index order below depends on this.
            const float corners[4][4] = {{quad.x, quad.y, quad.s1, quad.t1}, {right, quad.y, quad.s2, quad.t1},
                {right, bottom, quad.s2, quad.t2}, {quad.x, bottom, quad.s1, quad.t2}};
            for (const auto& c : corners) {
                shaderVertex_t v {};
                v.xyz[0] = c[0];
                v.xyz[1] = c[1];
                v.texCoords[0] = c[2];
                v.texCoords[1] = c[3];
                // Normalized when drawn, these bytes become about 0.25, 0.5, 0.75 and 1.
                v.color[0] = 63;
                v.color[1] = 127;
                v.color[2] = 191;
                v.color[3] = 255;
                m_vertexes.push_back(v);
            }
            // Two triangles that share the edge from top left to bottom right: base 4 gives 7, 4,
            // 6 and 6, 4, 5. Frame counts on six indexes a quad.
            for (uint32_t index : {base + 3, base, base + 2, base + 2, base, base + 1})
                m_indexes.push_back(index);
        }
        glGenBuffers(1, &m_vertexBuffer);
        glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        // Reserves storage only. Frame writes the same number of bytes into it, so the arrays must
        // not grow after the constructor.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertexes.size() * sizeof(shaderVertex_t)), nullptr,
            GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indexes.size() * sizeof(uint32_t)), nullptr,
            GL_DYNAMIC_DRAW);
        glGenTextures(2, m_textures);
        for (int t = 0; t < 2; ++t) {
            // The first texel is white; the second has red 255 * (1 - 1) = 0 and so is cyan.
            const uint8_t texel[4] = {static_cast<uint8_t>(255 * (1 - t)), 255, 255, 255};
            glBindTexture(GL_TEXTURE_2D, m_textures[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            // The default minifying filter expects mipmaps. With only level 0 present, the texture
            // would be incomplete without this.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        }
    }

    // The renderer's caches do not see these binds: they are told when the yardstick goes.
    ~BareGLQuads()
    {
        glDeleteTextures(2, m_textures);
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteBuffers(1, &m_indexBuffer);
        // If the program is still current, GL keeps it until another one takes its place.
        glDeleteProgram(m_program);
        ForgetBareGL(m_rendererProgram);
    }
    // A copy would delete the same GL objects a second time.
    BareGLQuads(const BareGLQuads&) = delete;
    BareGLQuads& operator=(const BareGLQuads&) = delete;

    enum class Textures { One, TwoInTurn };

    // Everything uploaded, then one draw, or one draw a quad with the two textures in turn;
    // then glFinish.
    void Frame(Textures textures)
    {
        glUseProgram(m_program);
        // Needs the program in use, hence after glUseProgram. Together with the shader's offset it
        // maps pixels to clip space, with the minus turning y upwards: in an 800 by 600 window,
        // pixel (400, 150) becomes (0, 0.5).
        glUniform2f(glGetUniformLocation(m_program, "scale"), 2.0f / static_cast<float>(GLimp_Config().vidWidth),
            -2.0f / static_cast<float>(GLimp_Config().vidHeight));
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m_vertexes.size() * sizeof(shaderVertex_t)),
            m_vertexes.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m_indexes.size() * sizeof(uint32_t)),
            m_indexes.data());
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(shaderVertex_t), nullptr);
        // With a buffer bound, the pointer is a byte offset. The 24 here and the 12 below must
        // match where texCoords and color lie in shaderVertex_t, so a change to that record has to
        // be carried over.
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(shaderVertex_t), reinterpret_cast<const void*>(24));
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(shaderVertex_t), reinterpret_cast<const void*>(12));
        glActiveTexture(GL_TEXTURE0);
        if (textures == Textures::One) {
            glBindTexture(GL_TEXTURE_2D, m_textures[0]);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indexes.size()), GL_UNSIGNED_INT, nullptr);
        } else {
            // Six indexes of four bytes make 24 bytes a quad, so quad 3 starts at byte 72 and,
            // being odd, uses the second texture.
            for (size_t quad = 0; quad < m_indexes.size() / 6; ++quad) {
                glBindTexture(GL_TEXTURE_2D, m_textures[quad % 2]);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(quad * 24));
            }
        }
        // Waits until GL has carried out the commands, so a time taken around Frame includes the
        // drawing and not just the handing over.
        glFinish();
    }

private:
    GLint m_rendererProgram = 0;
    GLuint m_program = 0;
    GLuint m_vertexBuffer = 0;
    GLuint m_indexBuffer = 0;
    GLuint m_textures[2] {};
    // Both arrays are kept after the constructor because Frame uploads them again on each call.
    std::vector<shaderVertex_t> m_vertexes;
    std::vector<uint32_t> m_indexes;
};

} // namespace Renderer::Test
