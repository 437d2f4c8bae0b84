/*
 * Checks skin parsing, registration, shader lookup and the skin listing through the public
 * functions. Most tests hand Register a file name and its text, which it places in the fixture's
 * in-memory files before calling RE_RegisterSkin, and then inspect the record behind the returned
 * handle. Warnings are checked by capturing the log around the call. One test walks the skins of
 * real game packages instead. Expected handles and table sizes count the default skin in slot 0,
 * so the first skin a test registers gets handle 1.
 */
#include "engine/renderer/model/Skin.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/ListSkins.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

using Renderer::Test::ModelFiles;
using Renderer::Test::Occurrences;
using testing::ElementsAreArray;
using testing::HasSubstr;

class Skins : public Renderer::Test::ModelFixture {
protected:
    // Registers text as the content of the named file and can return what was logged meanwhile. A
    // name that is already in the table gives its old record, so a test that wants its text parsed
    // has to use a fresh name.
    static int Register(const std::string& name, const std::string& text, std::string* log = nullptr)
    {
        ModelFiles().files[name] = text;
        CaptureTarget capture;
        const int handle = RE_RegisterSkin(name.c_str());
        if (log)
            *log = capture.Text();
        return handle;
    }
    // Holds copies of the two names, so a whole skin can be compared by value with a literal list
    // rather than through hunk pointers.
    struct Surface {
        std::string name;
        std::string shader;
        bool operator==(const Surface&) const = default;
    };
    static std::vector<Surface> Surfaces(const skin_t& skin)
    {
        std::vector<Surface> surfaces;
        for (int i = 0; i < skin.numSurfaces; ++i)
            surfaces.push_back({ skin.surfaces[i]->name, skin.surfaces[i]->shader->name });
        return surfaces;
    }
};

// Each row gets a file name of its own from the counter, since a repeated name would return the
// first row's record. Surface names come out in lower case, while shader names keep theirs:
// "h_Head, Default" gives "h_head" and "Default". The 70-character name is cut to 63, which leaves
// room for the terminator. In "tag_a, s1,t1" just the tag word and its comma are consumed, so s1
// opens the next entry.
TEST_F(Skins, LinesGiveSurfacesAndModelsAndTagsAreSkipped)
{
    const std::string longName(70, 's');
    const struct {
        const char* name;
        std::string text;
        std::vector<Surface> surfaces;
    } cases[] = {
        { "two lines", "h_head,models/head/skin_a\ntag_head,\n", { { "h_head", "models/head/skin_a" } } },
        { "blank after the comma", "h_Head, Default\n", { { "h_head", "Default" } } },
        { "comments and quotes", "// a comment\n/* block\n , */ a,\"b c\"\r\nTAG_x\nB,d // end\n",
            { { "a", "b c" }, { "b", "d" } } },
        { "a long surface name", longName + ",x\n", { { longName.substr(0, 63), "x" } } },
        { "high-bit bytes separate", "\xe9one,\xa0two\n", { { "one", "two" } } },
        { "a tag line's next word starts the next entry", "tag_a, s1,t1\n", { { "s1", "t1" } } },
    };
    int n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const int handle = Register("models/s" + std::to_string(n++) + ".skin", row.text);
        ASSERT_NE(handle, 0);
        const skin_t& skin = *R_GetSkinByHandle(handle);
        EXPECT_EQ(Surfaces(skin), row.surfaces);
        EXPECT_EQ(skin.numModels, 0);
    }
}

// The prefix is matched ignoring case, but type and hash keep the case as written. "MD3_Upper"
// sums to 100631, and 100631 ^ (100631 >> 10) = 100631 ^ 98 = 100725. The body line is there
// because a skin with model lines alone would register as 0.
TEST_F(Skins, ModelLinesKeepTheirTypeAndItsHash)
{
    const int handle = Register("models/m.skin", "md3_head,models/players/x/head.md3\nMD3_Upper, up.md3\nbody,s\n");
    ASSERT_NE(handle, 0);
    const skin_t& skin = *R_GetSkinByHandle(handle);
    ASSERT_EQ(skin.numModels, 2);
    EXPECT_STREQ(skin.models[0]->type, "md3_head");
    EXPECT_STREQ(skin.models[0]->model, "models/players/x/head.md3");
    EXPECT_EQ(skin.models[0]->hash, 92735);
    EXPECT_STREQ(skin.models[1]->type, "MD3_Upper");
    EXPECT_STREQ(skin.models[1]->model, "up.md3");
    EXPECT_EQ(skin.models[1]->hash, 100725);
    EXPECT_EQ(Surfaces(skin), (std::vector<Surface> { { "body", "s" } }));
}

