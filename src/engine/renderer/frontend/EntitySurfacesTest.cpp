// Entities of the real models become draw surfaces by model type, seen from a view at the
// origin looking along +X, on the headless model tables.

#include "engine/renderer/frontend/EntitySurfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/IQMFixtures.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldSurface.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using Renderer::Test::ModelFiles;
using Renderer::Test::Occurrences;
using Sys::detail::DropMessage;

// The third person, first person and wrap bits go into an entity's renderFlags; kNoWorldModel is a
// bit of the view's viewFlags, so its 0x1 belongs to another set and must not be mixed with them.
constexpr int kThirdPerson = 0x2;
constexpr int kFirstPerson = 0x4;
constexpr int kWrapFrames = 0x80;
constexpr int kNoWorldModel = 0x1;

// A view from the origin along +X with 90° each way and the near plane 3 ahead, as the view
// front end builds its frustum.
viewParms_t ViewAlongX()
{
    viewParms_t view {};
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            view.orientation.axis[i][j] = view.world.axis[i][j] = axes[i][j];
    // With unit normals at 45° the side planes meet at the viewer. The point (10, 9, 0) gives (10
    // - 9) × 0.707, which is positive and inside the plane (s, -s, 0); (10, 11, 0) gives a
    // negative value and is outside.
    const float s = std::sqrt(0.5f);
    const float normals[5][3] = {{s, s, 0}, {s, -s, 0}, {s, 0, s}, {s, 0, -s}, {1, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 3; ++j)
            view.frustums[0][i].normal[j] = normals[i][j];
        // Index 4 is the near plane, 3 units ahead. The four side planes pass through the origin,
        // so their distance is 0.
        view.frustums[0][i].dist = i == 4 ? 3.0f : 0.0f;
        view.frustums[0][i].type = 3;
    }
    // An infinite projection: a sphere covers radius / distance of the view's height.
    view.projectionMatrix[5] = 1.0f;
    // Clip w becomes the distance ahead of the eye, so the division by w turns the 1 in element 5
    // into radius / distance. The rows of the level of detail test rest on that factor being
    // exactly 1.
    view.projectionMatrix[11] = -1.0f;
    view.portalLevel = 0;
    return view;
}

