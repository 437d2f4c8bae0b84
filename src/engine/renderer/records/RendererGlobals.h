#pragma once

#include <GL/glew.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/Handle.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/records/Transform.h"
#include "engine/renderer/records/ViewParms.h"

// The renderer's global state: what the start fills and the shut-down clears, the frame
// records and the tables the material waveforms read.

struct polyVert_t {
    vec3_t xyz;
    vec2_t st;
    uint8_t modulate[4];
};

// A 2-D or scene polygon queued in a frame: its vertices in the frame's vertex array.
struct srfPoly_t {
    int surfaceType;
    qhandle_t hShader;
    int fogIndex;
    int numVerts;
    polyVert_t* verts;
};

inline constexpr int kFuncTableSize = 1024;
inline constexpr int kNoiseSize = 256;
inline constexpr int kMaxVisTests = 256;
inline constexpr int kMaxFlares = 128;
inline constexpr int kVisClusterCacheSize = 5;
inline constexpr int kMaxRenderCommands = 0x200000;

struct trRefEntity_t;
struct sceneLight_t;
struct drawSurf_t;
struct interaction_t;
struct visTestResult_t;

// The renderer's copy of the client's view, one scene at a time; the scene commands carry
// copies of it.
struct trRefdef_t {
    int x, y, width, height; // window pixels, y from the top
    float fovX, fovY; // degrees
    vec3_t viewOrigin;
    axis_t viewAxis; // forward, left, up
    // The back end's motion blur runs when any component is not 0; in eye space once the
    // view has been set up.
    vec3_t motionBlurVector;
    int timeMs;
    int viewFlags; // 0x1 no world model, 0x8 sky box, 0x80 cube-probe face
    uint8_t areaMask[32]; // bit n set: area n hidden
    bool areaMaskChanged;
    float timeSeconds;
    // This scene's share of each frame array. The draw-surface and interaction counts run on
    // over the scene's views: each view's slice starts at the count it finds.
    int numEntities;
    trRefEntity_t* entities;
    int numLights;
    sceneLight_t* lights;
    int numPolys;
    srfPoly_t* polys;
    int numDrawSurfaces;
    drawSurf_t* drawSurfaces;
    int numInteractions;
    interaction_t* interactions;
    // The current view's lights that the tiled pass draws, which have no interactions.
    int numTiledLights;
    // Where the cube-probe builder reads a rendered face back; null otherwise.
    uint8_t* captureBuffer;
    int captureWidth, captureHeight;
    int numVisTests;
    visTestResult_t* visTests;
};

// 1023, not 1024: the sort key's entity field holds the entity number + 1.
inline constexpr int kMaxRefEntities = 1023;
inline constexpr int kMaxRefLights = 1024;
inline constexpr int kMaxDrawSurfaces = 0x10000;

// A visibility test's outcome as the back end measured it: the test's slot, the five values
// it was issued with, and the visible fraction.
struct visTestResult_t {
    int slot;
    float position[3];
    float depthAdjust;
    float halfSize;
    float result;
};

struct renderCommandList_t {
    uint8_t cmds[kMaxRenderCommands];
    int used;
};

struct bspTreeNode_t;

// One frame's worth of what the front end hands to the back end. The record and its three
// polygon arrays are hunk allocations. A record is the front end's while it fills it and the
// back end's from the hand-over of its list until the back end is done with it.
struct renderFrameData_t {
    renderCommandList_t commands;
    // kMaxRefEntities, kMaxRefLights, kMaxDrawSurfaces and kMaxInteractions of them; null in
    // a record made without the renderer start.
    trRefEntity_t* entities;
    sceneLight_t* lights;
    drawSurf_t* drawSurfaces;
    interaction_t* interactions;
    srfPoly_t* polys;
    polyVert_t* polyVerts;
    int* polyIndexes;
    int numPolys;
    int numPolyVerts;
    int numPolyIndexes;
    visTestResult_t visTestResults[kMaxVisTests];
    int numVisTestResults;
    // The BSP nodes that the front end's walk of a view reached; the world load gives it room
    // for every node of its world.
    bspTreeNode_t** traversedNodes;
    int numTraversedNodes;
    // Written as the list is issued, read by the back end while it executes the list.
    backEndSettings_t settings;
};

struct backEndData_t {
    // Registration: the second record exists only with r_smp at the start.
    renderFrameData_t* frame[2];
};

// A flare seen in a view: where on the window, how far and how bright, and when it was last
// added, for its fade.
struct flare_t {
    flare_t* next;
    int addedFrame;
    int portalLevel;
    int sceneNum;
    void* surface;
    int fadeTime;
    bool visible;
    int fogNum;
    int windowX, windowY;
    float eyeZ;
    float color[3];
};