// Of 40 surfaces the first 32 are kept, s0 to s31, and of 7 model lines the first 5, m0 to m4. The
// model lines follow the surplus surfaces, which shows that parsing goes on after a kind is full.
// The closing surface line is one more surplus entry and must not bring a second warning.
TEST_F(Skins, LinesBeyondTheSlotsAreIgnoredWithOneWarning)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "s" + std::to_string(i) + ",shader" + std::to_string(i) + "\n";
    for (int i = 0; i < 7; ++i)
        text += "md3_" + std::to_string(i) + ",m" + std::to_string(i) + "\n";
    text += "last,one\n";
    std::string log;
    const int handle = Register("models/full.skin", text, &log);
    ASSERT_NE(handle, 0);
    const skin_t& skin = *R_GetSkinByHandle(handle);
    EXPECT_EQ(skin.numSurfaces, kMaxSkinSurfaces);
    EXPECT_EQ(skin.numModels, kMaxSkinModels);
    EXPECT_STREQ(skin.surfaces[31]->name, "s31");
    EXPECT_STREQ(skin.models[4]->model, "m4");
    EXPECT_EQ(Occurrences(log, "RE_RegisterSkin: models/full.skin has more than 32 surfaces, the rest are ignored"), 1);
    EXPECT_EQ(Occurrences(log, "RE_RegisterSkin: models/full.skin has more than 5 md3_ lines, the rest are ignored"), 1);
}

TEST_F(Skins, RegistrationRules)
{
    // 7 + 57 = 64 characters, the shortest length that is refused, as the terminator no longer
    // fits.
    const std::string longName = "models/" + std::string(57, 'k');
    const std::pair<const char*, const char*> refused[] = { { nullptr, "Empty name passed to RE_RegisterSkin" },
        { "", "Empty name passed to RE_RegisterSkin" }, { longName.c_str(), "Skin name exceeds MAX_QPATH" } };
    for (const auto& [name, notice] : refused) {
        SCOPED_TRACE(notice);
        CaptureTarget capture;
        EXPECT_EQ(RE_RegisterSkin(name), 0);
        EXPECT_THAT(capture.Text(), HasSubstr(notice));
    }
    // The refused names must be turned away before the file reader is asked.
    EXPECT_TRUE(ModelFiles().reads.empty());

    // Names are compared ignoring case, and a file is read once.
    const int handle = Register("models/A.skin", "a,b\n");
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(RE_RegisterSkin("MODELS/a.SKIN"), handle);
    // Only tag lines: 0, with the entry kept, and 0 again without a read.
    EXPECT_EQ(Register("models/tags.skin", "tag_a,\ntag_b,\n"), 0);
    // Three entries: the default skin, models/A.skin and models/tags.skin.
    EXPECT_EQ(R_SkinTable().numSkins, 3);
    // A file that cannot be read takes no entry.
    EXPECT_EQ(RE_RegisterSkin("models/missing.skin"), 0);
    EXPECT_EQ(R_SkinTable().numSkins, 3);
    EXPECT_EQ(ModelFiles().reads, (std::vector<std::string> { "models/A.skin", "models/tags.skin", "models/missing.skin" }));
    EXPECT_EQ(RE_RegisterSkin("models/tags.skin"), 0);
    EXPECT_EQ(ModelFiles().reads.size(), 3u);

    // With three entries the valid handles are 0 to 2, so these are the nearest values outside on
    // both sides.
    for (int handle : { -1, 3 }) {
        CaptureTarget capture;
        EXPECT_EQ(R_GetSkinByHandle(handle), R_SkinTable().skins[0]);
        EXPECT_THAT(capture.Text(), HasSubstr("R_GetSkinByHandle: hSkin=" + std::to_string(handle) + " out of range"));
    }

    // Fills the table with pointers to one existing record, which reaches the limit without
    // registering a thousand files. The name used next must not be in the table, or the search
    // would answer before the limit is tested.
    while (R_SkinTable().numSkins < MAX_SKINS)
        R_SkinTable().skins[R_SkinTable().numSkins++] = R_SkinTable().skins[1];
    std::string log;
    EXPECT_EQ(Register("models/more.skin", "a,b\n", &log), 0);
    EXPECT_THAT(log, HasSubstr("RE_RegisterSkin( 'models/more.skin' ) MAX_SKINS hit"));
}

