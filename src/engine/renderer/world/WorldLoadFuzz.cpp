// The world load over fuzzed map files. A directory package stands in for the file system:
// each input becomes its one map file before the renderer restarts and loads it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace {

// Small real maps, one with patches, one of each release.
struct Seed {
    const char* pak;
    const char* map;
};
constexpr Seed kSeeds[] = {
    {"/usr/share/games/openarena/baseoa/pak6-patch088.pk3", "maps/am_lavactf.bsp"},
    {"/usr/share/games/openarena/baseoa/pak6-patch085.pk3", "maps/ps37ctf2.bsp"},
};

void LoadPak(FS::PakType type, const std::string& path)
{
    FS::PakPath::LoadPak({"fuzz", "", std::nullopt, type, path}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

struct Setup {
    std::string root;
    std::vector<std::string> seeds;

    Setup()
    {
        for (const Seed& seed : kSeeds) {
            LoadPak(FS::PAK_ZIP, seed.pak);
            seeds.push_back(FS::PakPath::ReadFile(seed.map));
            FS::PakPath::ClearPaks();
        }
        root = std::filesystem::temp_directory_path() / ("vexmor-worldfuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root + "/maps");
        std::ofstream(root + "/maps/fuzz.bsp") << "";
        LoadPak(FS::PAK_DIR, root + "/");
        Hunk_Init(256);
        // Buffers and definitions with deforms are made without a GL context.
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_InitImages();
    }
    ~Setup() { std::filesystem::remove_all(root); }
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

int32_t Word(const std::string& file, size_t offset)
{
    int32_t value = 0;
    if (offset + 4 <= file.size())
        std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

// An input that starts like a map file is the file. Any other picks a seed with its first byte
// and changes it with 8-byte edits: a lump (byte 0), a word of that lump (bytes 1 to 3) and the
// value (bytes 4 to 7); lump 17 stands for the header and the lump directory.
std::string MapOf(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "IBSP", 4) == 0)
        return {reinterpret_cast<const char*>(data), size};
    const std::vector<std::string>& seeds = TheSetup().seeds;
    const std::string& seed = seeds[size > 0 ? data[0] % seeds.size() : 0];
    std::string file = seed;
    for (size_t i = 1; i + 8 <= size; i += 8) {
        const uint8_t* edit = data + i;
        const int lump = edit[0] % 18;
        const size_t word = static_cast<size_t>(edit[1]) << 16 | static_cast<size_t>(edit[2]) << 8 | edit[3];
        size_t at = 4 * (word % 36);
        if (lump < 17) {
            const size_t words = static_cast<uint32_t>(Word(seed, 12 + 8 * static_cast<size_t>(lump))) / 4;
            at = static_cast<uint32_t>(Word(seed, 8 + 8 * static_cast<size_t>(lump))) + 4 * (words ? word % words : 0);
        }
        if (at + 4 <= file.size())
            std::memcpy(file.data() + at, edit + 4, 4);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    const std::string map = MapOf(data, size);
    std::ofstream(setup.root + "/maps/fuzz.bsp", std::ios::binary | std::ios::trunc).write(map.data(), static_cast<std::streamsize>(map.size()));

    Renderer::Test::RestartWorldTables();
    try {
        RE_LoadWorldMap("maps/fuzz.bsp");
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
