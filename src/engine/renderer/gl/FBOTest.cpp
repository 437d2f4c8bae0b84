/*
 * Tests the framebuffer table against a real GL context: the limits on creation, the cached
 * binding, the completeness check, the attachments, and the set of framebuffers the renderer start
 * makes for each feature. The fixture replaces the shader start with a hook that copies the global
 * features into the GL configuration, so a test sets features and cvars first and then calls
 * Restart. GL calls are counted or faked by swapping GLEW's function pointers for the lifetime of
 * a local object. Results are mostly read back from GL itself and not from the renderer's cache.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/testing/CountedCall.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

using Sys::detail::DropMessage;

// The feature flags the GLSL start would choose; the start of these tests sets them instead.
struct Features {
    bool tiledLights = false;
    bool shadowMapping = false;
    // The cases below give this the same number as the cvar cg_shadows, 4 or 6.
    int shadowingMode = 0;
    bool bloom = false;
};
// Global because the start hook captures nothing. It is read at every renderer start, so a change
// takes effect only with the next Restart.
Features features;

using BindCount = CountedCall<PFNGLBINDFRAMEBUFFERPROC>;
using AttachRenderbufferCount = CountedCall<PFNGLFRAMEBUFFERRENDERBUFFERPROC>;
using StatusCount = CountedCall<PFNGLCHECKFRAMEBUFFERSTATUSPROC>;

// Asks GL and not glState, so a cache that disagrees with the driver is noticed. The starting -1
// cannot be taken for framebuffer 0 if the query fails.
GLuint BoundFramebuffer()
{
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return static_cast<GLuint>(bound);
}

// Reads the framebuffer bound at the moment of the call, so the caller binds the one it means. A
// failed query leaves -1, which differs from GL_NONE and from any real object name.
GLint Attachment(GLenum attachment, GLenum parameter)
{
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

// Leaves the renderbuffer bound, since the query works only on the binding.
GLint RenderbufferParameter(GLuint renderbuffer, GLenum parameter)
{
    GLint value = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, parameter, &value);
    return value;
}

// Each test is a process of its own under the test command's display (llvmpipe), with a
// started renderer, single-threaded.
class Framebuffers : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp, so that the first start already takes its flags from
        // features.
        Renderer::detail::StartCalls().initGPUShaders = [] {
            glconfig2_t& config2 = GLimp_Config2();
            config2.realtimeLighting = features.tiledLights;
            config2.shadowMapping = features.shadowMapping;
            config2.shadowingMode = features.shadowingMode;
            config2.bloom = features.bloom;
        };
        Renderer::Test::StartedRenderer::SetUp();
        // Known only after the start has filled config; the expected sizes of the window
        // framebuffers and of those derived from them come from here.
        width = config.vidWidth;
        height = config.vidHeight;
    }

    void TearDown() override
    {
        Renderer::Test::StartedRenderer::TearDown();
        // The hook is taken out only after the base has torn down, so it stays in place for as
        // long as the fixture's renderer does.
        Renderer::detail::StartCalls() = {};
        features = {};
        // The test that sets these also resets them, but a failed ASSERT leaves it early and skips
        // that.
        for (const char* name : { "r_bloom", "r_evsmPostProcess", "r_realtimeLightingRenderer", "cg_shadows" })
            Cvar_Reset(name);
    }

    // Starts the renderer again with the current features and cvars. The shutdown has to come
    // before Hunk_Clear, because it walks framebuffer records that live on the hunk. Every FBO_t
    // pointer taken before the call is stale after it; rendererFBOs and R_FBOTable() give the new
    // ones.
    void Restart()
    {
        re->Shutdown(false);
        Hunk_Clear();
        ASSERT_TRUE(re->BeginRegistration(&config, &config2));
    }

    int width = 0;
    int height = 0;
};

TEST_F(Framebuffers, CreateRefusesBadNamesSizesAndAFullTable)
{
    int largest = GLimp_Config2().maxRenderbufferSize;
    EXPECT_EQ(largest, 16384) << "llvmpipe's";
    // An empty drop means that the creation has to succeed.
    struct Case {
        std::string name;
        int width;
        int height;
        std::string drop;
    };
    // The two names sit on either side of the limit: with its terminator the first fills the 64
    // bytes of FBO_t::name exactly, the second needs 65.
    const std::string longest(63, 'n');
    const std::string tooLong(64, 'n');
    const Case cases[] = {
        { tooLong, 16, 16, "R_CreateFBO: \"" + tooLong + "\" is too long" },
        { longest, 16, 16, "" },
        { "narrow", 0, 16, "R_CreateFBO: bad width 0" },
        { "wide", largest + 1, 16, Str::Format("R_CreateFBO: bad width %i", largest + 1) },
        { "flat", 16, -1, "R_CreateFBO: bad height -1" },
        { "tall", 16, largest + 1, Str::Format("R_CreateFBO: bad height %i", largest + 1) },
        { "largest", largest, largest, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = R_FBOTable().size();
        // Stays null when the creation drops, which skips the checks on the record.
        FBO_t* made = nullptr;
        EXPECT_EQ(DropMessage([&] { made = R_CreateFBO(c.name.c_str(), c.width, c.height); }), c.drop);
        // A refused creation must leave the table as it was, so it grows by one only in the cases
        // without a drop.
        EXPECT_EQ(R_FBOTable().size(), before + (c.drop.empty() ? 1 : 0));
        if (made) {
            EXPECT_EQ(made->name, c.name);
            EXPECT_EQ(made->index, static_cast<int>(before));
            EXPECT_NE(made->frameBuffer, 0u);
            EXPECT_EQ(BoundFramebuffer(), 0u) << "nothing is bound";
        }
    }

    // The start and the cases above have already taken some places, so this fills whatever is left
    // up to 64.
    while (R_FBOTable().size() < kMaxFBOs)
        (void)R_CreateFBO("filler", 8, 8);
    EXPECT_EQ(DropMessage([] { (void)R_CreateFBO("65th", 8, 8); }), "R_CreateFBO: MAX_FBOS hit");
    EXPECT_EQ(R_FBOTable().size(), static_cast<size_t>(kMaxFBOs));
}

TEST_F(Framebuffers, BindingCallsGLOnlyWhenTheBindingChanges)
{
    // The replacement counts each call and passes it on, so GL's real binding can still be
    // compared below.
    BindCount binds(__glewBindFramebuffer, [](GLenum target, GLuint name) {
        ++BindCount::Count();
        BindCount::Real()(target, name);
    });
    // The default framebuffer is already current after the start, so this must not reach GL.
    R_BindNullFBO();
    EXPECT_EQ(BindCount::Count(), 0);
    FBO_t* fbo = rendererFBOs.mainFBO[0];
    R_BindFBO(fbo);
    // The second bind of the same record stops at the cache, which keeps the count at 1.
    R_BindFBO(fbo);
    EXPECT_EQ(BindCount::Count(), 1);
    EXPECT_EQ(BoundFramebuffer(), fbo->frameBuffer);
    R_BindFBO(nullptr);
    R_BindNullFBO();
    // One call for the framebuffer and one for the return to the default. The R_BindNullFBO after
    // R_BindFBO(nullptr) finds nothing bound and adds none.
    EXPECT_EQ(BindCount::Count(), 2);
    EXPECT_EQ(BoundFramebuffer(), 0u);
}

TEST_F(Framebuffers, CheckLeavesTheBindingAndNamesWhatIsWrong)
{
    // It never gets an attachment, which is what makes the driver report it as incomplete.
    FBO_t* empty = R_CreateFBO("empty", 16, 16);
    // A framebuffer other than the default is bound, so a check that merely went back to 0 would
    // be caught.
    R_BindFBO(rendererFBOs.mainFBO[0]);
    GLuint bound = BoundFramebuffer();
    {
        CvarCapture capture;
        EXPECT_FALSE(R_CheckFBO(empty));
        EXPECT_EQ(BoundFramebuffer(), bound);
        EXPECT_TRUE(R_CheckFBO(rendererFBOs.mainFBO[1]));
        EXPECT_EQ(BoundFramebuffer(), bound);
        // The whole text is compared, so the complete framebuffer in between must not have logged
        // anything.
        EXPECT_EQ(capture.Text(), "^3Warn: R_CheckFBO: (empty) Framebuffer incomplete, missing attachment\n");
    }

    struct Case {
        GLenum status;
        const char* warning;
    };
    // The raw status values that R_CheckFBO may get back. The last two have no text of their own
    // and take the path that prints the number in hex.
    const Case cases[] = {
        { 0x8CD6, "R_CheckFBO: (empty) Framebuffer incomplete attachment" },
        { 0x8CD7, "R_CheckFBO: (empty) Framebuffer incomplete, missing attachment" },
        { 0x8CD9, "R_CheckFBO: (empty) Framebuffer incomplete, attached images must have same dimensions" },
        { 0x8CDA, "R_CheckFBO: (empty) Framebuffer incomplete, attached images must have same format" },
        { 0x8CDB, "R_CheckFBO: (empty) Framebuffer incomplete, missing draw buffer" },
        { 0x8CDC, "R_CheckFBO: (empty) Framebuffer incomplete, missing read buffer" },
        { 0x8CDD, "R_CheckFBO: (empty) Unsupported framebuffer format" },
        { 0x8CD8, "R_CheckFBO: (empty) unknown error 0x8CD8" },
        { 0x1234, "R_CheckFBO: (empty) unknown error 0x1234" },
    };
    // Static, so that the replacement below can read it without a capture.
    static GLenum answer = 0;
    // From here on the driver is not asked: each check gets the status held in answer.
    StatusCount status(__glewCheckFramebufferStatus, [](GLenum) { return answer; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        answer = c.status;
        CvarCapture capture;
        EXPECT_FALSE(R_CheckFBO(empty));
        EXPECT_EQ(capture.Text(), std::string("^3Warn: ") + c.warning + "\n");
        EXPECT_EQ(BoundFramebuffer(), bound);
    }
    answer = GL_FRAMEBUFFER_COMPLETE;
    // The framebuffer still has no attachment, so passing shows that the result rests on the
    // reported status alone.
    EXPECT_TRUE(R_CheckFBO(empty));
}

TEST_F(Framebuffers, AttachmentsRefuseBadTargetsAndADepthBufferIsAttachedOnce)
{
    FBO_t* fbo = R_CreateFBO("attachments", 32, 32);
    R_BindFBO(fbo);
    GLuint texture = builtinImages.portalRenderImage->glTexture;
    // A 3-D texture is no valid target for a 2-D attachment, and +6 is one past the last cube-map
    // face, which is at +5.
    for (GLenum target : { GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 6) }) {
        SCOPED_TRACE(target);
        CvarCapture capture;
        R_AttachFBOTexture2D(target, texture);
        EXPECT_EQ(capture.Text(), Str::Format("^3Warn: R_AttachFBOTexture2D: invalid target %i\n", target));
        // GL_NONE as the object type means that nothing was attached.
        EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    }

    // Counts how often a renderbuffer is attached while the real call still does the work.
    AttachRenderbufferCount attaches(__glewFramebufferRenderbuffer, [](GLenum a, GLenum b, GLenum c, GLuint d) {
        ++AttachRenderbufferCount::Count();
        AttachRenderbufferCount::Real()(a, b, c, d);
    });
    R_CreateFBODepthBuffer(fbo);
    GLuint depth = fbo->depthBuffer;
    ASSERT_NE(depth, 0u);
    EXPECT_EQ(fbo->depthFormat, static_cast<GLenum>(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(depth));
    // The record is resized by hand from 32x32 to 64x48. The second call must keep the
    // renderbuffer's name and its attachment but give it storage of the new size.
    fbo->width = 64;
    fbo->height = 48;
    R_CreateFBODepthBuffer(fbo);
    EXPECT_EQ(fbo->depthBuffer, depth);
    EXPECT_EQ(AttachRenderbufferCount::Count(), 1);
    EXPECT_EQ(RenderbufferParameter(depth, GL_RENDERBUFFER_WIDTH), 64);
    EXPECT_EQ(RenderbufferParameter(depth, GL_RENDERBUFFER_HEIGHT), 48);
    EXPECT_EQ(RenderbufferParameter(depth, GL_RENDERBUFFER_DEPTH_SIZE), 24);
}

TEST_F(Framebuffers, TheStartMakesTheSetTheFeaturesAskForEachCompleteAndTheShutdownDeletesThem)
{
    struct Expected {
        std::string name;
        int width;
        int height;
    };
    // The cast drops the fraction, so a side of 1366 gives 341 and not 342.
    auto quarter = [](int side) { return static_cast<int>(side * 0.25f); };
    const std::vector<Expected> window { { "_main[0]", width, height }, { "_main[1]", width, height } };
    const Expected portal { "_portalRender", width, height };
    std::vector<Expected> shadowMaps;
    // Each map halves the side of the one before: 1024, 512, 256, 128, 64.
    for (int i = 0; i < 5; ++i)
        shadowMaps.push_back({ Str::Format("_shadowMap%d", i), 1024 >> i, 1024 >> i });
    // Unlike the maps above, the sun's all keep the full side of 1024.
    for (int i = 0; i < 5; ++i)
        shadowMaps.push_back({ Str::Format("_sunShadowMap%d", i), 1024, 1024 });

    struct Case {
        const char* label;
        Features features;
        std::vector<std::pair<const char*, const char*>> settings;
        // Framebuffers expected after the two window ones and before the portal's. The table is in
        // creation order, so the place matters as well as the name.
        std::vector<Expected> between;
        // Framebuffers expected after the portal's.
        std::vector<Expected> after;
    };
    // The tile sizes are the window's divided by 4 or 16 and rounded up, so that a partly covered
    // tile at the edge counts. A width of 1366 gives (1366 + 3) >> 2 = 342 and (1366 + 15) >> 4 =
    // 86.
    const Case cases[] = {
        { "nothing asked", {}, {}, {}, {} },
        { "tiled lights", { true, false, 0, false }, { { "r_realtimeLightingRenderer", "1" } },
            { { "_depthtile1", (width + 3) >> 2, (height + 3) >> 2 },
                { "_depthtile2", (width + 15) >> 4, (height + 15) >> 4 },
                { "_lighttile", (width + 15) >> 4, (height + 15) >> 4 } },
            {} },
        { "shadow maps", { false, true, 4, false }, { { "cg_shadows", "4" } }, shadowMaps, {} },
        { "post-processed EVSM", { false, true, 6, false }, { { "cg_shadows", "6" }, { "r_evsmPostProcess", "1" } },
            shadowMaps, {} },
        { "bloom", { false, false, 0, true }, { { "r_bloom", "1" } }, {},
            { { "_contrastRender", quarter(width), quarter(height) },
                { "_bloomRender0", quarter(width), quarter(height) },
                { "_bloomRender1", quarter(width), quarter(height) } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Flags and cvars must both be in place before Restart, which is when the framebuffers are
        // chosen.
        features = c.features;
        for (const auto& [name, value] : c.settings)
            Cvar::SetValue(name, value);
        CvarCapture capture;
        Restart();
        // R_CheckFBO logs only on failure, so its name must not turn up anywhere in the start's
        // output.
        EXPECT_EQ(CountOccurrences(capture.Text(), "R_CheckFBO"), 0u) << capture.Text();

        std::vector<Expected> expected = window;
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        expected.push_back(portal);
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        const std::vector<FBO_t*>& table = R_FBOTable();
        ASSERT_EQ(table.size(), expected.size());
        // The GL names are copied out here because the shutdown empties the table and zeroes the
        // names in the records.
        std::vector<GLuint> framebuffers;
        std::vector<GLuint> renderbuffers;
        for (size_t i = 0; i < table.size(); ++i) {
            const FBO_t& fbo = *table[i];
            SCOPED_TRACE(fbo.name);
            EXPECT_EQ(fbo.name, expected[i].name);
            EXPECT_EQ(fbo.width, expected[i].width);
            EXPECT_EQ(fbo.height, expected[i].height);
            // Bound directly, behind the cache. The bind also makes sure that GL has an object for
            // this name, which the glIsFramebuffer test below depends on.
            glBindFramebuffer(GL_FRAMEBUFFER, fbo.frameBuffer);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            framebuffers.push_back(fbo.frameBuffer);
            if (fbo.depthBuffer) {
                renderbuffers.push_back(fbo.depthBuffer);
                EXPECT_EQ(RenderbufferParameter(fbo.depthBuffer, GL_RENDERBUFFER_DEPTH_SIZE), 24);
            }
        }
        // Undoes the direct binds of the loop, which glState knows nothing about.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(BoundFramebuffer(), 0u) << "the start ends on the default framebuffer";
        // The post-processed EVSM sun maps are depth images of their own.
        size_t depthBuffers = c.features.shadowingMode == 6 ? 5 : 10;
        // Of the framebuffers made here, only shadow maps own a depth renderbuffer: 5 + 5 = 10 in
        // mode 4, 5 in mode 6, and none in the cases without shadow mapping.
        EXPECT_EQ(renderbuffers.size(), c.features.shadowMapping ? depthBuffers : 0u);

        CvarCapture listing;
        Cmd::ExecuteCommand("listFBOs");
        // Built from the expected set and not from the table, so the listing is checked
        // independently of the records.
        std::string lines = "             size       name\n" + std::string(58, '-') + "\n";
        for (size_t i = 0; i < expected.size(); ++i)
            lines += Str::Format("  %4i: %4i %4i %s\n", static_cast<int>(i), expected[i].width, expected[i].height,
                expected[i].name);
        lines += Str::Format(" %i FBOs\n", static_cast<int>(expected.size()));
        EXPECT_EQ(listing.Text(), lines);

        // The GL context has to outlive this call, since the names are queried right after it.
        re->Shutdown(false);
        // A name that was generated but never bound would give false as well; these were all bound
        // in the loop above, so false here means deleted.
        for (GLuint name : framebuffers)
            EXPECT_FALSE(glIsFramebuffer(name)) << name;
        for (GLuint name : renderbuffers)
            EXPECT_FALSE(glIsRenderbuffer(name)) << name;
        // Brings the cvars back to their defaults, so that one case's settings do not leak into
        // the next start.
        for (const auto& [name, value] : c.settings)
            Cvar_Reset(name);
    }
}

} // namespace
