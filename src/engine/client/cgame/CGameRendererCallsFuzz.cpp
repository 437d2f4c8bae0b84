// One cgame renderer system call, served as the client serves it, on the recording
// renderer whose answers fill what the renderer may fill.
//
// Input: [u8 call] then the message's arguments. Every call may drop; none may read past
// the message or make the renderer write past the buffers it is given.

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/client/cgame/CGameRendererCalls.h"
#include "engine/client/testing/RecordingTables.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Socket.h"

namespace {

namespace Calls = CGameRendererCalls;
namespace Msgs = CGameRendererMessages;

struct Channels {
    IPC::Channel host;
    IPC::Channel module;
};

Channels& Pair()
{
    static Channels channels = [] {
        auto [host, module] = IPC::Socket::CreatePair();
        return Channels {IPC::Channel(std::move(host)), IPC::Channel(std::move(module))};
    }();
    return channels;
}

template <typename Msg, typename Call>
void Serve(Call call, IPC::Reader reader)
{
    bool replied = false;
    try {
        IPC::HandleMsg<Msg>(Pair().host, std::move(reader), [&](auto&&... values) {
            call(ClientTest::RecordingRenderer(), std::forward<decltype(values)>(values)...);
        });
        replied = Msg::kSynchronous;
    } catch (const Sys::DropErr&) {
    }
    // Each reply is taken at once so that the socket never fills.
    if (replied)
        (void)Pair().module.RecvMsg();
}

// Renderer answers that write everything they are allowed to.
void AnswerFully()
{
    ClientTest::Answers& answers = ClientTest::GetAnswers();
    answers.handle = 1;
    answers.markFragments = [](int, const float (*)[3], const float*, int maxPoints, float* points, int maxFragments,
                                markFragment_t* fragments) {
        // With a maximum of 0 the buffer may be no buffer at all.
        if (maxPoints > 0)
            std::memset(points, 0x7F, sizeof(float) * 3 * maxPoints);
        for (int i = 0; i < maxFragments; ++i)
            fragments[i] = {i, maxPoints};
        return maxFragments;
    };
    answers.entityToken = [](char* buffer, int size) {
        std::memset(buffer, 'a', size - 1);
        buffer[size - 1] = '\0';
        return true;
    };
    answers.buildSkeleton = [](refSkeleton_t* skeleton) {
        skeleton->numBones = kMaxBones;
        return 1;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    IPC::Reader reader;
    reader.AppendData(data + 1, size - 1);
    ClientTest::ResetRecording();
    AnswerFully();
    switch (data[0] % 12) {
    case 0:
        Serve<Msgs::MarkFragmentsMsg>(Calls::MarkFragments, std::move(reader));
        break;
    case 1:
        Serve<Msgs::MarkManyFragmentsMsg>(Calls::MarkManyFragments, std::move(reader));
        break;
    case 2:
        Serve<Msgs::GetEntityTokenMsg>(Calls::GetEntityToken, std::move(reader));
        break;
    case 3:
        Serve<Msgs::LerpTagMsg>(Calls::LerpTag, std::move(reader));
        break;
    case 4:
        Serve<Msgs::InPVSManyMsg>(Calls::InPVSMany, std::move(reader));
        break;
    case 5:
        Serve<Msgs::BuildSkeletonMsg>(Calls::BuildSkeleton, std::move(reader));
        break;
    case 6:
        Serve<Msgs::GenerateTextureMsg>(Calls::GenerateTexture, std::move(reader));
        break;
    case 7:
        Serve<Msgs::RegisterShaderMsg>(Calls::RegisterShader, std::move(reader));
        break;
    case 8:
        Serve<Msgs::RemapShaderMsg>(Calls::RemapShader, std::move(reader));
        break;
    case 9:
        Serve<Msgs::LightForPointMsg>(Calls::LightForPoint, std::move(reader));
        break;
    case 10:
        Serve<Msgs::ShaderNameMsg>(Calls::ShaderNameFromHandle, std::move(reader));
        break;
    default:
        Serve<Msgs::BoneIndexMsg>(Calls::BoneIndex, std::move(reader));
        break;
    }
    return 0;
}
