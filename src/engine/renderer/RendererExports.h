/*
 * Defines the contract between client and renderer: a version number, a struct of function
 * pointers and the function that hands it out. A client passes its version and its imports to
 * GetRefAPI, tests the result for null and then calls the renderer through the slots.
 * BeginRegistration has to come before loading and drawing, since it starts GL and the renderer's
 * subsystems; Shutdown ends that run. The assertion on the struct's size ties the table to its
 * stated number of slots.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/Handle.h"

// Declarations are enough here, because the table passes these records by pointer only; code that
// fills or reads one needs its full definition.
struct glconfig_t;
struct glconfig2_t;
struct refEntity_t;
struct refdef_t;
struct polyVert_t;
struct fontInfo_t;
struct glyphInfo_t;
struct orientation_t;
struct markFragment_t;
struct refSkeleton_t;

// GetRefAPI compares for equality, so a lower and a higher number are refused alike. A change to
// the order, number or signatures of the slots needs a new value, or a client built against the
// old layout would pass the check and call through the wrong slot.
inline constexpr int REF_API_VERSION = 10;

// The renderer's operations as the client sees them; the client reaches the renderer only
// through this table. The order of the entries is fixed: the position is the slot number.
struct refexport_t {
    // May be called before any BeginRegistration. After false the window and its context are still
    // there for the next start; after true the next start has to create them again.
    void (*Shutdown)(bool destroyWindow) = nullptr;
    // On false neither record has been written, so the caller must test the result before reading
    // them.
    bool (*BeginRegistration)(glconfig_t* config, glconfig2_t* config2) = nullptr;
    qhandle_t (*RegisterModel)(const char* name) = nullptr;
    qhandle_t (*RegisterSkin)(const char* name) = nullptr;
    qhandle_t (*RegisterShader)(const char* name, int flags) = nullptr;
    fontInfo_t* (*RegisterFont)(const char* fontName, int pointSize) = nullptr;
    void (*UnregisterFont)(fontInfo_t* font) = nullptr;
    void (*Glyph)(fontInfo_t* font, const char* text, glyphInfo_t* glyph) = nullptr;
    void (*GlyphChar)(fontInfo_t* font, int codePoint, glyphInfo_t* glyph) = nullptr;
    void (*LoadWorld)(const char* name) = nullptr;
    // The visibility rows come from the collision model, with their length, so that no row
    // is read past what was handed over.
    void (*SetWorldVisData)(const uint8_t* visData, size_t length) = nullptr;
    void (*EndRegistration)() = nullptr;

    void (*ClearScene)() = nullptr;
    void (*AddRefEntityToScene)(const refEntity_t* entity) = nullptr;
    int (*LightForPoint)(const float* point, float* ambientLight, float* directedLight, float* lightDir) = nullptr;
    void (*AddPolyToScene)(qhandle_t shader, int numVerts, const polyVert_t* verts) = nullptr;
    void (*AddPolysToScene)(qhandle_t shader, int numVerts, const polyVert_t* verts, int numPolys) = nullptr;
    void (*AddLightToScene)(const float* origin, float radius, float intensity, float r, float g, float b,
        qhandle_t shader, int flags)
        = nullptr;
    void (*AddLightToSceneDefault)(const float* origin, float radius, float r, float g, float b) = nullptr;
    void (*RenderScene)(const refdef_t* scene) = nullptr;

    void (*SetColor)(const float* rgba) = nullptr;
    void (*SetClipRegion)(const float* region) = nullptr;
    void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader)
        = nullptr;
    void (*DrawRotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
        qhandle_t shader, float angle)
        = nullptr;
    void (*DrawStretchPicGradient)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
        qhandle_t shader, const float* gradientColor, int gradientType)
        = nullptr;
    // The vertices are not const here or in Add2dPolysIndexed, so a caller should not count on
    // getting them back unchanged.
    void (*Add2dPolys)(polyVert_t* polys, int numVerts, qhandle_t shader) = nullptr;
    void (*BeginFrame)() = nullptr;
    void (*EndFrame)(int* frontEndMsec, int* backEndMsec) = nullptr;

    // points steps three floats at a time, so points[2] begins six floats in, while pointBuffer is
    // a plain run of floats.
    int (*MarkFragments)(int numPoints, const float (*points)[3], const float* projection, int maxPoints,
        float* pointBuffer, int maxFragments, markFragment_t* fragmentBuffer)
        = nullptr;
    int (*LerpTag)(orientation_t* tag, const refEntity_t* entity, const char* tagName, int startIndex) = nullptr;
    void (*ModelBounds)(qhandle_t model, float* mins, float* maxs) = nullptr;
    void (*RemapShader)(const char* oldShader, const char* newShader, const char* timeOffset) = nullptr;
    bool (*GetEntityToken)(char* buffer, int size) = nullptr;
    bool (*inPVS)(const float* p1, const float* p2) = nullptr;
    bool (*inPVVS)(const float* p1, const float* p2) = nullptr;
    bool (*LoadDynamicShader)(const char* shaderName, const char* shaderText) = nullptr;

    void (*Finish)() = nullptr;
    void (*TakeVideoFrame)(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer, bool motionJpeg)
        = nullptr;

    qhandle_t (*RegisterAnimation)(const char* name) = nullptr;
    int (*CheckSkeleton)(refSkeleton_t* skeleton, qhandle_t model, qhandle_t animation) = nullptr;
    int (*BuildSkeleton)(refSkeleton_t* skeleton, qhandle_t animation, int startFrame, int endFrame, float frac,
        bool clearOrigin)
        = nullptr;
    // blend is const, so the mixed result can only land in skeleton; a caller that still needs the
    // unblended pose must copy it first.
    int (*BlendSkeleton)(refSkeleton_t* skeleton, const refSkeleton_t* blend, float frac) = nullptr;
    int (*BoneIndex)(qhandle_t model, const char* boneName) = nullptr;
    int (*AnimNumFrames)(qhandle_t animation) = nullptr;
    int (*AnimFrameRate)(qhandle_t animation) = nullptr;
    // Each start of the renderer marks all tests unused, so a handle does not outlive the
    // registration in which it was given out.
    qhandle_t (*RegisterVisTest)() = nullptr;
    void (*AddVisTestToScene)(qhandle_t test, const float* position, float depthAdjust, float area) = nullptr;
    float (*CheckVisibility)(qhandle_t test) = nullptr;
    void (*UnregisterVisTest)(qhandle_t test) = nullptr;

    void (*SetColorGrading)(int slot, qhandle_t shader) = nullptr;
    void (*ScissorEnable)(bool enable) = nullptr;
    void (*ScissorSet)(int x, int y, int w, int h) = nullptr;
    void (*SetAltShaderTokens)(const char* tokens) = nullptr;
    void (*GetTextureSize)(qhandle_t shader, int* width, int* height) = nullptr;
    void (*Add2dPolysIndexed)(polyVert_t* polys, int numVerts, int* indexes, int numIndexes, int translateX,
        int translateY, qhandle_t shader)
        = nullptr;
    qhandle_t (*GenerateTexture)(const uint8_t* pic, int width, int height) = nullptr;
    const char* (*ShaderNameFromHandle)(qhandle_t shader) = nullptr;
    // An rvalue reference: the caller gives up its buffer with std::move or passes a temporary,
    // and must not rely on the old contents afterwards.
    void (*SetBotDebugDrawCommands)(std::vector<uint8_t>&& commands) = nullptr;
    void (*SetMatrixTransform)(const float* matrix) = nullptr;
    void (*ResetMatrixTransform)() = nullptr;
};

// Sixty pointers make 480 bytes where a pointer takes eight. Adding or removing a slot fails the
// assertion until this number follows; exchanging two slots keeps the size and passes unnoticed.
inline constexpr int kRefExportSlots = 60;
static_assert(sizeof(refexport_t) == kRefExportSlots * sizeof(void (*)()));

// The renderer's one entry point. Clears its table; for another API version notices
// "Mismatched REF_API_VERSION: expected %i, got %i" and "Couldn't initialize refresh module"
// and returns null. Otherwise keeps the import table for all later calls and returns the
// table of operations.
[[nodiscard]] const refexport_t* GetRefAPI(int apiVersion, const refimport_t* imports);
