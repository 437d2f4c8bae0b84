#pragma once

#include <string>
#include <vector>

#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"

namespace Renderer::Test {

inline constexpr const char* kPak085 = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
inline constexpr const char* kPak088 = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3";

struct ScriptNames {
    int scripts = 0;
    // Every definition name in file order, repeats across files included.
    std::vector<std::string> names;
};

// The definition names of the material scripts of both installed game data packages; the
// packages are cleared again afterwards.
inline ScriptNames OpenArenaScriptNames()
{
    ScriptNames found;
    for (const auto& [path, name] : { std::pair { kPak085, "pak6-patch085" }, std::pair { kPak088, "pak6-patch088" } }) {
        FS::PakPath::ClearPaks();
        FS::PakPath::LoadPak(FS::Test::ZipPak(path, name, ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        for (const std::string& file : FS::PakPath::ListFiles("scripts")) {
            if (file.size() < 7 || Zk_stricmp(file.c_str() + file.size() - 7, ".shader") != 0)
                continue;
            found.scripts++;
            const std::string text = FS::PakPath::ReadFile("scripts/" + file);
            const char* cursor = text.c_str();
            while (true) {
                std::string token = COM_ParseExt(&cursor, true);
                if (token.empty())
                    break;
                if (token == "table")
                    (void)COM_ParseExt(&cursor, true);
                else
                    found.names.push_back(token);
                if (!SkipBracedSection(&cursor))
                    break;
            }
        }
    }
    FS::PakPath::ClearPaks();
    return found;
}

// Both game data packages loaded, in place of any others.
inline void LoadOpenArenaPackages()
{
    FS::PakPath::ClearPaks();
    for (const char* pak : { kPak085, kPak088 }) {
        const std::string name = std::string(pak).substr(std::string(pak).rfind('/') + 1, 13);
        FS::PakPath::LoadPak(FS::Test::ZipPak(pak, name, ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    }
}

// The paths of the files below "models" whose names end in the extension, with that package
// loaded alone (it stays loaded).
inline std::vector<std::string> OpenArenaModelFiles(const char* pak, const std::string& extension)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak(FS::Test::ZipPak(pak, "pak", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    std::vector<std::string> paths;
    for (const std::string& path : FS::PakPath::ListFilesRecursive("models"))
        if (path.size() > extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0)
            paths.push_back("models/" + path);
    return paths;
}

} // namespace Renderer::Test
