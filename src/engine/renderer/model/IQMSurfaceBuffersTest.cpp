/*
 * Loads IQM fixtures in a started renderer and compares the vertex and index buffers, read back
 * from GL, with the arrays of the loaded model. The first test follows each vertex stream through
 * its packed format. The second covers the cases where a model loads but gets no buffers. Both
 * depend on renderer-wide state, the r_vboModels setting and the GPU's bone limit, which has to be
 * set before a model is loaded.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/testing/IQMFixtures.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::ReadGLAttribute;
using Renderer::Test::ReadGLBuffer;

class IQMSurfaceBuffers : public Renderer::Test::StartedRenderer {
protected:
    IQMSurfaceBuffers()
        : Renderer::Test::StartedRenderer({.models = Renderer::Test::Models::Served})
    {
    }

    // Calls the loader directly on a newly allocated model instead of registering the name.
    // Returns null when loading fails, with the captured log in the failure text, so callers check
    // the pointer before using it.
    const IQModel_t* Load(const std::string& variant, const char* name)
    {
        const std::string bytes = Renderer::Test::IQMFixture(variant);
        model_t* mod = R_AllocModel(name);
        bool loaded = false;
        const std::string log = CapturedLog([&] { loaded = R_LoadIQModel(mod, bytes.data(), static_cast<int>(bytes.size()), name); });
        EXPECT_TRUE(loaded) << log;
        return loaded ? mod->iqm : nullptr;
    }
};

TEST_F(IQMSurfaceBuffers, OneVertexAndOneIndexBufferHoldTheFiveStreamsAndAllTriangles)
{
    ASSERT_TRUE(GLimp_Config2().hasVertexSkinning);
    const IQModel_t* iqm = Load("colors", "models/c.iqm");
    ASSERT_NE(iqm, nullptr);
    const srfIQModel_t& surface = iqm->surfaces[0];
    const VBO_t* vbo = surface.vbo;
    ASSERT_NE(vbo, nullptr);
    ASSERT_NE(surface.ibo, nullptr);
    EXPECT_STREQ(vbo->name, "IQM surface VBO models/c.iqm");
    EXPECT_STREQ(surface.ibo->name, "IQM surface IBO models/c.iqm");
    ASSERT_EQ(vbo->vertexesNum, 4u);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_POSITION].componentType, static_cast<GLenum>(GL_SHORT));
    EXPECT_TRUE(vbo->attribs[ATTR_INDEX_POSITION].normalize);
    // These are packed integers, which scaling to 0 ... 1 would spoil: 0x7f01 is joint 1 with
    // weight 127. The weights of a vertex add up to 255, as 5 + 100 + 100 + 50 do for the last
    // one.
    EXPECT_FALSE(vbo->attribs[ATTR_INDEX_BONE_FACTORS].normalize);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_TEXCOORD].componentType, static_cast<GLenum>(GL_HALF_FLOAT));
    EXPECT_TRUE(vbo->attribs[ATTR_INDEX_COLOR].normalize);

    // (weight << 8) | index; the weights as the loader stored them.
    EXPECT_EQ(ReadGLAttribute<uint16_t>(vbo, ATTR_INDEX_BONE_FACTORS),
        (std::vector<uint16_t> { 0xff00, 0, 0, 0, 0xff01, 0, 0, 0, 0x7f01, 0x8002, 0, 0, 0x0502, 0x6401, 0x6400, 0x3200 }));
    // The expected streams are made from the model's own float arrays, so they follow whatever the
    // loader stored.
    std::vector<int16_t> positions, qtangents;
    std::vector<uint16_t> texCoords;
    for (int v = 0; v < 4; ++v) {
        for (int axis = 0; axis < 3; ++axis)
            positions.push_back(static_cast<int16_t>(std::nearbyint(iqm->positions[3 * v + axis] * 32767.0f)));
        int16_t q[4];
        R_TangentFrameToQtangent(iqm->tangents + 3 * v, iqm->bitangents + 3 * v, iqm->normals + 3 * v, q);
        qtangents.insert(qtangents.end(), q, q + 4);
        for (int k = 0; k < 2; ++k)
            texCoords.push_back(R_FloatToHalf(iqm->texcoords[2 * v + k]));
    }
    // Entry 10 is the y of vertex 3; it shows that a coordinate of 1 uses the full 16-bit range.
    EXPECT_EQ(positions[10], 32767);
    EXPECT_EQ(ReadGLAttribute<int16_t>(vbo, ATTR_INDEX_POSITION), positions);
    EXPECT_EQ(ReadGLAttribute<int16_t>(vbo, ATTR_INDEX_QTANGENT), qtangents);
    EXPECT_EQ(ReadGLAttribute<uint16_t>(vbo, ATTR_INDEX_TEXCOORD), texCoords);
    EXPECT_EQ(ReadGLAttribute<uint8_t>(vbo, ATTR_INDEX_COLOR),
        (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));
    EXPECT_EQ(ReadGLBuffer<uint32_t>(GL_ELEMENT_ARRAY_BUFFER, surface.ibo->indexesVBO), (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
}

TEST_F(IQMSurfaceBuffers, WithoutModelBuffersOrWithTooManyJointsTheSurfacesHaveNone)
{
    // The setting is latched: registering it again applies the new value, as a restart would.
    Cvar_Set("r_vboModels", "0");
    ASSERT_EQ(Cvar_Get("r_vboModels", "1", 0)->intValue, 0);
    const IQModel_t* off = Load("base", "models/off.iqm");
    // Set back before the loaded model is examined, so that a failed check on it cannot leave the
    // setting off and the loads below depend on the joint limit alone.
    Cvar_Set("r_vboModels", "1");
    ASSERT_EQ(Cvar_Get("r_vboModels", "1", 0)->intValue, 1);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->surfaces[0].vbo, nullptr);
    EXPECT_EQ(off->surfaces[0].ibo, nullptr);

    // Three joints, a GPU that skins two.
    GLimp_Config2().maxVertexSkinningBones = 2;
    const IQModel_t* many = Load("base", "models/many.iqm");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->surfaces[0].vbo, nullptr);
    EXPECT_EQ(many->surfaces[0].ibo, nullptr);
    // A limit equal to the joint count is enough.
    GLimp_Config2().maxVertexSkinningBones = 3;
    const IQModel_t* fits = Load("base", "models/fits.iqm");
    ASSERT_NE(fits, nullptr);
    EXPECT_NE(fits->surfaces[0].vbo, nullptr);
}

} // namespace
