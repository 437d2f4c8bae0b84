/*
 * Checks the unit cache and the texture mode with two fixtures. TextureUnits puts logging lambdas
 * in place of the bind and unit-change calls, so its tests compare the exact sequence of calls
 * that reached GL, and an empty log means the cache answered. TextureMode runs a started renderer
 * and reads the filters back from GL. Cvars, glState and the bind table are global and outlive a
 * test, so what a test changes has to be put back.
 */
#include "engine/renderer/image/TextureBind.h"

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/detail/TextureBindCalls.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

using Sys::detail::DropMessage;
using testing::HasSubstr;

// Reached through a function because the lambda standing for glActiveTexture has to be a plain
// function pointer and can capture nothing of the fixture.
std::vector<std::string>& GLCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

// The built-in images without GL, on a driver of four units whose unit changes and binds are
// logged in their order; unit 0 active and every unit empty, as after the default state.
class TextureUnits : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        GLimp_Config2().maxTextureUnits = kUnits;
        glState = {};
        // One entry for each unit the configuration allows: GL_BindToTMU checks the unit against
        // maxTextureUnits alone and then indexes this vector.
        glState.currenttextures.assign(kUnits, 0);
        Renderer::detail::BindCalls().bindTexture = [](GLenum target, GLuint texture) {
            GLCalls().push_back(Str::Format("bind 0x%x %u", target, texture));
        };
        // Cleared last, so nothing logged during the set-up counts against a test.
        GLCalls().clear();
    }
    void TearDown() override
    {
        // A fresh table has the default entries again; the old one is static and would carry the
        // logging lambda into later tests.
        Renderer::detail::BindCalls() = {};
        glState = {};
        GLimp_Config2() = {};
        Cvar_Set("r_nobind", "0");
        ImageTableFixture::TearDown();
    }

    // The log line expected for a bind, in the same format as the lambda in SetUp writes it. Cube
    // images need their target passed.
    static std::string Bind(const image_t* image, GLenum target = GL_TEXTURE_2D)
    {
        return Str::Format("bind 0x%x %u", target, image->texture->glTexture);
    }

    static constexpr int kUnits = 4;
    // Units are logged relative to GL_TEXTURE0, so GL_TEXTURE3 reads "active 3".
    SwappedEntryPoint<PFNGLACTIVETEXTUREPROC> m_activeTexture { __glewActiveTexture,
        [](GLenum unit) { GLCalls().push_back(Str::Format("active %u", unit - GL_TEXTURE0)); } };
};

