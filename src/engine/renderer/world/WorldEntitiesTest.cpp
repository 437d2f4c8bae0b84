// The worldspawn keys and the token walk of the entity text.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/testing/PatchTestSupport.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldEntities.h"

namespace {

using namespace Renderer::Test;
using testing::HasSubstr;
using testing::Not;

// Fixture whose Read feeds entity text straight to R_LoadEntities, without a map file, and hands
// back what was logged. Tests change the ambient settings, so TearDown puts their defaults back
// before the base fixture is torn down.
class WorldEntities : public WorldFixture {
protected:
    void TearDown() override
    {
        SetAmbient("0.125", "1.0");
        WorldFixture::TearDown();
    }
    static void SetAmbient(const char* forceAmbient, const char* ambientScale)
    {
        PatchTest::SetSetting("r_forceAmbient", forceAmbient, "0.125", Cvar::LegacyLatch);
        PatchTest::SetSetting("r_ambientScale", ambientScale, "1.0", Cvar::Cheat | Cvar::LegacyLatch);
    }
    // The log of reading the text as the world's override.
    static std::string Read(const std::string& text)
    {
        CvarCapture capture;
        R_LoadEntities(R_WorldRecord(), {}, text);
        return capture.Text();
    }
};

// Runs a row's text through R_LoadEntities from a fresh state and compares the log, grid spacing,
// ambient light, deluxe flag and overbright bits. The rows also fix where the scan stops: a remap
// without ';' ends it, so the gridsize after it is not read and 64 64 128 stays.
TEST_F(WorldEntities, WorldspawnKeys)
{
    struct Case {
        const char* text;
        const char* forceAmbient;
        const char* ambientScale;
        // Goes into deluxeMappingEnabled, which decides whether the deluxe keys set the flag or
        // just log.
        bool deluxeAtStart;
        std::vector<const char*> logged;
        std::vector<const char*> notLogged;
        vec3_t gridSize;
        vec3_t ambient; // as r_forceAmbient leaves it before the keys
        bool deluxe;
        int overBrightBits;
    };
    // Missing numbers keep what was there: "32 16" gives 32 16 128, and with r_forceAmbient 0 and
    // scale 2 the ambient "0.25 0.5" gives 0.5 1 0. Overbright bits are clamped to 0 to 3 and then
    // cut, so 7 gives 3 and 2.9 gives 2. A wrong classname warns yet the scan goes on, and an
    // empty value is skipped without a warning.
    const std::vector<Case> cases = {
        {"{ \"vertexremapshader\" \"a\" \"gridsize\" \"8 8 8\" }", "0.125", "1.0", false,
            {"Warn: no semi colon in vertexshaderremap 'a'"}, {}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"remapshader\" \"textures/a\" \"gridsize\" \"8 8 8\" }", "0.125", "1.0", false,
            {"Warn: no semi colon in shaderremap 'textures/a'"}, {}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"gridsize\" \"32 16\" }", "0.125", "1.0", false, {}, {"Warn:"}, {32, 16, 128}, {0, 0, 0}, false, 0},
        {"{ \"GridSize\" \"8 8 8\" \"_color\" \"0.5 0.5 0.5\" }", "0.125", "1.0", false, {}, {}, {8, 8, 8}, {0, 0, 0}, false, 0},
        {"{ \"_color\" \"0.5 0.5 0.5\" }", "0", "2", false, {}, {}, {64, 64, 128}, {1, 1, 1}, false, 0},
        {"{ \"ambientColor\" \"0.25 0.5\" }", "0", "2", false, {}, {}, {64, 64, 128}, {0.5, 1, 0}, false, 0},
        {"{ \"deluxeMapping\" \"1\" }", "0.125", "1.0", false, {"map features directional light mapping"}, {}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"deluxeMapping\" \"1\" }", "0.125", "1.0", true, {"map features directional light mapping"}, {}, {64, 64, 128}, {0, 0, 0}, true, 0},
        {"{ \"_zolvi2_cmdline\" \"-light -fast -deluxe -samples 2\" }", "0.125", "1.0", true,
            {"map features directional light mapping"}, {}, {64, 64, 128}, {0, 0, 0}, true, 0},
        {"{ \"_zolvi2_cmdline\" \"-light -fast\" }", "0.125", "1.0", true, {}, {"directional"}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"mapOverBrightBits\" \"7\" }", "0.125", "1.0", false, {}, {}, {64, 64, 128}, {0, 0, 0}, false, 3},
        {"{ \"mapOverBrightBits\" \"-1\" }", "0.125", "1.0", false, {}, {}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"mapOverBrightBits\" \"2.9\" }", "0.125", "1.0", false, {}, {}, {64, 64, 128}, {0, 0, 0}, false, 2},
        {"{ \"hdrRGBE\" \"1\" }", "0.125", "1.0", false, {"map features HDR light mapping"}, {}, {64, 64, 128}, {0, 0, 0}, false, 0},
        {"{ \"classname\" \"light\" \"gridsize\" \"8 8 8\" }", "0.125", "1.0", false,
            {"Warn: expected worldspawn found 'light'"}, {}, {8, 8, 8}, {0, 0, 0}, false, 0},
        {"\"gridsize\" \"8 8 8\" { }", "0.125", "1.0", false, {}, {"Warn:"}, {8, 8, 8}, {0, 0, 0}, false, 0},
        {"{ \"gridsize\" \"8 8 8\"", "0.125", "1.0", false,
            {"Warn: unexpected end of entities string while parsing worldspawn"}, {}, {8, 8, 8}, {0, 0, 0}, false, 0},
        {"{ \"gridsize\" \"\" } { \"gridsize\" \"8 8 8\" }", "0.125", "1.0", false, {}, {"Warn:"}, {64, 64, 128}, {0, 0, 0}, false, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        SetAmbient(row.forceAmbient, row.ambientScale);
        // Read does not go through RE_LoadWorldMap, which fills the ambient light from
        // r_forceAmbient, so rows with 0.125 expect 0 here.
        R_InitWorldState();
        // The key writes the bits only when it is present, so without the reset the 2 from the
        // "2.9" row would still be there in the next one.
        R_Overbright() = {};
        R_WorldState().deluxeMappingEnabled = row.deluxeAtStart;
        const std::string log = Read(row.text);
        for (const char* text : row.logged)
            EXPECT_THAT(log, HasSubstr(text));
        for (const char* text : row.notLogged)
            EXPECT_THAT(log, Not(HasSubstr(text)));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(R_WorldRecord().lightGridSize[i], row.gridSize[i]) << i;
            EXPECT_EQ(R_WorldState().worldAmbientLight[i], row.ambient[i]) << i;
        }
        EXPECT_EQ(R_WorldState().worldHasDeluxeMaps, row.deluxe);
        EXPECT_EQ(R_Overbright().mapOverBrightBits, row.overBrightBits);
    }
}

// The key is compared by its first 11 characters and by case: "remapshader1" still remaps a to b,
// while "RemapShader" matches nothing and leaves c alone. "vertexremapshader" is checked for its
// ';' and remaps nothing, so b has no target either.
TEST_F(WorldEntities, RemapKeysAreCaseSensitivePrefixes)
{
    AddFile("textures/a");
    AddFile("textures/b");
    AddFile("textures/c");
    // The shaders are looked up before the text is read, so the remap can be seen on these very
    // records.
    shader_t* a = R_FindShader("textures/a", SHADER_3D_STATIC, 0);
    shader_t* b = R_FindShader("textures/b", SHADER_3D_STATIC, 0);
    shader_t* c = R_FindShader("textures/c", SHADER_3D_STATIC, 0);
    (void)Read("{ \"remapshader1\" \"textures/a;textures/b\" \"RemapShader\" \"textures/c;textures/b\" "
               "\"vertexremapshader\" \"textures/b;textures/a\" }");
    EXPECT_EQ(a->remapTarget, b);
    EXPECT_EQ(c->remapTarget, nullptr);
    EXPECT_EQ(b->remapTarget, nullptr);
}

// The walk covers the text of both entities, not just worldspawn, and ends with false; the second
// pass shows that the same call has put the cursor back to the start.
TEST_F(WorldEntities, TokensOfTheWholeTextThenFalseThenAgain)
{
    (void)Read("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"info_player_deathmatch\" }");
    const std::vector<std::string> expected = {"{", "classname", "worldspawn", "}", "{", "classname", "info_player_deathmatch", "}"};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> tokens;
        char buffer[64];
        while (R_GetEntityToken(buffer, sizeof buffer))
            tokens.push_back(buffer);
        EXPECT_EQ(tokens, expected) << pass;
    }
    // Five characters and the NUL fit. The first call takes "{" and the second cuts "classname" to
    // "class".
    char small[6];
    ASSERT_TRUE(R_GetEntityToken(small, sizeof small));
    ASSERT_TRUE(R_GetEntityToken(small, sizeof small));
    EXPECT_STREQ(small, "class");
}

