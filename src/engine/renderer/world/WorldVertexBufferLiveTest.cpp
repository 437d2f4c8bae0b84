// The world vertex and index buffers of real maps, read back from GL under the test
// command's display.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/MapFileRecords.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldVertexBuffer.h"

namespace {

using namespace Renderer::Test;
using testing::HasSubstr;

// An IEEE half float, from its bits.
float HalfToFloat(uint16_t bits)
{
    // Five exponent bits biased by 15, ten mantissa bits, a sign on top. 0xc100 has exponent 16
    // and mantissa 256, so 1.25 * 2 with the sign set gives -2.5.
    const int exponent = (bits >> 10) & 0x1f;
    const float mantissa = static_cast<float>(bits & 0x3ff);
    // A zero exponent has no implied leading one: the mantissa counts steps of 2^-24, which also
    // makes zero come out as zero.
    const float magnitude = exponent == 0 ? std::ldexp(mantissa, -24)
        : exponent == 31                  ? INFINITY
                                          : std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
    return bits & 0x8000 ? -magnitude : magnitude;
}

// What the buffers hold of one surface, and what they should.
struct Mesh {
    const worldSurface_t* surface;
    int index; // in the world's surfaces
    int firstIndex;
    int numTriangles;
    int numVerts;
    const worldVertex_t* verts;
    const srfTriangle_t* triangles;
    VBO_t* vbo;
};

// Fills mesh from a face, soup or grid payload; false for any other kind, with only the surface
// pointer set. The index is the caller's to set.
bool MeshOf(const worldSurface_t& surface, Mesh& mesh)
{
    // The payload types share these field names, so one generic lambda reads whichever type the
    // cast below gives it.
    const auto fill = [&](const auto& payload) {
        mesh.firstIndex = payload.firstIndex;
        mesh.numTriangles = payload.numTriangles;
        mesh.numVerts = payload.numVerts;
        mesh.verts = payload.verts;
        mesh.triangles = payload.triangles;
        mesh.vbo = payload.vbo;
    };
    mesh.surface = &surface;
    // A payload starts with its kind, so this can be read before the payload's type is known.
    const SurfaceType kind = *surface.data;
    if (kind == SurfaceType::Face)
        fill(*reinterpret_cast<const faceSurface_t*>(surface.data));
    else if (kind == SurfaceType::Triangles)
        fill(*reinterpret_cast<const triSurface_t*>(surface.data));
    else if (kind == SurfaceType::Grid)
        fill(*reinterpret_cast<const gridSurface_t*>(surface.data));
    else
        return false;
    return true;
}

class WorldBuffersLive : public StartedRenderer {
protected:
    // The renderer is not started here: LoadWorld calls Begin itself, once the packages whose
    // scripts the start reads are loaded.
    WorldBuffersLive() : StartedRenderer(RendererStart {Registration::ByTheTest}) {}

    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        StartedRenderer::TearDown();
    }

    // The map with the textures package beside it, whose material scripts the start reads;
    // drops fail the test.
    const bspWorld_t* LoadWorld(const char* map)
    {
        LoadLegacyPak("/usr/share/games/openarena/baseoa/pak4-textures.pk3");
        LoadLegacyPak(kPak088);
        if (!Begin())
            return nullptr;
        // The drop's text is caught here and is empty when the load went through, so a failure
        // shows its message.
        const std::string drop = Sys::detail::DropMessage([&] { re->LoadWorld(map); });
        EXPECT_EQ(drop, "");
        return R_WorldState().world;
    }
};

