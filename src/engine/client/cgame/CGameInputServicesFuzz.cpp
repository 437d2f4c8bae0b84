// Feeds the cgame's key and binding system calls arbitrary bodies: button lists with commas
// and long names, key lists of every kind and id. After each message the key table has grown
// only through a binding, and every button slot holds a '+' name of at most 98 characters,
// without a comma, whose two commands exist unless the command registry refuses the name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/input/Buttons.h"
#include "engine/client/cgame/CGameInputMessages.h"
#include "engine/client/cgame/CGameInputServices.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyStates.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Socket.h"
#include "engine/vmhost/SyncCall.h"

namespace {

using namespace CGameInputMessages;

struct Channels {
    IPC::Channel host;
    IPC::Channel module;
};

Channels& GetChannels()
{
    static Channels channels = [] {
        Cvar::SetValue("logs.level.default", "error");
        auto [host, module] = IPC::Socket::CreatePair();
        return Channels { IPC::Channel(std::move(host)), IPC::Channel(std::move(module)) };
    }();
    return channels;
}

void Check(size_t tableBefore, bool mayBind)
{
    if (!mayBind && Keyboard::GetKeyTable().size() != tableBefore)
        std::abort();
    for (const std::string& name : Client::CGameButtonNames()) {
        if (name.empty())
            continue;
        if (name[0] != '+' || name.size() > 99 || name.find(',') != std::string::npos)
            std::abort();
        // The registry refuses names it cannot take (with a warning); those slots stay unreachable.
        const std::string release = "-" + name.substr(1);
        if (Cmd::IsValidCmdName(name) && (!Cmd::CommandExists(name) || !Cmd::CommandExists(release)))
            std::abort();
    }
}

// Serves one message; the reply of a synchronous one is taken off the module's end.
template <typename Msg, typename Service>
void Serve(IPC::Reader reader, Service&& service)
{
    Channels& channels = GetChannels();
    IPC::HandleMsg<Msg>(channels.host, std::move(reader), std::forward<Service>(service));
    if constexpr (Msg::kSynchronous)
        (void)channels.module.RecvMsg();
}

void Dispatch(uint8_t selector, IPC::Reader reader)
{
    switch (selector % 9) {
    case 0:
        Serve<RegisterButtonsMsg>(std::move(reader), &CL_RegisterCGameButtons);
        return;
    case 1:
        Serve<RegisterReleaseCommandMsg>(std::move(reader), &CL_CGameRegisterReleaseCommand);
        return;
    case 2:
        Serve<KeysBoundToCommandsMsg>(std::move(reader), &CL_CGameKeysBoundToCommands);
        return;
    case 3:
        Serve<GetConsoleKeysMsg>(std::move(reader), &CL_CGameGetConsoleKeys);
        return;
    case 4:
        Serve<SetConsoleKeysMsg>(std::move(reader), &CL_CGameSetConsoleKeys);
        return;
    case 5:
        Serve<ScancodeToCharMsg>(std::move(reader), &CL_CGameScancodeToChar);
        return;
    case 6:
        Serve<SetBindingMsg>(std::move(reader), &CL_CGameSetBinding);
        return;
    case 7:
        Serve<ReleaseButtonsMsg>(std::move(reader), &CL_ReleaseCGameButtons);
        return;
    default:
        Serve<KeyStatesMsg>(std::move(reader), &CL_CGameKeyStates);
        return;
    }
}

} // namespace

// Each message: a selector byte, a two-byte length, then that many bytes of body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GetChannels();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | size_t { data[at + 2] } << 8, size - at - 3);
        IPC::Reader reader;
        reader.AppendData(data + at + 3, length);
        at += 3 + length;
        const size_t tableBefore = Keyboard::GetKeyTable().size();
        try {
            Dispatch(selector, std::move(reader));
        } catch (const Sys::DropErr&) {
        }
        Check(tableBefore, selector % 9 == 6);
    }
    CL_RegisterCGameButtons("");
    Keyboard::ClearBindings();
    (void)Keyboard::TakeBindingsChanged();
    Keyboard::GetReleaseCommands().clear();
    return 0;
}