// ".ent" files beside a real map, from a package of their own.
TEST_F(WorldEntities, EntFileBesideTheMapReplacesItsText)
{
    LoadLegacyPak(kPak088);
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    EXPECT_THAT(std::string(R_WorldRecord().entityString), HasSubstr("worldspawn"));

    ScratchDir scratch;
    std::filesystem::create_directory(scratch.Path() + "/maps");
    std::ofstream(scratch.Path() + "/maps/aggressor.ent") << "{ \"gridsize\" \"16 16 16\" }";
    // Loaded next to the first package, so the map still comes from there and the .ent file from
    // the directory.
    LoadLegacyPak(scratch.Path() + "/", FS::PAK_DIR);
    // The world can be loaded once per renderer start, as RE_LoadWorldMap drops while
    // worldLoadStarted is set.
    Restart();
    const auto [drop, log] = Load("maps/aggressor.bsp");
    ASSERT_EQ(drop, "");
    EXPECT_STREQ(R_WorldRecord().entityString, "{ \"gridsize\" \"16 16 16\" }");
    // The light grid is placed with the file's spacing; the map's lump does not fit it.
    EXPECT_THAT(log, HasSubstr("grid size (16 16 16)"));
    EXPECT_THAT(log, HasSubstr("light grid mismatch, default light grid used"));
}

// A missing .ent file is ignored, but one that is there and cannot be read must stop the load
// instead of falling back to the map's text.
TEST_F(WorldEntities, UnreadableEntFileDrops)
{
    ScratchDir scratch;
    const std::string script = scratch.Path() + "/make.py";
    // A stored member whose bytes no longer match their checksum.
    std::ofstream(script) << "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('maps/aggressor.ent', '{ }' * 20)\n"
                             "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                             "at = data.find(b'{ }')\n"
                             "data[at] = ord('x')\n"
                             "open(sys.argv[1], 'wb').write(data)\n";
    const std::string pak = scratch.Path() + "/ents.pk3";
    (void)RunPythonTool(script, {pak});
    LoadLegacyPak(kPak088);
    LoadLegacyPak(pak);
    const std::string drop = Load("maps/aggressor.bsp").first;
    EXPECT_THAT(drop, HasSubstr("Could not read file 'maps/aggressor.ent': "));
}

} // namespace
