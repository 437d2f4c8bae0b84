/*
 * Tests the package list and the map lookup against real package files built in a temporary tree.
 * The tests work on the global package state, so the order of refreshing, loading and clearing
 * matters, and expected lists follow load order.
 */
#include "engine/server/downloads/ServerPaks.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/PakSetFixture.h"

namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

class ServerPaksTest : public FS::Test::PakSetFixture {
protected:
    // name, version and computed checksum of each loaded package, in load order.
    static Strings LoadedIdentities()
    {
        // The path prefix is added as a fourth part, so a package loaded whole never equals the
        // same one loaded below a prefix. A missing checksum shows as "-".
        Strings identities;
        for (const FS::LoadedPakInfo& pak : FS::loadedPaks)
            identities.push_back(Str::Format("%s@%s@%s@%s", pak.name, pak.version,
                pak.realChecksum ? Str::Format("%08x", *pak.realChecksum) : "-", pak.pathPrefix));
        return identities;
    }
};

TEST_F(ServerPaksTest, ListNamesZipDirectoryAndLegacyPackagesAndReadsBackTheSameSet)
{
    Cvar::SetValue("fs_legacypaks", "on");
    // The DEPS entry makes loading this package load extra version 2 as well, which is why extra
    // is never loaded by name below.
    MakePak("tallowmere_0.54.kzp", {{"DEPS", "extra 2\n"}, {"default.cfg", "d"}});
    MakePak("extra_2.kzp", {{"e.txt", "e"}});
    MakeDirPak("dirpak_3.kzpdir", {{"dir.txt", "x"}});
    MakePak("old.pk3", {{"maps/old.bsp", "o"}});
    MakePak("side_1.kzp", {{"maps/side.bsp", "s"}});
    FS::RefreshPaks();
    ASSERT_TRUE(FS_LoadPak("tallowmere"));
    ASSERT_TRUE(FS_LoadPak("dirpak"));
    ASSERT_TRUE(FS_LoadPak("old"));
    // Loaded below a prefix, as the legacy map lookup does: not part of the list.
    FS::PakPath::LoadPak(*FS::FindPak("side"), std::nullopt, "maps/", FS::PakPath::Dependencies::Skip);
    // Four loads give five packages: tallowmere, its dependency extra, dirpak, old and side.
    ASSERT_EQ(FS::loadedPaks.size(), 5u);

    std::string list = Server::BuildPakList();
    // Zip packages with a version carry their computed checksum. The directory package is listed
    // with the zip extension and no checksum, and the legacy one keeps its bare name.
    EXPECT_EQ(list, Str::Format("tallowmere_0.54_%08x.kzp extra_2_%08x.kzp dirpak_3.kzp old.pk3",
                        *FS::loadedPaks[0].realChecksum, *FS::loadedPaks[1].realChecksum));
    Strings serverSet = LoadedIdentities();
    // Drops side, the last one loaded; its prefix keeps it out of the list, so the client won't
    // load it.
    serverSet.pop_back();

    // A second home holding the same packages under names without checksums.
    FS::PakPath::ClearPaks();
    FS::Test::TestTree client;
    std::filesystem::copy(tree.Path("pkg"), client.Path("pkg"), std::filesystem::copy_options::recursive);
    FS::pakSearchPaths = {client.Path("pkg")};
    FS::homePath = client.Root();
    FS::RefreshPaks();
    Cvar::SetValue("client.allowRemotePakDir", "on");
    EXPECT_TRUE(FS_LoadServerPaks(list, false));
    Strings clientSet = LoadedIdentities();
    // Checked before the loop, which indexes both sets by the same number.
    ASSERT_EQ(clientSet.size(), serverSet.size());
    for (size_t i = 0; i < serverSet.size(); i++) {
        // Same name, version, checksum; the paths differ.
        EXPECT_EQ(clientSet[i], serverSet[i]);
    }
    FS::PakPath::ClearPaks();
    // The client tree goes away at the end of this test, so the search path is pointed back at the
    // fixture's tree.
    FS::pakSearchPaths = {tree.Path("pkg")};
}

TEST_F(ServerPaksTest, ListStopsAt8191Characters)
{
    std::string expected;
    for (int i = 0; i < 100; i++) {
        std::string name = Str::Format("package%03d%s", i, std::string(80, 'x'));
        MakeDirPak(name + "_1.kzpdir", {{Str::Format("f%d.txt", i), "f"}});
        // Each name has 96 characters: 10 for "package000", 80 for the padding and 6 for "_1.kzp".
        // With 99 blanks, 100 names make 9699.
        expected += (expected.empty() ? "" : " ") + name + "_1.kzp";
    }
    // Loaded in the order in which the expected text was built, since the list follows load order.
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(FS_LoadPak(Str::Format("package%03d%s", i, std::string(80, 'x'))));
    ASSERT_GT(expected.size(), Server::kMaxPakListLength);
    std::string list = Server::BuildPakList();
    EXPECT_EQ(list.size(), 8191u);
    // A name and its blank take 97 characters, so 84 of them fill 8148 and the cut falls 43
    // characters into the 85th name.
    EXPECT_EQ(list, expected.substr(0, 8191));
}

TEST_F(ServerPaksTest, MapLookup)
{
    MakePak("map-arena_1.kzp", {{"maps/arena.bsp", "a"}});
    MakePak("map-arena_2.kzp", {{"maps/arena.bsp", "a2"}});
    auto arena = Server::FindMapPak("arena");
    ASSERT_TRUE(arena);
    EXPECT_EQ(arena->name, "map-arena");
    // With two versions available, the lookup without a version picks the higher one.
    EXPECT_EQ(arena->version, "2");

    // Legacy packages are searched only with fs_legacypaks on, loaded below "maps/".
    std::filesystem::create_symlink(FS::Test::kGameDataPak, tree.Path("pkg/pak6-patch085.pk3"));
    FS::RefreshPaks();
    std::string log = CapturedLog([] { EXPECT_FALSE(Server::FindMapPak("oa_minia")); });
    EXPECT_THAT(log, HasSubstr("Can't find map oa_minia"));

    Cvar::SetValue("fs_legacypaks", "on");
    FS::RefreshPaks();
    auto minia = Server::FindMapPak("oa_minia");
    ASSERT_TRUE(minia);
    EXPECT_EQ(minia->name, "pak6-patch085");
    EXPECT_EQ(minia->version, "");
    // Only the legacy package was loaded: the map-arena packages also hold "maps/" files, but have
    // versions and are skipped.
    ASSERT_EQ(FS::loadedPaks.size(), 1u);
    EXPECT_EQ(FS::loadedPaks[0].pathPrefix, "maps/");
    // Files outside "maps/" stay out of reach, so the search doesn't bring in the package's other
    // content.
    EXPECT_FALSE(FS::PakPath::FileExists("scripts/oa_minia.shader"));
    EXPECT_EQ(Server::BuildPakList(), "");

    log = CapturedLog([] { EXPECT_FALSE(Server::FindMapPak("nothere")); });
    EXPECT_THAT(log, HasSubstr("Can't find map nothere"));
}

} // namespace
