/*
 * Runs the sgame module for the server. Events for the module leave as typed messages through gvm,
 * and its system calls come back through Syscall, which splits them between the common services
 * and the sgame's own calls. Start has to come before SV_InitGameVM, because it creates the module
 * that the init call and the netcode request talk to. The pointers in levelState lead into the
 * shared region held here, so the two are always released together.
 */
#include "engine/server/game/GameVM.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/collision/CollisionModel.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/CString.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/network/NetFields.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/connectionless/ConnectRequest.h"
#include "engine/server/records/GameData.h"
#include "engine/server/game/GameMessages.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/game/GameSyscalls.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/game/ModuleNetcodeTable.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/SyscallGroup.h"

GameVM gvm;

namespace {

// SV_GameClientConnect gets only a pointer and copies up to this size, so a caller's buffer must
// be at least as large.
constexpr size_t kReasonBufferSize = 1024;

bool CheatsAllowed()
{
    // A cvar value that does not parse counts as cheats off.
    bool value = false;
    return Cvar::CvarTraits<bool>::Parse(Cvar::GetValue("sv_cheats"), value) && value;
}

void SendClientBegin(int clientNum)
{
    gvm.SendMsg<GameMessages::ClientBeginMsg>(int32_t {clientNum});
}

void SendClientUserinfoChanged(int clientNum)
{
    gvm.SendMsg<GameMessages::ClientUserinfoChangedMsg>(int32_t {clientNum});
}

void SendClientDisconnect(int clientNum)
{
    gvm.SendMsg<GameMessages::ClientDisconnectMsg>(int32_t {clientNum});
}

void SendClientCommand(int clientNum, const char* text)
{
    // The text is copied into a std::string for the message, so it must not be null.
    gvm.SendMsg<GameMessages::ClientCommandMsg>(int32_t {clientNum}, std::string(text));
}

void SendClientThink(int clientNum)
{
    gvm.SendMsg<GameMessages::ClientThinkMsg>(int32_t {clientNum});
}

void SendRunFrame(int levelTime)
{
    gvm.SendMsg<GameMessages::RunFrameMsg>(int32_t {levelTime});
}

std::optional<std::string> AskClientConnect(int clientNum, bool firstTime, bool isBot)
{
    char reason[kReasonBufferSize] = {};
    // The sense turns here: the call returns true for a refusal, while the hook returns no value
    // for an admitted client and a string, possibly empty, for a refused one.
    if (!SV_GameClientConnect(reason, clientNum, firstTime, isBot))
        return std::nullopt;
    return std::string(reason);
}

} // namespace

GameVM::GameVM()
    : VMBase("sgame", 0)
{
}

GameVM::~GameVM()
{
    m_services.reset();
    ReleaseGameData();
    Free();
}

void GameVM::Start()
{
    // Made before Create, so that a common system call during the module's start finds them;
    // Syscall drops such calls while m_services is null.
    m_services = std::make_unique<VM::CommonVMServices>(*this, "SGame", FS_OWNER_SGAME, Cmd::SGAME);
    Create();
    // The order must match the members of gameClientMessages: several of these functions share one
    // signature, so a swap would still compile.
    gameClientMessages = {SendClientDisconnect, SendClientBegin, SendClientUserinfoChanged, SendClientCommand,
        SendClientThink, SendRunFrame};
    gameClientConnect = AskClientConnect;
    SendMsg<GameMessages::StaticInitMsg>(int32_t {Sys::Milliseconds()});
}

void GameVM::Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel)
{
    const VM::SyscallGroup group = VM::SyscallGroupOf(id);
    if (group == VM::SyscallGroup::Host) {
        QVMSyscall(IPC::MessageMinor(id), std::move(reader), channel);
        return;
    }
    if (!m_services)
        Sys::Drop("Unhandled common engine syscall major number %i", static_cast<int>(IPC::MessageMajor(id)));
    m_services->Syscall(IPC::MessageMajor(id), IPC::MessageMinor(id), std::move(reader), channel);
}

