#include "engine/client/cgame/detail/CGameSyscallTable.h"

#include <string>
#include <tuple>
#include <utility>

#include "engine/client/cgame/CGameBrowserMessages.h"
#include "engine/client/cgame/CGameInputMessages.h"
#include "engine/client/cgame/CGameInputServices.h"
#include "engine/client/cgame/CGameRendererCalls.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/browser/ServerListCalls.h"
#include "engine/core/errors/Errors.h"

namespace CGameSyscalls {

namespace {

namespace R = CGameRendererMessages;
namespace K = CGameInputMessages;
namespace B = CGameBrowserMessages;
using namespace CGameRendererCalls;

// Rows served by a function of the message's arguments and results.
template <typename Msg, auto Function>
void Served(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<Msg>(channel, std::move(reader), Function);
}

// Rows served on the client's renderer.
template <typename Msg, auto Function>
void OnRenderer(IPC::Reader reader, IPC::Channel& channel)
{
    CGameRendererCalls::Serve<Msg>(channel, std::move(reader), Function);
}

// The browser's rows: its functions return their results.
void ServerListCount(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::ServerListCountMsg>(
        channel, std::move(reader), [](int32_t source, int32_t& count) { count = CL_ServerListCount(source); });
}

void ServerListInfo(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::ServerListInfoMsg>(channel, std::move(reader),
        [](int32_t source, int32_t index, int32_t maxLength, std::string& info) {
            info = CL_ServerListInfo(source, index, maxLength);
        });
}

void ServerListPing(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::ServerListPingMsg>(channel, std::move(reader),
        [](int32_t source, int32_t index, int32_t& ping) { ping = CL_ServerListPing(source, index); });
}

void ServerListVisible(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::ServerListVisibleMsg>(channel, std::move(reader),
        [](int32_t source, int32_t index, bool& visible) { visible = CL_ServerListVisible(source, index); });
}

void UpdateVisiblePings(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::UpdateVisiblePingsMsg>(
        channel, std::move(reader), [](int32_t source, bool& pending) { pending = CL_UpdateVisiblePings(source); });
}

void ServerStatus(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<B::ServerStatusMsg>(channel, std::move(reader),
        [](const std::string& address, int32_t maxLength, std::string& text, bool& delivered) {
            std::tie(text, delivered) = CL_ServerStatusText(address, maxLength);
        });
}

// Every minor number with its kind; a row whose handler is still null is refused as the
// unassigned ones are until its handler lands.
constexpr std::array<Row, kMinorCount> kTable = {{
        /*  0 */ {Kind::Sync, SendClientCommand}, // reliable command
        /*  1 */ {Kind::Sync, UpdateScreen}, // redraw the screen
        /*  2 */ {Kind::Sync, OnRenderer<R::MarkFragmentsMsg, MarkFragments>}, // decal fragments of one projection (renderer)
        /*  3 */ {Kind::Sync, OnRenderer<R::MarkManyFragmentsMsg, MarkManyFragments>}, // decal fragments of many projections (renderer)
        /*  4 */ {Kind::Sync, GetCurrentSnapshotNumber}, // current snapshot number and time
        /*  5 */ {Kind::Sync, GetSnapshot}, // get snapshot
        /*  6 */ {Kind::Sync, GetCurrentCmdNumber}, // current usercmd number
        /*  7 */ {Kind::Sync, GetUserCmd}, // get usercmd
        /*  8 */ {Kind::Async, SetUserCmdValue}, // usercmd value, flags, sensitivity
        /*  9 */ {Kind::Sync, OnRenderer<R::GetEntityTokenMsg, GetEntityToken>}, // next entity-string token (renderer)
        /* 10 */ {Kind::Async, Served<K::RegisterButtonsMsg, CL_RegisterCGameButtons>}, // register the cgame's buttons (keys)
        /* 11 */ {Kind::Sync, QuoteString}, // quote text
        /* 12 */ {Kind::Sync, Served<K::SetBindingTeamMsg, CL_CGameSetBindingTeam>}, // binding team (keys)
        /* 13 */ {Kind::Sync, Served<K::RegisterReleaseCommandMsg, CL_CGameRegisterReleaseCommand>}, // register a release command (keys)
        /* 14 */ {Kind::Buffer, nullptr}, // command buffer
        /* 15 */ {Kind::Buffer, nullptr}, // command buffer
        /* 16 */ {Kind::Buffer, nullptr}, // command buffer
        /* 17 */ {Kind::Buffer, nullptr}, // command buffer
        /* 18 */ {Kind::Buffer, nullptr}, // command buffer
        /* 19 */ {Kind::Buffer, nullptr}, // command buffer
        /* 20 */ {Kind::Buffer, nullptr}, // command buffer
        /* 21 */ {Kind::Sync, RegisterSound}, // register a sound
        /* 22 */ {Kind::Buffer, nullptr}, // command buffer
        /* 23 */ {Kind::Buffer, nullptr}, // command buffer
        /* 24 */ {Kind::Buffer, nullptr}, // command buffer
        /* 25 */ {Kind::Buffer, nullptr}, // command buffer
        /* 26 */ {Kind::Buffer, nullptr}, // command buffer
        /* 27 */ {Kind::Buffer, nullptr}, // command buffer
        /* 28 */ {Kind::Buffer, nullptr}, // command buffer
        /* 29 */ {Kind::Async, OnRenderer<R::SetAltShaderTokensMsg, SetAltShaderTokens>}, // alternative shader tokens (renderer)
        /* 30 */ {Kind::Sync, OnRenderer<R::ShaderNameMsg, ShaderNameFromHandle>}, // shader name of a handle (renderer)
        /* 31 */ {Kind::Buffer, nullptr}, // command buffer
        /* 32 */ {Kind::Buffer, nullptr}, // command buffer
        /* 33 */ {Kind::Sync, OnRenderer<R::InPVVSMsg, InPVVS>}, // second visibility test of two points (renderer)
        /* 34 */ {Kind::Async, OnRenderer<R::LoadWorldMapMsg, LoadWorldMap>}, // load the world map (renderer)
        /* 35 */ {Kind::Sync, OnRenderer<R::RegisterModelMsg, RegisterModel>}, // register a model (renderer)
        /* 36 */ {Kind::Sync, OnRenderer<R::RegisterSkinMsg, RegisterSkin>}, // register a skin (renderer)
        /* 37 */ {Kind::Sync, OnRenderer<R::RegisterShaderMsg, RegisterShader>}, // register a shader (renderer)
        /* 38 */ {Kind::Unassigned, nullptr}, // not assigned
        /* 39 */ {Kind::Buffer, nullptr}, // command buffer
        /* 40 */ {Kind::Buffer, nullptr}, // command buffer
        /* 41 */ {Kind::Buffer, nullptr}, // command buffer
        /* 42 */ {Kind::Buffer, nullptr}, // command buffer
        /* 43 */ {Kind::Buffer, nullptr}, // command buffer
        /* 44 */ {Kind::Buffer, nullptr}, // command buffer
        /* 45 */ {Kind::Buffer, nullptr}, // command buffer
        /* 46 */ {Kind::Buffer, nullptr}, // command buffer
        /* 47 */ {Kind::Buffer, nullptr}, // command buffer
        /* 48 */ {Kind::Buffer, nullptr}, // command buffer
        /* 49 */ {Kind::Buffer, nullptr}, // command buffer
        /* 50 */ {Kind::Buffer, nullptr}, // command buffer
        /* 51 */ {Kind::Buffer, nullptr}, // command buffer
        /* 52 */ {Kind::Buffer, nullptr}, // command buffer
        /* 53 */ {Kind::Buffer, nullptr}, // command buffer
        /* 54 */ {Kind::Sync, OnRenderer<R::ModelBoundsMsg, ModelBounds>}, // model bounds (renderer)
        /* 55 */ {Kind::Sync, OnRenderer<R::LerpTagMsg, LerpTag>}, // tag orientation (renderer)
        /* 56 */ {Kind::Async, OnRenderer<R::RemapShaderMsg, RemapShader>}, // remap a shader (renderer)
        /* 57 */ {Kind::Sync, OnRenderer<R::InPVSMsg, InPVS>}, // visibility test of two points (renderer)
        /* 58 */ {Kind::Sync, OnRenderer<R::InPVSManyMsg, InPVSMany>}, // visibility test of many points (renderer)
        /* 59 */ {Kind::Sync, OnRenderer<R::LightForPointMsg, LightForPoint>}, // light at a point (renderer)
        /* 60 */ {Kind::Sync, OnRenderer<R::RegisterAnimationMsg, RegisterAnimation>}, // register an animation (renderer)
        /* 61 */ {Kind::Sync, OnRenderer<R::BuildSkeletonMsg, BuildSkeleton>}, // build a skeleton (renderer)
        /* 62 */ {Kind::Sync, OnRenderer<R::BoneIndexMsg, BoneIndex>}, // bone index (renderer)
        /* 63 */ {Kind::Sync, OnRenderer<R::AnimNumFramesMsg, AnimNumFrames>}, // animation frame count (renderer)
        /* 64 */ {Kind::Sync, OnRenderer<R::AnimFrameRateMsg, AnimFrameRate>}, // animation frame rate (renderer)
        /* 65 */ {Kind::Sync, OnRenderer<R::RegisterVisTestMsg, RegisterVisTest>}, // register a visibility test (renderer)
        /* 66 */ {Kind::Buffer, nullptr}, // command buffer
        /* 67 */ {Kind::Sync, OnRenderer<R::CheckVisibilityMsg, CheckVisibility>}, // visible fraction of a visibility test (renderer)
        /* 68 */ {Kind::Buffer, nullptr}, // command buffer
        /* 69 */ {Kind::Buffer, nullptr}, // command buffer
        /* 70 */ {Kind::Sync, OnRenderer<R::GetTextureSizeMsg, GetTextureSize>}, // texture size (renderer)
        /* 71 */ {Kind::Sync, OnRenderer<R::GenerateTextureMsg, GenerateTexture>}, // texture from pixels (renderer)
        /* 72 */ {Kind::Sync, GetInputOwners}, // input owners
        /* 73 */ {Kind::Async, SetInputOwners}, // set input owners
        /* 74 */ {Kind::Sync, Served<K::KeysBoundToCommandsMsg, CL_CGameKeysBoundToCommands>}, // keys bound to commands (keys)
        /* 75 */ {Kind::Sync, Served<K::GetConsoleKeysMsg, CL_CGameGetConsoleKeys>}, // console keys (keys)
        /* 76 */ {Kind::Async, Served<K::SetConsoleKeysMsg, CL_CGameSetConsoleKeys>}, // set the console keys (keys)
        /* 77 */ {Kind::Sync, Served<K::ScancodeToCharMsg, CL_CGameScancodeToChar>}, // character of a scancode (keys)
        /* 78 */ {Kind::Async, Served<K::SetBindingMsg, CL_CGameSetBinding>}, // set a binding (keys)
        /* 79 */ {Kind::Async, Served<K::ClearKeyStatesMsg, Keyboard::ClearKeyStates>}, // clear the key states (keys)
        /* 80 */ {Kind::Async, Served<K::ReleaseButtonsMsg, CL_ReleaseCGameButtons>}, // release the cgame's buttons (keys)
        /* 81 */ {Kind::Sync, Served<K::KeyStatesMsg, CL_CGameKeyStates>}, // key states (keys)
        /* 82 */ {Kind::Async, SetMouseMode}, // mouse mode
        /* 83 */ {Kind::Sync, ServerListCount}, // number of servers in a list (browser)
        /* 84 */ {Kind::Sync, ServerListInfo}, // info string of a server (browser)
        /* 85 */ {Kind::Sync, ServerListPing}, // ping of a server (browser)
        /* 86 */ {Kind::Async, Served<B::MarkServerVisibleMsg, CL_MarkServerVisible>}, // mark servers visible (browser)
        /* 87 */ {Kind::Sync, ServerListVisible}, // visible flag of a server (browser)
        /* 88 */ {Kind::Sync, UpdateVisiblePings}, // ping the visible servers (browser)
        /* 89 */ {Kind::Async, Served<B::ResetServerPingsMsg, CL_ResetServerPings>}, // reset the pings of a list (browser)
        /* 90 */ {Kind::Sync, ServerStatus}, // status of one server (browser)
        /* 91 */ {Kind::Async, Served<B::ResetServerStatusRequestsMsg, CL_ResetServerStatusRequests>}, // reset the server-status requests (browser)
}};

} // namespace

const std::array<Row, kMinorCount>& Table()
{
    return kTable;
}

void Dispatch(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    if (minor < kMinorCount) {
        const Row& row = kTable[minor];
        switch (row.kind) {
        case Kind::Sync:
        case Kind::Async:
            if (row.handler) {
                row.handler(std::move(reader), channel);
                return;
            }
            break;
        case Kind::Buffer:
        case Kind::Unassigned:
            break;
        }
    }
    Sys::Drop("Bad CGame QVM syscall minor number: %d", static_cast<int>(minor));
}

} // namespace CGameSyscalls
