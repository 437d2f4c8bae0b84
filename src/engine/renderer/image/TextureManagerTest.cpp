/*
 * Tests the residency bookkeeping of TextureManager, and the bindless side of the bind functions,
 * against a fake driver that logs each handle call as text and refuses residency when told to. A
 * test that needs a clean log drains it with TakeCalls() after its preparations and then compares
 * the calls of the next step. The fake has to be in place before the first handle is made and to
 * outlast the renderer's shut-down, which releases handles through it.
 */
#include "engine/renderer/image/TextureManager.h"

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/detail/TextureBindCalls.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/testing/CountedCall.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

using Sys::detail::DropMessage;

std::string Hex(uint64_t handle)
{
    // Ample room: "0x", at most 16 digits for 64 bits and the terminator make 19 characters.
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIx64, handle);
    return text;
}

using ActiveTextureCount = CountedCall<PFNGLACTIVETEXTUREPROC>;

// A renderer started under the test command's display (llvmpipe, which has no bindless
// textures), then its capability check run again on a fake driver that lists
// GL_ARB_bindless_texture besides the context's own extensions, with r_arb_bindless_texture
// on. The fake stands for the four handle and residency calls; the rest of GL is live.
class BindlessTextures : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        // The live context's list is copied before the fake takes over. The capability check runs
        // again below, and with the new extension alone it would no longer find those the context
        // really has.
        std::istringstream words(GLimp_Config2().allExtensions);
        // Held in an optional so that it comes to life only here, after the renderer has started
        // on the real driver.
        m_fake.emplace();
        for (std::string word; words >> word;)
            m_fake->extensions.push_back(word);
        m_fake->extensions.push_back("GL_ARB_bindless_texture");
        Cvar::SetValue("r_arb_bindless_texture", "1");
        GLimp_ReadExtensionList();
        GLimp_InitExtensions();
        m_fake->StandForBindlessCalls();
    }
    void TearDown() override
    {
        // A test may leave the recording flag on with all slots taken, and a later bind would then
        // drop instead of making a handle resident.
        drawCommandTextures = {};
        // The shut-down makes the handles non-resident through the fake.
        Renderer::Test::StartedRenderer::TearDown();
        m_fake.reset();
        Cvar_Reset("r_arb_bindless_texture");
    }

    // Hands over the log and leaves it empty, so two calls in a row give separate stretches of it.
    std::vector<std::string> TakeCalls() { return std::exchange(m_fake->bindlessCalls, {}); }

    std::optional<FakeGLDriver> m_fake;
};

// Guards the fixture itself: with the flag off, the other tests would run through the texture
// units and show nothing about handles.
TEST_F(BindlessTextures, TheCapabilityCheckTurnsThemOn)
{
    EXPECT_TRUE(GLimp_Config2().hasBindlessTexture);
}

TEST_F(BindlessTextures, AFirstBindMakesTheHandleResidentAndASecondCallsNothing)
{
    image_t* white = builtinImages.whiteImage;
    const uint64_t handle = GL_BindToTMU(0, white);
    // The fake keeps the texture's name in the low 32 bits of a handle, which shows whose handle
    // came back.
    EXPECT_EQ(handle & 0xffffffffu, white->glTexture);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> { Str::Format("handle %u = %s", white->glTexture, Hex(handle)),
                               "resident " + Hex(handle), "is resident " + Hex(handle) }));
    EXPECT_TRUE(white->texture->resident);
    // No unit is involved: any unit number reads the same.
    EXPECT_EQ(GL_BindToTMU(200, white), handle);
    // The resident flag alone answers the second bind; the driver is not even asked.
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(BindlessTextures, BindingGoesToUnitZeroEveryTimePastTheUnitCache)
{
    const std::vector<GLuint> cache = glState.currenttextures;
    const int unit = glState.currenttmu;
    std::vector<std::string> binds;
    static std::vector<std::string>* log = &binds;
    // Logs the bind and passes it on, because the rest of GL is live here.
    Renderer::detail::BindCalls().bindTexture = [](GLenum target, GLuint texture) {
        log->push_back(Str::Format("0x%x %u", target, texture));
        glBindTexture(target, texture);
    };
    ActiveTextureCount active(__glewActiveTexture, [](GLenum texture) {
        EXPECT_EQ(texture, static_cast<GLenum>(GL_TEXTURE0));
        ActiveTextureCount::Count()++;
        ActiveTextureCount::Real()(texture);
    });
    image_t* cube = builtinImages.whiteCubeImage;
    GL_Bind(cube);
    GL_Bind(cube);
    // Put back before the checks, so that no later bind writes to the local log once it is gone.
    Renderer::detail::BindCalls() = {};
    // One selection for each of the two binds: the repeat is not skipped.
    EXPECT_EQ(ActiveTextureCount::Count(), 2);
    const std::string bind = Str::Format("0x%x %u", GL_TEXTURE_CUBE_MAP, cube->glTexture);
    EXPECT_EQ(binds, (std::vector<std::string> { bind, bind }));
    // Neither the cached names nor the active unit may change, although GL itself was moved to
    // unit 0.
    EXPECT_EQ(glState.currenttextures, cache);
    EXPECT_EQ(glState.currenttmu, unit);
}

