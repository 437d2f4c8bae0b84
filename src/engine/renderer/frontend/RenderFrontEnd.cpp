/*
 * Turns 2D drawing calls and frame boundaries into commands for the back end. RE_BeginFrame resets
 * the per-frame counters and applies changed debug and texture settings, the drawing calls then
 * append commands, and RE_EndFrame applies changed window settings, queues the swap and hands the
 * list over. Polygon data is copied into the frame buffer that tr.smpFrame selects, and the queued
 * commands point into it. The clip region is applied on this side, while a picture is being
 * queued, so a later change to it leaves queued pictures as they are.
 */
#include "engine/renderer/frontend/RenderFrontEnd.h"

#include <atomic>
#include <cstring>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/frontend/detail/FrameWindowCalls.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/WindowSettings.h"

#include <SDL.h>

namespace {

constexpr int kColorGradingSlots = 4;
constexpr int kColorGradingSide = 16;
// With one side fixed at 16, this total admits 256 x 16 and 16 x 256 only.
constexpr int kColorGradingTexels = 4096;

renderFrameData_t& CurrentFrame()
{
    return *backEndData.frame[tr.smpFrame];
}

bool ClipRegionActive()
{
    // An empty or inverted rectangle means no clipping at all, not that everything is clipped
    // away. RE_SetClipRegion relies on this when it stores zeros for a null region.
    return tr.clipRegion[2] > tr.clipRegion[0] && tr.clipRegion[3] > tr.clipRegion[1];
}

// One axis of a picture: each edge outside the region moves to it, and its texture
// coordinate moves with it, both interpolated from the unclipped values.
void ClipAxis(float& position, float& size, float& c1, float& c2, float low, float high)
{
    const float start = position;
    const float end = position + size;
    // Both coordinates are saved first because clipping the far edge needs the unclipped c1, which
    // the near edge may already have overwritten.
    const float original1 = c1;
    const float original2 = c2;
    float newStart = start;
    float newEnd = end;
    if (low > start) {
        // For position 10, size 100 and coordinates 0 to 1, a low of 35 gives c1 = 25 / 100 = 0.25
        // and a new start of 35.
        c1 = original1 + (low - start) / size * (original2 - original1);
        newStart = low;
    }
    if (high < end) {
        // Continuing that example, a high of 60 against the old end of 110 gives c2 = 1 + 50 / 100
        // * (0 - 1) = 0.5, and the size becomes 60 - 35 = 25.
        c2 = original2 + (end - high) / size * (original1 - original2);
        newEnd = high;
    }
    position = newStart;
    size = newEnd - newStart;
}

// False when nothing is left to draw.
bool ClipPic(PicRect& pic)
{
    const float left = tr.clipRegion[0];
    const float top = tr.clipRegion[1];
    const float right = tr.clipRegion[2];
    const float bottom = tr.clipRegion[3];
    // Touching edges count as outside. A picture of zero width or height that passes this test
    // lies strictly inside the region on that axis, so ClipAxis moves neither edge and doesn't
    // divide by the zero size.
    if (left >= pic.x + pic.w || right <= pic.x || top >= pic.y + pic.h || pic.y >= bottom)
        return false;
    ClipAxis(pic.x, pic.w, pic.s1, pic.s2, left, right);
    ClipAxis(pic.y, pic.h, pic.t1, pic.t2, top, bottom);
    return true;
}

int LegacyInt(const char* name)
{
    // The name must belong to a registered cvar, as the result is dereferenced directly.
    return Cvar_FindVar(name)->intValue;
}

void StoreVisTestResults()
{
    renderFrameData_t& frame = CurrentFrame();
    for (int i = 0; i < frame.numVisTestResults; ++i) {
        const visTestResult_t& result = frame.visTestResults[i];
        // A result can name a slot that is no longer in use by the time it is read here.
        if (result.slot < 0 || result.slot >= kMaxVisTests || !tr.visTestInUse[result.slot])
            continue;
        trGlobals_t::VisTest& test = tr.visTests[result.slot];
        // The slot may also hold a different test by now, so a result counts only if the position,
        // depth adjustment and size it was measured with are still those of the slot.
        if (std::memcmp(test.position, result.position, sizeof(test.position)) != 0
            || test.depthAdjust != result.depthAdjust || test.halfSize != result.halfSize)
            continue;
        test.lastResult = result.result;
    }
    // Emptying the list keeps the same results from being applied twice.
    frame.numVisTestResults = 0;
}

} // namespace

Renderer::detail::FrameWindowCalls::FrameWindowCalls()
    : setSwapInterval(GLimp_SetSwapInterval)
    , isFullscreen(GLimp_IsFullscreen)
    , switchFullscreen(GLimp_SwitchFullscreen)
    , setBordered(GLimp_SetBordered)
{
}

Renderer::detail::FrameWindowCalls& Renderer::detail::WindowCalls()
{
    // One shared instance, returned by reference: an entry replaced by a caller stays replaced for
    // later frames.
    static FrameWindowCalls calls;
    return calls;
}

