#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/client/cgame/CGameAudioTable.h"
#include "engine/renderer/RendererExports.h"

struct markFragment_t;
struct orientation_t;
struct refSkeleton_t;

namespace ClientTest {

// A renderer table and an audio table whose every slot the cgame reaches appends one line
// to Calls(): the slot's name and its arguments ("StretchPic 1 2 3 4 0.5 0.5 1 1 7").
// Floats print with %g, vectors as their values, an entity as "entity <reType> <bones>".
// Slots that answer leave their out-parameters untouched and return what Answers() holds.
struct Answers {
    int handle = 0;
    bool visible = false;
    float visibleFraction = 0.0f;
    // R_MarkFragments, R_GetEntityToken, R_LerpTag, RE_BuildSkeleton, R_LightForPoint,
    // R_ModelBounds, RE_GetTextureSize; none set: nothing written, 0 or false returned.
    std::function<int(int numPoints, const float (*points)[3], const float* projection, int maxPoints, float* pointBuffer,
        int maxFragments, markFragment_t* fragments)>
        markFragments;
    std::function<bool(char* buffer, int size)> entityToken;
    std::function<int(orientation_t* tag)> lerpTag;
    std::function<int(refSkeleton_t* skeleton)> buildSkeleton;
    std::function<int(float* ambient, float* directed, float* direction)> lightForPoint;
    std::function<void(float* mins, float* maxs)> modelBounds;
    std::function<void(int* width, int* height)> textureSize;
    const char* shaderName = "";
};

// Empties the calls and resets the answers.
void ResetRecording();
[[nodiscard]] std::vector<std::string>& Calls();
[[nodiscard]] Answers& GetAnswers();
// The visibility data the renderer was last given.
[[nodiscard]] const uint8_t* RecordedVisData();

[[nodiscard]] const refexport_t& RecordingRenderer();
[[nodiscard]] const CGameAudioTable& RecordingAudio();

} // namespace ClientTest
