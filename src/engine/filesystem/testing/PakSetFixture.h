#pragma once

// Test fixture: a private home path and one package search path, with helpers that make
// small packages in it. Every test leaves the packages cleared, the handles closed and the
// package cvars at their defaults.

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace FS::Test {

using Files = std::initializer_list<std::pair<std::string, std::string>>;

class PakSetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tree.Root().empty());
        tree.MakeDir("home");
        tree.MakeDir("pkg");
        FS::homePath = tree.Path("home");
        FS::pakSearchPaths = {tree.Path("pkg")};
        FS::RefreshPaks();
    }
    void TearDown() override
    {
        FS_CloseAllForOwner(FS_OWNER_ENGINE);
        FS_CloseAllForOwner(FS_OWNER_CGAME);
        FS_CloseAllForOwner(FS_OWNER_SGAME);
        FS::PakPath::ClearPaks();
        FS::missingPaks.clear();
        FS::pakSearchPaths.clear();
        FS::availablePaks.clear();
        FS::homePath.clear();
        const std::pair<const char*, const char*> defaults[] = {{"fs_basepak", "tallowmere"}, {"fs_extrapaks", ""},
            {"client.allowRemotePakDir", "off"}, {"fs_legacypaks", ""}, {"logs.level.fs", "notice"}};
        for (const auto& [name, value] : defaults)
            Cvar::SetValue(name, value);
    }

    // Zips the files into pkg/<fileName> (below folder, when given) and rescans.
    std::string MakePak(const std::string& fileName, Files files, const std::string& folder = "pkg")
    {
        std::string source = "src/" + fileName;
        tree.MakeDir(source);
        for (const auto& [path, contents] : files)
            tree.Write(source + "/" + path, contents);
        std::string archive = tree.Path(folder + "/" + fileName);
        EXPECT_TRUE(MakeZip(archive, tree.Path(source)));
        FS::RefreshPaks();
        return archive;
    }

    // Writes the files into the directory package pkg/<dirName>/ and rescans.
    void MakeDirPak(const std::string& dirName, Files files, const std::string& folder = "pkg")
    {
        tree.MakeDir(folder + "/" + dirName);
        for (const auto& [path, contents] : files)
            tree.Write(folder + "/" + dirName + "/" + path, contents);
        FS::RefreshPaks();
    }

    // name@version of each loaded package, in load order.
    static std::vector<std::string> LoadedNames()
    {
        std::vector<std::string> names;
        for (const FS::LoadedPakInfo& pak : FS::loadedPaks)
            names.push_back(pak.name + "@" + pak.version);
        return names;
    }

    TestTree tree;
};

} // namespace FS::Test
