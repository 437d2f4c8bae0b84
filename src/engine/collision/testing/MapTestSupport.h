#pragma once

// Helpers of the collision tests: the real maps of the installed game data, the map tool
// (bsp_tool.py beside this file) and packages of changed maps made with it.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/GameData.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace CollisionTest {

// The standard output of the map tool run with the arguments and input; fails the test when
// the tool does not succeed.
inline std::string RunMapTool(const std::vector<std::string>& arguments, const std::string& input = "")
{
    return RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/collision/testdata/bsp_tool.py", arguments, input);
}

// The map tool's operation that replaces the entity lump by the text. Operations are split at
// blanks, so the text's blanks and line ends travel as escapes.
inline std::string EntitiesOp(std::string_view text)
{
    std::string escaped = "entities.text=";
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == ' ')
            escaped += "\\x20";
        else
            escaped += c;
    }
    return escaped;
}

// A map inside a package, as the map tool names it.
inline std::string MapSource(const char* pak, std::string_view map)
{
    return std::string(pak) + "::maps/" + std::string(map) + ".bsp";
}

// Record count and byte length of every lump of a map, by lump name ("file": the size).
struct LumpSize {
    int records = 0;
    long bytes = 0;
};
inline std::map<std::string, LumpSize> LumpSizes(const char* pak, std::string_view map)
{
    std::map<std::string, LumpSize> sizes;
    std::istringstream lines(RunMapTool({"counts", MapSource(pak, map)}));
    std::string name;
    long first = 0;
    while (lines >> name >> first) {
        if (name == "file") {
            sizes[name] = {0, first};
            continue;
        }
        long bytes = 0;
        lines >> bytes;
        sizes[name] = {static_cast<int>(first), bytes};
    }
    return sizes;
}

// Loads a package the old way, without a version, as the game data packages come.
inline void LoadLegacyPak(const std::string& path, FS::PakType type = FS::PAK_ZIP)
{
    FS::PakInfo pak {"legacy", "", std::nullopt, type, path};
    FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// The message of the drop the call raises, or "<no drop>".
template <typename Call>
std::string DropMessage(Call&& call)
{
    return Sys::detail::DropMessage(std::forward<Call>(call), "<no drop>");
}

// A directory package of changed copies of one real map: each line of batch is a map name
// followed by the tool's operations, and becomes maps/<name>.bsp.
class MapFixtures {
public:
    MapFixtures(const char* pak, std::string_view map, const std::string& batch)
    {
        std::string maps = m_scratch.Path() + "/maps";
        std::filesystem::create_directory(maps);
        RunMapTool({"batch", MapSource(pak, map), maps}, batch);
    }

    [[nodiscard]] std::string Path(std::string_view name) const { return m_scratch.Path() + "/" + std::string(name); }
    void Load() const { LoadLegacyPak(m_scratch.Path() + "/", FS::PAK_DIR); }

private:
    ScratchDir m_scratch;
};

} // namespace CollisionTest

namespace CollisionTest {

// Every test starts and ends without a map and without packages.
class MapTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CM_ClearMap();
        FS::PakPath::ClearPaks();
    }
};

} // namespace CollisionTest