// Every taking-part surface's range holds its vertices and its indices plus its base vertex,
// in the order of shader, lightmap and fog, and merged surfaces draw their group's run.
void CheckBuffers(const bspWorld_t& world, const MapFileRecords& file)
{
    ASSERT_NE(world.vbo, nullptr);
    ASSERT_NE(world.ibo, nullptr);
    const VBO_t& vbo = *world.vbo;
    const std::vector<uint8_t> vertexBytes = ReadGLBuffer<uint8_t>(GL_ARRAY_BUFFER, vbo.vertexesVBO);
    const std::vector<uint32_t> indexes = ReadGLBuffer<uint32_t>(GL_ELEMENT_ARRAY_BUFFER, world.ibo->indexesVBO);
    // indexesNum counts single indices, three to a triangle, the same unit as nextIndex below.
    ASSERT_EQ(indexes.size(), world.ibo->indexesNum);
    const vboAttributeLayout_t& position = vbo.attribs[ATTR_INDEX_POSITION];
    const vboAttributeLayout_t& texCoord = vbo.attribs[ATTR_INDEX_TEXCOORD];
    const vboAttributeLayout_t& qtangent = vbo.attribs[ATTR_INDEX_QTANGENT];
    const vboAttributeLayout_t& color = vbo.attribs[ATTR_INDEX_COLOR];
    // HalfToFloat below reads these bits, so any other component type would make the comparison
    // meaningless. The four components are st followed by lightmap.
    ASSERT_EQ(texCoord.componentType, static_cast<GLenum>(GL_HALF_FLOAT));
    EXPECT_EQ(texCoord.numComponents, 4u);
    EXPECT_TRUE(qtangent.normalize);
    EXPECT_TRUE(color.normalize);

    std::vector<Mesh> meshes;
    for (int i = 0; i < world.numSurfaces; ++i) {
        Mesh mesh {};
        mesh.index = i;
        if (!MeshOf(world.surfaces[i], mesh))
            continue;
        const shader_t& shader = *world.surfaces[i].shader;
        // The same condition that keeps a surface out of the build. Such a payload must not point
        // at the world's buffer, and its mesh is left out of the walk below.
        const bool ownArrays = shader.hasPortal || shader.autoSpriteMode != 0;
        EXPECT_EQ(mesh.vbo, ownArrays ? nullptr : world.vbo) << i;
        if (!ownArrays)
            meshes.push_back(mesh);
    }
    // FillBuffers hands out firstIndex from a running triangle count, so sorting by it recovers
    // the order in which the surfaces were written.
    std::sort(meshes.begin(), meshes.end(), [](const Mesh& a, const Mesh& b) { return a.firstIndex < b.firstIndex; });

    // These two replay the running totals of FillBuffers. After a first mesh of 4 vertices and 2
    // triangles, the next one must start at index 6 with base vertex 4, and its triangle 0, 1, 2
    // must be stored as 4, 5, 6.
    uint32_t nextIndex = 0;
    uint32_t base = 0;
    const Mesh* previous = nullptr;
    for (const Mesh& mesh : meshes) {
        SCOPED_TRACE(mesh.index);
        ASSERT_EQ(static_cast<uint32_t>(mesh.firstIndex), nextIndex);
        // Leaf and position are cleared after the build: shader, lightmap and fog remain.
        if (previous) {
            // Equality is allowed, since neighbours with the same shader, lightmap and fog now
            // compare as 0.
            EXPECT_LE(R_CompareWorldSurfaces(previous->surface, mesh.surface), 0);
        }
        // Faces and soups are held against the map file itself. A grid's vertices and triangles
        // are taken from its payload instead.
        const bool fromFile = *mesh.surface->data != SurfaceType::Grid;
        const MapFileRecords::Surface record = file.SurfaceAt(mesh.index);
        for (int v = 0; v < mesh.numVerts; ++v) {
            // The attributes are interleaved: one stride steps over a whole vertex, and each
            // attribute lies at its own offset within it.
            const uint8_t* at = vertexBytes.data() + static_cast<size_t>(base + static_cast<uint32_t>(v)) * position.stride;
            float xyz[3];
            std::memcpy(xyz, at + position.ofs, sizeof xyz);
            uint16_t halves[4];
            std::memcpy(halves, at + texCoord.ofs, sizeof halves);
            int16_t packed[4];
            std::memcpy(packed, at + qtangent.ofs, sizeof packed);
            uint8_t rgba[4];
            std::memcpy(rgba, at + color.ofs, sizeof rgba);
            const worldVertex_t& vertex = mesh.verts[v];
            const float* expectedXyz = vertex.xyz;
            const uint8_t* expectedColor = vertex.color;
            MapFileRecords::Vertex source {};
            if (fromFile) {
                source = file.VertexAt(record.firstVertex + v);
                expectedXyz = source.xyz;
                expectedColor = source.color;
            }
            EXPECT_THAT(xyz, testing::ElementsAreArray(expectedXyz, 3)) << v;
            EXPECT_THAT(rgba, testing::ElementsAreArray(expectedColor, 4)) << v;
            // Shorts are stored as shorts, so the match is exact. The payload is the reference
            // here for every kind.
            EXPECT_THAT(packed, testing::ElementsAreArray(vertex.qtangent)) << v;
            const float st[4] = {vertex.st[0], vertex.st[1], vertex.lightmap[0], vertex.lightmap[1]};
            for (int k = 0; k < 4; ++k) {
                // The mantissa is cut to 10 bits.
                const float stored = HalfToFloat(halves[k]);
                // Cutting loses less than one mantissa step, at most 1/1024 of the value: 1.3
                // becomes 1331/1024, about 0.0002 too low where 0.0013 is allowed. The constant
                // covers the fixed 2^-24 step of values too small for a normal half.
                EXPECT_LE(std::fabs(stored - st[k]), std::fabs(st[k]) / 1024.0f + 6e-8f) << v << " " << k << " " << st[k];
            }
        }
        for (int n = 0; n < mesh.numTriangles; ++n) {
            for (int k = 0; k < 3; ++k) {
                // Both sources count from the surface's own first vertex; the buffer's indices
                // count from the start of the whole vertex buffer, hence the added base.
                const uint32_t expected = static_cast<uint32_t>(fromFile ? file.IndexAt(record.firstIndex + 3 * n + k) : mesh.triangles[n].indexes[k]);
                EXPECT_EQ(indexes[nextIndex + 3 * static_cast<uint32_t>(n) + static_cast<uint32_t>(k)], expected + base);
            }
        }
        nextIndex += 3 * static_cast<uint32_t>(mesh.numTriangles);
        base += static_cast<uint32_t>(mesh.numVerts);
        previous = &mesh;
    }
    // The walk must end exactly at the buffers' ends, so no indices or vertices belong to a
    // surface it did not visit.
    EXPECT_EQ(nextIndex, world.ibo->indexesNum);
    EXPECT_EQ(base, vbo.vertexesNum);

    // The leaves' lists: the file's surfaces; the view lists take each group's merged surface.
    std::map<const worldSurface_t*, std::vector<const worldSurface_t*>> groups;
    for (int i = 0; i < world.numMarkSurfaces; ++i) {
        // Merging rewrites only viewSurfaces, so markSurfaces must still match the file, and an
        // entry that differs between the two marks a merged surface.
        EXPECT_EQ(world.markSurfaces[i], &world.surfaces[file.LeafSurfaceAt(i)]);
        if (world.viewSurfaces[i] != world.markSurfaces[i])
            groups[world.viewSurfaces[i]].push_back(world.markSurfaces[i]);
    }
    // Without a single merge the loop below would check nothing and still pass.
    ASSERT_FALSE(groups.empty());
    for (const auto& [merged, members] : groups) {
        ASSERT_EQ(*merged->data, SurfaceType::VBOMesh);
        const auto& mesh = *reinterpret_cast<const vboMeshSurface_t*>(merged->data);
        std::vector<std::pair<int, int>> ranges;
        for (const worldSurface_t* member : members) {
            Mesh view {};
            ASSERT_TRUE(MeshOf(*member, view));
            EXPECT_EQ(member->shader, merged->shader);
            EXPECT_EQ(member->fogIndex, merged->fogIndex);
            EXPECT_EQ(member->lightmapNum, merged->lightmapNum);
            ranges.push_back({view.firstIndex, 3 * view.numTriangles});
        }
        std::sort(ranges.begin(), ranges.end());
        // A member listed by several leaves was collected once for each, so repeated ranges are
        // dropped before they are laid end to end.
        ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
        // FormMergeGroups dissolves a group that no second surface joined.
        EXPECT_GE(ranges.size(), 2u);
        EXPECT_EQ(mesh.firstIndex, static_cast<uint32_t>(ranges.front().first));
        uint32_t end = mesh.firstIndex;
        // Each range must begin where the last one ended, as one draw covers them all. Ranges {6,
        // 6} and {12, 3} give firstIndex 6 and 9 indices.
        for (const auto& [first, count] : ranges) {
            EXPECT_EQ(static_cast<uint32_t>(first), end);
            end = static_cast<uint32_t>(first + count);
        }
        EXPECT_EQ(mesh.numIndexes, end - mesh.firstIndex);
        EXPECT_EQ(mesh.vbo, world.vbo);
        EXPECT_EQ(mesh.ibo, world.ibo);
        EXPECT_EQ(merged->viewCount, -1);
    }
}