// What the front end counts for the r_speeds report; cleared after each report.
struct frontEndCounters_t {
    int views, portals, batches, surfs, leafs, verts, indexes;
    int lights, lightsCulledOut, pvsCulledOut, interactions;
    // Interactions past the frame's or a light's room, not drawn.
    int interactionsRefused;
    // Lights of views seen inside others that found no free record of the frame, not drawn there.
    int viewLightsRefused;
    int genPolyIn, genPolyOut, genBoxIn, genBoxClip, genBoxOut;
    int mdvSphereIn, mdvSphereClip, mdvSphereOut, mdvBoxIn, mdvBoxClip, mdvBoxOut;
    int md5BoxIn, md5BoxClip, md5BoxOut;
    int dlightSurfaces, dlightSurfacesCulled, dlights, dlightInteractions;
    int pyramidTests, pyramidIn, pyramidClip, pyramidOut;
    int fogSurfaces, fogBatches;
    int flareAdds, flareTests, flareRenders;
    float zNear, zFar;
};

struct shader_t;
struct skin_t;
struct model_t;
struct skelAnimation_t;

// Who owns each piece of the renderer's state, and so who may touch it:
//   front end      the thread that runs the client's calls (the main thread); it fills the
//                  frame record and never calls GL.
//   back end       the thread that executes the command lists and holds the GL context: the
//                  render thread with r_smp 1, else the main thread; the main thread also
//                  after a sync, when the render thread is idle.
//   registration   written only at the start, at registration and at the shut-down, while no
//                  list executes; read by both afterwards.
//   shared         written by one thread while the other reads it: atomics only.

struct trGlobals_t {
    // Registration.
    bool registered;
    // The lighting mode in use, after the cheat and debug-view rules.
    int lightMode;
    shader_t* defaultShader;
    skin_t* defaultSkin;
    model_t* defaultModel;
    skelAnimation_t* defaultAnimation;
    // The waveform tables the material expressions read.
    float sinTable[kFuncTableSize];
    float squareTable[kFuncTableSize];
    float triangleTable[kFuncTableSize];
    float sawToothTable[kFuncTableSize];
    float inverseSawToothTable[kFuncTableSize];
    float sqrtTable[256];
    float noiseTable[kNoiseSize];
    uint8_t noisePerm[kNoiseSize];

    // Front end.
    int frameCount;
    int frameSceneNum;
    int viewCount;
    // The frame record the front end fills.
    int smpFrame;

    // The cache of the five latest leaf markings: the slot in use, and each slot's cluster
    // and mark count (the count the leaves it marked carry).
    int visIndex;
    int visClusters[kVisClusterCacheSize];
    int visCounts[kVisClusterCacheSize];

    std::array<flare_t, kMaxFlares> flares;
    flare_t* flareFreeList;
    flare_t* activeFlares;

    // Registered visibility tests: a slot is in use while its flag is set; a result reaches
    // the test only while it still has the values the result was issued with.
    std::array<bool, kMaxVisTests> visTestInUse;
    struct VisTest {
        float position[3];
        float depthAdjust;
        float halfSize;
        float lastResult;
    };
    std::array<VisTest, kMaxVisTests> visTests;
    int numVisTests;

    // The 2-D clip region, active when right > left and bottom > top.
    float clipRegion[4];

    // The scene code's current scene definition and view parameters.
    trRefdef_t refdef;
    viewParms_t viewParms;
    // The current scene's view index, -1 before its first view.
    int viewCountInFrame;
    // What draw surfaces are being added for: the world entity or a scene entity, its model
    // and its frame as seen from the view.
    trRefEntity_t* currentEntity;
    model_t* currentModel;
    orientationRecord_t orientation;
    // What was added this frame, and the first of the current scene. The frame record counts
    // its polygons and their vertices, which the 2-D polygons share.
    int frameEntityCount, sceneEntityStart;
    int frameLightCount, sceneLightStart;
    int scenePolyStart;
    int frameVisTestCount, sceneVisTestStart;
    // Where the next scene's draw surfaces and interactions begin.
    int sceneDrawSurfStart, sceneInteractionStart;

    frontEndCounters_t pc;
    // Milliseconds the front end spent since the last frame end.
    int frontEndMsec;
};

struct visTestQueries_t {
    GLuint query[2];
    bool running;
};

// What the back end counts, on whichever thread executes the lists, while the main thread
// reports and clears the counts at the frame's end: atomics, each on its own (statistics need
// no order among them).
struct backEndCounters_t {
    std::atomic<int> batches;
    std::atomic<int> vertexes;
    std::atomic<int> indexes;
    std::atomic<int> draws;
    std::atomic<int> vboVertexes;
    std::atomic<int> vboIndexes;
    std::atomic<int> multiDraws;
    std::atomic<int> multiDrawPrimitives;
    std::atomic<int> multiDrawIndexes;
    // Buffer binds that changed the bound buffer.
    std::atomic<int> vboBinds;
    std::atomic<int> iboBinds;
    // The stencil's sum under r_measureOverdraw: fragments drawn.
    std::atomic<int> overdraw;
    // Milliseconds of the views' opaque and lighting passes, each behind a glFinish, under
    // r_speeds 8.
    std::atomic<int> forwardAmbientTime;
    std::atomic<int> forwardLightingTime;

