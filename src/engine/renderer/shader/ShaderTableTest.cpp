/*
 * Tests the shader table from renderer start to a full table, working through the public lookup
 * and registration calls. The tests put image files or script text in place, ask for shaders by
 * name, then compare the records, the table's counts and the captured log. Several tests rely on a
 * fresh table of exactly five shaders, so what the start creates is a shared assumption. The log
 * matters as much as the result, since a repeated lookup must stay silent. The second half adds
 * script definitions through a fixture of its own, which keeps their text alive until the test
 * ends.
 */
#include "engine/renderer/shader/ShaderTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/sys/GLimp.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::Occurrences;
using Renderer::Test::ReadCount;
using testing::HasSubstr;

using ShaderTableTest = ImageTableFixture;

// The stages form a half-open range, so the pointer difference is the count, and a shader without
// stages gives 0.
int StageCount(const shader_t& shader)
{
    return static_cast<int>(shader.stageEnd - shader.stageList);
}

TEST_F(ShaderTableTest, StartMakesTheDefaultShaderThenTheLightShaders)
{
    // The start is run again under the capture so that its log can be examined. The images come
    // before the shaders because the default shader's stage points at a built-in image.
    R_ShutdownImages();
    Hunk_Clear();
    CaptureTarget capture;
    R_InitImages();
    R_InitShaders();
    const std::string log = capture.Text();

    const size_t internal = log.find("----- CreateInternalShaders -----");
    const size_t external = log.find("----- CreateExternalShaders -----");
    // Both headings must be present before their positions are compared, and the second one also
    // seeds the order check of the light shaders below.
    ASSERT_NE(internal, std::string::npos) << log;
    ASSERT_NE(external, std::string::npos) << log;
    EXPECT_LT(internal, external);
    const ShaderTable& table = R_ShaderTable();
    const shader_t& fallback = *table.defaultShader;
    EXPECT_STREQ(fallback.name, "<default>");
    EXPECT_EQ(fallback.handle, 0);
    EXPECT_EQ(table.shaders[0], &fallback);
    EXPECT_EQ(fallback.shaderType, SHADER_3D_DYNAMIC);
    ASSERT_EQ(StageCount(fallback), 1);
    EXPECT_EQ(fallback.stageList[0].stageType, ST_DIFFUSEMAP);
    EXPECT_TRUE(fallback.stageList[0].enabled);
    EXPECT_EQ(fallback.stageList[0].bundles[0].images[0], builtinImages.defaultImage);

    const shader_t* lights[] = { table.defaultPointLightShader, table.defaultProjectedLightShader,
        table.defaultDynamicLightShader };
    const char* names[] = { "lights/defaultPointLight", "lights/defaultProjectedLight", "lights/defaultDynamicLight" };
    // The position moves forward through the log: the first warning must follow the external
    // heading and each later one the warning before it, which pins the creation order as well as
    // the handles.
    size_t last = external;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(lights[i], nullptr);
        EXPECT_STREQ(lights[i]->name, names[i]);
        EXPECT_EQ(lights[i]->shaderType, SHADER_LIGHT);
        EXPECT_EQ(lights[i]->registrationFlags(), 1);
        // The default shader and its depth pass come first.
        EXPECT_EQ(lights[i]->handle, i + 2);
        // No image files exist for these names here, so each light shader is expected to warn
        // exactly once while it is made.
        const std::string warning = std::string("Couldn't find image file '") + names[i] + "'";
        EXPECT_EQ(Occurrences(log, warning), 1) << log;
        const size_t at = log.find(warning);
        EXPECT_GT(at, last);
        last = at;
    }
    // Handle 0 is the default shader, 1 its depth pass and 2 to 4 the light shaders. Other tests
    // compare against this 5 to show that a call added nothing.
    EXPECT_EQ(table.numShaders, 5);
}

