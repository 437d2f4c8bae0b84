// One cgame system call of major 0 over a real channel: the input's first byte is the minor
// number (0 to 95), the rest the payload, so that every handler's reader and range checks
// see hostile input. The client has parsed a gamestate and a full snapshot first, and holds
// server commands and usercmds. Synchronous calls that return are answered on the module's
// end, which reads each reply away.

#include <cstdint>
#include <cstdlib>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/cgame/detail/CGameSyscallTable.h"
#include "engine/client/testing/ServerMessageSeeds.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    static IPC::Channel engine(std::move(engineEnd));
    static IPC::Channel module(std::move(moduleEnd));

    ClientTest::ParseSeedGame();
    Client::ClientConnectionState& clc = Client::Connection();
    for (const char* command : {"print one", "popup menu", "print three"}) {
        ++clc.lastServerCommand;
        clc.serverCommandRing[static_cast<size_t>(clc.lastServerCommand) % Client::kCommandRingSize] = command;
    }
    Client::ClientGame& cl = Client::Game();
    cl.snapshotRing[10 % Client::kSnapshotRingSize].serverCommandNum = clc.lastServerCommand;
    cl.commandNumber = 100;
    for (int32_t n = 37; n <= 100; ++n)
        cl.commands[static_cast<size_t>(n) % Client::kUsercmdRingSize].serverTime = n;

    const uint32_t minor = data[0] % 96;
    IPC::Reader reader;
    reader.AppendData(data + 1, size - 1);
    bool answered = true;
    try {
        cgvm.QVMSyscall(minor, std::move(reader), engine);
    } catch (const Sys::DropErr&) {
        answered = false;
    }
    if (!engine.CanSendSync())
        std::abort(); // a handler left the permission withdrawn
    const auto& table = CGameSyscalls::Table();
    if (answered && minor < table.size() && table[minor].kind == CGameSyscalls::Kind::Sync) {
        auto [id, replyReader] = module.RecvMsg();
        if (id != IPC::kReplyId)
            std::abort();
    }
    return 0;
}
