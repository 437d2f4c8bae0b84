// An IQM model without buffers of its own, skinned by the tessellator, against numpy's skinning
// of the same file (model/testdata/iqm_skin.py).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/RunTool.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/IQMFixtures.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/sys/GLimp.h"

namespace {

// Passed to Tess_Begin as the stage iterator. It draws nothing, and the test never calls Tess_End,
// so the skinned vertices and indexes stay in tess to be read.
void NoDraw()
{
}

// Points the global tessellator and backend at objects the fixture owns, so a test can hand
// surfaces to Tess_Surface and read the result from tess. The globals are copied before SetUp
// changes them and put back in TearDown, since they outlive the fixture's own buffers and entity.
class IQMSkinning : public Renderer::Test::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        R_InitAnimations();
        // Cleared before Tess_AllocateArrays and restored only after Tess_FreeArrays, so that
        // allocation and release see the same setting.
        GLimp_Config2().hasMapBufferRange = false;
        Tess_AllocateArrays();
        tess.vbo = &tessVBO;
        tess.ibo = &tessIBO;
        backEnd.currentEntity = &entity;
    }
    void TearDown() override
    {
        Tess_FreeArrays();
        // Must follow Tess_FreeArrays, which needs the pointers of this test's arrays; the copy
        // also drops the pointers to tessVBO and tessIBO, which die with the fixture.
        tess = savedTess;
        glState = savedState;
        backEnd.currentEntity = nullptr;
        GLimp_Config2().hasMapBufferRange = mapped;
        ModelFixture::TearDown();
    }

    // These three are initialised when the fixture is constructed, before SetUp runs, so they hold
    // the values from before the test.
    const TessState savedTess = tess;
    const glstate_t savedState = glState;
    const bool mapped = GLimp_Config2().hasMapBufferRange;
    VBO_t tessVBO {};
    IBO_t tessIBO {};
    shader_t shader {};
    trRefEntity_t entity {};
};

// mrfixit's two meshes, 1861 vertices over 75 joints: its bind pose at the skeleton's scale,
// and every joint posed at a pose of its own (the tool's "spin": 7 j degrees about z, moved
// by (j, 2 j, -j) / 2): positions within 1e-4 of the model's extent, the packed frames'
// normals within 0.01.
TEST_F(IQMSkinning, MrFixitSkinnedHereMatchesNumpysSkinningOfTheFile)
{
    const std::string bytes = Renderer::Test::MrFixitFile();
    model_t* mod = R_AllocModel("models/mrfixit.iqm");
    bool loaded = false;
    const std::string log
        = CapturedLog([&] { loaded = R_LoadIQModel(mod, bytes.data(), static_cast<int>(bytes.size()), "models/mrfixit.iqm"); });
    ASSERT_TRUE(loaded) << log;
    IQModel_t& model = *mod->iqm;
    // The literal 1861 and 75 below rely on these counts.
    ASSERT_EQ(model.num_vertexes, 1861);
    ASSERT_EQ(model.num_joints, 75);
    ASSERT_EQ(model.num_surfaces, 2);

    struct Row {
        const char* name;
        int skeletonType;
        float skeletonScale;
        const char* pose;
        float numpyScale;
    };
    // The bind pose row passes no bones and no pose word, so the script's output is scaled by 2
    // here to match the skeleton's scale.
    const Row rows[] = {
        {"bind pose at the skeleton's scale", 0, 2.0f, "", 2.0f},
        {"every joint posed", kSkeletonAbsolute, 1.0f, "spin", 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        refSkeleton_t& skeleton = entity.e.skeleton;
        skeleton.type = row.skeletonType;
        skeleton.scale = row.skeletonScale;
        skeleton.numBones = row.skeletonType == kSkeletonAbsolute ? 75 : 0;
        for (int j = 0; j < 75; ++j) {
            // The angle wraps at 90 degrees: joint 12 turns by 84, joint 13 by 91 % 90 = 1, and
            // moves by (6.5, 13, -6.5). It must stay in step with the script's "spin" pose.
            const float angle = static_cast<float>((7 * j) % 90) * std::numbers::pi_v<float> / 180.0f;
            const float x = static_cast<float>(j) / 2.0f;
            skeleton.bones[j].t = {{0, 0, std::sin(angle / 2), std::cos(angle / 2)}, {x, 2 * x, -x}, 1.0f};
        }
        std::vector<std::string> words = {std::string(Renderer::Test::kMrFixitDir) + "mrfixit.iqm"};
        if (*row.pose)
            words.push_back(row.pose);
        // Debian's python3, which has numpy.
        std::istringstream numpy(RunPythonTool(
            VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/iqm_skin.py", words, "", "/usr/bin/python3"));
        std::vector<float> expected;
        std::vector<float> normals;
        for (float x, y, z, nx, ny, nz; numpy >> x >> y >> z >> nx >> ny >> nz;) {
            expected.insert(expected.end(), {x * row.numpyScale, y * row.numpyScale, z * row.numpyScale});
            // Normals are not multiplied by numpyScale, as a uniform scale leaves directions
            // unchanged.
            normals.insert(normals.end(), {nx, ny, nz});
        }
        // Extraction stops at the first incomplete or unreadable row, so short output or a failed
        // script is caught here, before the arrays are indexed. Both arrays grow together, so one
        // check covers them.
        ASSERT_EQ(expected.size(), 3u * 1861u);

        for (int s = 0; s < model.num_surfaces; ++s) {
            // A copy, so clearing its buffers leaves the model's own surface as loaded.
            srfIQModel_t surface = model.surfaces[s];
            surface.vbo = nullptr;
            surface.ibo = nullptr;
            SCOPED_TRACE(s);
            Tess_Reset();
            Tess_Begin(NoDraw, &shader, nullptr, false, -1, 0, false);
            Tess_Surface(&surface.surfaceType);
            ASSERT_EQ(tess.numVertexes, surface.num_vertexes);
            ASSERT_EQ(tess.numIndexes, 3 * surface.num_triangles);
            // The model's triangles number vertices across the whole model, the batch from 0: with
            // first_vertex 100, a stored 105 becomes 5.
            EXPECT_EQ(tess.indexes[0],
                static_cast<uint32_t>(model.triangles[3 * surface.first_triangle] - surface.first_vertex));
            for (int i = 0; i < surface.num_vertexes; ++i) {
                // The script's rows cover the whole file, so the surface's offset is added:
                // first_vertex 100 and i = 2 start at float 306.
                const size_t at = 3 * static_cast<size_t>(surface.first_vertex + i);
                // The packed frame's normal, the third column of its quaternion's rotation.
                const int16_t* packed = tess.verts[i].qtangents;
                const float x = packed[0] / 32767.0f, y = packed[1] / 32767.0f, z = packed[2] / 32767.0f,
                            w = packed[3] / 32767.0f;
                // Every term multiplies two components, so a quaternion and its negation give the
                // same normal; the identity (0, 0, 0, 1) gives (0, 0, 1).
                const float normal[3] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(tess.verts[i].xyz[k], expected[at + static_cast<size_t>(k)], 1e-4f * model.internalScale)
                        << i << ' ' << k;
                    EXPECT_NEAR(normal[k], normals[at + static_cast<size_t>(k)], 0.01f) << i << ' ' << k;
                }
            }
        }
    }
}

} // namespace
