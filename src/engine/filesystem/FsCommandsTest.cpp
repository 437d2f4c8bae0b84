/*
 * Runs the file system's console commands as typed text and compares the lines they print. The
 * fixture loads one package and writes a few home files with different names, so a line shows
 * which of the two it came from. Run collects the output through its own Environment, and Split
 * cuts the output of "dir" at its headings. Completion is not reached by running a command, so its
 * test calls the command object directly.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakSetFixture.h"

namespace {

using ::testing::UnorderedElementsAre;
using Strings = std::vector<std::string>;

class PrintCollector : public Cmd::Environment {
public:
    // The view may not outlast the call, so the text is copied. Each call adds one element, which
    // is why the "\n" printed by "dir" can be found as an element of its own.
    void Print(std::string_view text) override { printed.emplace_back(text); }
    void ExecuteAfter(std::string_view, bool) override {}
    Strings printed;
};

class FsCommandsTest : public FS::Test::PakSetFixture {
protected:
    void SetUp() override
    {
        PakSetFixture::SetUp();
        // The entry in maps/sub is there to show that "dir maps" does not go down into subfolders.
        archive = MakePak("data_1.kzp", {{"maps/arena.bsp", "a"}, {"maps/notes.txt", "n"}, {"maps/sub/deep.bsp", "d"},
                                            {"scripts/a.shader", "s"}, {"top.cfg", "t"}});
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "data"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        tree.Write("home/maps/home.bsp");
        tree.MakeDir("home/maps/custom");
        tree.Write("home/only-home.txt");
    }

    Strings Run(const std::string& command)
    {
        PrintCollector env;
        Cmd::ExecuteCommand(command, false, &env);
        return env.printed;
    }

    // The lines between the two listings' headings, and after the second.
    static void Split(const Strings& out, Strings& paks, Strings& home)
    {
        // The headings and the gap take five lines, and at least one entry or error line is
        // expected after them. A failed ASSERT leaves only this function, so the caller goes on
        // with its lists unchanged.
        ASSERT_GE(out.size(), 6u);
        ASSERT_EQ(out[0], "In Paks:");
        ASSERT_EQ(out[1], "--------");
        auto gap = std::find(out.begin(), out.end(), "\n");
        ASSERT_NE(gap, out.end());
        ASSERT_EQ(*(gap + 1), "In Homepath");
        ASSERT_EQ(*(gap + 2), "-----------");
        paks.assign(out.begin() + 2, gap);
        home.assign(gap + 3, out.end());
    }

    std::string archive;
};

TEST_F(FsCommandsTest, DirListsPackagesThenHome)
{
    Strings paks, home;
    Split(Run("dir maps"), paks, home);
    // The package listing leaves out the folder maps/sub, whereas the home listing shows its
    // folder custom with a slash.
    EXPECT_THAT(paks, UnorderedElementsAre("arena.bsp", "notes.txt"));
    EXPECT_THAT(home, UnorderedElementsAre("home.bsp", "custom/"));

    Split(Run("dir maps *.BSP"), paks, home);
    EXPECT_THAT(paks, UnorderedElementsAre("arena.bsp"));
    EXPECT_THAT(home, UnorderedElementsAre("home.bsp"));

    Split(Run("dir \"\""), paks, home);
    EXPECT_THAT(paks, UnorderedElementsAre("top.cfg"));
    EXPECT_THAT(home, UnorderedElementsAre("maps/", "only-home.txt"));
}

TEST_F(FsCommandsTest, DirOfMissingOrEscapingPathSaysSo)
{
    // An absolute or climbing path would list folders outside the home path.
    for (const char* command : {"dir nowhere", "dir ../..", "dir /etc", "dir maps/../.."}) {
        SCOPED_TRACE(command);
        Strings paks, home;
        // The package half finds nothing and stays silent; the error comes from the home half
        // alone.
        Split(Run(command), paks, home);
        EXPECT_TRUE(paks.empty());
        EXPECT_EQ(home, Strings{"^1ERROR^*: Path does not exist"});
    }
}

TEST_F(FsCommandsTest, WrongArgumentCountsPrintUsage)
{
    EXPECT_EQ(Run("dir"), Strings{"usage: dir <path> [filter]"});
    EXPECT_EQ(Run("dir a b c"), Strings{"usage: dir <path> [filter]"});
    EXPECT_EQ(Run("which"), Strings{"usage: which <file>"});
    EXPECT_EQ(Run("which a b"), Strings{"usage: which <file>"});
}

TEST_F(FsCommandsTest, WhichNamesTheHoldingPackage)
{
    // The lookup ignores letter case, but the message repeats the name as it was typed.
    EXPECT_EQ(Run("which SCRIPTS/A.SHADER"), Strings{"File \"SCRIPTS/A.SHADER\" found in \"" + archive + "\""});
    EXPECT_EQ(Run("which only-home.txt"), Strings{"File not found: \"only-home.txt\""});

    const Cmd::CmdBase* which = Cmd::GetCommandMap().at("which").cmd;
    Cmd::Args args("which ma");
    Cmd::CompletionList offered = which->Complete(1, args, "ma");
    Strings candidates;
    for (const auto& [candidate, description] : offered)
        candidates.push_back(candidate);
    EXPECT_THAT(candidates, ::testing::Contains("maps/"));
    EXPECT_TRUE(which->Complete(2, args, "ma").empty());
}

TEST_F(FsCommandsTest, ListPathsShowsHomeAndLoadedPackages)
{
    EXPECT_EQ(Run("listPaths"), (Strings{"Home path: " + FS::homePath, "Loaded pak: " + archive}));
    FS::PakPath::ClearPaks();
    // The command is found in lower case too, and its extra argument has no effect. With the
    // packages cleared only the home line is left.
    EXPECT_EQ(Run("listpaths ignored"), Strings{"Home path: " + FS::homePath});
}

} // namespace
