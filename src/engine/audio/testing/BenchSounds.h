#pragma once

// The benchmarks' sounds: made by shell commands in a fresh directory and loaded as a package.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace Audio::TestTools {

// Runs the commands in <fresh directory>/sounds, with the folder "bench" made there, zips that
// folder into a package of the name and loads it. False when a tool fails.
inline bool LoadToolMadePackage(const std::string& name, const std::string& commands)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/vexmor-audio-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    std::string folder = pattern + "/sounds";
    std::filesystem::create_directories(folder + "/bench");
    std::string package = pattern + "/" + name + ".kzp";
    std::string command = "cd '" + folder + "' && { " + commands + " && zip -q -X -r '" + package + "' .; } >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    FS::PakPath::LoadPak({ name, "1", std::nullopt, FS::PAK_ZIP, package }, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    return true;
}

} // namespace Audio::TestTools