    backEndCounters_t() = default;
    // Counter by counter, as `pc = {}` clears them; never one moment's picture of them all.
    backEndCounters_t& operator=(const backEndCounters_t& other);
};

struct backEndState_t {
    // Back end.
    // The frame record the back end executes.
    int smpFrame;
    // Made at the start, then issued and read by the back end.
    std::array<visTestQueries_t, kMaxVisTests> visTestQueries;
    // The alpha byte of the shader colour of the entity being drawn, for the entity alpha
    // tests.
    uint8_t currentEntityAlpha;
    // Copies of the scene and view of the command being executed.
    trRefdef_t refdef;
    viewParms_t viewParms;
    // Set while GL is set up for 2-D drawing; picture commands then skip the set-up.
    bool projection2D;
    // The colour of the pictures that follow, RGBA.
    uint8_t color2D[4];
    // Set while a 2-D transform holds a pushed level of the matrix stack.
    bool transform2D;
    // Cleared by every clear command, for the light tiles of the next view.
    bool lightTilesDone;
    // The main framebuffer drawn into, 0 or 1.
    int currentMainFBO;
    // The entity whose surfaces are drawn (the back end's own one for pictures), and its
    // frame as seen from the view.
    trRefEntity_t* currentEntity;
    orientationRecord_t orientation;

    // Shared.
    backEndCounters_t pc;
    // Milliseconds of the last executed list, taken and reset by the main thread at the
    // frame's end, only through std::atomic_ref; apart from the counters, which the r_speeds
    // report clears before the list runs.
    int backEndMsec;
};

// One vertex as the tessellator writes it: 40 bytes, the layout of its vertex buffer.
struct shaderVertex_t {
    float xyz[3];
    uint8_t color[4];
    int16_t qtangents[4];
    float texCoords[4];
};
static_assert(sizeof(shaderVertex_t) == 40);

struct VBO_t;
struct IBO_t;
struct shaderStage_t;
struct drawSurf_t;

inline constexpr int kMaxMultiDrawPrimitives = 1000;
// One texture matrix per texture bundle of a stage.
inline constexpr int kTessTextureMatrices = 5;

// The tessellator, whose buffers come with the vertex and index buffers.
struct TessState {
    // Registration: made with the vertex and index buffers.
    // The CPU arrays, 64-byte aligned.
    shaderVertex_t* vertsBuffer;
    uint32_t* indexesBuffer;
    VBO_t* vbo;
    IBO_t* ibo;

    // Back end.
    int numVertexes;
    int numIndexes;
    // Where the batch lies in the dynamic buffers.
    int vertexBase;
    int indexBase;
    // Where the next batch is written: the CPU arrays or a mapping of the dynamic buffers.
    shaderVertex_t* verts;
    uint32_t* indexes;
    // Elements written into the dynamic buffers so far.
    int vertsWritten;
    int indexesWritten;
    // The batch is a mesh skinned on the GPU: its draws also want the bone factors.
    bool vboVertexSkinning;
    // A mesh animated on the GPU between two frames.
    bool vboVertexAnimation;
    int numBones;
    transform_t bones[kMaxBones];

    // The material system's identifiers of the stage being drawn, read while it records.
    uint32_t materialPackID;
    uint32_t materialID;
    uint32_t currentSSBOOffset;
    drawSurf_t* currentDrawSurf;
    // What the stage computations work out before a stage renderer runs.
    struct {
        float color[4];
        matrix_t texMatrices[kTessTextureMatrices];
    } svars;

    // What the batch draws with, fixed by Tess_Begin.
    void (*stageIteratorFunc)();
    shader_t* surfaceShader;
    shader_t* lightShader;
    shaderStage_t* surfaceStages;
    shaderStage_t* surfaceLastStage;
    int16_t lightmapNum;
    int16_t fogNum;
    bool bspSurface;
    bool skipTangents;

    // Ranges of the bound index buffer queued instead of copied indexes: byte offset, index
    // count and first index of each.
    int multiDrawPrimitives;
    const void* multiDrawIndexes[kMaxMultiDrawPrimitives];
    GLsizei multiDrawCounts[kMaxMultiDrawPrimitives];
    int multiDrawOffsets[kMaxMultiDrawPrimitives];
};

extern trGlobals_t tr;
extern backEndState_t backEnd;
extern TessState tess;
extern backEndData_t backEndData;
