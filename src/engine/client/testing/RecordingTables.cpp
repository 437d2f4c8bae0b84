/*
 * Builds a renderer table and an audio table of functions that draw and play nothing but write
 * down how they were called. A call through a slot turns its arguments into text and appends one
 * line to a shared recording, and a slot with a result then takes it from the answers a test put
 * there beforehand. Both tables share that one recording, so the lines keep the order of calls
 * across renderer and audio. A test resets the recording first, sets its answers, runs the code
 * that uses the tables, then compares the lines.
 */
#include "engine/client/testing/RecordingTables.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/core/string/Format.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/QueryRecords.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"

namespace ClientTest {

namespace {

struct Recording {
    std::vector<std::string> calls;
    Answers answers;
    // Borrowed from the caller of SetWorldVisData: the bytes are neither copied nor freed here.
    const uint8_t* visData = nullptr;
};

// The slot lambdas capture nothing, so they reach the calls and answers through this one static
// object.
Recording& State()
{
    static Recording recording;
    return recording;
}

// Floats as a list of n values.
struct Floats {
    // May be null, which prints as "(null)" whatever the count.
    const float* values;
    int count;
};

// Record picks among these overloads by exact type or promotion. A size_t or unsigned argument
// would be ambiguous between int, bool and float, hence the casts to int at the calls. The
// overloads for built-in types must stay declared above Record, or its template does not find
// them.
std::string Text(int value) { return Str::Format("%d", value); }
std::string Text(bool value) { return value ? "1" : "0"; }
std::string Text(float value) { return Str::Format("%g", value); }
// Without this overload a C string would convert to bool and print as "1".
std::string Text(const char* value) { return value ? std::string(value) : "(null)"; }
std::string Text(Floats floats)
{
    if (!floats.values)
        return "(null)";
    std::string text;
    for (int i = 0; i < floats.count; ++i)
        text += (i ? " " : "") + Text(floats.values[i]);
    return text;
}
// Two vertices print as "[(...) (...)]", each with position, texture coordinates and the four
// modulate values; a count of 0 gives "[]" and reads no vertex.
std::string Text(const polyVert_t* vertices, int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const polyVert_t& v = vertices[i];
        text += Str::Format("%s(%g %g %g %g %g %d %d %d %d)", i ? " " : "", v.xyz[0], v.xyz[1], v.xyz[2], v.st[0],
            v.st[1], v.modulate[0], v.modulate[1], v.modulate[2], v.modulate[3]);
    }
    return text + "]";
}

// Puts one space before each value, in argument order: the name "RegisterShader" with "a" and 3
// becomes "RegisterShader a 3". Slots call it before they ask for an answer, so the line is there
// even if the answer function throws or makes calls of its own.
template <typename... T>
void Record(std::string_view name, const T&... values)
{
    std::string line(name);
    ((line += " " + Text(values)), ...);
    State().calls.push_back(std::move(line));
}

Floats Vec(const float* values) { return {values, 3}; }

refexport_t MakeRenderer()
{
    refexport_t re;
    re.RegisterModel = [](const char* name) -> qhandle_t {
        Record("RegisterModel", name);
        return State().answers.handle;
    };
    re.RegisterSkin = [](const char* name) -> qhandle_t {
        Record("RegisterSkin", name);
        return State().answers.handle;
    };
    re.RegisterShader = [](const char* name, int flags) -> qhandle_t {
        Record("RegisterShader", name, flags);
        return State().answers.handle;
    };
    re.LoadWorld = [](const char* name) { Record("LoadWorld", name); };
    re.SetWorldVisData = [](const uint8_t* data, size_t length) {
        // The log line carries only the length, so the pointer is kept for tests that need to look
        // at the data itself.
        State().visData = data;
        Record("SetWorldVisData", static_cast<int>(length));
    };
    re.ClearScene = [] { Record("ClearScene"); };
    re.AddRefEntityToScene = [](const refEntity_t* entity) {
        const refSkeleton_t& skeleton = entity->skeleton;
        // Bytes 0..143 summed, and the last bone's parent, show the raw copy and the bones.
        unsigned sum = 0;
        for (size_t i = 0; i < kRefEntityFieldBytes; ++i)
            sum += reinterpret_cast<const uint8_t*>(entity)[i];
        // The parent index is read from the last bone, bones[2] for three bones; with no bones
        // there is none to read and -1 is printed.
        Record("AddRefEntityToScene", entity->reType, static_cast<int>(sum), skeleton.type,
            static_cast<int>(skeleton.numBones), Floats {&skeleton.bounds[0][0], 6}, skeleton.scale,
            skeleton.numBones ? static_cast<int>(skeleton.bones[skeleton.numBones - 1].parentIndex) : -1);
    };
    re.LightForPoint = [](const float* point, float* ambient, float* directed, float* direction) {
        Record("LightForPoint", Vec(point));
        auto& answer = State().answers.lightForPoint;
        // An unset function returns 0 and leaves the three outputs as the caller had them.
        return answer ? answer(ambient, directed, direction) : 0;
    };
    re.AddPolyToScene = [](qhandle_t shader, int count, const polyVert_t* vertices) {
        Record("AddPolyToScene", shader, count);
        // The vertex list needs a count beside its pointer, which Record cannot pass on, so it is
        // added to the line Record has just pushed. Nothing may record in between, or back() would
        // be another line.
        State().calls.back() += " " + Text(vertices, count);
    };
    re.AddPolysToScene = [](qhandle_t shader, int perPolygon, const polyVert_t* vertices, int polygons) {
        Record("AddPolysToScene", shader, perPolygon, polygons);
        // The polygons run together in one list: 2 polygons of 4 vertices print 8 vertices with no
        // mark between them.
        State().calls.back() += " " + Text(vertices, perPolygon * polygons);
    };
    re.AddLightToScene = [](const float* origin, float radius, float intensity, float r, float g, float b,
                             qhandle_t shader, int flags) {
        Record("AddLightToScene", Vec(origin), radius, intensity, r, g, b, shader, flags);
    };
    re.AddLightToSceneDefault = [](const float* origin, float radius, float r, float g, float b) {
        Record("AddLightToSceneDefault", Vec(origin), radius, r, g, b);
    };
    re.RenderScene = [](const refdef_t* view) {
        // One element stands for each of areaMask and colorGradingWeights; a change in their other
        // elements does not show in the line.
        Record("RenderScene", view->x, view->y, view->width, view->height, view->fovX, Vec(view->viewOrigin),
            view->timeMs, view->viewFlags, static_cast<int>(view->areaMask[31]), view->colorGradingWeights[3]);
    };
    re.SetColor = [](const float* rgba) { Record("SetColor", Floats {rgba, 4}); };
    re.SetClipRegion = [](const float* region) { Record("SetClipRegion", Floats {region, 4}); };
    re.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader) {
        // The line begins with "StretchPic", not the slot's name, and the next slot likewise logs
        // "RotatedPic"; expected lines must use these shorter names.
        Record("StretchPic", x, y, w, h, s1, t1, s2, t2, shader);
    };
    re.DrawRotatedPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader,
                            float angle) { Record("RotatedPic", x, y, w, h, s1, t1, s2, t2, shader, angle); };
    re.MarkFragments = [](int numPoints, const float (*points)[3], const float* projection, int maxPoints,
                           float* pointBuffer, int maxFragments, markFragment_t* fragments) {
        // The points print as one flat run, six floats for two points. With no points a null goes
        // in, so points[0] is not touched and "(null)" is printed.
        Record("MarkFragments", numPoints, Floats {numPoints ? points[0] : nullptr, 3 * numPoints}, Vec(projection),
            maxPoints, maxFragments);
        auto& answer = State().answers.markFragments;
        return answer ? answer(numPoints, points, projection, maxPoints, pointBuffer, maxFragments, fragments) : 0;
    };
    re.LerpTag = [](orientation_t* tag, const refEntity_t* entity, const char* name, int start) {
        Record("LerpTag", entity->reType, static_cast<int>(entity->skeleton.numBones), name, start);
        auto& answer = State().answers.lerpTag;
        // Returns -1 when no function is set, unlike the other int answers, which fall back on 0.
        return answer ? answer(tag) : -1;
    };
    re.ModelBounds = [](qhandle_t model, float* mins, float* maxs) {
        Record("ModelBounds", model);
        if (auto& answer = State().answers.modelBounds)
            answer(mins, maxs);
    };
    re.RemapShader = [](const char* oldShader, const char* newShader, const char* offset) {
        Record("RemapShader", oldShader, newShader, offset);
    };
    re.GetEntityToken = [](char* buffer, int size) {
        Record("GetEntityToken", size);
        auto& answer = State().answers.entityToken;
        return answer ? answer(buffer, size) : false;
    };
    re.inPVS = [](const float* first, const float* second) {
        Record("inPVS", Vec(first), Vec(second));
        return State().answers.visible;
    };
    re.inPVVS = [](const float* first, const float* second) {
        Record("inPVVS", Vec(first), Vec(second));
        return State().answers.visible;
    };
    re.RegisterAnimation = [](const char* name) -> qhandle_t {
        Record("RegisterAnimation", name);
        return State().answers.handle;
    };
    re.BuildSkeleton = [](refSkeleton_t* skeleton, qhandle_t animation, int start, int end, float fraction,
                           bool clearOrigin) {
        Record("BuildSkeleton", animation, start, end, fraction, clearOrigin);
        auto& answer = State().answers.buildSkeleton;
        return answer ? answer(skeleton) : 0;
    };
    re.BoneIndex = [](qhandle_t model, const char* name) {
        Record("BoneIndex", model, name);
        // Answers.handle also serves as bone index, frame count and frame rate, so a test that
        // sets it to 5 gets 5 from all of these slots.
        return State().answers.handle;
    };
    re.AnimNumFrames = [](qhandle_t animation) {
        Record("AnimNumFrames", animation);
        return State().answers.handle;
    };
    re.AnimFrameRate = [](qhandle_t animation) {
        Record("AnimFrameRate", animation);
        return State().answers.handle;
    };
    re.RegisterVisTest = []() -> qhandle_t {
        Record("RegisterVisTest");
        return State().answers.handle;
    };
    re.AddVisTestToScene = [](qhandle_t test, const float* position, float depthAdjust, float area) {
        Record("AddVisTestToScene", test, Vec(position), depthAdjust, area);
    };
    re.CheckVisibility = [](qhandle_t test) {
        Record("CheckVisibility", test);
        return State().answers.visibleFraction;
    };
    re.UnregisterVisTest = [](qhandle_t test) { Record("UnregisterVisTest", test); };
    re.SetColorGrading = [](int slot, qhandle_t shader) { Record("SetColorGrading", slot, shader); };
    re.ScissorEnable = [](bool enable) { Record("ScissorEnable", enable); };
    re.ScissorSet = [](int x, int y, int w, int h) { Record("ScissorSet", x, y, w, h); };
    re.SetAltShaderTokens = [](const char* tokens) { Record("SetAltShaderTokens", tokens); };
    re.GetTextureSize = [](qhandle_t shader, int* width, int* height) {
        Record("GetTextureSize", shader);
        if (auto& answer = State().answers.textureSize)
            answer(width, height);
    };
    re.Add2dPolysIndexed = [](polyVert_t* vertices, int count, int* indexes, int indexCount, int x, int y,
                               qhandle_t shader) {
        std::string list;
        // Commas keep the indexes together as one word, such as "0,1,2", apart from the
        // space-separated arguments around it.
        for (int i = 0; i < indexCount; ++i)
            list += (i ? "," : "") + Text(indexes[i]);
        Record("Add2dPolysIndexed", count, indexCount, x, y, shader, list.c_str());
        State().calls.back() += " " + Text(vertices, count);
    };
    re.GenerateTexture = [](const uint8_t* pixels, int width, int height) -> qhandle_t {
        // Logs the first and last byte at four bytes per pixel: for a 2 by 2 image these are bytes
        // 0 and 15. The image must hold at least one pixel.
        Record("GenerateTexture", static_cast<int>(pixels[0]), static_cast<int>(pixels[width * height * 4 - 1]), width,
            height);
        return State().answers.handle;
    };
    re.ShaderNameFromHandle = [](qhandle_t shader) {
        Record("ShaderNameFromHandle", shader);
        return State().answers.shaderName;
    };
    re.SetMatrixTransform = [](const float* matrix) { Record("SetMatrixTransform", Floats {matrix, 16}); };
    re.ResetMatrixTransform = [] { Record("ResetMatrixTransform"); };
    return re;
}

