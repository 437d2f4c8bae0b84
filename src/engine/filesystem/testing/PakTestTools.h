#pragma once

// Test helpers for packages: running zip, unzip and python3, and building package records.

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/AvailablePaks.h"

namespace FS::Test {

// The real package of the installed game data used as a test archive.
inline constexpr const char* kGameDataPak = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";

inline std::string Quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Standard output of a shell command; status receives its exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    int result = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// Zips the contents of folder (relative names, recursively) into archive with zip's options.
inline bool MakeZip(const std::string& archive, const std::string& folder, std::string_view options = "")
{
    int status = -1;
    RunCommand("cd " + Quote(folder) + " && zip -q -X -r " + std::string(options) + " " + Quote(archive) + " . 2>&1", &status);
    return status == 0;
}

// Runs a Python program; true when it exits with status 0.
inline bool RunPython(const std::string& program)
{
    int status = -1;
    RunCommand("python3 -c " + Quote(program), &status);
    return status == 0;
}

// A zip64 archive of count small stored entries "d<i % 97>/f<i>.txt" holding "<i>", made by
// Python's zipfile (which writes the zip64 end records once there are more than 65 535).
inline bool MakeManyEntryZip(const std::string& archive, int count)
{
    return RunPython("import zipfile\n"
                     "with zipfile.ZipFile(" + Quote(archive) + ",'w',zipfile.ZIP_STORED,allowZip64=True) as z:\n"
                     "    for i in range(" + std::to_string(count) + "):\n"
                     "        z.writestr('d%d/f%d.txt' % (i % 97, i), str(i))\n");
}

inline PakInfo ZipPak(std::string path, std::string name, std::string version = "1", std::optional<uint32_t> checksum = {})
{
    return {std::move(name), std::move(version), checksum, PAK_ZIP, std::move(path)};
}

inline PakInfo DirPak(std::string path, std::string name, std::string version = "1")
{
    return {std::move(name), std::move(version), std::nullopt, PAK_DIR, std::move(path)};
}

} // namespace FS::Test
