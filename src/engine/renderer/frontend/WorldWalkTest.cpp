// The world side of a view on a real map, oa_bases3, against the shared map tool: the
// viewer's leaf, the visible clusters, the leaves a view marks and the faces it adds.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Plane.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/frontend/WorldWalk.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldSurface.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kMap = "maps/oa_bases3.bsp";
constexpr float kViewHeight = 26.0f;

struct Spawn {
    float eye[3];
    float yaw;
};

// The map's info_player_deathmatch points, eye height up, in the order the map lists them.
std::vector<Spawn> Spawns(const char* entities)
{
    std::vector<Spawn> spawns;
    const std::string text = entities;
    const std::regex block(R"(\{([^{}]*)\})");
    const std::regex pair(R"re("([^"]*)"\s+"([^"]*)")re");
    for (auto b = std::sregex_iterator(text.begin(), text.end(), block); b != std::sregex_iterator(); ++b) {
        const std::string body = (*b)[1];
        std::string classname, origin, angle = "0";
        for (auto p = std::sregex_iterator(body.begin(), body.end(), pair); p != std::sregex_iterator(); ++p) {
            if ((*p)[1] == "classname")
                classname = (*p)[2];
            else if ((*p)[1] == "origin")
                origin = (*p)[2];
            else if ((*p)[1] == "angle")
                angle = (*p)[2];
        }
        if (classname != "info_player_deathmatch")
            continue;
        Spawn spawn {};
        std::istringstream(origin) >> spawn.eye[0] >> spawn.eye[1] >> spawn.eye[2];
        spawn.eye[2] += kViewHeight;
        spawn.yaw = std::stof(angle);
        spawns.push_back(spawn);
    }
    return spawns;
}

// The tool's answer for a point: leaf, cluster, area and the clusters it may see.
struct ToolAnswer {
    int leaf, cluster, area;
    std::set<int> visible;
};

std::vector<ToolAnswer> ToolVisibility(const std::vector<Spawn>& spawns)
{
    std::string input;
    for (const Spawn& spawn : spawns)
        input += std::to_string(spawn.eye[0]) + " " + std::to_string(spawn.eye[1]) + " " + std::to_string(spawn.eye[2]) + "\n";
    std::istringstream lines(MapTool({"pvs", MapSource(kPak088, kMap)}, input));
    std::vector<ToolAnswer> answers;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ToolAnswer answer {};
        int count = 0;
        fields >> answer.leaf >> answer.cluster >> answer.area >> count;
        for (int cluster; fields >> cluster;)
            answer.visible.insert(cluster);
        EXPECT_EQ(static_cast<int>(answer.visible.size()), count);
        answers.push_back(answer);
    }
    return answers;
}

// The kind of each surface record of the map file (lump 13, 104-byte records, the kind at
// byte 8): 1 planar face, 2 patch, 3 triangle soup, 4 flare.
std::vector<int> FileSurfaceKinds()
{
    std::string hex = MapTool({"lumphex", MapSource(kPak088, kMap), "13"});
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back())))
        hex.pop_back();
    std::vector<int> kinds;
    constexpr size_t kRecordHex = 104 * 2;
    for (size_t record = 0; record + kRecordHex <= hex.size(); record += kRecordHex) {
        uint32_t kind = 0;
        for (int byte = 3; byte >= 0; --byte)
            kind = (kind << 8) | static_cast<uint32_t>(std::stoul(hex.substr(record + 16 + 2 * byte, 2), nullptr, 16));
        kinds.push_back(static_cast<int>(kind));
    }
    return kinds;
}

viewParms_t ViewFrom(const Spawn& spawn)
{
    viewParms_t view {};
    const float yaw = spawn.yaw * static_cast<float>(M_PI / 180.0);
    for (int i = 0; i < 3; ++i)
        view.orientation.origin[i] = view.pvsOrigin[i] = spawn.eye[i];
    const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
    std::memcpy(view.orientation.axis, axis, sizeof(axis));
    view.fovX = 90.0f;
    view.fovY = 73.74f;
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    return view;
}