// Owns the memory that the global tr.refdef points at, so Added() can read the front end's output
// from the fixture's own vectors. SetUp links the globals to it and TearDown unlinks them again;
// in between a test may call Added() as often as it likes.
class EntitySurfaces : public Renderer::Test::ModelFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before these globals and torn down after them, so what is set
        // here lies inside its lifetime.
        ModelFixture::SetUp();
        // As the renderer's start takes it from the shader table.
        tr.defaultShader = R_ShaderTable().defaultShader;
        // Sized to the largest number of draw surfaces, so that appending stays inside the vector
        // however many a scene yields.
        frame.assign(kMaxDrawSurfaces, {});
        // Room for eight entities. Added() writes by index without a range check, so a scene must
        // not be longer; the tests here use one or two.
        entities.assign(8, {});
        tr.refdef = {};
        tr.refdef.drawSurfaces = frame.data();
        tr.sceneDrawSurfStart = 0;
        tr.refdef.entities = entities.data();
        // No world by default. The fog test installs a world of its own and clears this flag.
        tr.refdef.viewFlags = kNoWorldModel;
        tr.viewParms = ViewAlongX();
        // A new frame number for each test, so that anything stamped with an earlier test's frame
        // does not pass for current.
        ++tr.frameCount;
    }
    void TearDown() override
    {
        // Clears the pointers into frame and entities before those vectors are destroyed with the
        // fixture.
        tr.refdef = {};
        tr.viewParms = {};
        tr.currentEntity = nullptr;
        tr.currentModel = nullptr;
        tr.defaultShader = nullptr;
        // Cvars outlive a test. The level of detail test changes these two, so they go back to the
        // values the other tests run with.
        Cvar_Set("r_lodBias", "0");
        Cvar_Set("r_lodScale", "5");
        ModelFixture::TearDown();
    }

    // Stores the contents under the name and registers the model from there. A zero handle is
    // reported as a failure but still returned, so the test goes on and may report more.
    static int Register(const std::string& name, const std::string& file)
    {
        ModelFiles().files[name] = file;
        const int handle = RE_RegisterModel(name.c_str());
        EXPECT_NE(handle, 0) << name;
        return handle;
    }
    static int Forklift()
    {
        // The packages have to be loaded first: the model file is read out of them as the argument
        // on the next line.
        Renderer::Test::LoadOpenArenaPackages();
        return Register("models/map/forklift.md3", FS::PakPath::ReadFile("models/map/forklift.md3"));
    }
    // The rows that use this model count on it having exactly two surfaces.
    static int MrFixit() { return Register("models/mrfixit.iqm", Renderer::Test::MrFixitFile()); }
    static int Cube() { return Register("models/cube.md5mesh", Renderer::Test::SimpleCubeText()); }

    // An entity of the model at (x, y, z), unit axes and a skeleton scale of 1.
    static refEntity_t At(int model, float x, float y = 0.0f, float z = 0.0f, int flags = 0)
    {
        // Zeroed, so reType is 0 (a model), there is no skin and no shader override until the test
        // sets one. Handle 0 stands for the default model.
        refEntity_t e {};
        e.modelHandle = model;
        e.origin[0] = x;
        e.origin[1] = y;
        e.origin[2] = z;
        for (int i = 0; i < 3; ++i)
            e.axis[i][i] = 1.0f;
        e.renderFlags = flags;
        e.skeleton.scale = 1.0f;
        return e;
    }

    // The scene's entities added to the view: the draw surfaces they appended, without the
    // depth pre-pass companions of opaque shaders.
    std::vector<drawSurf_t> Added(const std::vector<refEntity_t>& scene)
    {
        // The count restarts at 0, so each call fills the list from frame[0] again and the reading
        // loop below sees this scene alone.
        tr.refdef.numDrawSurfaces = 0;
        tr.refdef.numEntities = static_cast<int>(scene.size());
        for (size_t i = 0; i < scene.size(); ++i) {
            // The whole record is reset, not just e: a cull result or bounds left from the scene
            // before would otherwise carry over. After the call, tests read from this record what
            // the front end changed in it.
            entities[i] = {};
            entities[i].e = scene[i];
        }
        R_AddEntitySurfaces();
        // The result is a copy and survives the next call, but its entity and surface pointers
        // still lead into entities and into the models.
        std::vector<drawSurf_t> added;
        for (int i = 0; i < tr.refdef.numDrawSurfaces; ++i) {
            if (!frame[i].materialSystemSkip)
                added.push_back(frame[i]);
        }
        return added;
    }

    // A draw surface points at the SurfaceType inside its payload, so the type can be read without
    // knowing which payload it is.
    static std::vector<SurfaceType> Types(const std::vector<drawSurf_t>& surfaces)
    {
        std::vector<SurfaceType> types;
        for (const drawSurf_t& surface : surfaces)
            types.push_back(*reinterpret_cast<const SurfaceType*>(surface.surface));
        return types;
    }

    // Neither vector may be resized while a test runs: tr.refdef holds raw pointers to both, and
    // the draw surfaces point into entities.
    std::vector<drawSurf_t> frame;
    std::vector<trRefEntity_t> entities;
};

