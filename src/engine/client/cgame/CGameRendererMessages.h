#pragma once

// The cgame's system calls (major 0) that reach the renderer.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/cgame/CGameRenderRecords.h"
#include "engine/vmhost/Message.h"

namespace CGameRendererMessages {

using CGameRender::MarkRequest;
using CGameRender::MarkResult;
using CGameRender::Vec3;
using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

// Points, projection, maximum points, maximum fragments.
using MarkFragmentsMsg = SyncMessage<Message<MessageId(0, 2), std::vector<Vec3>, Vec3, int32_t, int32_t>,
    Reply<std::vector<Vec3>, std::vector<markFragment_t>>>;
// Maximum points, maximum fragments, the requests.
using MarkManyFragmentsMsg
    = SyncMessage<Message<MessageId(0, 3), int32_t, int32_t, std::vector<MarkRequest>>, Reply<std::vector<MarkResult>>>;
using GetEntityTokenMsg = SyncMessage<Message<MessageId(0, 9), int32_t>, Reply<bool, std::string>>;
using SetAltShaderTokensMsg = Message<MessageId(0, 29), std::string>;
using ShaderNameMsg = SyncMessage<Message<MessageId(0, 30), int32_t>, Reply<std::string>>;
using InPVVSMsg = SyncMessage<Message<MessageId(0, 33), Vec3, Vec3>, Reply<bool>>;
using LoadWorldMapMsg = Message<MessageId(0, 34), std::string>;
using RegisterModelMsg = SyncMessage<Message<MessageId(0, 35), std::string>, Reply<int32_t>>;
using RegisterSkinMsg = SyncMessage<Message<MessageId(0, 36), std::string>, Reply<int32_t>>;
using RegisterShaderMsg = SyncMessage<Message<MessageId(0, 37), std::string, int32_t>, Reply<int32_t>>;
using ModelBoundsMsg = SyncMessage<Message<MessageId(0, 54), int32_t>, Reply<Vec3, Vec3>>;
// Entity, tag name, start index; the tag and its index.
using LerpTagMsg = SyncMessage<Message<MessageId(0, 55), refEntity_t, std::string, int32_t>, Reply<orientation_t, int32_t>>;
using RemapShaderMsg = Message<MessageId(0, 56), std::string, std::string, std::string>;
using InPVSMsg = SyncMessage<Message<MessageId(0, 57), Vec3, Vec3>, Reply<bool>>;
using InPVSManyMsg = SyncMessage<Message<MessageId(0, 58), Vec3, std::vector<Vec3>>, Reply<std::vector<bool>>>;
// Ambient light, directed light, light direction, whether the world has a light grid.
using LightForPointMsg = SyncMessage<Message<MessageId(0, 59), Vec3>, Reply<Vec3, Vec3, Vec3, int32_t>>;
using RegisterAnimationMsg = SyncMessage<Message<MessageId(0, 60), std::string>, Reply<int32_t>>;
// Animation, start frame, end frame, fraction, clear origin.
using BuildSkeletonMsg
    = SyncMessage<Message<MessageId(0, 61), int32_t, int32_t, int32_t, float, bool>, Reply<refSkeleton_t, int32_t>>;
using BoneIndexMsg = SyncMessage<Message<MessageId(0, 62), int32_t, std::string>, Reply<int32_t>>;
using AnimNumFramesMsg = SyncMessage<Message<MessageId(0, 63), int32_t>, Reply<int32_t>>;
using AnimFrameRateMsg = SyncMessage<Message<MessageId(0, 64), int32_t>, Reply<int32_t>>;
using RegisterVisTestMsg = SyncMessage<Message<MessageId(0, 65)>, Reply<int32_t>>;
using CheckVisibilityMsg = SyncMessage<Message<MessageId(0, 67), int32_t>, Reply<float>>;
using GetTextureSizeMsg = SyncMessage<Message<MessageId(0, 70), int32_t>, Reply<int32_t, int32_t>>;
// RGBA pixels, width, height.
using GenerateTextureMsg = SyncMessage<Message<MessageId(0, 71), std::vector<uint8_t>, int32_t, int32_t>, Reply<int32_t>>;

} // namespace CGameRendererMessages