class WorldWalk : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // Each leaf keeps its own surfaces.
        Cvar_Set("r_mergeLeafSurfaces", "0");
        R_RegisterSettings();
        m_saved = backEndData;
        backEndData.frame[0] = m_frame.get();
        backEndData.frame[1] = nullptr;
        tr.smpFrame = 0;
        LoadLegacyPak(kPak088);
        ASSERT_EQ(Load(kMap).first, "");
        m_world = R_WorldState().world;
        ASSERT_NE(m_world, nullptr);
        m_spawns = Spawns(m_world->entityString);
        ASSERT_EQ(m_spawns.size(), 13u);
        for (const char* name : {"r_nocull", "r_lockpvs"})
            Cvar_Set(name, "0");
        // Every surface gets a payload of its own, so that a draw surface names its world
        // surface; an unculled view reads nothing else of it.
        m_kinds = FileSurfaceKinds();
        ASSERT_EQ(static_cast<int>(m_kinds.size()), m_world->numSurfaces);
        m_payloads.assign(m_kinds.size(), SurfaceType::Skip);
        for (int i = 0; i < m_world->numSurfaces; ++i)
            m_world->surfaces[i].data = &m_payloads[i];
        // Each test starts the mark cache afresh.
        tr.refdef = {};
        tr.refdef.areaMaskChanged = true;
    }
    void TearDown() override
    {
        for (const char* name : {"r_nocull", "r_lockpvs", "r_mergeLeafSurfaces"})
            Cvar_Reset(name);
        R_RegisterSettings();
        r_showCluster.Set(false);
        (void)r_showCluster.GetModifiedValue();
        backEndData = m_saved;
        WorldFixture::TearDown();
    }

    // The world surfaces (by index) the view from the spawn added.
    std::set<int> Render(const Spawn& spawn)
    {
        tr.refdef.drawSurfaces = m_drawSurfaces.data();
        tr.refdef.numDrawSurfaces = 0;
        tr.sceneDrawSurfStart = 0;
        tr.viewCountInFrame = -1;
        m_frame->commands.used = 0;
        R_RenderView(ViewFrom(spawn));
        tr.refdef.areaMaskChanged = false;
        std::set<int> added;
        for (int i = 0; i < tr.refdef.numDrawSurfaces; ++i)
            added.insert(SurfaceIndex(m_drawSurfaces[i].surface));
        return added;
    }

    int SurfaceIndex(const int* data) const
    {
        return static_cast<int>(reinterpret_cast<const SurfaceType*>(data) - m_payloads.data());
    }

    // The faces of every leaf in a visible cluster and a known area.
    std::set<int> FacesOfClusters(const std::set<int>& clusters) const
    {
        std::set<int> faces;
        for (int i = m_world->numDecisionNodes; i < m_world->numNodes; ++i) {
            const bspTreeNode_t& leaf = m_world->nodes[i];
            if (!clusters.count(leaf.cluster) || leaf.area == -1)
                continue;
            for (int k = 0; k < leaf.numMarkSurfaces; ++k) {
                const int surface = static_cast<int>(m_world->markSurfaces[leaf.firstMarkSurface + k] - m_world->surfaces);
                if (m_kinds[surface] == 1)
                    faces.insert(surface);
            }
        }
        return faces;
    }

    std::set<int> OnlyFaces(const std::set<int>& surfaces) const
    {
        std::set<int> faces;
        for (int index : surfaces) {
            if (m_kinds.at(index) == 1)
                faces.insert(index);
        }
        return faces;
    }

    std::unique_ptr<renderFrameData_t> m_frame = std::make_unique<renderFrameData_t>();
    std::vector<drawSurf_t> m_drawSurfaces = std::vector<drawSurf_t>(kMaxDrawSurfaces);
    backEndData_t m_saved {};
    bspWorld_t* m_world = nullptr;
    std::vector<Spawn> m_spawns;
    std::vector<int> m_kinds;
    std::vector<SurfaceType> m_payloads;
};

TEST_F(WorldWalk, LeavesAndVisibleSetsMatchTheMapTool)
{
    const std::vector<ToolAnswer> answers = ToolVisibility(m_spawns);
    ASSERT_EQ(answers.size(), m_spawns.size());
    for (size_t a = 0; a < m_spawns.size(); ++a) {
        SCOPED_TRACE(a);
        const bspTreeNode_t* leaf = R_PointInLeaf(m_spawns[a].eye);
        EXPECT_EQ(leaf - m_world->nodes - m_world->numDecisionNodes, answers[a].leaf);
        EXPECT_EQ(leaf->cluster, answers[a].cluster);
        EXPECT_EQ(leaf->area, answers[a].area);
        for (size_t b = 0; b < m_spawns.size(); ++b)
            EXPECT_EQ(R_InPVS(m_spawns[a].eye, m_spawns[b].eye), answers[a].visible.count(answers[b].cluster) == 1) << b;
    }
}

// Without culling a view adds exactly the faces of the leaves its cluster may see.
TEST_F(WorldWalk, AnUnculledViewAddsTheFacesOfTheVisibleClusters)
{
    Cvar_Set("r_nocull", "1");
    const std::vector<ToolAnswer> answers = ToolVisibility(m_spawns);
    struct Case {
        int spawn, cluster, clusters, faces;
    };
    for (const Case& c : {Case {0, 8, 129, 298}, Case {1, 128, 222, 455}}) {
        SCOPED_TRACE(c.spawn);
        EXPECT_EQ(answers[c.spawn].cluster, c.cluster);
        EXPECT_EQ(static_cast<int>(answers[c.spawn].visible.size()), c.clusters);
        const std::set<int> faces = OnlyFaces(Render(m_spawns[c.spawn]));
        EXPECT_EQ(faces, FacesOfClusters(answers[c.spawn].visible));
        EXPECT_EQ(static_cast<int>(faces.size()), c.faces);
    }
}

