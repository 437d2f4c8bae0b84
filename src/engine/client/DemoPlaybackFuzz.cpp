// Plays the input as a demo file: records are read one by one and parsed as server messages,
// with a player-state table installed, until the file ends or a drop ends the playback (the
// normal way out of both). A gamestate record does not start a cgame here.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/client/ClientRecords.h"
#include "engine/client/Demos.h"
#include "engine/client/ServerMessage.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/filesystem/HomePath.h"
#include "engine/network/NetFields.h"

namespace {

struct Setup {
    std::string home;
    Setup()
    {
        home = (std::filesystem::temp_directory_path() / ("vexmor-demofuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(home + "/demos");
        FS::homePath = home;
        Cvar::SetValue("logs.suppression.enabled", "on");
        Cvar_Get("net_qport", "1234", 0);
        MSG_InitNetcodeTable({{"origin[0]", 0, 0, 0}, {"origin[1]", 4, 0, 0}, {"commandTime", 112, 32, 0},
                                 {"stats", 20, 99, 0}},
            120);
        CL_SetDownloadsCompleteFunction([] { Client::Static().state = Client::ConnState::Primed; });
    }
    ~Setup() { std::filesystem::remove_all(home); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    std::ofstream(setup.home + "/demos/fuzz.dm_86", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Client::Static().state = Client::ConnState::Disconnected;
    Client::Connection() = {};
    Client::Game() = {};
    try {
        Cmd::ExecuteCommand("demo_play fuzz");
        // Past the gamestate: the frames read the rest.
        for (int records = 0; records < 64; ++records)
            CL_ReadDemoMessage();
    } catch (const Sys::DropErr&) {
    }
    CL_CloseDemos();
    return 0;
}