// Each row draws a scene of two entities, the default model and then the row's own. Being second
// gives the row's entity index 1, so a sort key or entity pointer that ignored the index would
// show. The rows behind the viewer mirror the distance of those ahead, which leaves the side as
// the one difference.
TEST_F(EntitySurfaces, EachModelTypeAddsItsSurfacesWhenInViewAndNothingBehindTheViewer)
{
    const int forklift = Forklift();
    const int fixit = MrFixit();
    const int cube = Cube();
    const qhandle_t flare = RE_RegisterShader("flareShader", RSF_DEFAULT);
    const shader_t* forkliftShader = R_GetModelByHandle(forklift)->mdv[0]->surfaces[0].shader;
    const IQModel_t& iqm = *R_GetModelByHandle(fixit)->iqm;
    // A condition of the cube row below: if the mesh had buffers, that row could not expect a
    // plain MD5 surface.
    ASSERT_EQ(R_GetModelByHandle(cube)->md5->numVBOSurfaces, 0);
    // A sprite takes its shader from shaderHandle, and its model handle of 0 plays no part.
    refEntity_t sprite = At(0, 300);
    sprite.reType = 1;
    sprite.shaderHandle = flare;
    sprite.radius = 8;
    // types and shaders run in parallel, one entry for each expected surface in the order they are
    // added; both are empty where the entity should be culled.
    struct Row {
        const char* name;
        refEntity_t entity;
        std::vector<SurfaceType> types;
        std::vector<const shader_t*> shaders;
    };
    const Row rows[] = {
        {"forklift ahead", At(forklift, 300), {SurfaceType::VBOMDVMesh}, {forkliftShader}},
        {"forklift behind", At(forklift, -300), {}, {}},
        {"mrfixit ahead", At(fixit, 300), {SurfaceType::IQM, SurfaceType::IQM}, {iqm.surfaces[0].shader, iqm.surfaces[1].shader}},
        {"mrfixit behind", At(fixit, -300), {}, {}},
        // The player's own weapon is drawn whatever its bounds say.
        {"first-person mrfixit behind", At(fixit, -300, 0, 0, kFirstPerson), {SurfaceType::IQM, SurfaceType::IQM},
            {iqm.surfaces[0].shader, iqm.surfaces[1].shader}},
        // Without GPU skinning the cube has no buffers: its CPU surface is drawn.
        {"cube ahead", At(cube, 300), {SurfaceType::MD5}, {tr.defaultShader}},
        {"cube behind", At(cube, -300), {}, {}},
        {"sprite", sprite, {SurfaceType::Entity}, {R_GetShaderByHandle(flare)}},
        {"the default model", At(0, 300), {SurfaceType::Entity}, {tr.defaultShader}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<drawSurf_t> added = Added({At(0, -300), row.entity});
        // The first entity is the default model, whose one surface always comes first.
        ASSERT_EQ(added.size(), row.types.size() + 1);
        const std::vector<drawSurf_t> own(added.begin() + 1, added.end());
        EXPECT_EQ(Types(own), row.types);
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(own[i].shader, row.shaders[i]) << i;
            EXPECT_EQ(own[i].entity, &entities[1]);
            EXPECT_EQ((own[i].sort & kSortEntityMask) >> kSortEntityShift, 2u) << "entity number + 1";
            // Model surfaces carry no lightmap, hence -1. Compare the submodel test, where the
            // world surface's own lightmap number reaches the key.
            EXPECT_EQ(R_SortKeyLightmap(own[i].sort), -1);
            EXPECT_FALSE(own[i].bspSurface);
        }
    }
}