// The cluster notices, once per newly seen cluster and on the way back to a cached one, and
// r_lockpvs keeping the marked leaves while the viewer moves.
TEST_F(WorldWalk, TheMarkCacheReportsClustersAndLockingKeepsTheLeaves)
{
    Cvar_Set("r_nocull", "1");
    r_showCluster.Set(true);
    std::string log;
    {
        CvarCapture capture;
        const std::set<int> first = Render(m_spawns[0]);
        (void)Render(m_spawns[1]);
        EXPECT_EQ(Render(m_spawns[0]), first);
        (void)Render(m_spawns[0]);
        log = capture.Text();
    }
    EXPECT_NE(log.find("update cluster:8  area:0  index:0"), std::string::npos) << log;
    EXPECT_NE(log.find("update cluster:128  area:0  index:1"), std::string::npos) << log;
    EXPECT_NE(log.find("found cluster:8  area:0  index:0"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;

    r_showCluster.Set(false);
    const std::set<int> seenFromFirst = Render(m_spawns[0]);
    Cvar_Set("r_lockpvs", "1");
    EXPECT_EQ(Render(m_spawns[1]), seenFromFirst);
    Cvar_Set("r_lockpvs", "0");
    EXPECT_NE(Render(m_spawns[1]), seenFromFirst);
}

// A new load of the world keeps none of the old one's marks, even in the same record.
TEST_F(WorldWalk, AReloadedWorldIsMarkedAfresh)
{
    Cvar_Set("r_nocull", "1");
    const std::set<int> before = Render(m_spawns[0]);
    ASSERT_FALSE(before.empty());
    Restart();
    ASSERT_EQ(Load(kMap).first, "");
    m_world = R_WorldState().world;
    for (int i = 0; i < m_world->numSurfaces; ++i)
        m_world->surfaces[i].data = &m_payloads[i];
    EXPECT_EQ(Render(m_spawns[0]), before);
}

// A face is drawn up to 8 units on its culled side: the map tools' plane epsilon.
TEST_F(WorldWalk, TheFacePlaneCullAllowsEightUnits)
{
    faceSurface_t payload {};
    payload.surfaceType = SurfaceType::Face;
    payload.plane = {{0, 0, 1}, 64, 2, 0, {0, 0}};
    shader_t shader {};
    worldSurface_t face {};
    face.viewCount = -1;
    face.shader = &shader;
    face.data = &payload.surfaceType;
    struct Case {
        int cullMode; // 0 front faces, 1 two-sided, 2 back faces
        float distance; // of the viewer from the plane
        bool added;
    };
    const Case cases[] = {{0, -8.0f, true}, {0, -8.001f, false}, {0, 500.0f, true}, {2, 8.0f, true},
        {2, 8.001f, false}, {2, -500.0f, true}, {1, -500.0f, true}, {1, 500.0f, true}};
    tr.currentEntity = &R_WorldEntity();
    tr.refdef.drawSurfaces = m_drawSurfaces.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cull " << c.cullMode << " at " << c.distance);
        shader.cullMode = c.cullMode;
        tr.orientation.viewOrigin[2] = 64.0f + c.distance;
        ++tr.viewCount;
        tr.refdef.numDrawSurfaces = 0;
        R_AddWorldDrawSurface(face, 0, 0);
        EXPECT_EQ(tr.refdef.numDrawSurfaces, c.added ? 1 : 0);
        // Once per view, whether added or not.
        R_AddWorldDrawSurface(face, 0, 0);
        EXPECT_EQ(tr.refdef.numDrawSurfaces, c.added ? 1 : 0);
    }
}

// A merged vertex-buffer mesh is culled by its bounds as the surfaces it merges are: the
// frustum here is the half-space x >= 0 on every plane.
TEST_F(WorldWalk, AMergedMeshIsCulledByItsBounds)
{
    vboMeshSurface_t payload {};
    payload.surfaceType = static_cast<int>(SurfaceType::VBOMesh);
    shader_t shader {};
    worldSurface_t mesh {};
    mesh.viewCount = -1;
    mesh.shader = &shader;
    mesh.data = reinterpret_cast<SurfaceType*>(&payload.surfaceType);
    for (cplane_t& plane : tr.viewParms.frustums[0]) {
        plane = {{1, 0, 0}, 0, 3, 0, {0, 0}};
        SetPlaneSignbits(&plane);
    }
    struct Case {
        float from, to; // along x
        bool added;
    };
    const Case cases[] = {{10, 20, true}, {-20, -10, false}, {-10, 10, true}, {-20, -0.001f, false}};
    tr.currentEntity = &R_WorldEntity();
    tr.refdef.drawSurfaces = m_drawSurfaces.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        payload.bounds[0][0] = c.from;
        payload.bounds[1][0] = c.to;
        ++tr.viewCount;
        tr.refdef.numDrawSurfaces = 0;
        R_AddWorldDrawSurface(mesh, 0, 0x1f);
        EXPECT_EQ(tr.refdef.numDrawSurfaces, c.added ? 1 : 0);
    }
}

} // namespace