// Null and empty names are treated alike, whatever type is asked for: no warning, and no record
// added to the table.
TEST_F(ShaderTableTest, AnEmptyNameIsTheDefaultShaderAtOnce)
{
    std::string log = CapturedLog([] {
        EXPECT_EQ(R_FindShader("", SHADER_2D, 0), R_ShaderTable().defaultShader);
        EXPECT_EQ(R_FindShader(nullptr, SHADER_LIGHT, 0), R_ShaderTable().defaultShader);
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(R_ShaderTable().numShaders, 5);
}

TEST_F(ShaderTableTest, ANameWithAnExtensionFindsTheShaderWithout)
{
    AddFile("textures/a");
    shader_t* shader = R_FindShader("textures/a", SHADER_3D_DYNAMIC, 1);
    EXPECT_FALSE(shader->isDefault);
    // Lookup drops the extension and ignores case, so all three spellings must give the same
    // record and not merely an equal one.
    EXPECT_EQ(R_FindShader("textures/a.tga", SHADER_3D_DYNAMIC, 1), shader);
    EXPECT_EQ(R_FindShader("TEXTURES/A.jpg", SHADER_3D_DYNAMIC, 1), shader);
}

// A shader that was really built matches only its own type, so one name can own several records. A
// default shader matches every type, so a name that failed once is not tried again for another
// type.
TEST_F(ShaderTableTest, TypesGetShadersOfTheirOwnUnlessTheFirstIsADefault)
{
    AddFile("models/a");
    shader_t* flat = R_FindShader("models/a", SHADER_2D, 0);
    shader_t* solid = R_FindShader("models/a", SHADER_3D_DYNAMIC, 0);
    EXPECT_NE(flat, solid);
    EXPECT_EQ(R_FindShader("models/a", SHADER_2D, 0), flat);
    EXPECT_EQ(R_FindShader("models/a", SHADER_3D_DYNAMIC, 0), solid);
    // Both show the one image.
    EXPECT_EQ(flat->stageList[0].bundles[0].images[0], solid->stageList[0].bundles[0].images[0]);
    // Two shaders were made but the file was read once: the second one takes the image already
    // loaded.
    EXPECT_EQ(ReadCount(), 1);

    CaptureTarget capture;
    shader_t* missing = R_FindShader("models/none", SHADER_2D, 0);
    EXPECT_TRUE(missing->isDefault);
    // A failed name gets a default record of its own, not handle 0. Keeping the name on it is what
    // lets the next two lookups find it.
    EXPECT_NE(missing, R_ShaderTable().defaultShader);
    EXPECT_STREQ(missing->name, "models/none");
    EXPECT_EQ(R_FindShader("models/none", SHADER_3D_STATIC, 0), missing);
    EXPECT_EQ(R_FindShader("models/none.tga", SHADER_LIGHT, 0), missing);
    // Three lookups with three different types, one of them with an extension, leave a single
    // warning because only the first one searched for the image.
    EXPECT_EQ(Occurrences(capture.Text(), "Couldn't find image file 'models/none'"), 1) << capture.Text();
}

TEST_F(ShaderTableTest, AMissingImageWarnsOnceAndTheSecondLookupIsSilent)
{
    shader_t* first = nullptr;
    std::string log = CapturedLog([&] { first = R_FindShader("gfx/missing", SHADER_2D, 0); });
    EXPECT_THAT(log, HasSubstr("Warn: Couldn't find image file 'gfx/missing'\n"));
    EXPECT_TRUE(first->isDefault);
    // With no image there is nothing to draw, so the record has no stage and takes the fog sort.
    // The failed light shaders of the start land between the opaque and the blended shaders in the
    // sort test below.
    EXPECT_EQ(StageCount(*first), 0);
    EXPECT_EQ(first->shaderSort, static_cast<float>(SS_FOG));
    log = CapturedLog([&] { EXPECT_EQ(R_FindShader("gfx/missing", SHADER_2D, 0), first); });
    EXPECT_EQ(log, "");
}

// One image, one registration per row: what the implicit shader shows and how it asks for
// the image.
TEST_F(ShaderTableTest, ImplicitShadersByTypeAndFlag)
{
    // Light shaders keep their attenuation stages only with the legacy real-time light renderer.
    GLimp_Config2().realtimeLighting = true;
    // This setting and the flag above are global, so both are put back at the end of the test.
    // Without them the light row would not keep its two stages.
    Cvar::SetValue("r_realtimeLightingRenderer", "0");
    // The stage fields describe the first stage, while the image fields describe the image of the
    // last one. The two differ only in the light row, which has two stages.
    struct Case {
        const char* name;
        shaderType_t type;
        int flags;
        int stages;
        int stageType;
        int rgbGen;
        int alphaGen;
        int cullMode;
        float sort;
        int imageBits;
        int imageFilter;
        int imageWrap;
        bool viewAlignedSprite;
    };
    const Case kCases[] = {
        { "2D", SHADER_2D, 0, 1, ST_COLORMAP, CGEN_VERTEX, AGEN_VERTEX, 1, SS_BLEND0, 0, FILTER_DEFAULT, WRAP_REPEAT, false },
        { "3D_DYNAMIC", SHADER_3D_DYNAMIC, 0, 1, ST_COLLAPSE_DIFFUSEMAP, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, 0,
            SS_OPAQUE, 0, FILTER_DEFAULT, WRAP_REPEAT, false },
        { "3D_STATIC", SHADER_3D_STATIC, 0, 1, ST_COLLAPSE_DIFFUSEMAP, CGEN_IDENTITY, AGEN_IDENTITY, 0, SS_OPAQUE, 0,
            FILTER_DEFAULT, WRAP_REPEAT, false },
        { "LIGHT", SHADER_LIGHT, 0, 2, ST_ATTENUATIONMAP_XZ, CGEN_IDENTITY, AGEN_IDENTITY, 0, SS_OPAQUE, 0, FILTER_DEFAULT,
            WRAP_REPEAT, false },
        { "no picmip", SHADER_2D, RSF_NOMIP, 1, ST_COLORMAP, CGEN_VERTEX, AGEN_VERTEX, 1, SS_BLEND0, IMAGE_NO_PICMIP,
            FILTER_DEFAULT, WRAP_REPEAT, false },
        { "fit screen", SHADER_2D, RSF_FITSCREEN, 1, ST_COLORMAP, CGEN_VERTEX, AGEN_VERTEX, 1, SS_BLEND0, IMAGE_FIT_SCREEN,
            FILTER_LINEAR, WRAP_CLAMP, false },
        { "colour grade", SHADER_3D_STATIC, RSF_COLOR_GRADE, 1, ST_COLLAPSE_DIFFUSEMAP, CGEN_IDENTITY, AGEN_IDENTITY, 0,
            SS_OPAQUE, IMAGE_COLOR_GRADE, FILTER_DEFAULT, WRAP_REPEAT, false },
        { "sprite", SHADER_2D, RSF_SPRITE, 1, ST_COLORMAP, CGEN_VERTEX, AGEN_VERTEX, 1, SS_BLEND0, 0, FILTER_DEFAULT,
            WRAP_REPEAT, true },
        { "no picmip fit screen", SHADER_2D, RSF_NOMIP | RSF_FITSCREEN, 1, ST_COLORMAP, CGEN_VERTEX, AGEN_VERTEX, 1,
            SS_BLEND0, IMAGE_NO_PICMIP | IMAGE_FIT_SCREEN, FILTER_LINEAR, WRAP_CLAMP, false },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        std::string name = std::string("gfx/implicit_") + row.name;
        // Each row gets a name of its own, so every lookup builds a new shader instead of finding
        // an earlier one. For example "no picmip" becomes gfx/implicit_no_picmip.
        std::replace(name.begin(), name.end(), ' ', '_');
        AddFile(name);
        CaptureTarget capture;
        const shader_t& shader = *R_FindShader(name.c_str(), row.type, row.flags);
        EXPECT_THAT(capture.Text(), HasSubstr("loading '" + name + "' image as shader\n"));
        EXPECT_FALSE(shader.isDefault);
        EXPECT_EQ(shader.shaderType, row.type);
        EXPECT_EQ(shader.registrationFlags(), row.flags);
        EXPECT_EQ(shader.cullMode, row.cullMode);
        EXPECT_EQ(shader.shaderSort, row.sort);
        // The flag has to reach both the shader and its image, so it is checked here and again
        // through the image bits below.
        EXPECT_EQ(shader.noPicMip, (row.flags & RSF_NOMIP) != 0);
        EXPECT_EQ(shader.fitScreen, (row.flags & RSF_FITSCREEN) != 0);
        EXPECT_EQ(shader.viewAlignedSprite, row.viewAlignedSprite);
        ASSERT_EQ(StageCount(shader), row.stages);
        const shaderStage_t& stage = shader.stageList[0];
        EXPECT_TRUE(stage.enabled);
        EXPECT_EQ(stage.stageType, row.stageType);
        EXPECT_EQ(stage.rgbGen, row.rgbGen);
        EXPECT_EQ(stage.alphaGen, row.alphaGen);
        // Finishing never takes anything off a "2D" shader's stage.
        if (row.type == SHADER_2D) {
            EXPECT_EQ(stage.glStateBits, 0x4010u);
        }

        // The named image sits in the last stage: index 0 for the one-stage rows, index 2 - 1 = 1
        // for the light row, whose first stage holds the falloff image.
        const image_t* image = shader.stageList[row.stages - 1].bundles[0].images[0];
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->name, name);
        EXPECT_EQ(image->bits, static_cast<uint32_t>(row.imageBits));
        EXPECT_EQ(image->filterType, row.imageFilter);
        // The extra parentheses keep the braces and their comma together, as the macro would
        // otherwise split them into two arguments.
        EXPECT_EQ(image->wrapType, (wrapType_t { row.imageWrap, row.imageWrap }));
        if (row.type == SHADER_LIGHT) {
            EXPECT_EQ(stage.bundles[0].images[0], builtinImages.noFalloffImage);
            const shaderStage_t& second = shader.stageList[1];
            EXPECT_TRUE(second.enabled);
            EXPECT_EQ(second.stageType, ST_ATTENUATIONMAP_XY);
            EXPECT_EQ(second.rgbGen, CGEN_IDENTITY);
            EXPECT_EQ(second.glStateBits, 0x20000u);
        }
    }
    // Puts the global settings back for the tests that run after this one.
    GLimp_Config2().realtimeLighting = false;
    Cvar::SetValue("r_realtimeLightingRenderer", "1");
}

TEST_F(ShaderTableTest, RegistrationRefusesLongNamesAndDefaultShaders)
{
    // 64 characters is the shortest refused length: MAX_QPATH is 64 and the terminating null needs
    // one of them, so 63 is the longest name that fits.
    const std::string tooLong(64, 'n');
    std::string log = CapturedLog([&] { EXPECT_EQ(RE_RegisterShader(tooLong.c_str(), 0), 0); });
    EXPECT_THAT(log, HasSubstr("RE_RegisterShader Shader name " + tooLong + " length longer than MAX_QPATH 64\n"));
    // The length is checked before the lookup, so a refused name leaves no default shader behind.
    EXPECT_EQ(R_ShaderTable().numShaders, 5);

    // The lookup does create a default shader for this name, but registration reports it as 0, so
    // a caller can tell failure by the handle alone.
    EXPECT_EQ(RE_RegisterShader("gfx/nothing", 0), 0);

    AddFile("gfx/light");
    AddFile("gfx/flat");
    int light = RE_RegisterShader("gfx/light", RSF_LIGHT_ATTENUATION);
    int flat = RE_RegisterShader("gfx/flat", RSF_NOMIP);
    // Zero is the failure value and also the handle of the default shader, so without these checks
    // the lines below could go on to examine the wrong record.
    ASSERT_GT(light, 0);
    ASSERT_GT(flat, 0);
    EXPECT_EQ(R_GetShaderByHandle(light)->shaderType, SHADER_LIGHT);
    EXPECT_EQ(R_GetShaderByHandle(flat)->shaderType, SHADER_2D);
    EXPECT_STREQ(RE_ShaderNameFromHandle(flat), "gfx/flat");
    // The extension is dropped and the flags differ from the first call, yet the handle is the
    // same: flags take no part in finding an existing shader.
    EXPECT_EQ(RE_RegisterShader("gfx/flat.png", 0), flat);
}

TEST_F(ShaderTableTest, OutOfRangeHandlesGiveTheDefaultShader)
{
    const int count = R_ShaderTable().numShaders;
    // The two values lie just outside the valid range on either side. With five shaders these are
    // -1 and 5, while 4 is still valid and is checked at the end.
    for (int handle : { -1, count }) {
        SCOPED_TRACE(handle);
        std::string log = CapturedLog([&] {
            EXPECT_EQ(R_GetShaderByHandle(handle), R_ShaderTable().defaultShader);
            EXPECT_STREQ(RE_ShaderNameFromHandle(handle), "<default>");
        });
        // Both calls above warn in the same words, one warning each, hence two for every handle.
        EXPECT_EQ(Occurrences(log, "R_GetShaderByHandle: out of range hShader '" + std::to_string(handle) + "'"), 2) << log;
    }
    EXPECT_STREQ(RE_ShaderNameFromHandle(count - 1), "lights/defaultDynamicLight");
}

// The types alternate, so new shaders are inserted in the middle of the sorted list and push later
// ones along. The whole list is checked after each insertion, because a stale position could be
// hidden by the next move.
TEST_F(ShaderTableTest, EqualSortsKeepTheirCreationOrderAndPositionsFollowMoves)
{
    const struct {
        const char* name;
        shaderType_t type;
    } kShaders[] = { { "s/a", SHADER_2D }, { "s/b", SHADER_3D_STATIC }, { "s/c", SHADER_2D }, { "s/d", SHADER_3D_DYNAMIC },
        { "s/e", SHADER_2D }, { "s/f", SHADER_3D_STATIC } };
    const ShaderTable& table = R_ShaderTable();
    for (const auto& entry : kShaders) {
        SCOPED_TRACE(entry.name);
        AddFile(entry.name);
        (void)R_FindShader(entry.name, entry.type, 0);
        for (int i = 0; i < table.numShaders; i++) {
            const shader_t* shader = table.sortedShaders[i];
            // Each shader stores its own index in the sorted list, so an insertion must update
            // every shader it moves and not just the new one.
            EXPECT_EQ(shader->sortPosition, i);
            if (i == 0)
                continue;
            const shader_t* before = table.sortedShaders[i - 1];
            EXPECT_LE(before->shaderSort, shader->shaderSort);
            // Handles grow in creation order, so a rising handle among equal sorts proves that
            // ties were not reordered.
            if (before->shaderSort == shader->shaderSort) {
                EXPECT_LT(before->handle, shader->handle);
            }
        }
    }
    std::vector<std::string> order;
    for (int i = 0; i < table.numShaders; i++)
        order.emplace_back(table.sortedShaders[i]->name);
    // The default shader (4), the three failed light shaders (9), the blended "2D" ones (15).
    EXPECT_EQ(order,
        (std::vector<std::string> { "<default>$depth", "<default>", "s/b", "s/d", "s/f", "lights/defaultPointLight",
            "lights/defaultProjectedLight", "lights/defaultDynamicLight", "s/a", "s/c", "s/e" }));
}

TEST_F(ShaderTableTest, TheTableHoldsAtMost4096Shaders)
{
    ShaderTable& table = R_ShaderTable();
    // The count serves as the name's number, so names run fill/5, fill/6 and so on, each new. The
    // loop ends only because every registration adds a shader. It stops with one free slot, and
    // the built-in image means no file has to be read.
    while (table.numShaders < kMaxShaders - 1)
        (void)R_RegisterShaderFromImage(va("fill/%d", table.numShaders), builtinImages.whiteImage);
    AddFile("gfx/last");
    AddFile("gfx/over");
    int last = RE_RegisterShader("gfx/last", 0);
    // Handles start at 0, so the last slot is kMaxShaders - 1, which is 4095.
    EXPECT_EQ(last, kMaxShaders - 1);
    EXPECT_EQ(table.numShaders, kMaxShaders);

    shader_t* over = nullptr;
    std::string log = CapturedLog([&] { over = R_FindShader("gfx/over", SHADER_2D, 0); });
    EXPECT_THAT(log, HasSubstr("Warn: MakeShaderPermanent - MAX_SHADERS hit\n"));
    // A full table gives the shared default shader instead of null or a new record, and the count
    // stays where it was.
    EXPECT_EQ(over, table.defaultShader);
    EXPECT_EQ(table.numShaders, kMaxShaders);
    // A full table still answers for the names it holds, as only new shaders need a slot.
    EXPECT_EQ(RE_RegisterShader("gfx/last", 0), last);
}

TEST_F(ShaderTableTest, ShadersFromImagesAreTwoSidedBlendedAndFoundAgain)
{
    int handle = R_RegisterShaderFromImage("ui/generated", builtinImages.blackImage);
    const shader_t& shader = *R_GetShaderByHandle(handle);
    EXPECT_EQ(shader.shaderType, SHADER_2D);
    EXPECT_EQ(shader.cullMode, 1);
    ASSERT_EQ(StageCount(shader), 1);
    EXPECT_EQ(shader.stageList[0].bundles[0].images[0], builtinImages.blackImage);
    EXPECT_EQ(shader.stageList[0].glStateBits, 0x4010u);
    // The name decides: a second call with another image gives the existing handle and makes no
    // new shader.
    EXPECT_EQ(R_RegisterShaderFromImage("ui/generated", builtinImages.whiteImage), handle);
    EXPECT_EQ(R_FindShader("ui/generated", SHADER_2D, 0), &shader);
}

// Definitions given through the script-text index.
class ScriptShaders : public ImageTableFixture {
protected:
    // The text must outlive the lookups.
    const char* Add(std::string text)
    {
        // Each string is held by pointer, so when the vector grows only the pointers move. Strings
        // stored directly could move their short texts and leave the index pointing at freed
        // memory.
        texts.push_back(std::make_unique<std::string>(std::move(text)));
        R_AddShaderText(texts.back()->c_str());
        return texts.back()->c_str();
    }
    void TearDown() override
    {
        // Done here and not at the end of the test that sets it, so the value is reset even when
        // an assertion ends that test early.
        Cvar_Set("r_printShaders", "0");
        ImageTableFixture::TearDown();
    }
    std::vector<std::unique_ptr<std::string>> texts;
};

// Builds the given number of identical stages, so a test can tell definitions apart by their stage
// count alone.
std::string Stages(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "  {\n    map textures/x\n    blendFunc add\n  }\n";
    return text;
}

TEST_F(ScriptShaders, DefinitionsAreParsedOrRefusedWithTheirWarnings)
{
    // A null warning means that none is looked for. The rows with 15 and 16 stages sit on either
    // side of the limit: the sixteenth is refused and the first 15 stay.
    struct Case {
        const char* name;
        std::string body;
        const char* warning;
        bool isDefault;
        int stages;
    };
    // A refused definition keeps the stages parsed before the fault.
    const Case kCases[] = {
        { "s/two", "{\n  surfaceparm nolightmap\n" + Stages(2) + "}\n", nullptr, false, 2 },
        { "s/fifteen", "{\n" + Stages(15) + "}\n", nullptr, false, 15 },
        { "s/sixteen", "{\n" + Stages(16) + "}\n", "too many stages in shader s/sixteen", true, 15 },
        { "s/nobrace", "  map textures/x\n", "no preceding '}' in shader s/nobrace", true, 0 },
        { "s/open", "{\n  {\n  }\n", "no concluding '}' in shader s/open", true, 1 },
        { "s/openstage", "{\n  {\n    map x\n", "no matching '}' found", true, 0 },
        { "s/empty", "{\n  nopicmip\n}\n", nullptr, true, 0 },
    };
    AddFile("textures/x");
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // Leaves each row's text the only one in the index, so a body with a missing brace cannot
        // run on into another row.
        R_ClearShaderText();
        Add(std::string(row.name) + "\n" + row.body);
        CaptureTarget capture;
        const shader_t& shader = *R_FindShader(row.name, SHADER_3D_STATIC, 0);
        const std::string log = capture.Text();
        EXPECT_STREQ(shader.name, row.name);
        EXPECT_EQ(shader.isDefault, row.isDefault);
        EXPECT_EQ(StageCount(shader), row.stages);
        if (row.warning) {
            EXPECT_EQ(Occurrences(log, std::string("Warn: ") + row.warning + "\n"), 1) << log;
        }
        // Script shaders never fall back to an image of their name.
        EXPECT_EQ(log.find("Couldn't find image file"), std::string::npos) << log;
        EXPECT_EQ(log.find("image as shader"), std::string::npos) << log;
    }
}

// The two definitions differ in case and in stage count, so 3 stages instead of 1 shows that the
// later text was used.
TEST_F(ScriptShaders, TheLastAddedDefinitionOfANameWinsWhateverItsCase)
{
    AddFile("textures/x");
    Add("s/twice\n{\n" + Stages(1) + "}\n");
    Add("S/TWICE\n{\n" + Stages(3) + "}\n");
    Cvar_Get("r_printShaders", "0", 0);
    // With this on, the explicit load is printed. The expected line carries the name as it was
    // asked for, without its extension, and not the upper-case spelling of the winning text.
    Cvar_Set("r_printShaders", "1");
    CaptureTarget capture;
    const shader_t& shader = *R_FindShader("s/twice.tga", SHADER_3D_DYNAMIC, 0);
    EXPECT_EQ(StageCount(shader), 3);
    EXPECT_THAT(capture.Text(), HasSubstr("loading explicit shader 's/twice'\n"));
    EXPECT_EQ(R_FindShader("s/Twice", SHADER_3D_DYNAMIC, 0), &shader);
}

} // namespace
