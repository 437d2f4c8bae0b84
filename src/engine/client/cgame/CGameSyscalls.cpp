// The cgame's calls that forward to the client or set its state.

#include <string>

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameSyscallMessages.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/MouseMode.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/cgame/detail/CGameSyscallTable.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/SyncCall.h"

namespace CGameSyscalls {

using namespace CGameMessages;

void SendClientCommand(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<SendClientCommandMsg>(channel, std::move(reader), [](const std::string& command) {
        CL_QueueReliableCommand(command);
    });
}

void UpdateScreen(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<UpdateScreenMsg>(channel, std::move(reader), [] { SCR_RedrawScreen(); });
}

void SetUserCmdValue(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<SetUserCmdValueMsg>(channel, std::move(reader), [](int32_t value, int32_t flags, float factor) {
        // The braces fill the record in the order its fields are declared. Swapping its two
        // integer fields would swap value and flags here with no compile error.
        Client::Game().cgameUsercmdValues = {value, flags, factor};
    });
}

void QuoteString(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<QuoteStringMsg>(channel, std::move(reader), [](int32_t maxLength, const std::string& text, std::string& quoted) {
        // The limit counts a terminating zero, so 1 is the smallest usable value and gives an
        // empty reply. Refusing less also keeps the subtraction below from wrapping to a huge size
        // when the limit is 0.
        if (maxLength < 1)
            Sys::Drop("Zk_strncpyz: destsize < 1");
        // The length is the module's: the reply is cut from the quoted text, never built in
        // a buffer of that size.
        quoted = Cmd_QuoteString(text.c_str());
        // The cut is made after quoting, so it can take the closing quote with it: with a limit of
        // 4, the 11 characters of quoted "two words" shrink to the opening quote and tw.
        if (quoted.size() > static_cast<size_t>(maxLength) - 1)
            quoted.resize(static_cast<size_t>(maxLength) - 1);
    });
}

void RegisterSound(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<RegisterSoundMsg>(channel, std::move(reader), [](const std::string& name, int32_t& handle) {
        handle = Audio::RegisterSFX(name);
    });
}

void GetInputOwners(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<GetInputOwnersMsg>(channel, std::move(reader), [](int32_t& owners) {
        owners = Client::Static().inputOwners;
    });
}

void SetInputOwners(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<SetInputOwnersMsg>(channel, std::move(reader), [](int32_t owners) {
        int32_t& current = Client::Static().inputOwners;
        // The module's bits replace the old set, except that a console bit already set survives.
        // With 1 held, a request for 6 gives 7 and a request for 0 leaves 1. The module cannot
        // clear that bit, though a request that contains it does set it.
        current = (current & Client::kCatchConsole) != 0 ? (owners | Client::kCatchConsole) : owners;
    });
}

void SetMouseMode(IPC::Reader reader, IPC::Channel& channel)
{
    IPC::HandleMsg<SetMouseModeMsg>(channel, std::move(reader), [](int32_t mode) { IN_ChangeMouseMode(mode); });
}

} // namespace CGameSyscalls