TEST_F(WorldBuffersLive, OaBases3HoldsEachSurfaceInOrderAndListsTheBuffers)
{
    const bspWorld_t* world = LoadWorld("maps/oa_bases3.bsp");
    ASSERT_NE(world, nullptr);
    // The map is read again as raw records, so the expected values do not pass through the world
    // loader.
    CheckBuffers(*world, MapFileRecords(FS::PakPath::ReadFile("maps/oa_bases3.bsp")));
    // In bytes: 7140 indices of 4 bytes, or 2380 triangles.
    EXPECT_EQ(world->ibo->indexesSize, 28560u);
    CvarCapture capture;
    Cmd::ExecuteCommand("listVBOs");
    EXPECT_THAT(capture.Text(), HasSubstr("0.09 MB staticWorld_VBO\n"));
    // 28560 bytes are about 0.027 MB, so the listing cuts the figure to two decimals and does not
    // round it.
    EXPECT_THAT(capture.Text(), HasSubstr("0.02 MB staticWorld_IBO\n"));
}

// Its patches go in as grids; five autosprite faces keep their own arrays.
TEST_F(WorldBuffersLive, SlimefacHoldsItsGridsAndLeavesOutItsAutosprites)
{
    const bspWorld_t* world = LoadWorld("maps/slimefac.bsp");
    ASSERT_NE(world, nullptr);
    CheckBuffers(*world, MapFileRecords(FS::PakPath::ReadFile("maps/slimefac.bsp")));
    int autosprites = 0;
    for (int i = 0; i < world->numSurfaces; ++i)
        autosprites += world->surfaces[i].shader->autoSpriteMode != 0 && *world->surfaces[i].data == SurfaceType::Face;
    // CheckBuffers has already required a null vbo of these; the count makes sure the map really
    // puts that case to the test.
    EXPECT_EQ(autosprites, 5);
}

} // namespace