// The forklift stands in plain view in each row, so the flag, the portal level and the mirror
// alone decide. A third-person entity needs a portal level above 0, and a mirror at level 0 is not
// enough; a first-person entity is lost to either of the two.
TEST_F(EntitySurfaces, ThirdAndFirstPersonEntitiesAreLeftOutOfTheirViews)
{
    const int forklift = Forklift();
    struct Row {
        const char* name;
        int flags;
        int portalLevel;
        bool mirror;
        size_t surfaces;
    };
    const Row rows[] = {
        {"third person, main view", kThirdPerson, 0, false, 0},
        {"third person, portal view", kThirdPerson, 1, false, 1},
        {"third person, mirror in the main view", kThirdPerson, 0, true, 0},
        {"first person, main view", kFirstPerson, 0, false, 1},
        {"first person, portal view", kFirstPerson, 1, false, 0},
        {"first person, mirror", kFirstPerson, 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both settings are written for each row, so none inherits them from the row before.
        tr.viewParms.portalLevel = row.portalLevel;
        tr.viewParms.isMirror = row.mirror;
        EXPECT_EQ(Added({At(forklift, 300, 0, 0, row.flags)}).size(), row.surfaces);
    }
}

// The model has frames 0 to 3. Wrapping takes 5 to 5 % 4 = 1, while -1 % 4 is -1 in C++ and stays
// out of range. One bad frame resets both: in the last row frame 1 exists, but old frame 4 does
// not, and both end at 0.
TEST_F(EntitySurfaces, FramesWrapOnlyWhenAskedAndOthersFallBackToFrameZero)
{
    const int four = Register("models/four.md3", Renderer::Test::BuildMD3({"frames=4"}));
    struct Row {
        int frame, oldFrame, flags;
        int drawnFrame, drawnOldFrame;
        bool message;
    };
    const Row rows[] = {
        {5, 2, kWrapFrames, 1, 2, false},
        {5, 2, 0, 0, 0, true},
        {3, 3, 0, 3, 3, false},
        // A negative frame stays negative when wrapped, and so falls back.
        {-1, 1, kWrapFrames, 0, 0, true},
        {1, 4, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.frame << " " << row.oldFrame << " " << row.flags);
        refEntity_t e = At(four, 300);
        e.frame = row.frame;
        e.oldFrame = row.oldFrame;
        e.renderFlags = row.flags;
        std::string log;
        {
            // The capture spans just the call under test, and its text is taken before it ends.
            CaptureTarget capture;
            EXPECT_EQ(Added({e}).size(), 1u);
            log = capture.Text();
        }
        // The corrected frames are read from the scene's record, since the front end edits that
        // one and the local e keeps what the test asked for.
        EXPECT_EQ(entities[0].e.frame, row.drawnFrame);
        EXPECT_EQ(entities[0].e.oldFrame, row.drawnOldFrame);
        const std::string message = "R_AddMDVSurfaces: no such frame " + std::to_string(row.oldFrame) + " to "
            + std::to_string(row.frame) + " for 'models/four.md3' (4)";
        EXPECT_EQ(Occurrences(log, message), row.message ? 1 : 0) << log;
    }
}

// One file under three names gives three levels with equal bounds, so the projected size does not
// depend on the level, and the levels can be told apart by their pointers alone.
TEST_F(EntitySurfaces, TheLevelOfDetailFollowsTheProjectedSizeScaleAndBias)
{
    Renderer::Test::LoadOpenArenaPackages();
    const std::string file = FS::PakPath::ReadFile("models/map/forklift.md3");
    for (const char* name : {"models/lod.md3", "models/lod_1.md3", "models/lod_2.md3"})
        ModelFiles().files[name] = file;
    const int handle = RE_RegisterModel("models/lod.md3");
    const model_t& model = *R_GetModelByHandle(handle);
    ASSERT_EQ(model.numLods, 3);
    const mdvFrameInfo_t& frame = model.mdv[0]->frames[0];
    // The radius about the origin of the frame's box: its farthest corner.
    float squared = 0.0f;
    // On each axis the larger magnitude counts. For a box from (-3, -1, 0) to (2, 4, 0) the
    // extents are 3, 4 and 0, and the radius is 5.
    for (int i = 0; i < 3; ++i) {
        const float extent = std::max(std::fabs(frame.bounds[0][i]), std::fabs(frame.bounds[1][i]));
        squared += extent * extent;
    }
    const float r = std::sqrt(squared);
    struct Row {
        float projected; // radius / distance: the share of the view's height
        const char* scale;
        const char* bias;
        int lod;
    };
    // lod = truncate((1 - min(scale, 20) × projected) × 3), then + bias, within 0..2.
    const Row rows[] = {
        {0.1f, "5", "0", 1}, // (1 - 0.5) × 3 = 1.5
        {0.25f, "5", "0", 0},
        {0.01f, "5", "0", 2},
        {0.01f, "5", "-1", 1},
        {0.1f, "5", "4", 2},
        {0.01f, "100", "0", 2}, // the scale stops at 20: (1 - 0.2) × 3 = 2.4
        {0.03f, "100", "0", 1}, // (1 - 0.6) × 3 = 1.2
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.projected << " scale " << row.scale << " bias " << row.bias);
        Cvar_Set("r_lodScale", row.scale);
        Cvar_Set("r_lodBias", row.bias);
        trRefEntity_t entity {};
        // Solves radius / distance for the distance: a radius of 50 and a share of 0.1 put the
        // entity 500 ahead.
        entity.e = At(handle, r / row.projected);
        EXPECT_EQ(R_ChooseMdvLod(entity, model), row.lod);
        // The same entity then takes the whole path, which shows that the surface appended belongs
        // to the level that was chosen and not to another.
        const std::vector<drawSurf_t> added = Added({entity.e});
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(reinterpret_cast<srfVBOMDVMesh_t*>(added[0].surface)->mdvModel, model.mdv[row.lod]);
    }
    // Behind the viewer nothing is projected: the most detailed level, then the bias.
    Cvar_Set("r_lodBias", "1");
    // The formula would give 3 for a size of 0, and so level 2 after the limit. The expected 1 is
    // level 0 plus the bias, which shows that this case bypasses the formula.
    trRefEntity_t behind {};
    behind.e = At(handle, -100);
    EXPECT_EQ(R_ChooseMdvLod(behind, model), 1);
}

