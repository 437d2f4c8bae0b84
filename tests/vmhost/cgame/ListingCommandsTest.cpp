// The console commands that print a list a row at a time, each with more rows than the log's
// spam suppression lets through, run for an environment of their own as a remote console
// runs them: every row reaches that environment. Under the test command's display (the
// renderer's commands come with the renderer).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skin.h"
#include "engine/server/OperatorCommands.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"

namespace {

constexpr int kRows = 11;

std::string Numbered(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

// Cvars of the info string that the flag selects, kRows of them.
void MakeInfoCvars(const char* prefix, uint32_t flag)
{
    for (int i = 0; i < kRows; ++i)
        Cvar_Get(Numbered(prefix, i).c_str(), "value", static_cast<int>(flag));
}

class ListingCommandsTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ClientTest::InitClientOnce();
        PrepareClientForCGame("3");
        // The suppression is what a row printed through a logger meets.
        Cvar::SetValue("logs.suppression.enabled", "on");
        FS::PakPath::LoadPak({"data", "", std::nullopt, FS::PAK_ZIP, FS::Test::kGameDataPak}, std::nullopt, "",
            FS::PakPath::Dependencies::Skip);
        StartCGameWith("cgame");
        Cvar::SetValueForce("sv_running", "1");
        SV_AddOperatorCommands();
    }
    void TearDown() override
    {
        SV_RemoveOperatorCommands();
        Cvar::SetValueForce("sv_running", "0");
        cgvm.Stop();
        Client::CGameInput() = {};
        CL_ShutdownRenderer(false);
        Hunk_Clear();
        FS::PakPath::ClearPaks();
        Client::Static().state = Client::ConnState::Disconnected;
        ModuleFixture::TearDown();
    }
};

TEST_F(ListingCommandsTest, EveryRowReachesTheCommandsEnvironment)
{
    struct Row {
        const char* command;
        // Makes the rows; returns how many printed lines hold the marker.
        std::function<size_t()> prepare;
        const char* marker;
    };
    const std::vector<Row> rows {
        {"listModes", [] { return size_t {20}; }, "Mode "},
        {"listAnimations",
            [] {
                for (int i = 0; i < kRows; ++i)
                    (void)R_AllocAnimation(Numbered("listed/animation", i).c_str());
                return size_t {kRows};
            },
            "'listed/animation"},
        {"listModels",
            [] {
                for (int i = 0; i < kRows; ++i)
                    (void)R_AllocModel(Numbered("listed/model", i).c_str());
                return size_t {kRows};
            },
            " MB 'listed/model"},
        {"listSkins",
            [] {
                // The default skin's one surface, then those of the player model's skins.
                size_t surfaces = 1;
                for (const char* colour : {"blue", "dark_red", "red"}) {
                    for (const char* part : {"head", "lower", "upper"}) {
                        const int handle
                            = RE_RegisterSkin((std::string("models/players/angelyss/") + part + "_" + colour + ".skin").c_str());
                        EXPECT_GT(handle, 0) << part << " " << colour;
                        surfaces += static_cast<size_t>(R_GetSkinByHandle(handle)->numSurfaces);
                    }
                }
                return surfaces;
            },
            "       "},
        {"configstrings",
            [] {
                Client::Static().state = Client::ConnState::Active;
                for (int i = 0; i < kRows; ++i)
                    Client::Game().configstrings[static_cast<size_t>(100 + i)] = Numbered("listed", i);
                return size_t {kRows};
            },
            ": listed"},
        {"clientinfo",
            [] {
                MakeInfoCvars("listed_user", Cvar::UserInfo);
                return size_t {kRows};
            },
            "listed_user"},
        {"serverinfo",
            [] {
                MakeInfoCvars("listed_server", Cvar::ServerInfo);
                return size_t {kRows};
            },
            "listed_server"},
        {"systeminfo",
            [] {
                MakeInfoCvars("listed_system", Cvar::SystemInfo);
                return size_t {kRows};
            },
            "listed_system"},
        {"fieldinfo", [] { return size_t {61}; }, "{ NETF ("},
        {"meminfo",
            [] {
                // The application's start registers it; this program starts no application.
                Cmd_AddCommand("meminfo", Hunk_MemInfo);
                size_t lines = 0;
                for (const std::string& line : Hunk_MemInfoLines())
                    lines += line.find(" bytes (") != std::string::npos;
                return lines;
            },
            " bytes ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const size_t expected = row.prepare();
        Cmd::test::CapturingEnvironment environment;
        Cmd::ExecuteCommand(row.command, false, &environment);
        size_t found = 0;
        std::string printed;
        for (const std::string& line : environment.printed) {
            found += line.find(row.marker) != std::string::npos;
            printed += line + "\n";
        }
        EXPECT_EQ(found, expected) << printed;
    }
}

} // namespace