// Points into the argument, so the result is good only while that vector lives; the slots use it
// up within the same Record call.
Floats Vec(const Audio::Vec3& values) { return {values.data(), 3}; }

// Filled by position, so the order must follow the members of CGameAudioTable. Neighbours with the
// same signature, such as the last two, would still compile if swapped and would log each other's
// names.
constexpr CGameAudioTable kAudio {
    [](bool hasOrigin, const Audio::Vec3& origin, int entity, Audio::SampleHandle sfx) {
        Record("StartSound", hasOrigin, Vec(origin), entity, sfx);
    },
    [](Audio::SampleHandle sfx) { Record("StartLocalSound", sfx); },
    [] { Record("ClearAllLoopingSounds"); },
    [](int entity, Audio::SampleHandle sfx) { Record("AddEntityLoopingSound", entity, sfx); },
    [](int entity) { Record("ClearLoopingSoundsForEntity", entity); },
    [](int entity, const Audio::Vec3& position) { Record("UpdateEntityPosition", entity, Vec(position)); },
    [](int entity, const Audio::Axis& axis) {
        Record("UpdateListener", entity, Floats {axis[0].data(), 3}, Floats {axis[1].data(), 3}, Floats {axis[2].data(), 3});
    },
    [](std::string_view leading, std::string_view loop) {
        // A string_view need not end in a null, so each is copied to a string first; the copies
        // live until Record returns.
        Record("StartMusic", std::string(leading).c_str(), std::string(loop).c_str());
    },
    [] { Record("StopMusic"); },
    [](int entity, const Audio::Vec3& velocity) { Record("UpdateEntityVelocity", entity, Vec(velocity)); },
    [](int slot, std::string_view preset, float ratio) { Record("SetReverb", slot, std::string(preset).c_str(), ratio); },
    [] { Record("BeginRegistration"); },
    [] { Record("EndRegistration"); },
};

} // namespace

// Assigns over the same object, so references from Calls() and GetAnswers() stay valid, while the
// recorded visibility pointer goes back to null.
void ResetRecording()
{
    State() = {};
}

std::vector<std::string>& Calls()
{
    return State().calls;
}

// Slots read the answers at the moment of the call, so a change here takes effect even in a table
// already handed out.
Answers& GetAnswers()
{
    return State().answers;
}

const uint8_t* RecordedVisData()
{
    return State().visData;
}

// Built on the first call and then shared. The table holds no recording of its own, so it stays
// usable across ResetRecording().
const refexport_t& RecordingRenderer()
{
    static const refexport_t table = MakeRenderer();
    return table;
}

const CGameAudioTable& RecordingAudio()
{
    return kAudio;
}

} // namespace ClientTest