// Two skins cover the same surface name, one with a shader that has nothing behind it and one
// whose texture exists. In both cases one surface is drawn; the difference lies in the shader and
// in the log.
TEST_F(EntitySurfaces, SkeletalSkinsWarnAboutMissingShaders)
{
    const int cube = Cube();
    ModelFiles().files["models/cube_missing.skin"] = "cube,textures/not/there\n";
    // The texture has to be there before its skin is registered, as the skin holds its shader from
    // then on.
    AddFile("textures/found");
    ModelFiles().files["models/cube_found.skin"] = "cube,textures/found\n";
    const int missing = RE_RegisterSkin("models/cube_missing.skin");
    const int found = RE_RegisterSkin("models/cube_found.skin");
    ASSERT_NE(missing, 0);
    ASSERT_NE(found, 0);
    const shader_t* missingShader = R_GetSkinByHandle(missing)->surfaces[0]->shader;
    struct Row {
        int skin;
        const shader_t* drawn;
        std::string warning;
    };
    // A missing shader can come back in two ways and the row adapts to either: as tr.defaultShader
    // itself, which is reported as no shader for the surface, or as a separate shader marked
    // isDefault, which is drawn and reported as not found.
    const Row rows[] = {
        {missing, missingShader->isDefault && missingShader != tr.defaultShader ? missingShader : tr.defaultShader,
            missingShader == tr.defaultShader ? "no shader for surface 0 in skin models/cube_missing.skin"
                                              : "shader textures/not/there in skin models/cube_missing.skin not found"},
        {found, R_GetSkinByHandle(found)->surfaces[0]->shader, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.skin);
        refEntity_t e = At(cube, 300);
        e.skinHandle = row.skin;
        std::string log;
        std::vector<drawSurf_t> added;
        {
            CaptureTarget capture;
            added = Added({e});
            log = capture.Text();
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].shader, row.drawn);
        // An empty warning means that the log must not mention skins at all.
        if (row.warning.empty())
            EXPECT_EQ(Occurrences(log, "skin"), 0) << log;
        else
            EXPECT_EQ(Occurrences(log, row.warning), 1) << log;
    }
}

TEST_F(EntitySurfaces, SpritesTakeTheFirstFogTheirCubeOverlaps)
{
    // Entry 0 stays zeroed: index 0 is what the key holds when no volume matches, so real volumes
    // start at 1.
    fogVolume_t fogs[3] {};
    const float bounds[3][2][3] = {{}, {{100, -50, -50}, {200, 50, 50}}, {{150, -50, -50}, {400, 50, 50}}};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 3; ++i) {
            fogs[f].bounds[0][i] = bounds[f][0][i];
            fogs[f].bounds[1][i] = bounds[f][1][i];
        }
    bspWorld_t world {};
    world.fogs = fogs;
    world.numFogs = 3;
    // The world built here is a local, so the one in place is kept and put back at the end, before
    // the local goes out of scope.
    bspWorld_t* loaded = R_WorldState().world;
    R_WorldState().world = &world;
    tr.refdef.viewFlags = 0;
    struct Row {
        float x;
        int fog;
    };
    // With radius 8 the sprite at 95 spans 87 to 103 and reaches fog 1, which starts at 100,
    // though its centre lies outside. At 300 it lies in fog 2 alone; at 50 and at 500 it touches
    // neither.
    const Row rows[] = {{50, 0}, {95, 1}, {300, 2}, {500, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        refEntity_t sprite = At(0, row.x);
        sprite.reType = 1;
        sprite.radius = 8;
        const std::vector<drawSurf_t> added = Added({sprite});
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(R_SortKeyFog(added[0].sort), row.fog);
    }
    R_WorldState().world = loaded;
}

