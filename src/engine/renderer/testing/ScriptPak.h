/*
 * Builds a real zip package from in-memory texts and makes it the loaded one, so script loading
 * can be tested through the ordinary package reads. ScriptPak writes the files, zips and loads
 * them; while it lives, ReadPakScript and LoadListedScripts read from what is loaded.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/shader/ShaderScripts.h"

namespace Renderer::Test {

using ScriptFiles = std::vector<std::pair<std::string, std::string>>;

// A package made by zip of the files (paths below the package root), loaded alone; the
// packages are cleared when it goes.
class ScriptPak {
public:
    explicit ScriptPak(const ScriptFiles& files, const std::string& pakName = "scripttest")
    {
        namespace fs = std::filesystem;
        // The process id keeps test processes running side by side apart; two live objects in one
        // process need different pakNames.
        const fs::path root = fs::temp_directory_path() / ("vexmor-" + pakName + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const auto& [path, text] : files) {
            fs::create_directories((root / "tree" / path).parent_path());
            std::ofstream(root / "tree" / path, std::ios::binary) << text;
        }
        // Makes the folder even for an empty file list, so the zip step has something to work on.
        fs::create_directories(root / "tree");
        // The archive lies beside "tree", not in it, so it is not packed into itself.
        m_archive = (root / (pakName + ".pk3")).string();
        m_root = root.string();
        m_made = FS::Test::MakeZip(m_archive, (root / "tree").string());
        FS::PakPath::ClearPaks();
        FS::PakPath::LoadPak(FS::Test::ZipPak(m_archive, pakName, ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    }
    ~ScriptPak()
    {
        FS::PakPath::ClearPaks();
        // The error_code overload reports failure without throwing, which would end the program
        // from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ScriptPak(const ScriptPak&) = delete;
    ScriptPak& operator=(const ScriptPak&) = delete;

    [[nodiscard]] bool Made() const { return m_made; }

private:
    std::string m_archive;
    std::string m_root;
    bool m_made = false;
};

inline std::string ReadPakScript(const std::string& path, std::error_code& err)
{
    return FS::PakPath::ReadFile(path, err);
}

// The script loader over a listing of the "scripts" folder in the order given.
inline void LoadListedScripts(const std::vector<std::string>& listing)
{
    R_LoadShaderScripts(listing, &ReadPakScript);
}

} // namespace Renderer::Test
