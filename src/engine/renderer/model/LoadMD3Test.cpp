/*
 * Checks the MD3 loader on real models of the game data, on files with one damaged field, on
 * surfaces at and over the limits, and on small built files whose numbers can be followed by hand.
 * Load gives a file to R_LoadMD3 as level 0 of a new model record and hands back the log, the
 * result and the record. Test files are built from option strings and damaged by patching named
 * fields. The buffers that the loader asks for are read back from MadeBuffers.
 */
#include "engine/renderer/model/LoadMD3.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/view/QTangent.h"

namespace {

using Renderer::Test::BuildMD3;
using Renderer::Test::MadeBuffers;
using Renderer::Test::PatchMD3;
using Renderer::Test::StreamElement;
using Sys::detail::DropMessage;
using testing::HasSubstr;

// Reads a 32-bit field straight from the file's bytes, so that an expectation doesn't rest on the
// loader's own reading. The copy works at any alignment; the offset must leave four bytes in the
// file.
int32_t Field(const std::string& file, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

class LoadMD3 : public Renderer::Test::ModelFixture {
protected:
    // Loads the file as level 0 of a new model; the log of the load.
    static std::string Load(const std::string& file, bool* loaded, model_t** model = nullptr)
    {
        // A new record for each load, so nothing an earlier case left in a model can pass for a
        // result of this one.
        model_t* record = R_AllocModel("models/t.md3");
        CaptureTarget capture;
        *loaded = R_LoadMD3(record, 0, file.data(), file.size(), "models/t.md3");
        // Handed out even when the load failed, as the malformed cases look at what was left in
        // the record.
        if (model)
            *model = record;
        return capture.Text();
    }
};

TEST_F(LoadMD3, EveryModelOfTheGameDataLoadsWithItsFramesTagsAndSurfaces)
{
    for (const char* pak : { Renderer::Test::kPak085, Renderer::Test::kPak088 }) {
        SCOPED_TRACE(pak);
        int models = 0;
        for (const std::string& name : Renderer::Test::OpenArenaModelFiles(pak, ".md3")) {
            SCOPED_TRACE(name);
            models++;
            const std::string file = FS::PakPath::ReadFile(name);
            bool loaded = false;
            model_t* model = nullptr;
            const std::string log = Load(file, &loaded, &model);
            ASSERT_TRUE(loaded) << log;
            const mdvModel_t& mdv = *model->mdv[0];
            // Byte offsets in the MD3 header: 76 holds the frame count, 80 the tags, 84 the
            // surfaces and 104 the end of the data.
            EXPECT_EQ(mdv.numFrames, Field(file, 76));
            EXPECT_EQ(mdv.numTags, Field(file, 80));
            EXPECT_EQ(mdv.numSurfaces, Field(file, 84));
            EXPECT_EQ(mdv.numVBOSurfaces, mdv.numSurfaces);
            EXPECT_EQ(model->dataSize, Field(file, 104));
            // A tag takes 112 bytes: a name of 64, then an origin and three axes as 12 floats. The
            // names come from the first frame's tags, so tag 2 is read at the tag offset plus 224.
            // At most 63 characters count, as the last byte is for the terminator.
            for (int t = 0; t < mdv.numTags; ++t)
                EXPECT_EQ(mdv.tagNames[t].name, std::string(file.c_str() + Field(file, 96) + 112 * t).substr(0, 63));
            for (int s = 0; s < mdv.numSurfaces; ++s) {
                const mdvSurface_t& surface = mdv.surfaces[s];
                EXPECT_GT(surface.numVerts, 0);
                EXPECT_EQ(mdv.vboSurfaces[s]->numIndexes, 3u * uint32_t(surface.numTriangles));
                EXPECT_NE(surface.shader, nullptr);
            }
        }
        // A wrong count shows that the listing lost files, which the loop alone would pass over in
        // silence.
        EXPECT_EQ(models, pak == Renderer::Test::kPak085 ? 23 : 32);
    }
    FS::PakPath::LoadPak(FS::Test::ZipPak(Renderer::Test::kPak085, "pak", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    R_SetModelFileReader(nullptr);
    const int handle = RE_RegisterModel("models/players/smarine/upper.md3");
    ASSERT_NE(handle, 0);
    const mdvModel_t& upper = *R_GetModelByHandle(handle)->mdv[0];
    EXPECT_EQ(upper.numFrames, 205);
    std::vector<std::string> tags;
    for (int t = 0; t < upper.numTags; ++t)
        tags.emplace_back(upper.tagNames[t].name);
    EXPECT_THAT(tags, testing::IsSupersetOf({ "tag_weapon", "tag_head" }));
    FS::PakPath::ClearPaks();
}

TEST_F(LoadMD3, MalformedFilesWarnWithTheirFaultAndLoadNothing)
{
    // The base file is sound, so a row's patch is the one fault in it. Its 3 vertices allow the
    // indexes 0 to 2, which makes tri0=3 the first bad one.
    const std::string good = BuildMD3({ "frames=2", "verts=3", "triangles=1", "tags=tag_a" });
    // Offsets near the ends of the 32-bit range show that the bounds sums don't wrap: 2147483600
    // plus the 224 bytes of one tag in two frames is over 2147483647. truncate=107 leaves one byte
    // less than the header's 108. Some rows also fix the order of the checks: 900 frames are
    // refused for running out of the file before they are compared with the surface's count, while
    // 3 frames still fit and fail at the surface.
    const struct {
        std::vector<std::string> fields;
        const char* warning;
        bool typeSet; // the version was accepted: the model is vertex-animated and has a record
    } cases[] = {
        { { "version=16" }, "R_LoadMD3: models/t.md3 has wrong version (16 should be 15)", false },
        { { "truncate=107" }, "R_LoadMD3: models/t.md3 is shorter than its header", false },
        { { "ofsEnd=1000000" }, "R_LoadMD3: models/t.md3 has its end outside the file", false },
        { { "ofsEnd=-8" }, "R_LoadMD3: models/t.md3 has its end outside the file", false },
        { { "numFrames=0" }, "R_LoadMD3: models/t.md3 has no frames", true },
        { { "numFrames=-3" }, "R_LoadMD3: models/t.md3 has no frames", true },
        { { "numTags=-1" }, "R_LoadMD3: models/t.md3 has a negative tag count", true },
        { { "numSurfaces=-1" }, "R_LoadMD3: models/t.md3 has a negative surface count", true },
        { { "numFrames=3" }, "R_LoadMD3: models/t.md3 has a surface whose frame count differs from the model's", true },
        { { "numFrames=900" }, "R_LoadMD3: models/t.md3 has frames outside the file", true },
        { { "ofsFrames=-56" }, "R_LoadMD3: models/t.md3 has frames outside the file", true },
        { { "ofsTags=2147483600" }, "R_LoadMD3: models/t.md3 has tags outside the file", true },
        { { "numTags=1000000" }, "R_LoadMD3: models/t.md3 has tags outside the file", true },
        { { "ofsSurfaces=-4" }, "R_LoadMD3: models/t.md3 has a surface outside the file", true },
        { { "numSurfaces=2" }, "R_LoadMD3: models/t.md3 has a surface outside the file", true },
        { { "s0.numFrames=1" }, "R_LoadMD3: models/t.md3 has a surface whose frame count differs from the model's", true },
        { { "s0.numVerts=-1" }, "R_LoadMD3: models/t.md3 has a surface with a negative count", true },
        { { "s0.numTriangles=-2" }, "R_LoadMD3: models/t.md3 has a surface with a negative count", true },
        { { "s0.numVerts=5000" }, "R_LoadMD3: models/t.md3 has surface arrays outside the file", true },
        { { "s0.ofsTriangles=100000" }, "R_LoadMD3: models/t.md3 has surface arrays outside the file", true },
        { { "s0.ofsShaders=-2147483000" }, "R_LoadMD3: models/t.md3 has surface arrays outside the file", true },
        { { "s0.ofsSt=-1000" }, "R_LoadMD3: models/t.md3 has surface arrays outside the file", true },
        { { "s0.ofsXyzNormals=2147483647" }, "R_LoadMD3: models/t.md3 has surface arrays outside the file", true },
        { { "tri0=3" }, "R_LoadMD3: models/t.md3 has a triangle index outside its surface", true },
        { { "tri0=-1" }, "R_LoadMD3: models/t.md3 has a triangle index outside its surface", true },
        { { "s0.ofsEnd=0" }, "R_LoadMD3: models/t.md3 has a surface end outside the file", true },
        { { "s0.ofsEnd=100000" }, "R_LoadMD3: models/t.md3 has a surface end outside the file", true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.fields[0]);
        bool loaded = true;
        model_t* model = nullptr;
        const std::string log = Load(PatchMD3(good, row.fields), &loaded, &model);
        EXPECT_FALSE(loaded);
        EXPECT_THAT(log, HasSubstr(row.warning));
        // A fault in the version, the header's length or the file's end leaves the record untyped
        // and with size 0. Later faults leave it typed and with its size, though the load still
        // gives false.
        EXPECT_EQ(model->type, row.typeSet ? MOD_MDV : MOD_BAD);
        EXPECT_EQ(model->mdv[0] != nullptr, row.typeSet);
        EXPECT_EQ(model->dataSize, row.typeSet ? Field(good, 104) : 0);
        // No GPU buffer may be made for a refused file, whichever check refused it.
        EXPECT_TRUE(MadeBuffers().empty());
    }
    // The unpatched file loads without a warning, which proves that the rows fail by their
    // patches.
    bool loaded = false;
    EXPECT_THAT(Load(good, &loaded), testing::Not(HasSubstr("R_LoadMD3")));
    EXPECT_TRUE(loaded);
}

TEST_F(LoadMD3, SurfacesOverTheLimitsDrop)
{
    // The limits themselves are allowed: 10000 vertices with 20000 triangles load, and one more of
    // either drops. An empty message stands for no drop.
    const struct {
        std::vector<std::string> options;
        const char* drop;
    } cases[] = {
        { { "verts=10000", "triangles=20000" }, "" },
        { { "verts=10001", "triangles=1" }, "R_LoadMD3: models/t.md3 has more than 10000 verts on a surface (10001)" },
        { { "verts=3", "triangles=20001" }, "R_LoadMD3: models/t.md3 has more than 20000 triangles on a surface (20001)" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.options[0] + " " + row.options[1]);
        const std::string file = BuildMD3(row.options);
        // Stays false after a drop, as the exception leaves Load before the result is written.
        bool loaded = false;
        EXPECT_EQ(DropMessage([&] { (void)Load(file, &loaded); }), row.drop);
        EXPECT_EQ(loaded, row.drop[0] == '\0');
    }
}

TEST_F(LoadMD3, VerticesNamesAndTheGPUStreamsFollowTheFile)
{
    // lat 0, lng 64: z = cos(64 · 2π / 255).
    const std::string file = BuildMD3(
        { "frames=2", "verts=4", "triangles=1", "x=100", "y=-64", "z=32767", "normal=64", "surface=Head_1", "shader=models/a/b" });
    bool loaded = false;
    model_t* model = nullptr;
    (void)Load(file, &loaded, &model);
    ASSERT_TRUE(loaded);
    const mdvModel_t& mdv = *model->mdv[0];
    const mdvSurface_t& surface = mdv.surfaces[0];
    EXPECT_STREQ(surface.name, "head");
    EXPECT_STREQ(surface.shader->name, "models/a/b");
    EXPECT_EQ(surface.model, &mdv);
    // Position 5 is vertex 1 of frame 1, as the frames of 4 vertices lie one after another. Built
    // vertices add their number to x, so 100 becomes 101, and file units are 1/64, which gives 101
    // / 64 = 1.578125.
    EXPECT_FLOAT_EQ(surface.positions[5][0], 101.0f / 64);
    EXPECT_FLOAT_EQ(surface.positions[5][1], -1.0f);
    EXPECT_FLOAT_EQ(surface.positions[5][2], 32767.0f / 64);
    // An angle byte has 255 steps to the turn, so 64 is just past a quarter: the sine is nearly 1
    // and the cosine slightly below 0.
    EXPECT_NEAR(surface.normals[0][0], std::sin(64 * 2 * M_PI / 255), 1e-6);
    EXPECT_NEAR(surface.normals[0][1], 0.0, 1e-6);
    EXPECT_NEAR(surface.normals[0][2], -0.00616, 1e-5);

    // The stream table: texture coordinates, colour, then the per-frame streams.
    ASSERT_EQ(MadeBuffers().size(), 2u);
    const Renderer::Test::MadeBuffer& vbo = MadeBuffers()[0];
    EXPECT_EQ(vbo.name, "MD3 surface VBO models/t.md3 'head'");
    EXPECT_EQ(vbo.numVertexes, 4);
    EXPECT_EQ(vbo.numFrames, 2);
    ASSERT_EQ(vbo.streams.size(), 4u);
    // The rows stand in the order of the streams. The colour's stride of 0 repeats one element for
    // all vertices, so its stream is just four bytes; the streams with frames hold 2 × 4 elements
    // here.
    const struct {
        int attribute;
        GLenum in, out;
        int components, stride;
        uint32_t options;
    } expected[] = {
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, 2, 8, 0 },
        { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, 4, 0, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, 4, 8, ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES },
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, 3, 12, ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES },
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const vertexAttributeSpec_t& spec = vbo.streams[i].spec;
        EXPECT_EQ(spec.attrIndex, expected[i].attribute);
        EXPECT_EQ(spec.componentInputType, expected[i].in);
        EXPECT_EQ(spec.componentStorageType, expected[i].out);
        EXPECT_EQ(spec.numComponents, expected[i].components);
        EXPECT_EQ(spec.stride, expected[i].stride);
        EXPECT_EQ(spec.attrOptions, expected[i].options);
    }
    EXPECT_EQ(vbo.streams[1].bytes, std::vector<uint8_t>(4, 0));
    // Normalised shorts hold only -1 to 1, so positions are divided by 512: the largest file
    // value, 32767 / 64, is just under that.
    EXPECT_FLOAT_EQ(StreamElement<float>(vbo.streams[3], 5, 0), 101.0f / 64 / 512);
    EXPECT_FLOAT_EQ(StreamElement<float>(vbo.streams[3], 5, 2), 32767.0f / 64 / 512);
    // The built s coordinate is the vertex number over the vertex count: 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(StreamElement<float>(vbo.streams[0], 2, 0), 0.5f);

    // Vertex 3 belongs to no triangle: its tangent and binormal stay zero, packed as such.
    int16_t zeroFrame[4];
    // The expected value is packed by the engine's own function; elements 3 and 7 are this vertex
    // in the two frames.
    const vec3_t zero = { 0, 0, 0 };
    R_TangentFrameToQtangent(zero, zero, surface.normals[3], zeroFrame);
    for (size_t frame : { 0u, 1u })
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(StreamElement<int16_t>(vbo.streams[2], frame * 4 + 3, c), zeroFrame[c]) << frame << c;

    const VBO_t& made = *mdv.vboSurfaces[0]->vbo;
    // The second position and qtangent attributes start at the same data as the first, so both
    // read the one set of frames.
    EXPECT_EQ(made.attribs[ATTR_INDEX_POSITION2].ofs, made.attribs[ATTR_INDEX_POSITION].ofs);
    EXPECT_EQ(made.attribs[ATTR_INDEX_QTANGENT2].ofs, made.attribs[ATTR_INDEX_QTANGENT].ofs);
    EXPECT_EQ(made.attribBits & 0x60u, 0x60u);

    EXPECT_EQ(MadeBuffers()[1].name, "MD3 surface IBO models/t.md3 'head'");
    EXPECT_EQ(MadeBuffers()[1].indexes, (std::vector<uint32_t> { 0, 1, 2 }));
}

TEST_F(LoadMD3, SurfaceNamesAreLowerCasedAndLoseAFinalUnderscoreAndCharacter)
{
    // The last two characters go only if the first of them is an underscore and something is left
    // before it: "a_b_2" becomes "a_b", but "_x" would become empty and stays. In "ab_" the
    // underscore is the last character, so nothing is cut.
    const std::pair<const char*, const char*> cases[] = { { "Head_1", "head" }, { "h_", "h_" }, { "BODY", "body" },
        { "a_b_2", "a_b" }, { "x_", "x_" }, { "_x", "_x" }, { "ab_", "ab_" } };
    for (const auto& [written, stored] : cases) {
        SCOPED_TRACE(written);
        bool loaded = false;
        model_t* model = nullptr;
        (void)Load(BuildMD3({ std::string("surface=") + written }), &loaded, &model);
        ASSERT_TRUE(loaded);
        EXPECT_STREQ(model->mdv[0]->surfaces[0].name, stored);
    }
}

TEST_F(LoadMD3, ANormalOfZeroPointsUp)
{
    // Both angles are 0, so x and y get sin 0 = 0 and z gets cos 0 = 1: a zero normal in the file
    // is still a unit vector.
    bool loaded = false;
    model_t* model = nullptr;
    (void)Load(BuildMD3({ "normal=0" }), &loaded, &model);
    ASSERT_TRUE(loaded);
    const float* normal = model->mdv[0]->surfaces[0].normals[0];
    EXPECT_NEAR(normal[0], 0.0f, 1e-7);
    EXPECT_NEAR(normal[1], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
}

} // namespace