void RE_SetColor(const float* rgba)
{
    if (!tr.registered)
        return;
    SetColorCommand* command = R_QueueCommand<SetColorCommand>();
    if (!command)
        return;
    // A null colour resets to opaque white.
    for (int i = 0; i < 4; ++i)
        command->color[i] = rgba ? rgba[i] : 1.0f;
}

void RE_SetClipRegion(const float* region)
{
    // The four values are left, top, right and bottom edges, not a width and height.
    for (int i = 0; i < 4; ++i)
        tr.clipRegion[i] = region ? region[i] : 0.0f;
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader)
{
    if (!tr.registered)
        return;
    PicRect pic { x, y, w, h, s1, t1, s2, t2 };
    if (ClipRegionActive() && !ClipPic(pic))
        return;
    (void)R_QueueCommand<StretchPicCommand>(R_GetShaderByHandle(hShader), pic);
}

void RE_DrawRotatedPic(
    float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader, float angle)
{
    (void)R_QueueCommand<RotatedPicCommand>(R_GetShaderByHandle(hShader), PicRect { x, y, w, h, s1, t1, s2, t2 }, angle);
}

void RE_DrawStretchPicGradient(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
    qhandle_t hShader, const float* gradientColor, int gradientType)
{
    uint8_t color[4];
    // Fractions are cut off, so 0.5 becomes 127. Going through int makes a value above 1 wrap (2.0
    // gives 510, stored as 254), where a direct conversion from float would be undefined.
    for (int i = 0; i < 4; ++i)
        color[i] = static_cast<uint8_t>(static_cast<int>(gradientColor[i] * 255));
    (void)R_QueueCommand<GradientPicCommand>(
        R_GetShaderByHandle(hShader), PicRect { x, y, w, h, s1, t1, s2, t2 }, color, gradientType);
}

void RE_Add2DPolys(polyVert_t* verts, int numverts, qhandle_t hShader)
{
    renderFrameData_t& frame = CurrentFrame();
    if (numverts < 0 || frame.numPolyVerts + numverts > LegacyInt("r_maxpolyverts"))
        return;
    polyVert_t* copy = frame.polyVerts + frame.numPolyVerts;
    // The command takes the address before the vertices are there. Copying and counting wait until
    // queueing succeeds, so a refused command uses up no buffer space, and the data is in place
    // before this function returns.
    if (!R_QueueCommand<Poly2dCommand>(copy, numverts, R_GetShaderByHandle(hShader)))
        return;
    std::memcpy(copy, verts, sizeof(polyVert_t) * static_cast<size_t>(numverts));
    frame.numPolyVerts += numverts;
}

void RE_Add2DPolysIndexed(
    polyVert_t* verts, int numverts, int* indexes, int numindexes, int trans_x, int trans_y, qhandle_t hShader)
{
    renderFrameData_t& frame = CurrentFrame();
    // The one cvar limits vertices and indexes separately; filling either buffer exactly to the
    // limit is allowed.
    int limit = LegacyInt("r_maxpolyverts");
    if (numverts < 0 || numindexes < 0 || frame.numPolyVerts + numverts > limit
        || frame.numPolyIndexes + numindexes > limit)
        return;
    // Indexes count from the caller's first vertex, and one bad index drops the whole batch before
    // anything is queued.
    for (int i = 0; i < numindexes; ++i) {
        if (indexes[i] < 0 || indexes[i] >= numverts)
            return;
    }
    polyVert_t* vertCopy = frame.polyVerts + frame.numPolyVerts;
    int* indexCopy = frame.polyIndexes + frame.numPolyIndexes;
    if (!R_QueueCommand<Poly2dIndexedCommand>(
            vertCopy, numverts, indexCopy, numindexes, R_GetShaderByHandle(hShader), trans_x, trans_y))
        return;
    std::memcpy(vertCopy, verts, sizeof(polyVert_t) * static_cast<size_t>(numverts));
    // Indexes are copied unchanged, so they stay relative to vertCopy and not to the start of the
    // frame's vertex buffer.
    std::memcpy(indexCopy, indexes, sizeof(int) * static_cast<size_t>(numindexes));
    frame.numPolyVerts += numverts;
    frame.numPolyIndexes += numindexes;
}

void RE_Finish()
{
    Log::DefaultLogger().Notice("RE_Finish");
    (void)R_QueueCommand<RenderFinishCommand>();
}

void RE_TakeVideoFrame(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer, bool motionJpeg)
{
    if (!tr.registered)
        return;
    (void)R_QueueCommand<VideoFrameCommand>(width, height, captureBuffer, encodeBuffer, motionJpeg);
}