TEST_F(BindlessTextures, ARefusedHandleEvictsFromTheNewestTowardsTheOldest)
{
    image_t* images[] = { builtinImages.whiteImage, builtinImages.blackImage, builtinImages.redImage,
        builtinImages.greenImage };
    uint64_t handles[4];
    // Lists white, black and red in this order, so red is the newest when green arrives.
    for (int i = 0; i < 3; ++i)
        handles[i] = GL_BindToTMU(0, images[i]);
    (void)TakeCalls();

    // Refused twice: the new texture itself goes out and in again, then the newest before it.
    m_fake->residentAnswers = { false, false, false, true };
    // The answers are used up one by one. After the first false green itself is taken out and put
    // back, after the second red goes, after the third black goes, and the true ends the loop.
    // White, the oldest, is never reached.
    handles[3] = GL_BindToTMU(0, images[3]);
    const std::string wanted = Hex(handles[3]);
    EXPECT_EQ(TakeCalls(),
        (std::vector<std::string> { Str::Format("handle %u = %s", images[3]->glTexture, wanted), "resident " + wanted,
            "is resident " + wanted, "non-resident " + wanted, "resident " + wanted, "is resident " + wanted,
            "non-resident " + Hex(handles[2]), "resident " + wanted, "is resident " + wanted,
            "non-resident " + Hex(handles[1]), "resident " + wanted, "is resident " + wanted }));
    const bool resident[] = { true, false, false, true };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(images[i]->texture->resident, resident[i]) << images[i]->name;

    // An evicted texture stays listed and comes back with the handle it had.
    EXPECT_EQ(GL_BindToTMU(0, images[1]), handles[1]);
    // No "handle" entry: an eviction clears the resident flag but leaves hasBindlessHandle set, so
    // the old handle is used again.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> { "resident " + Hex(handles[1]), "is resident " + Hex(handles[1]) }));

    // The shut-down takes out exactly the handles still resident.
    R_ShutdownImages();
    std::vector<std::string> calls = TakeCalls();
    // Both lists are sorted because only the set of released handles matters here, not their
    // order.
    std::sort(calls.begin(), calls.end());
    // The handle of red, handles[2], is absent: it was evicted and not bound again, while black
    // came back just above.
    std::vector<std::string> expected
        = { "non-resident " + Hex(handles[0]), "non-resident " + Hex(handles[1]), "non-resident " + Hex(handles[3]) };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    R_InitImages();
}