void GameVM::QVMSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    switch (minor) {
    case IPC::MessageMinor(GameMessages::LocateGameDataNewRegionMsg::kId):
        IPC::HandleMsg<GameMessages::LocateGameDataNewRegionMsg>(channel, std::move(reader),
            [this](IPC::SharedMemory region, int32_t numEntities, int32_t entitySize, int32_t clientSize) {
                // Mapped first, because SV_LocateGameData refuses a region without a base address.
                region.Map();
                // Nothing may point into the old region once it is closed, also when the
                // new location is refused.
                SV_ClearGameData();
                m_sharedRegion = std::move(region);
                SV_LocateGameData(m_sharedRegion, numEntities, entitySize, clientSize);
            });
        return;
    case IPC::MessageMinor(GameMessages::LocateGameDataMsg::kId):
        IPC::HandleMsg<GameMessages::LocateGameDataMsg>(channel, std::move(reader),
            [this](int32_t numEntities, int32_t entitySize, int32_t clientSize) {
                // The region stays and only the layout changes; the new sizes are checked against
                // the whole region again before levelState takes them.
                SV_LocateGameData(m_sharedRegion, numEntities, entitySize, clientSize);
            });
        return;
    default:
        SV_GameSyscall(minor, std::move(reader), channel);
    }
}

void GameVM::Shutdown(bool restart)
{
    try {
        SendMsg<GameMessages::ShutdownMsg>(restart);
    } catch (const Sys::DropErr& error) {
        Log::DefaultLogger().Notice("Error during sgame shutdown: %s", error.message());
    }
    try {
        Free();
    } catch (const Sys::DropErr& error) {
        Log::DefaultLogger().Notice("Error while freeing sgame: %s", error.message());
    }
    // Takes out what Start installed, so that later client events are not sent to a stopped
    // module.
    gameClientMessages = {};
    gameClientConnect = nullptr;
    // Kept until now because the module may still make common system calls while it handles the
    // shut-down message.
    m_services.reset();
    ReleaseGameData();
}

void GameVM::ReleaseGameData()
{
    // The pointers go before the region they lead into is closed.
    SV_ClearGameData();
    // SV_LocateGameData refuses client records smaller than this size. A leftover 600 would turn
    // away a next module whose records have 500 bytes.
    SV_SetGamePlayerStateSize(0);
    m_sharedRegion.Close();
}

void SV_InitGameVM()
{
    // Rewound before the init call, so that a restart also reads the map's entities from their
    // beginning.
    levelState.entityParsePoint = cm.entityString;
    // Links to entities of an earlier run must not survive into the new one.
    for (serverClient_t& client : svs.clients)
        client.gentity = nullptr;

    gvm.SendMsg<GameMessages::InitMsg>(int32_t {levelState.time}, int32_t {Sys::Milliseconds()}, CheatsAllowed(),
        SV_ApplicationHasClient());

    auto [rows, playerStateSize] = RequestNetcodeTable(gvm);
    // Held against the located client records before the table is in force.
    SV_SetGamePlayerStateSize(playerStateSize);
    MSG_InitNetcodeTable(std::move(rows), playerStateSize);
}

void SV_ShutdownGameProgs(bool restart)
{
    gvm.Shutdown(restart);
}

void SV_StopGameVM()
{
    if (gvm.IsActive())
        SV_ShutdownGameProgs(false);
}

bool SV_GameClientConnect(char* reason, int clientNum, bool firstTime, bool isBot)
{
    bool denied = false;
    std::string text;
    gvm.SendMsg<GameMessages::ClientConnectMsg>(int32_t {clientNum}, firstTime, isBot, denied, text);
    // The buffer is written only on a refusal; for an admitted client it keeps its old content, so
    // callers go by the return value.
    if (denied)
        Zk_strncpyz(reason, text.c_str(), static_cast<int>(kReasonBufferSize));
    return denied;
}