TEST_F(EntitySurfaces, ABadReTypeOrModelTypeDrops)
{
    refEntity_t e = At(0, 300);
    e.reType = -1;
    EXPECT_EQ(DropMessage([&] { (void)Added({e}); }), "R_AddEntitySurfaces: Bad reType");
    // Type 2 is valid but adds nothing here, so the result is an empty list and not a drop.
    e.reType = 2;
    EXPECT_TRUE(Added({e}).empty()) << "portal surfaces are the portal code's";

    model_t* model = R_AllocModel("models/strange");
    // The first value above the highest valid type, 4, which checks the limit at its edge.
    model->type = static_cast<modtype_t>(5);
    EXPECT_EQ(DropMessage([&] { (void)Added({At(model->index, 300)}); }), "R_AddEntitySurfaces: Bad modeltype");
}

// A world submodel's faces are culled in its entity's frame: moved 600 back, the face 300
// ahead in its own frame lies behind the viewer, and the one 900 ahead is seen.
TEST_F(EntitySurfaces, ASubmodelsFacesAreCulledInItsEntitysFrame)
{
    faceSurface_t faces[2] {};
    worldSurface_t surfaces[2] {};
    const float centres[2] = {300, 900};
    for (int i = 0; i < 2; ++i) {
        faces[i].surfaceType = SurfaceType::Face;
        for (int k = 0; k < 3; ++k) {
            faces[i].bounds[0][k] = (k == 0 ? centres[i] : 0.0f) - 8.0f;
            faces[i].bounds[1][k] = (k == 0 ? centres[i] : 0.0f) + 8.0f;
        }
        // Facing the viewer, whichever frame it is tested in.
        faces[i].plane.normal[0] = -1.0f;
        // The plane is x = 2000 with its front towards lower x. The viewer is at x = 0 in the
        // world and at x = 600 in the entity's frame, 2000 and 1400 in front of it, so the face
        // plane test cannot be what drops a face.
        faces[i].plane.dist = -2000.0f;
        // Differs from the view count raised below, so neither surface looks as if this view had
        // added it already.
        surfaces[i].viewCount = -1;
        surfaces[i].shader = tr.defaultShader;
        surfaces[i].lightmapNum = 3;
        surfaces[i].data = &faces[i].surfaceType;
    }
    // The submodel's box runs from the first face's low corner to the second's high corner, x from
    // 292 to 908. Moved by -600 it spans -308 to 308 and crosses the near plane at 3, hence the
    // clipped result checked at the end.
    bspSubmodel_t submodel {};
    for (int k = 0; k < 3; ++k) {
        submodel.bounds[0][k] = faces[0].bounds[0][k];
        submodel.bounds[1][k] = faces[1].bounds[1][k];
    }
    submodel.numSurfaces = 2;
    submodel.firstSurface = surfaces;
    // The world walk's settings, as the renderer's start registers them.
    (void)Cvar_Get("r_nocull", "0", 0);
    (void)Cvar_Get("r_facePlaneCull", "1", 0);
    model_t* model = R_AllocModel("*1");
    model->type = MOD_BSP;
    model->bsp = &submodel;
    ++tr.viewCount;

    const std::vector<drawSurf_t> added = Added({At(model->index, -600)});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(reinterpret_cast<SurfaceType*>(added[0].surface), &faces[1].surfaceType);
    EXPECT_EQ(added[0].entity, &entities[0]);
    EXPECT_TRUE(added[0].bspSurface);
    EXPECT_EQ(R_SortKeyLightmap(added[0].sort), 3);
    EXPECT_EQ(entities[0].cullResult, 1) << "the entity's box crosses the near plane";
}

} // namespace
