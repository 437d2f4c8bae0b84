#pragma once

// Sounds made by sox, opusenc and oggenc, packed into test packages with zip, and a fixture
// that runs audio on OpenAL Soft's null backend: for the audio tests and other libraries'.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace Audio::TestTools {

inline std::string Quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command in the folder; true when it exits with status 0.
inline bool RunTool(const std::string& folder, const std::string& command)
{
    int status = std::system(("cd " + Quote(folder) + " && { " + command + "; } >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One number that soxi prints about the file for the flag (-r, -c, -b, -s); -1 on failure.
inline int SoxInfo(const std::string& file, const char* flag)
{
    FILE* pipe = ::popen(("soxi " + std::string(flag) + " " + Quote(file) + " 2>/dev/null").c_str(), "r");
    int value = -1;
    if (!pipe)
        return value;
    if (std::fscanf(pipe, "%d", &value) != 1)
        value = -1;
    ::pclose(pipe);
    return value;
}

// Zips every file of the folder into <folder>.kzp and loads it after the loaded packages.
inline void LoadFolderAsPak(const std::string& folder, const std::string& name)
{
    std::string archive = folder + ".kzp";
    ASSERT_TRUE(RunTool(folder, "zip -q -X -r " + Quote(archive) + " ."));
    FS::PakPath::LoadPak({ name, "1", std::nullopt, FS::PAK_ZIP, archive }, std::nullopt, "", FS::PakPath::Dependencies::Skip);
}

// The engine's base package, which holds the default sample.
inline void LoadBasePak()
{
    std::string folder = std::string(VEXMOR_BINARY_DIR) + "/pkg";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string file = entry.path().filename().string();
        if (file.rfind("tallowmere_", 0) == 0 && entry.path().extension() == ".kzp") {
            FS::PakPath::LoadPak({ "tallowmere", "0", std::nullopt, FS::PAK_ZIP, entry.path().string() },
                std::nullopt, "", FS::PakPath::Dependencies::Skip);
            return;
        }
    }
    FAIL() << "no base package in " << folder;
}

// Audio on the null backend with the base package loaded; shut down and unloaded afterwards.
class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        Cvar::SetValue("logs.suppression.enabled", "off");
        LoadBasePak();
    }
    void TearDown() override
    {
        Audio::Shutdown();
        FS::PakPath::ClearPaks();
        Cvar::SetValue("logs.suppression.enabled", "on");
    }
};

// A folder of sounds: a "snd" folder is made in it and the commands run inside it.
struct SoundFolder {
    const char* name;
    std::vector<const char*> commands;
};

// Sounds made by the tools once per test program, from Derived::Folders(); every test loads
// the folders as packages in their order.
template <typename Derived>
class ToolSoundsFixture : public AudioFixture {
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<ScratchDir>();
        for (const SoundFolder& folder : Derived::Folders()) {
            std::string path = FolderPath(folder.name);
            std::filesystem::create_directories(path + "/snd");
            for (const char* command : folder.commands)
                ASSERT_TRUE(RunTool(path, command)) << command;
        }
    }
    static void TearDownTestSuite() { scratch.reset(); }

    void SetUp() override
    {
        AudioFixture::SetUp();
        for (const SoundFolder& folder : Derived::Folders())
            LoadFolderAsPak(FolderPath(folder.name), folder.name);
    }

    static std::string FolderPath(const std::string& name) { return scratch->Path() + "/" + name; }

private:
    static inline std::unique_ptr<ScratchDir> scratch;
};

} // namespace Audio::TestTools
