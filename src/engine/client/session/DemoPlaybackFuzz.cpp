// Plays the input as a demo file: records are read one by one and parsed as server messages,
// with the test modules' player table installed, until the file ends or a drop ends the
// playback (the normal way out of both). A gamestate record does not start a cgame here.
// Seeded with a short recording of our server's game.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/client/testing/DemoParsing.h"
#include "engine/filesystem/HomePath.h"
#include "engine/server/testing/TestPlayerTable.h"

namespace {

struct Setup {
    std::string home;
    Setup()
    {
        home = (std::filesystem::temp_directory_path() / ("vexmor-demofuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(home + "/demos");
        FS::homePath = home;
        ClientTest::PrepareDemoParsing(ServerTest::TestPlayerTable(), ServerTest::kTestPlayerStateSize);
    }
    ~Setup() { std::filesystem::remove_all(home); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    std::ofstream(setup.home + "/demos/fuzz.dm_86", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Past the gamestate: the frames read the rest.
    (void)ClientTest::ParseDemo("fuzz", 64);
    return 0;
}
