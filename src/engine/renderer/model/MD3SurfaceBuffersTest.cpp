/*
 * Checks the surface buffers of a registered MD3 by the bytes that OpenGL holds, not by a record
 * of what was asked for. The fixture starts a renderer and serves built files; a model is
 * registered by name, its buffers are found by their names in the renderer's lists, and their
 * contents are read back and compared with the numbers the file was built from. A separate test
 * looks at the skin and model lists before a model is registered.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/ListModels.h"
#include "engine/renderer/model/ListSkins.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLimp.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Renderer::Test::BuildMD3;
using Renderer::Test::ModelFiles;
using Renderer::Test::ReadGLBuffer;

// A value that would pass the buffer's end is given as zero, so a wrong offset doesn't read
// outside the bytes.
template <typename T>
T At(const Bytes& buffer, size_t offset)
{
    T value {};
    if (offset + sizeof value <= buffer.size())
        std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

class MD3SurfaceBuffers : public Renderer::Test::StartedRenderer {
protected:
    MD3SurfaceBuffers()
        : Renderer::Test::StartedRenderer({.models = Renderer::Test::Models::Served})
    {
    }

    // Null when no buffer has the name, which the tests assert on before use.
    static const VBO_t* FindVBO(const std::string& name)
    {
        for (const VBO_t* vbo : R_VBOList())
            if (name == vbo->name)
                return vbo;
        return nullptr;
    }
    static const IBO_t* FindIBO(const std::string& name)
    {
        for (const IBO_t* ibo : R_IBOList())
            if (name == ibo->name)
                return ibo;
        return nullptr;
    }
};

TEST_F(MD3SurfaceBuffers, TheStartListsOnlyTheDefaultSkinAndNoModel)
{
    CaptureTarget capture;
    R_ListSkinsCmd();
    // The command takes its arguments from this shared list, which is emptied again so that no
    // later command sees them.
    Cmd::legacyArgs = { "listModels" };
    R_ListModelsCmd();
    Cmd::legacyArgs.clear();
    EXPECT_EQ(Renderer::Test::WithoutDebugLines(capture.Text()),
        "------------------\n  0:<default skin>\n        = <default>\n------------------\n"
        " 0.00 MB total model memory\n 0 total models\n");
}

TEST_F(MD3SurfaceBuffers, EveryFrameIsStoredAsNormalisedShortsBesideHalfFloatCoordinates)
{
    for (int frames : { 1, 3 }) {
        SCOPED_TRACE(frames);
        // The frame count is part of the name, so each pass registers a file of its own and finds
        // its own buffers.
        const std::string name = "models/f" + std::to_string(frames) + ".md3";
        ModelFiles().files[name] = BuildMD3({ "frames=" + std::to_string(frames), "verts=5", "triangles=3", "x=-300",
            "y=1000", "z=-32768", "surface=Skin_1" });
        const int handle = re->RegisterModel(name.c_str());
        ASSERT_NE(handle, 0);
        const mdvModel_t& mdv = *R_GetModelByHandle(handle)->mdv[0];
        const srfVBOMDVMesh_t& mesh = *mdv.vboSurfaces[0];
        EXPECT_EQ(mesh.surfaceType, 13);
        EXPECT_EQ(mesh.numVerts, 5u);
        EXPECT_EQ(mesh.numIndexes, 9u);

        const VBO_t* vbo = FindVBO("MD3 surface VBO " + name + " 'skin'");
        ASSERT_NE(vbo, nullptr);
        EXPECT_EQ(vbo, mesh.vbo);
        EXPECT_EQ(vbo->numFrames, uint32_t(frames));
        EXPECT_EQ(vbo->attribBits, 0x6fu);
        const vboAttributeLayout_t& texCoord = vbo->attribs[ATTR_INDEX_TEXCOORD];
        const vboAttributeLayout_t& colour = vbo->attribs[ATTR_INDEX_COLOR];
        const vboAttributeLayout_t& qtangent = vbo->attribs[ATTR_INDEX_QTANGENT];
        const vboAttributeLayout_t& position = vbo->attribs[ATTR_INDEX_POSITION];
        EXPECT_EQ(texCoord.componentType, GLenum(GL_HALF_FLOAT));
        EXPECT_EQ(colour.componentType, GLenum(GL_UNSIGNED_BYTE));
        EXPECT_TRUE(colour.normalize);
        EXPECT_EQ(qtangent.componentType, GLenum(GL_SHORT));
        EXPECT_TRUE(qtangent.normalize);
        EXPECT_EQ(position.componentType, GLenum(GL_SHORT));
        EXPECT_TRUE(position.normalize);
        EXPECT_EQ(position.numComponents, 3u);
        // Per-vertex streams first in the table's order, then the frame streams.
        EXPECT_LT(texCoord.ofs, colour.ofs);
        EXPECT_LT(colour.ofs, qtangent.ofs);
        EXPECT_LT(qtangent.ofs, position.ofs);
        // The second attributes must describe the same storage as the first, down to the distance
        // between frames, as there is only one copy of the frames.
        for (auto [second, first] : { std::pair { ATTR_INDEX_POSITION2, ATTR_INDEX_POSITION },
                 std::pair { ATTR_INDEX_QTANGENT2, ATTR_INDEX_QTANGENT } }) {
            EXPECT_EQ(vbo->attribs[second].ofs, vbo->attribs[first].ofs);
            EXPECT_EQ(vbo->attribs[second].stride, vbo->attribs[first].stride);
            EXPECT_EQ(vbo->attribs[second].componentType, vbo->attribs[first].componentType);
            EXPECT_EQ(vbo->attribs[second].frameOffset, vbo->attribs[first].frameOffset);
        }

        const Bytes buffer = ReadGLBuffer(GL_ARRAY_BUFFER, vbo->vertexesVBO);
        for (uint32_t v = 0; v < 5; ++v) {
            SCOPED_TRACE(v);
            // The colour's four bytes are read as one number. In the check after it, + 2 skips the
            // half float of s, and 0x3c00 is 1 as a half float.
            EXPECT_EQ(At<uint32_t>(buffer, colour.ofs + v * colour.stride), 0u);
            // s = v / 5 as a half float, t alternating 0 and 1.
            EXPECT_EQ(At<uint16_t>(buffer, texCoord.ofs + v * texCoord.stride + 2), v % 2 ? 0x3c00 : 0);
            for (int f = 0; f < frames; ++f) {
                // Frames lie frameOffset apart and vertices stride apart: vertex 4 of frame 2 is
                // at ofs + 2 * frameOffset + 4 * stride.
                const size_t at = position.ofs + f * position.frameOffset + v * position.stride;
                // File units are divided by 64, then by 512 to fit -1 to 1, and scaled by 32767
                // for storing. For vertex 0, x is -300 / 32768 = -0.0091553, which scales to
                // -299.99 and rounds to -300; z is exactly -1 and is stored as -32767.
                const float expected[3] = { (-300.0f + float(v)) / 64 / 512, 1000.0f / 64 / 512, -32768.0f / 64 / 512 };
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(At<int16_t>(buffer, at + 2 * c), int16_t(std::nearbyint(expected[c] * 32767.0f))) << f << c;
                const size_t q = qtangent.ofs + f * qtangent.frameOffset + v * qtangent.stride;
                // The four shorts form a unit quaternion, so their squares must add up to 1, apart
                // from the rounding.
                float lengthSquared = 0;
                for (int c = 0; c < 4; ++c)
                    lengthSquared += std::pow(At<int16_t>(buffer, q + 2 * c) / 32767.0f, 2.0f);
                EXPECT_NEAR(lengthSquared, 1.0f, 1e-3) << f;
            }
        }

        const IBO_t* ibo = FindIBO("MD3 surface IBO " + name + " 'skin'");
        ASSERT_NE(ibo, nullptr);
        EXPECT_EQ(ibo, mesh.ibo);
        EXPECT_EQ(ibo->indexesNum, 9u);
        const Bytes indexes = ReadGLBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->indexesVBO);
        // Built triangle n uses vertices n, n + 1 and n + 2. The size is tested before the
        // comparison, so that it reads only bytes that exist.
        const uint32_t expected[9] = { 0, 1, 2, 1, 2, 3, 2, 3, 4 };
        ASSERT_EQ(indexes.size(), sizeof expected);
        EXPECT_EQ(std::memcmp(indexes.data(), expected, sizeof expected), 0);
    }
}

} // namespace
