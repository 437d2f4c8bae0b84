/*
 * Checks which packages end up loaded, in what order, and how failures are reported. Most tests
 * write small packages into a temporary tree, set cvars, call a loader and compare LoadedNames,
 * which gives name@version in load order. Three kinds of failure are told apart: a false result
 * with a log line or a missingPaks entry, a drop whose message DropMessage returns, and a fatal
 * exit seen by a death test. Tests that load twice call ClearPaks in between, as the loaders add
 * to what is there.
 */
#include "engine/filesystem/PakSets.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakSetFixture.h"

namespace {

using Sys::detail::DropMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

class PakSetsTest : public FS::Test::PakSetFixture {
protected:
    void SetUp() override
    {
        PakSetFixture::SetUp();
        // In this style the death test's child process starts the binary afresh and runs the test
        // again up to the EXPECT_EXIT, so the packages and cvars set before it are set up in the
        // child too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    // The checksum that loading computes for a zip.
    static uint32_t ChecksumOf(const std::string& archive, const std::string& name, const std::string& version)
    {
        // Loaded without an expected checksum, so nothing is compared and the computed value can
        // be read from the newest entry. Clearing afterwards also unloads whatever the test had
        // loaded before.
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, name, version), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        uint32_t checksum = *FS::loadedPaks.back().realChecksum;
        FS::PakPath::ClearPaks();
        return checksum;
    }
};

TEST_F(PakSetsTest, ShippedBasePackageLoadsWithItsDefaultConfig)
{
    // Replaces the fixture's search path with the build's own packages; the ClearPaks that follows
    // rescans it.
    FS::pakSearchPaths = {std::string(VEXMOR_BINARY_DIR) + "/pkg"};
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    ASSERT_EQ(FS::loadedPaks.size(), 1u);
    EXPECT_EQ(FS::loadedPaks[0].name, "tallowmere");
    EXPECT_TRUE(FS::PakPath::FileExists("default.cfg"));
}

TEST_F(PakSetsTest, BaseSetIsExtrasThenBaseWithDependencies)
{
    // Version 2 must win over version 1, so the older package's base.txt and its unversioned
    // dependency play no part.
    MakePak("tallowmere_1.kzp", {{"DEPS", "core\n"}, {"scripts/x.cfg", "base"}, {"base.txt", "b"}});
    MakePak("tallowmere_2.kzp", {{"DEPS", "core 2\n"}, {"scripts/x.cfg", "base2"}});
    MakePak("core_2.kzp", {{"core.txt", "c"}});
    MakePak("extra_1.kzp", {{"scripts/x.cfg", "extra"}});
    MakePak("more_1.kzp", {{"more.txt", "m"}});

    FS_LoadBasePaks();
    // A dependency comes after the package that names it.
    EXPECT_EQ(LoadedNames(), (Strings{"tallowmere@2", "core@2"}));
    FS::PakPath::ClearPaks();

    // The quotes group a word and are not part of the name.
    Cvar::SetValue("fs_extrapaks", "extra \"more\"");
    FS_LoadBasePaks();
    EXPECT_EQ(LoadedNames(), (Strings{"extra@1", "more@1", "tallowmere@2", "core@2"}));
    // Both extra and tallowmere 2 hold this path; extra was loaded first, so its text is read
    // rather than base2.
    EXPECT_EQ(FS::PakPath::ReadFile("scripts/x.cfg"), "extra");
}

TEST_F(PakSetsTest, MissingConfiguredBaseFallsBackToDefault)
{
    MakePak("tallowmere_1.kzp", {{"default.cfg", ""}});
    Cvar::SetValue("fs_basepak", "nothere");
    std::string log = CapturedLog([] { FS_LoadBasePaks(); });
    // Two messages for one failure: the warning comes from FS_LoadPak, the notice from
    // FS_LoadBasePaks before it tries the default.
    EXPECT_THAT(log, HasSubstr("Pak not found: 'nothere'"));
    EXPECT_THAT(log, HasSubstr("Could not load base pak 'nothere', falling back to default: 'tallowmere'"));
    EXPECT_EQ(LoadedNames(), Strings{"tallowmere@1"});
}

TEST_F(PakSetsTest, NoBasePackageOrMissingExtraIsFatal)
{
    // No package exists yet. The configured base is the default here, so it is tried once.
    EXPECT_EXIT(FS_LoadBasePaks(), ::testing::ExitedWithCode(1), "Could not load default base pak 'tallowmere'");
    Cvar::SetValue("fs_basepak", "other");
    // Both other and the fallback fail, and the message names the default, the last one tried.
    EXPECT_EXIT(FS_LoadBasePaks(), ::testing::ExitedWithCode(1), "Could not load default base pak 'tallowmere'");
    MakePak("tallowmere_1.kzp", {{"default.cfg", ""}});
    Cvar::SetValue("fs_extrapaks", "ghost");
    // The base package is now present, yet the missing extra still ends the process.
    EXPECT_EXIT(FS_LoadBasePaks(), ::testing::ExitedWithCode(1), "Could not load extra pak 'ghost'");
}

TEST_F(PakSetsTest, LoadPakReportsMissingAndBrokenPackages)
{
    // The name is a valid package name, so the package is found and the failure comes from opening
    // it.
    tree.Write("pkg/broken_1.kzp", "this is no zip");
    // Found and readable, but it fails because FS_LoadPak loads dependencies and absent does not
    // exist.
    MakePak("needy_1.kzp", {{"DEPS", "absent\n"}});
    FS::RefreshPaks();
    std::string log = CapturedLog([] {
        EXPECT_FALSE(FS_LoadPak("ghost"));
        EXPECT_FALSE(FS_LoadPak("broken"));
        EXPECT_FALSE(FS_LoadPak("needy"));
    });
    // HasSubstr compares literally, so the ^ is a character of the message and not an anchor. The
    // cause after the colon is left unchecked for the two packages that fail to load.
    EXPECT_THAT(log, HasSubstr("^3Warn: Pak not found: 'ghost'"));
    EXPECT_THAT(log, HasSubstr("^3Warn: Failed to load pak 'broken': "));
    EXPECT_THAT(log, HasSubstr("^3Warn: Failed to load pak 'needy': "));
}

TEST_F(PakSetsTest, ServerDirectoryPackageNeedsPermissionOrDemo)
{
    std::string base = MakePak("tallowmere_0.54.kzp", {{"default.cfg", "x"}});
    uint32_t checksum = ChecksumOf(base, "tallowmere", "0.54");
    MakeDirPak("foo_2.kzpdir", {{"foo.txt", "f"}});
    // A zip reference carries its checksum as eight hex digits, padded with zeros; the directory
    // package is listed without one.
    std::string list = Str::Format("tallowmere_0.54_%08x.kzp foo_2.kzp", checksum);
    const std::string refusal =
        "The server is configured to load game data from a directory which makes it incompatible with remote clients.";

    // The zip comes first in the list and loads before the drop, which is why the cases below
    // start with ClearPaks.
    EXPECT_EQ(DropMessage([&] { (void)FS_LoadServerPaks(list, false); }), refusal);

    struct Case {
        const char* allow;
        bool demo;
    };
    // Either the cvar or demo playback is enough by itself: one case has only the first, the other
    // only the second.
    for (const Case& c : {Case{"on", false}, Case{"off", true}}) {
        SCOPED_TRACE(c.allow);
        FS::PakPath::ClearPaks();
        Cvar::SetValue("client.allowRemotePakDir", c.allow);
        EXPECT_TRUE(FS_LoadServerPaks(list, c.demo));
        EXPECT_EQ(LoadedNames(), (Strings{"tallowmere@0.54", "foo@2"}));
        EXPECT_EQ(FS::PakPath::ReadFile("foo.txt"), "f");
    }

    FS::PakPath::ClearPaks();
    Cvar::SetValue("client.allowRemotePakDir", "on");
    // Version 2 is available, but a versioned reference accepts no other version. The cvar is on
    // so that the permission check does not drop first.
    EXPECT_EQ(DropMessage([&] { (void)FS_LoadServerPaks("foo_3.kzp", false); }), "Pak foo version 3 not found");
}

TEST_F(PakSetsTest, ServerReferenceThatIsNoPackageNameDrops)
{
    // In turn: no extension, a foreign extension, no version, and one part too many.
    for (const char* word : {"foo", "foo.zip", "foo.kzp", "foo_1_2_3.kzp"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(DropMessage([&] { (void)FS_LoadServerPaks(word, false); }),
            std::string("Invalid pak reference from server: ") + word);
    }
}

TEST_F(PakSetsTest, ChecksumMismatchOrAbsenceIsRecordedAsMissing)
{
    std::string bar = MakePak("bar_1.kzp", {{"bar.txt", "b"}});
    uint32_t real = ChecksumOf(bar, "bar", "1");
    // Flipping the lowest bit gives a value sure to differ from the real checksum.
    uint32_t wrong = real ^ 1;
    FS::missingPaks.push_back({"stale", "0", 0}); // an earlier call's result is forgotten

    // The first package exists with other contents, the second does not exist; both must be
    // recorded, in list order.
    bool complete = FS_LoadServerPaks(Str::Format("bar_1_%08x.kzp gone_3_0000abcd.kzp", wrong), false);
    EXPECT_FALSE(complete);
    ASSERT_EQ(FS::missingPaks.size(), 2u);
    EXPECT_EQ(FS::missingPaks[0].name, "bar");
    EXPECT_EQ(FS::missingPaks[0].version, "1");
    // The server's value is kept, not that of the local file.
    EXPECT_EQ(FS::missingPaks[0].checksum, wrong);
    EXPECT_EQ(FS::missingPaks[1].name, "gone");
    EXPECT_EQ(FS::missingPaks[1].checksum, 0xabcdu);
    // The mismatched package must leave none of its files visible.
    EXPECT_FALSE(FS::PakPath::FileExists("bar.txt"));

    FS::PakPath::ClearPaks();
    EXPECT_TRUE(FS_LoadServerPaks(Str::Format("bar_1_%08x.kzp", real), false));
    EXPECT_TRUE(FS::missingPaks.empty());
    EXPECT_TRUE(FS::PakPath::FileExists("bar.txt"));
}

TEST_F(PakSetsTest, ServerPackagesLoadWithoutTheirDependencies)
{
    std::string base = MakePak("tallowmere_1.kzp", {{"DEPS", "dep\n"}});
    // The dependency is available, so its absence from the result shows that it was skipped and
    // not merely missing.
    MakePak("dep_1.kzp", {{"dep.txt", "d"}});
    uint32_t checksum = ChecksumOf(base, "tallowmere", "1");
    EXPECT_TRUE(FS_LoadServerPaks(Str::Format("tallowmere_1_%08x.kzp", checksum), false));
    EXPECT_EQ(LoadedNames(), Strings{"tallowmere@1"});
}

TEST_F(PakSetsTest, EmptyServerListLoadsNothing)
{
    MakePak("tallowmere_1.kzp", {{"default.cfg", ""}});
    // With no words nothing can be missing, so the result is true, and the available base package
    // is not loaded in its place.
    EXPECT_TRUE(FS_LoadServerPaks("", false));
    EXPECT_TRUE(FS::loadedPaks.empty());
}

TEST_F(PakSetsTest, DemoLoadsExtrasAfterServerPackages)
{
    std::string base = MakePak("tallowmere_1.kzp", {{"x.cfg", "base"}});
    MakePak("extra_1.kzp", {{"x.cfg", "extra"}});
    uint32_t checksum = ChecksumOf(base, "tallowmere", "1");
    Cvar::SetValue("fs_extrapaks", "extra");
    std::string list = Str::Format("tallowmere_1_%08x.kzp", checksum);
    EXPECT_TRUE(FS_LoadServerPaks(list, true));
    EXPECT_EQ(LoadedNames(), (Strings{"tallowmere@1", "extra@1"}));
    // The server's package was loaded first, so its x.cfg hides the one in extra.
    EXPECT_EQ(FS::PakPath::ReadFile("x.cfg"), "base");

    FS::PakPath::ClearPaks();
    Cvar::SetValue("fs_extrapaks", "ghost");
    // The server's package still loads; the missing extra alone is fatal, where a missing server
    // package would give false.
    EXPECT_EXIT((void)FS_LoadServerPaks(list, true), ::testing::ExitedWithCode(1), "Could not load extra pak 'ghost'");
}

} // namespace