// Covers the outcomes of the lookup. Skin 0 and the unused handle 99 give the surface's own shader
// without a warning. "legs" still gets the skin's shader although its image is missing, with a
// warning that names the shader. "arm" has an entry, but it names the default shader, so it ends
// like "head", which has none.
TEST_F(Skins, ASurfaceTakesTheSkinsShaderOrTheDefaultWithAWarning)
{
    // "found" is defined by script text; the missing image makes "missing" a default shader;
    // "<default>" is the default shader itself.
    static const char kFound[] = "found\n{\n{\nmap $whiteimage\n}\n}\n";
    R_AddShaderText(kFound);
    const int handle = Register("models/look.skin", "body,found\nlegs,textures/none/missing\narm,<default>\n");
    ASSERT_NE(handle, 0);
    shader_t* own = R_FindShader("own", SHADER_3D_DYNAMIC, RSF_DEFAULT);
    shader_t* defaultShader = R_ShaderTable().defaultShader;
    mdvSurface_t surface {};
    surface.shader = own;
    const struct {
        const char* surface;
        int skin;
        const char* shader;
        const char* warning;
    } cases[] = {
        { "body", 0, "own", nullptr },
        { "body", 99, "own", nullptr },
        { "body", handle, "found", nullptr },
        { "legs", handle, "textures/none/missing", "shader textures/none/missing in skin models/look.skin not found" },
        { "arm", handle, "<default>", "no shader for surface arm in skin models/look.skin" },
        { "head", handle, "<default>", "no shader for surface head in skin models/look.skin" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.surface) + " " + std::to_string(row.skin));
        Zk_strncpyz(surface.name, row.surface, sizeof surface.name);
        CaptureTarget capture;
        const shader_t* shader = R_SkinShaderForSurface(row.skin, surface);
        EXPECT_STREQ(shader->name, row.shader);
        if (row.warning)
            EXPECT_THAT(capture.Text(), HasSubstr(row.warning));
        else
            EXPECT_THAT(capture.Text(), testing::Not(HasSubstr("skin")));
    }
    // The surface still carries the last row's name, "head". Comparing pointers shows that the
    // result is the default shader itself and not just one of the same name.
    EXPECT_EQ(R_SkinShaderForSurface(handle, surface), defaultShader);
}

TEST_F(Skins, EverySkinOfTheGameDataHasSurfaces)
{
    R_SetModelFileReader(nullptr);
    for (const char* pak : { Renderer::Test::kPak085, Renderer::Test::kPak088 }) {
        SCOPED_TRACE(pak);
        int skins = 0;
        for (const std::string& path : Renderer::Test::OpenArenaModelFiles(pak, ".skin")) {
            SCOPED_TRACE(path);
            skins++;
            const int handle = RE_RegisterSkin(path.c_str());
            ASSERT_NE(handle, 0);
            EXPECT_GE(R_GetSkinByHandle(handle)->numSurfaces, 1);
        }
        // The exact counts keep the test from passing when a package lists no skins and the loop
        // body never runs.
        EXPECT_EQ(skins, pak == Renderer::Test::kPak085 ? 32 : 12);
    }
    // Leaves no package mounted for the tests that follow.
    FS::PakPath::ClearPaks();
}

// The default skin's one surface has an empty name, hence the bare "= <default>" line. The md3_
// line of the second skin does not show up, as the listing prints surfaces and not models.
TEST_F(Skins, TheListingShowsEverySkinFromTheDefaultOn)
{
    const auto list = [] {
        CaptureTarget capture;
        R_ListSkinsCmd();
        return Renderer::Test::WithoutDebugLines(capture.Text());
    };
    EXPECT_EQ(list(), "------------------\n  0:<default skin>\n        = <default>\n------------------\n");
    ASSERT_NE(Register("models/x/a.skin", "h_head,alpha\nbody,beta\nmd3_x,y\n"), 0);
    EXPECT_EQ(list(),
        "------------------\n  0:<default skin>\n        = <default>\n  1:models/x/a.skin\n       h_head = alpha\n"
        "       body = beta\n------------------\n");
}

} // namespace
