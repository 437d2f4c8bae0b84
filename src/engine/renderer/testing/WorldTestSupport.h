#pragma once

// Helpers of the world-load tests: a headless renderer whose tables can be restarted between
// maps, the game data packages, and packages of changed copies of a real map made with the
// shared map tool.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"

namespace Renderer::Test {

inline constexpr const char* kPak085 = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
inline constexpr const char* kPak088 = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3";

inline std::string MapTool(const std::vector<std::string>& arguments, const std::string& input = "")
{
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/collision/testdata/bsp_tool.py", arguments, input);
}

inline std::string MapSource(const char* pak, std::string_view map)
{
    return std::string(pak) + "::" + std::string(map);
}

// Loads a package the old way, without a version, as the game data packages come.
inline void LoadLegacyPak(const std::string& path, FS::PakType type = FS::PAK_ZIP)
{
    FS::PakPath::LoadPak({"legacy", "", std::nullopt, type, path}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// The game's textures and the maps of both releases, and a window of the given size, for a
// renderer started after this: it reads the window's size at its start.
inline void LoadGameMapsForWindow(int width, int height)
{
    for (const char* package : {"pak4-textures.pk3", "pak6-patch085.pk3", "pak6-patch088.pk3"})
        LoadLegacyPak(std::string("/usr/share/games/openarena/baseoa/") + package);
    Cvar::SetValue("r_mode", "-1");
    Cvar::SetValue("r_customwidth", std::to_string(width));
    Cvar::SetValue("r_customheight", std::to_string(height));
    Cvar::SetValue("r_fullscreen", "0");
}

// The renderer's world-side tables started headless; Restart stands for the renderer restart
// between maps.
class WorldFixture : public ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        R_ShutdownImages();
        Hunk_Shutdown();
        Hunk_Init(256);
        Start();
    }
    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        RE_SetWorldVisData(nullptr, 0);
        R_InitWorldState();
        R_Overbright() = {};
        ImageTableFixture::TearDown();
    }

    static void Start() { StartWorldTables(); }

    static void Restart() { RestartWorldTables(); }

    // The drop message of the load ("" when it loads) and its log.
    static std::pair<std::string, std::string> Load(const std::string& name)
    {
        // Drops of a test are a second apart, never a storm.
        Sys::detail::fakeDropNow += std::chrono::seconds(1);
        CvarCapture capture;
        std::string drop = Sys::detail::DropMessage([&] { RE_LoadWorldMap(name.c_str()); });
        return {drop, capture.Text()};
    }
};

// A directory package of changed copies of one real map: each line of batch is a name and the
// tool's operations, and becomes maps/<name>.bsp.
class MapCopies {
public:
    MapCopies(const char* pak, std::string_view map, const std::string& batch)
    {
        std::filesystem::create_directory(m_scratch.Path() + "/maps");
        MapTool({"batch", MapSource(pak, map), m_scratch.Path() + "/maps"}, batch);
    }
    [[nodiscard]] const std::string& Root() const { return m_scratch.Path(); }
    void Load() const { LoadLegacyPak(m_scratch.Path() + "/", FS::PAK_DIR); }

private:
    ScratchDir m_scratch;
};

} // namespace Renderer::Test