TEST_F(TextureUnits, BindsOnlyWhatTheUnitDoesNotHoldAndSelectsAUnitOnlyWhenItChanges)
{
    image_t* white = builtinImages.whiteImage;
    image_t* black = builtinImages.blackImage;
    image_t* cube = builtinImages.whiteCubeImage;
    struct Step {
        int unit;
        image_t* image;
        std::vector<std::string> calls;
    };
    // Each row starts from the state the earlier ones left. The fifth makes no call and so leaves
    // unit 1 active, which is why the sixth has to log "active 0" although the row before it named
    // unit 0 too.
    const Step steps[] = {
        { 0, white, { Bind(white) } },
        { 0, white, {} },
        { 1, white, { "active 1", Bind(white) } },
        { 1, white, {} },
        { 0, white, {} },  // unit 0 still holds it: not even selected
        { 0, black, { "active 0", Bind(black) } },
        { 3, cube, { "active 3", Bind(cube, GL_TEXTURE_CUBE_MAP) } },
        { 3, cube, {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(Str::Format("unit %d %s", step.unit, step.image->name));
        // Each step is compared with its own calls alone.
        GLCalls().clear();
        EXPECT_EQ(GL_BindToTMU(step.unit, step.image), 0u);
        EXPECT_EQ(GLCalls(), step.calls);
        EXPECT_EQ(glState.currenttextures[static_cast<size_t>(step.unit)], step.image->texture->glTexture);
    }

    GLCalls().clear();
    // Unit 3 is active after the last step, so this asks for the unit that is already selected.
    GL_SelectTexture(glState.currenttmu);
    EXPECT_TRUE(GLCalls().empty()) << "the active unit is selected again";
}

TEST_F(TextureUnits, UnitsTheDriverDoesNotHaveDrop)
{
    struct Case {
        int unit;
        std::string selectMessage;
        std::string bindMessage;
    };
    // The two values just outside the range: with four units, 0 to 3 are valid. Both functions
    // check for themselves, hence the two messages.
    const Case cases[] = {
        { -1, "GL_SelectTexture: unit = -1", "GL_BindToTMU: unit -1 is out of range\n" },
        { kUnits, "GL_SelectTexture: unit = 4", "GL_BindToTMU: unit 4 is out of range\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(DropMessage([&] { GL_SelectTexture(c.unit); }), c.selectMessage);
        EXPECT_EQ(DropMessage([&] { (void)GL_BindToTMU(c.unit, builtinImages.whiteImage); }), c.bindMessage);
    }
    // The drops have to come before any GL call and before the active unit is recorded; otherwise
    // the cache and GL would disagree after the drop.
    EXPECT_TRUE(GLCalls().empty());
    EXPECT_EQ(glState.currenttmu, 0);
    // The last unit is one the driver has.
    EXPECT_EQ(DropMessage([] { (void)GL_BindToTMU(kUnits - 1, builtinImages.whiteImage); }), "");
}

TEST_F(TextureUnits, ANullImageWarnsAndBindsTheDefaultImage)
{
    const std::string bindDefault = Bind(builtinImages.defaultImage);
    {
        // In a block of its own, so that this capture has ended before the second one begins.
        CaptureTarget capture;
        EXPECT_EQ(GL_BindToTMU(1, nullptr), 0u);
        EXPECT_THAT(capture.Text(), HasSubstr("GL_BindToTMU: NULL image"));
    }
    EXPECT_EQ(GLCalls(), (std::vector<std::string> { "active 1", bindDefault }));

    GLCalls().clear();
    // Unit 1 holds the default image by now, and a bind there would be a cache hit with nothing
    // logged. Unit 2 is still empty.
    GL_SelectTexture(2);
    CaptureTarget capture;
    GL_Bind(nullptr);
    EXPECT_THAT(capture.Text(), HasSubstr("GL_Bind: NULL image"));
    EXPECT_EQ(GLCalls(), (std::vector<std::string> { "active 2", bindDefault }));
}

TEST_F(TextureUnits, NoBindBindsTheBlackTextureOnTheImagesOwnTarget)
{
    Cvar_Set("r_nobind", "1");
    const GLuint black = builtinImages.blackImage->texture->glTexture;
    GL_Bind(builtinImages.whiteCubeImage);
    // A second unit is needed: the cache already names the black texture on unit 0, so another
    // bind there would be skipped whatever the image.
    GL_SelectTexture(1);
    GL_Bind(builtinImages.defaultImage);
    EXPECT_EQ(GLCalls(), (std::vector<std::string> { Str::Format("bind 0x%x %u", GL_TEXTURE_CUBE_MAP, black),
                             "active 1", Str::Format("bind 0x%x %u", GL_TEXTURE_2D, black) }));
}

TEST_F(TextureUnits, ABindThatCallsGLStampsTheFrameAndARepeatedOneDoesNot)
{
    image_t* white = builtinImages.whiteImage;
    tr.frameCount = 7;
    GL_Bind(white);
    EXPECT_EQ(white->frameUsed, 7);
    tr.frameCount = 8;
    // The unit still holds the image, so GL_Bind returns before the stamp and the 7 stays.
    GL_Bind(white);
    EXPECT_EQ(white->frameUsed, 7);
    // tr is global and the fixture does not reset this count.
    tr.frameCount = 0;
}

TEST_F(TextureUnits, UnbindingEmptiesTheUnitSoTheNextBindCallsGLAgain)
{
    image_t* cube = builtinImages.blackCubeImage;
    GL_SelectTexture(2);
    GL_Bind(cube);
    GL_Unbind(cube);
    EXPECT_EQ(glState.currenttextures[2], 0u);
    // Calls GL only because the unbind zeroed the cache entry; with the old name left there the
    // log would end at the bind of 0.
    GL_Bind(cube);
    const std::string bind = Bind(cube, GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(GLCalls(),
        (std::vector<std::string> { "active 2", bind, Str::Format("bind 0x%x 0", GL_TEXTURE_CUBE_MAP), bind }));
}

TEST_F(TextureUnits, TheShutDownForgetsWhatTheUnitsHeld)
{
    // GL may give the deleted names to new textures, which a stale cache would never bind.
    (void)GL_BindToTMU(0, builtinImages.whiteImage);
    (void)GL_BindToTMU(3, builtinImages.blackImage);
    R_ShutdownImages();
    // All four entries have to remain, zeroed rather than removed, since GL_BindToTMU indexes
    // them.
    EXPECT_EQ(glState.currenttextures, std::vector<GLuint>(kUnits, 0));
    R_InitImages();
}

TEST_F(TextureUnits, LogFileMarksUnitChangesBindsAndUnbindsButNotARepeatedSelection)
{
    {
        // The fake is needed only while the extension list is read, and ends with this block.
        FakeGLDriver driver;
        driver.extensions = { "GL_ARB_debug_output" };
        GLimp_ReadExtensionList();
    }
    SwappedEntryPoint<PFNGLDEBUGMESSAGEINSERTARBPROC> markers { __glewDebugMessageInsertARB,
        [](GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text) {
            // The text is cut by the length passed along, not by a terminator.
            GLCalls().push_back("marker " + std::string(text, static_cast<size_t>(length)));
        } };
    Cvar_Set("r_logFile", "1");
    image_t* white = builtinImages.whiteImage;
    (void)GL_BindToTMU(1, white);
    // Unit 1 is active already, so this must add neither a call nor a marker.
    GL_SelectTexture(1);
    GL_Unbind(white);
    // The fixture's TearDown resets r_nobind but not this cvar.
    Cvar_Set("r_logFile", "0");
    // The marker for a unit change follows its GL call, while those for a bind and an unbind come
    // before theirs.
    EXPECT_EQ(GLCalls(),
        (std::vector<std::string> { "active 1", "marker glActiveTexture( GL_TEXTURE1 )\n",
            "marker --- GL_Bind( _white ) ---\n", Bind(white), "marker --- GL_Unbind() ---\n",
            Str::Format("bind 0x%x 0", GL_TEXTURE_2D) }));
}

// A started renderer under the test command's display.
class TextureMode : public Renderer::Test::StartedRenderer {
protected:
    // The cvar outlives the renderer; without the reset the next test would start with this one's
    // mode.
    void TearDown() override
    {
        Renderer::Test::StartedRenderer::TearDown();
        Cvar_Reset("r_textureMode");
    }

    // A changed r_textureMode takes effect within these calls, so tests set the cvar first and
    // read the filters afterwards.
    void Frame()
    {
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
    }

    struct Filters {
        GLint min;
        GLint mag;
        bool operator==(const Filters&) const = default;
    };
    static Filters Read(const image_t& image)
    {
        // -1 is no filter value, so a read that GL refuses is easy to tell from a real one.
        Filters filters { -1, -1 };
        glGetTextureParameteriv(image.glTexture, GL_TEXTURE_MIN_FILTER, &filters.min);
        glGetTextureParameteriv(image.glTexture, GL_TEXTURE_MAG_FILTER, &filters.mag);
        return filters;
    }
};

TEST_F(TextureMode, ANewModeReachesEveryDefaultFilteredImageAtTheNextFrameAndNoOther)
{
    // In lower case on purpose: the name has to be found all the same and reported below as
    // "GL_NEAREST".
    Cvar_Set("r_textureMode", "gl_nearest");
    // Taken after the cvar is set but before the frame applies it. The entries are matched by
    // index later, so they follow the order of imageList.
    std::vector<Filters> before;
    for (const image_t* image : imageList)
        before.push_back(Read(*image));
    Frame();
    EXPECT_EQ(GL_CurrentTextureMode(), "GL_NEAREST");
    EXPECT_EQ(GL_TextureFilters().min, GL_NEAREST);
    int defaultFiltered = 0;
    for (size_t i = 0; i < imageList.size(); ++i) {
        const image_t& image = *imageList[i];
        SCOPED_TRACE(image.name);
        if (image.filterType != FILTER_DEFAULT) {
            EXPECT_EQ(Read(image), before[i]);
            continue;
        }
        defaultFiltered++;
        EXPECT_EQ(Read(image), (Filters { GL_NEAREST, GL_NEAREST }));
        GLfloat anisotropy = 0.0f;
        glGetTextureParameterfv(image.glTexture, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        EXPECT_EQ(anisotropy, 4.0f);
    }
    // Keeps the loop from passing without having checked a default-filtered image.
    EXPECT_GE(defaultFiltered, 2) << "\"_default\" and \"_noFalloff\" at least";

    Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
    Frame();
    // Mipmap filters exist for minification only, so this mode pairs with GL_LINEAR for
    // magnification.
    EXPECT_EQ(Read(*builtinImages.defaultImage), (Filters { GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR }));
}

TEST_F(TextureMode, AnUnknownNameWarnsAndChangesNothing)
{
    const Filters before = Read(*builtinImages.defaultImage);
    Cvar_Set("r_textureMode", "bad");
    CaptureTarget capture;
    Frame();
    EXPECT_THAT(capture.Text(), HasSubstr("bad filter name"));
    // The mode in force before the bad name has to stay current, not just the filters on the
    // images.
    EXPECT_EQ(GL_CurrentTextureMode(), "GL_LINEAR_MIPMAP_LINEAR");
    EXPECT_EQ(Read(*builtinImages.defaultImage), before);
}

} // namespace