void RE_SetColorGrading(int slot, qhandle_t hShader)
{
    // The unsigned cast turns a negative slot into a huge number, so one comparison limits it to 0
    // to 3.
    if (!r_colorGrading.Get() || !tr.registered || static_cast<unsigned>(slot) >= kColorGradingSlots)
        return;
    shader_t* shader = R_GetShaderByHandle(hShader);
    // Equal stage pointers mean the shader has no stages, and stageList[0] below would not exist.
    if (shader->isDefault || shader->stageList == shader->stageEnd)
        return;
    image_t* image = shader->stageList[0].bundles[0].images[0];
    if (!image)
        return;
    int width = image->uploadWidth;
    int height = image->uploadHeight;
    // Both conditions matter: 64 x 64 has the right total but no side of 16, while 16 x 16 has the
    // side but only 256 texels.
    if ((width != kColorGradingSide && height != kColorGradingSide) || width * height != kColorGradingTexels)
        return;
    (void)R_QueueCommand<SetColorGradingCommand>(image, slot);
}

void RE_ScissorEnable(bool enable)
{
    // Enabling queues nothing, since RE_ScissorSet supplies the rectangle; disabling widens the
    // scissor to the whole window.
    if (enable)
        return;
    (void)R_QueueCommand<ScissorSetCommand>(0, 0, GLimp_Config().vidWidth, GLimp_Config().vidHeight);
}

void RE_ScissorSet(int x, int y, int w, int h)
{
    (void)R_QueueCommand<ScissorSetCommand>(x, y, w, h);
}

void RE_SetMatrixTransform(const float* matrix)
{
    SetMatrixTransformCommand* command = R_QueueCommand<SetMatrixTransformCommand>();
    if (command)
        std::memcpy(command->matrix, matrix, sizeof(command->matrix));
}

void RE_ResetMatrixTransform()
{
    (void)R_QueueCommand<ResetMatrixTransformCommand>();
}

void RE_BeginFrame()
{
    if (!tr.registered)
        return;
    GLimp_LogComment("--- RE_BeginFrame ---\n");
    // The back end stamps the textures it binds with the count while this thread moves it on.
    std::atomic_ref<int>(tr.frameCount).fetch_add(1, std::memory_order_relaxed);
    tr.frameSceneNum = 0;
    tr.viewCountInFrame = 0;

    LegacyCvar* measureOverdraw = Cvar_FindVar("r_measureOverdraw");
    // The On command is queued again each frame while the cvar is set, but Off only once, on the
    // frame that finds it changed to zero.
    if (measureOverdraw->intValue) {
        // What was queued before runs under the stencil state it was queued with.
        R_IssuePendingRenderCommands();
        (void)R_QueueCommand<MeasureOverdrawCommand>(MeasureOverdrawCommand::Mode::On);
        measureOverdraw->modified = false;
    } else if (measureOverdraw->modified) {
        R_IssuePendingRenderCommands();
        (void)R_QueueCommand<MeasureOverdrawCommand>(MeasureOverdrawCommand::Mode::Off);
        measureOverdraw->modified = false;
    }

    LegacyCvar* textureMode = Cvar_FindVar("r_textureMode");
    if (textureMode->modified) {
        // GL_TextureMode is called directly rather than queued, so the commands already waiting
        // are issued first.
        R_IssuePendingRenderCommands();
        GL_TextureMode(textureMode->text);
        textureMode->modified = false;
    }

    if (LegacyInt("r_checkGLErrors") > 0) {
        R_IssuePendingRenderCommands();
        // Not while the render thread runs: the error state is that of whichever thread
        // held the context.
        GL_CHECK_ERRORS();
    }

    (void)R_QueueCommand<DrawBufferCommand>(GLimp_DrawsToFrontBuffer() ? GL_FRONT : GL_BACK);
}

void RE_EndFrame(int* frontEndMsec, int* backEndMsec)
{
    if (!tr.registered)
        return;
    auto& calls = Renderer::detail::WindowCalls();
    if (auto interval = r_swapInterval.GetModifiedValue())
        calls.setSwapInterval(*interval);
    if (auto fullscreen = r_fullscreen.GetModifiedValue()) {
        // The switch is skipped if the window is already in the requested state, and only a failed
        // switch falls back to a restart.
        if (calls.isFullscreen() != *fullscreen && !calls.switchFullscreen(*fullscreen)) {
            Log::DefaultLogger().Warn("SDL_SetWindowFullscreen failed: %s", SDL_GetError());
            Log::DefaultLogger().Warn("Trying vid_restart");
            Cmd::BufferCommandText("vid_restart");
        }
    }
    if (auto noBorder = r_noBorder.GetModifiedValue())
        calls.setBordered(!*noBorder);

    (void)R_QueueCommand<SwapBuffersCommand>();
    // The swap has to be queued before this call to belong to the frame being handed over.
    R_IssueRenderCommands(true);
    R_ToggleSceneBuffers();
    // This runs after the toggle, so the results come from the buffer that tr.smpFrame selects at
    // that point.
    StoreVisTestResults();

    if (frontEndMsec)
        *frontEndMsec = tr.frontEndMsec;
    // Cleared even if the caller passes no pointer, so that one frame's time doesn't add to the
    // next.
    tr.frontEndMsec = 0;
    // The render thread may already be timing the list just handed over.
    int backEndTime = std::atomic_ref(backEnd.backEndMsec).exchange(0);
    if (backEndMsec)
        *backEndMsec = backEndTime;
}
