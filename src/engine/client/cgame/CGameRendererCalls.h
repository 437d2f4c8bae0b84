#pragma once

// The cgame's system calls that reach the renderer: each takes the renderer's table, the
// message's arguments and the results to fill, which start zeroed. Serve runs one of them
// for a received message on the client's renderer, e.g. for minor 35:
//   CGameRendererCalls::Serve<CGameRendererMessages::RegisterModelMsg>(channel, std::move(reader),
//       CGameRendererCalls::RegisterModel);

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/cgame/CGameRenderRecords.h"
#include "engine/client/cgame/CGameRendererMessages.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/renderer/RendererExports.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"

namespace CGameRendererCalls {

using CGameRender::MarkRequest;
using CGameRender::MarkResult;
using CGameRender::Vec3;

// The module's maxima are capped here; a larger one behaves as the cap.
inline constexpr int kMaxMarkPoints = 4096;
inline constexpr int kMaxMarkFragments = 1024;
// The entity parser's longest token.
inline constexpr int kMaxTokenBuffer = 1024;

template <typename Msg, typename Call>
void Serve(IPC::Channel& channel, IPC::Reader reader, Call call)
{
    IPC::HandleMsg<Msg>(channel, std::move(reader),
        [&](auto&&... values) { call(CL_RendererForCGame(), std::forward<decltype(values)>(values)...); });
}

// Minor 2: every one of the (capped) maximum points, the renderer's fragments. A negative
// maximum drops.
void MarkFragments(const refexport_t& re, const std::vector<Vec3>& points, const Vec3& projection, int32_t maxPoints,
    int32_t maxFragments, std::vector<Vec3>& pointsOut, std::vector<markFragment_t>& fragmentsOut);
// Minor 3: one result per request, the buffers shared by all of them.
void MarkManyFragments(const refexport_t& re, int32_t maxPoints, int32_t maxFragments,
    const std::vector<MarkRequest>& requests, std::vector<MarkResult>& results);
// Minor 9: drops "Zk_strncpyz: destsize < 1" for a size below 1.
void GetEntityToken(const refexport_t& re, int32_t size, bool& read, std::string& token);
void SetAltShaderTokens(const refexport_t& re, const std::string& tokens); // 29
void ShaderNameFromHandle(const refexport_t& re, int32_t shader, std::string& name); // 30
void InPVVS(const refexport_t& re, const Vec3& first, const Vec3& second, bool& visible); // 33
// Minor 34: the collision model's visibility rows go to the renderer (kept by pointer)
// before the world is loaded.
void LoadWorldMap(const refexport_t& re, const std::string& name);
void RegisterModel(const refexport_t& re, const std::string& name, int32_t& model); // 35
void RegisterSkin(const refexport_t& re, const std::string& name, int32_t& skin); // 36
void RegisterShader(const refexport_t& re, const std::string& name, int32_t flags, int32_t& shader); // 37
void ModelBounds(const refexport_t& re, int32_t model, Vec3& mins, Vec3& maxs); // 54
void LerpTag(const refexport_t& re, const refEntity_t& entity, const std::string& tagName, int32_t startIndex,
    orientation_t& tag, int32_t& tagIndex); // 55
void RemapShader(const refexport_t& re, const std::string& oldShader, const std::string& newShader,
    const std::string& timeOffset); // 56
void InPVS(const refexport_t& re, const Vec3& first, const Vec3& second, bool& visible); // 57
void InPVSMany(const refexport_t& re, const Vec3& origin, const std::vector<Vec3>& points,
    std::vector<bool>& visible); // 58
void LightForPoint(const refexport_t& re, const Vec3& point, Vec3& ambient, Vec3& directed, Vec3& direction,
    int32_t& hasGrid); // 59
void RegisterAnimation(const refexport_t& re, const std::string& name, int32_t& animation); // 60
void BuildSkeleton(const refexport_t& re, int32_t animation, int32_t startFrame, int32_t endFrame, float fraction,
    bool clearOrigin, refSkeleton_t& skeleton, int32_t& result); // 61
void BoneIndex(const refexport_t& re, int32_t model, const std::string& boneName, int32_t& index); // 62
void AnimNumFrames(const refexport_t& re, int32_t animation, int32_t& frames); // 63
void AnimFrameRate(const refexport_t& re, int32_t animation, int32_t& rate); // 64
void RegisterVisTest(const refexport_t& re, int32_t& test); // 65
void CheckVisibility(const refexport_t& re, int32_t test, float& visible); // 67
void GetTextureSize(const refexport_t& re, int32_t shader, int32_t& width, int32_t& height); // 70
// Minor 71: drops unless width and height are positive and the pixels are exactly
// width × height RGBA.
void GenerateTexture(const refexport_t& re, const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
    int32_t& shader);

} // namespace CGameRendererCalls