TEST_F(BindlessTextures, RefusalsPastTheOldestTextureDrop)
{
    (void)GL_BindToTMU(0, builtinImages.whiteImage);
    image_t* black = builtinImages.blackImage;
    // Three refusals for two listed textures: the first takes out black itself, the second white,
    // and at the third the list is at its end, so the call drops.
    m_fake->residentAnswers = { false, false, false };
    EXPECT_EQ(DropMessage([&] { (void)GL_BindToTMU(0, black); }), "No texture space available");
    EXPECT_FALSE(black->texture->resident) << "a later bind must try again";
    // White was evicted during the failed attempt, and the drop does not bring it back.
    EXPECT_FALSE(builtinImages.whiteImage->texture->resident);
    (void)TakeCalls();
    // With the three answers used up the fake accepts again, and black still has the handle made
    // before the drop.
    const uint64_t handle = GL_BindToTMU(0, black);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> { "resident " + Hex(handle), "is resident " + Hex(handle) }));
}

TEST_F(BindlessTextures, AZeroHandleDrops)
{
    image_t* red = builtinImages.redImage;
    m_fake->texturesWithoutHandle = { red->glTexture };
    EXPECT_EQ(DropMessage([&] { (void)GL_BindToTMU(0, red); }), "Failed to generate bindless texture handle");
    // The flag is set only after the check for zero, so a later bind asks GL for a handle again.
    EXPECT_FALSE(red->texture->hasBindlessHandle);
}

TEST_F(BindlessTextures, ARecordedDrawCollectsSixtyFourTexturesAndNoMore)
{
    drawCommandTextures.generatingWorldCommandBuffer = true;
    image_t* images[] = { builtinImages.whiteImage, builtinImages.blackImage };
    // Two images take turns, so even slots hold white and odd ones black, 63 included. Repeats are
    // not merged: each call takes a slot of its own.
    for (size_t i = 0; i < kMaxDrawCommandTextures; ++i)
        (void)GL_BindToTMU(0, images[i % 2]);
    EXPECT_EQ(drawCommandTextures.count, kMaxDrawCommandTextures);
    EXPECT_EQ(drawCommandTextures.textures[0], images[0]->texture);
    EXPECT_EQ(drawCommandTextures.textures[63], images[1]->texture);
    EXPECT_TRUE(TakeCalls().empty()) << "residency is the material system's";
    EXPECT_EQ(DropMessage([&] { (void)GL_BindToTMU(0, images[0]); }), "Exceeded max DrawCommand textures");
    // The drop comes before the store, so the count stays at 64 and nothing is written past the
    // array.
    EXPECT_EQ(drawCommandTextures.count, kMaxDrawCommandTextures);
}

TEST_F(BindlessTextures, AFilterChangeGivesDefaultFilteredImagesNewHandles)
{
    // One image of each kind: this one is default-filtered and follows the mode, while the white
    // one has a filter type of its own and is passed over.
    image_t* mipMapped = builtinImages.defaultImage;
    image_t* linear = builtinImages.whiteImage;
    const uint64_t before = GL_BindToTMU(0, mipMapped);
    const uint64_t linearBefore = GL_BindToTMU(0, linear);
    (void)TakeCalls();
    GL_TextureMode("GL_NEAREST");
    const uint64_t after = mipMapped->texture->bindlessHandle;
    EXPECT_NE(after, before);
    // The handle is new, but it still belongs to the same texture.
    EXPECT_EQ(after & 0xffffffffu, mipMapped->glTexture);
    EXPECT_EQ(linear->texture->bindlessHandle, linearBefore);
    const std::vector<std::string> calls = TakeCalls();
    // Looks for single entries instead of the whole log, because every other default-filtered
    // image gets a new handle in the same pass.
    EXPECT_THAT(calls, testing::Contains("non-resident " + Hex(before)));
    EXPECT_THAT(calls, testing::Not(testing::Contains("non-resident " + Hex(linearBefore))));

    // The next bind makes the new handle resident; the linear image's stays as it was.
    EXPECT_EQ(GL_BindToTMU(0, mipMapped), after);
    EXPECT_EQ(GL_BindToTMU(0, linear), linearBefore);
    // Only the renewed handle shows up: the white image never lost its residency.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> { "resident " + Hex(after), "is resident " + Hex(after) }));
    // The mode was set directly and not through the cvar, so the test puts it back itself.
    GL_TextureMode("GL_LINEAR_MIPMAP_LINEAR");
}

} // namespace
