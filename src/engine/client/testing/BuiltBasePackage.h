#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/filesystem/LoadedPaks.h"

namespace ClientTest {

// The base package as the build made it into the build folder's "pkg"; empty when missing.
inline std::string BuiltBasePackage(const std::string& buildFolder)
{
    std::error_code err;
    for (const auto& entry : std::filesystem::directory_iterator(buildFolder + "/pkg", err)) {
        if (entry.path().filename().string().starts_with("tallowmere_") && entry.path().extension() == ".kzp")
            return entry.path().string();
    }
    return {};
}

// Loads the built base package alone; false when the build made none.
inline bool LoadBuiltBasePackage(const std::string& buildFolder)
{
    const std::string package = BuiltBasePackage(buildFolder);
    if (package.empty())
        return false;
    FS::PakPath::LoadPak({ "tallowmere", "1", std::nullopt, FS::PAK_ZIP, package }, std::nullopt, "",
        FS::PakPath::Dependencies::Skip);
    return true;
}

} // namespace ClientTest
