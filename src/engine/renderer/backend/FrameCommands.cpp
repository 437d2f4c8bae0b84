/*
 * Carries out the queued render commands: ExecuteSelf does one command's work and returns the
 * command behind it, until the end-of-list command returns null. Pictures and 2-D polygons are not
 * drawn at once but gather in the shared tess batch, which Tess_End draws when the shader changes
 * or when a command is about to change state the waiting pictures depend on. backEnd.projection2D
 * records whether the 2-D set-up is in force; the first picture makes it and the swap clears it.
 * With a null back end installed, drawing commands only report themselves, while those that
 * concern the window still run.
 */
#include "engine/renderer/backend/FrameCommands.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>

#include "engine/core/math/Matrix.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/backend/detail/MainViewPass.h"
#include "engine/renderer/backend/detail/PlainGenericProgram.h"
#include "engine/renderer/capture/detail/ScreenshotExecution.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/gl/detail/GLStateCalls.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::NextCommand;
using Renderer::detail::RenderCommandKind;
using Renderer::detail::ReportedToNullBackEnd;
using Renderer::detail::StateCalls;

namespace {

// The entity pictures are drawn as: no model, white, at the origin.
trRefEntity_t entity2D {};

// The tess array a caller is about to need, which BeginPictureBatch checks for being mapped:
// pictures and fans ask for the indexes, indexed polygons for the vertexes.
enum class Arrays : uint8_t { Indexes, Vertexes };

// Pictures and 2-D polygons of one shader go into one batch; another shader draws it first.
void BeginPictureBatch(shader_t* shader, Arrays needed, int verts, int indexes)
{
    // The 2-D set-up is made lazily, by the first picture after the flag was cleared; later ones
    // rely on its matrices and blend staying in place.
    if (!backEnd.projection2D)
        RB_SetGL2D();
    // Matching shaders are not enough to go on with a batch: without the mapped array there is
    // nothing to write into, so a batch is begun in that case too.
    const bool mapped = needed == Arrays::Indexes ? tess.indexes != nullptr : tess.verts != nullptr;
    if (tess.surfaceShader != shader || !mapped) {
        // The waiting pictures must be drawn before Tess_Begin takes the new shader, or they would
        // be lost or drawn with the wrong one.
        if (tess.surfaceShader != shader && tess.numIndexes)
            Tess_End();
        backEnd.currentEntity = &entity2D;
        Tess_Begin(Tess_StageIteratorColor, shader, nullptr, false, -1, 0, false);
    }
    // The check may draw the batch to make room and start the counts again, so callers read
    // tess.numVertexes as their base only after this function returns.
    Tess_CheckOverflow(verts, indexes);
}

// Depth is always 0, within the 0 to 1 range of the 2-D projection. Only position, texture
// coordinates and colour are written; the vertex's other fields keep what they held.
void SetVertex(shaderVertex_t& vertex, float x, float y, float s, float t, const uint8_t (&color)[4])
{
    vertex.xyz[0] = x;
    vertex.xyz[1] = y;
    vertex.xyz[2] = 0.0f;
    vertex.texCoords[0] = s;
    vertex.texCoords[1] = t;
    for (int i = 0; i < 4; ++i)
        vertex.color[i] = color[i];
}

// The four corners of a picture, counter-clockwise on screen from the top left; the second
// pair takes the bottom colour.
void AddPicture(const StretchPicCommand& picture, const float (&x)[4], const float (&y)[4],
    const uint8_t (&bottomColor)[4])
{
    BeginPictureBatch(picture.shader, Arrays::Indexes, 4, 6);
    const uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    // Two triangles sharing the diagonal from corner 0 to corner 2. With 8 vertices already in the
    // batch the indexes are 11, 8, 10 and 10, 8, 9.
    const uint32_t quad[6] = {base + 3, base, base + 2, base + 2, base, base + 1};
    for (uint32_t index : quad)
        tess.indexes[tess.numIndexes++] = index;
    // Corners run top left, top right, bottom right, bottom left; s, t and the callers' x and y
    // arrays must keep this same order.
    const float s[4] = {picture.s1, picture.s2, picture.s2, picture.s1};
    const float t[4] = {picture.t1, picture.t1, picture.t2, picture.t2};
    // Corners 0 and 1 are the top pair and take the current 2-D colour; 2 and 3 take the bottom
    // one, and the rasterizer blends between them.
    for (int corner = 0; corner < 4; ++corner)
        SetVertex(tess.verts[base + corner], x[corner], y[corner], s[corner], t[corner],
            corner < 2 ? backEnd.color2D : bottomColor);
    tess.numVertexes += 4;
}

void AddUprightPicture(const StretchPicCommand& picture, const uint8_t (&bottomColor)[4])
{
    const float x[4] = {picture.x, picture.x + picture.w, picture.x + picture.w, picture.x};
    const float y[4] = {picture.y, picture.y, picture.y + picture.h, picture.y + picture.h};
    AddPicture(picture, x, y, bottomColor);
}

// Whether the framebuffer read from has stencil bits: a window without them refuses a
// stencil read and leaves the buffer as it was.
bool ReadFramebufferHasStencil()
{
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    GLint bits = 0;
    // Core contexts name the window's buffers as attachments; the others keep the old query.
    if (readFramebuffer == 0 && !GLimp_Config2().coreProfile) {
        glGetIntegerv(GL_STENCIL_BITS, &bits);
        return bits > 0;
    }
    // The window's own framebuffer, number 0, names its stencil buffer GL_STENCIL; a framebuffer
    // object names it GL_STENCIL_ATTACHMENT.
    const GLenum attachment = readFramebuffer ? GL_STENCIL_ATTACHMENT : GL_STENCIL;
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(
        GL_READ_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    // Asking for the size of an attachment that does not exist is a GL error, so the type is asked
    // for first.
    if (type == GL_NONE)
        return false;
    glGetFramebufferAttachmentParameteriv(
        GL_READ_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &bits);
    return bits > 0;
}

// Adds up the stencil values that MeasureOverdrawCommand had the frame count: a pixel covered
// three times adds 3. Without stencil bits the total stays as it was.
void AddOverdraw()
{
    if (!ReadFramebufferHasStencil())
        return;
    const int width = GLimp_Config().vidWidth;
    const int height = GLimp_Config().vidHeight;
    auto* stencil = static_cast<uint8_t*>(Hunk_AllocateTempMemory(width * height));
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    int sum = 0;
    for (int i = 0; i < width * height; ++i)
        sum += stencil[i];
    backEnd.pc.overdraw += sum;
    Hunk_FreeTempMemory(stencil);
}

// Every image in a grid of 20 × 15 cells over the view, lower-left first (y up), each as big
// as its cell or, with r_showImages 2, scaled by its size over 512.
void RB_ShowImages(int mode)
{
    GLimp_LogComment("--- RB_ShowImages ---\n");
    if (!backEnd.projection2D)
        RB_SetGL2D();
    StateCalls().clear(GL_COLOR_BUFFER_BIT);
    StateCalls().finish();

    GLShader_generic& program = Renderer::detail::BindPlainGenericProgram();
    GL_SetCull(CT_TWO_SIDED);
    program.u_AlphaThreshold::SetValue(1.5f);
    program.SetUniform_ColorModulate(CGEN_VERTEX, AGEN_VERTEX);
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(false, identity);
    // Drawn at the swap, after the camera pass has applied the map's light factor: the images
    // show as they are.
    program.u_InverseLightFactor::SetValue(1.0f);
    GL_SelectTexture(0);

    // The clock import may be absent; start and end then both count as 0 and the logged time is 0.
    const int start = ri.Milliseconds ? ri.Milliseconds() : 0;
    GL_PushMatrix();
    const viewParms_t& view = backEnd.viewParms;
    matrix_t projection;
    MatrixOrthogonalProjectionAlt(projection, static_cast<float>(view.viewportX),
        static_cast<float>(view.viewportX + view.viewportWidth), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportY + view.viewportHeight), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(projection);

    // Whole pixels only: a 1366-pixel-wide window gives cells of 68 and leaves 6 columns free at
    // the right.
    const int cellWidth = GLimp_Config().vidWidth / 20;
    const int cellHeight = GLimp_Config().vidHeight / 15;
    // Image 23 lands in column 3 of row 1. The grid holds 300 images; image 300 would start row
    // 15, above the top of the window.
    for (size_t i = 0; i < imageList.size(); ++i) {
        image_t* image = imageList[i];
        float width = static_cast<float>(cellWidth);
        float height = static_cast<float>(cellHeight);
        // A 256-pixel-wide image fills half its cell's width, and a 1024-pixel one is twice as
        // wide as its cell and overlaps its neighbour.
        if (mode == 2) {
            width *= static_cast<float>(image->width) / 512.0f;
            height *= static_cast<float>(image->height) / 512.0f;
        }
        // With bindless textures the shader samples through the handle this call returns, so it
        // has to be handed to the uniform for every image.
        const uint64_t colorMap = GL_BindToTMU(0, image);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_ColorMap::SetValueBindless(colorMap);
        Tess_InstantQuad(program, static_cast<float>(static_cast<int>(i % 20) * cellWidth),
            static_cast<float>(static_cast<int>(i / 20) * cellHeight), width, height);
    }
    GL_PopMatrix();
    // Waiting for GL here makes the logged time include the drawing itself and not just the
    // issuing of the calls.
    StateCalls().finish();
    Log::DefaultLogger().Debug("%i msec to draw all images", (ri.Milliseconds ? ri.Milliseconds() : 0) - start);
    GL_CHECK_ERRORS();
}

} // namespace

// Points drawing at the whole window with one unit per pixel. It overwrites the viewport, scissor
// and matrices, so a 3-D view has to set its own again afterwards.
void RB_SetGL2D()
{
    GLimp_LogComment("--- RB_SetGL2D ---\n");
    R_BindNullFBO();
    backEnd.projection2D = true;

    const int width = GLimp_Config().vidWidth;
    const int height = GLimp_Config().vidHeight;
    GL_SetViewport(0, 0, width, height);
    GL_SetScissor(0, 0, width, height);
    // y grows downwards, as the cgame places pictures.
    matrix_t projection;
    MatrixOrthogonalProjectionAlt(projection, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
        0.0f, 1.0f);
    GL_SetProjectionMatrix(projection);
    matrix_t identity;
    MatrixIdentity(identity);
    GL_SetModelViewMatrix(identity);

    // With no depth test, later pictures cover earlier ones: the order of the commands is the
    // order of the layers.
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCALPHA_ONE_MINUS_SRCALPHA);
    GL_SetCull(CT_TWO_SIDED);

    // Time-dependent shaders animate in 2-D too.
    backEnd.refdef.timeMs = ri.Milliseconds ? ri.Milliseconds() : 0;
    backEnd.refdef.timeSeconds = static_cast<float>(backEnd.refdef.timeMs) * 0.001f;
}

// Loads the current view's projection, viewport and scissor. A view through a portal gets a skewed
// near plane, so that geometry between the eye and the portal's plane is clipped.
void RB_SetViewport()
{
    const viewParms_t& view = backEnd.viewParms;
    matrix_t projection;
    MatrixCopy(view.projectionMatrix, projection);
    if (view.portalLevel > 0) {
        // The near plane becomes the portal's plane, in eye space, as (a, b, c, d) with
        // a x + b y + c z + d >= 0 in front.
        const cplane_t& portal = view.portalClipPlanes[4];
        const float plane[4] = {portal.normal[0], portal.normal[1], portal.normal[2], -portal.dist};
        auto sign = [](float value) { return std::signbit(value) ? -1.0f : 1.0f; };
        // q is the plane's value at the frustum's far corner that lies furthest on its front side;
        // scaling by 2 / q keeps that corner on the far plane. Entries 8 and 9 are not used, so
        // the frustum must be symmetric.
        const float q = sign(plane[0]) / projection[0] * plane[0] + sign(plane[1]) / projection[5] * plane[1]
            + (projection[10] + 1.0f) / projection[14] * plane[3] - plane[2];
        const float k = 2.0f / q;
        // Only the row that yields clip-space z changes, so screen positions stay the same. For
        // near 1 and far 3, entries 10 and 14 are -2 and -3; the plane (0, 0, -1, -2) gives q =
        // 1/3 and k = 6, hence -5 and -12. A point at z = -2 then has clip z -2 over w 2, exactly
        // on the near plane.
        projection[2] = plane[0] * k;
        projection[6] = plane[1] * k;
        projection[10] = plane[2] * k + 1.0f;
        projection[14] = plane[3] * k;
    }
    GL_SetProjectionMatrix(projection);
    GL_SetViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    GL_SetScissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
}

const RenderCommand* EndOfListCommand::ExecuteSelf() const
{
    (void)ReportedToNullBackEnd(this, RenderCommandKind::EndOfList);
    return nullptr;
}

// The draw buffer is the window's, so it is set under a null back end too. The last frame's
// clear left its main framebuffer bound, which has no front or back buffer to draw into.
const RenderCommand* DrawBufferCommand::ExecuteSelf() const
{
    GLimp_LogComment("--- DrawBufferCommand::ExecuteSelf ---\n");
    if (!Renderer::detail::InstalledNullBackEnd())
        R_BindNullFBO();
    GL_DrawBuffer(buffer);
    // Rearms the single wait for GL that ClearBufferCommand makes when the finish setting is 1.
    glState.finishCalled = false;
    (void)ReportedToNullBackEnd(this, RenderCommandKind::DrawBuffer);
    return NextCommand(this);
}

// Not shown to the observer: the overdraw set-up is GL state only, not a step of the frame.
const RenderCommand* MeasureOverdrawCommand::ExecuteSelf() const
{
    // The test always passes and both depth outcomes increment, so fragments hidden by depth count
    // too. GL_INCR stops at the largest stencil value instead of wrapping. The count starts from 0
    // because ClearBufferCommand clears the stencil, which the full write mask allows for every
    // bit.
    if (mode == Mode::On) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(~0u);
        GL_ClearStencil(0);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    return NextCommand(this);
}

// The swap is the window's, so it runs under a null back end too.
const RenderCommand* SwapBuffersCommand::ExecuteSelf() const
{
    const backEndSettings_t settings = R_BackEndSettings();
    if (!Renderer::detail::InstalledNullBackEnd()) {
        // The order matters: waiting pictures are drawn first, the image grid goes over them, and
        // the stencil is read before the swap, after which the back buffer's contents are no
        // longer defined.
        Tess_End();
        if (settings.showImages)
            RB_ShowImages(settings.showImages);
        if (settings.measureOverdraw)
            AddOverdraw();
        GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    }
    GLimp_EndFrame(settings.frontBuffer);
    // Makes the next frame's first picture run RB_SetGL2D again, since the views drawn before it
    // change the GL state.
    backEnd.projection2D = false;
    (void)ReportedToNullBackEnd(this, RenderCommandKind::SwapBuffers);
    return NextCommand(this);
}

const RenderCommand* RenderFinishCommand::ExecuteSelf() const
{
    if (!ReportedToNullBackEnd(this, RenderCommandKind::RenderFinish))
        StateCalls().finish();
    return NextCommand(this);
}

// The colour is copied into vertices as pictures are added, so changing it needs no Tess_End and
// differently coloured pictures can share a batch.
const RenderCommand* SetColorCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::SetColor))
        return NextCommand(this);
    GLimp_LogComment("--- SetColorCommand::ExecuteSelf ---\n");
    // Truncated and not clamped: 1.5 keeps the low byte of 382.
    for (int i = 0; i < 4; ++i)
        backEnd.color2D[i] = static_cast<uint8_t>(static_cast<int>(color[i] * 255.0f));
    return NextCommand(this);
}

const RenderCommand* ScissorSetCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::ScissorSet))
        return NextCommand(this);
    // The pictures already waiting belong to the old scissor and must be drawn before it changes.
    Tess_End();
    GL_SetScissor(x, y, w, h);
    // No picture's shader matches null, so the next one begins a fresh batch even if it uses the
    // same shader as before.
    tess.surfaceShader = nullptr;
    return NextCommand(this);
}

const RenderCommand* SetMatrixTransformCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::SetMatrixTransform))
        return NextCommand(this);
    Tess_End();
    // One pushed level however many transforms follow one another.
    if (!backEnd.transform2D) {
        GL_PushMatrix();
        backEnd.transform2D = true;
    }
    // The level just pushed takes its projection from the saved level below it, so a transform
    // replaces only the model-view matrix.
    GL_SetProjectionMatrix(glState.projectionMatrix[glState.stackIndex - 1]);
    GL_SetModelViewMatrix(matrix);
    tess.surfaceShader = nullptr;
    return NextCommand(this);
}

const RenderCommand* ResetMatrixTransformCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::ResetMatrixTransform) || !backEnd.transform2D)
        return NextCommand(this);
    // The waiting pictures were placed under the transform, so they are drawn before the pop
    // restores the matrices saved by the first transform.
    Tess_End();
    GL_PopMatrix();
    backEnd.transform2D = false;
    return NextCommand(this);
}

const RenderCommand* StretchPicCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::StretchPic))
        return NextCommand(this);
    GLimp_LogComment("--- StretchPicCommand::ExecuteSelf ---\n");
    AddUprightPicture(*this, backEnd.color2D);
    return NextCommand(this);
}

const RenderCommand* GradientPicCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::GradientPic))
        return NextCommand(this);
    // The top corners keep the colour last set by SetColorCommand; only the bottom pair takes the
    // command's own colour.
    AddUprightPicture(*this, gradientColor);
    return NextCommand(this);
}

const RenderCommand* RotatedPicCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::RotatedPic))
        return NextCommand(this);
    // The angle is in degrees and turns the picture about its centre, counter-clockwise on screen
    // because y grows downwards. A 64 × 32 picture at (100, 100) has its centre at (132, 116);
    // turned by 90, its top left corner goes to (116, 148) and its top right to (116, 84).
    const float radians = angle * static_cast<float>(M_PI) / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float hw = w * 0.5f;
    const float hh = h * 0.5f;
    const float cx = x + hw;
    const float cy = y + hh;
    const float cornerX[4] = {cx - hw * c - hh * s, cx + hw * c - hh * s, cx + hw * c + hh * s, cx - hw * c + hh * s};
    const float cornerY[4] = {cy + hw * s - hh * c, cy - hw * s - hh * c, cy - hw * s + hh * c, cy + hw * s + hh * c};
    AddPicture(*this, cornerX, cornerY, backEnd.color2D);
    return NextCommand(this);
}

const RenderCommand* Poly2dCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::Poly2d))
        return NextCommand(this);
    // The cgame sets no lower bound on the count; fewer than 2 vertices would ask the batch
    // for a negative number of indexes.
    if (numVerts < 2)
        return NextCommand(this);
    // A fan of n vertices has n - 2 triangles: 5 vertices need 9 indexes, for 0 1 2, 0 2 3 and 0 3
    // 4. Such a fan covers the outline properly when the polygon is convex.
    BeginPictureBatch(shader, Arrays::Indexes, numVerts, 3 * numVerts - 6);
    const uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    for (uint32_t i = 0; i + 2 < static_cast<uint32_t>(numVerts); ++i) {
        tess.indexes[tess.numIndexes++] = base;
        tess.indexes[tess.numIndexes++] = base + i + 1;
        tess.indexes[tess.numIndexes++] = base + i + 2;
    }
    for (int i = 0; i < numVerts; ++i) {
        const polyVert_t& v = verts[i];
        SetVertex(tess.verts[base + i], v.xyz[0], v.xyz[1], v.st[0], v.st[1], v.modulate);
    }
    tess.numVertexes += numVerts;
    return NextCommand(this);
}

const RenderCommand* Poly2dIndexedCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::Poly2dIndexed))
        return NextCommand(this);
    // A batch drawn inside the overflow check draws two-sided; one drawn later, with the
    // shader's own culling.
    const int cullMode = shader->cullMode;
    // The shader record is shared with other users, so the change lasts only for this command and
    // is undone before returning.
    shader->cullMode = CT_TWO_SIDED;
    BeginPictureBatch(shader, Arrays::Vertexes, numVerts, numIndexes);
    // The command's indexes count from its own first vertex and are shifted to where its vertices
    // land in the batch. They must be below numVerts, as nothing here checks them.
    const uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    for (int i = 0; i < numIndexes; ++i)
        tess.indexes[tess.numIndexes++] = base + static_cast<uint32_t>(indexes[i]);
    for (int i = 0; i < numVerts; ++i) {
        const polyVert_t& v = verts[i];
        // The offset is applied to the vertices and not through a matrix, so polygons with
        // different offsets can stay in one batch.
        SetVertex(tess.verts[base + i], v.xyz[0] + static_cast<float>(translateX),
            v.xyz[1] + static_cast<float>(translateY), v.st[0], v.st[1], v.modulate);
    }
    tess.numVertexes += numVerts;
    shader->cullMode = cullMode;
    return NextCommand(this);
}

const RenderCommand* ClearBufferCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::ClearBuffer))
        return NextCommand(this);
    GLimp_LogComment("--- ClearBufferCommand::ExecuteSelf ---\n");
    // Whatever is still in the batch was set up with the previous view, so it is drawn before
    // refdef and viewParms are replaced.
    Tess_End();
    backEnd.refdef = refdef;
    backEnd.viewParms = viewParms;
    backEnd.lightTilesDone = false;
    GL_CHECK_ERRORS();

    const backEndSettings_t settings = R_BackEndSettings();
    // With the setting at 1, GL is waited for at the first clear after a DrawBufferCommand; the
    // flag keeps further views from waiting again. Values other than 0 and 1 leave the flag alone.
    if (!glState.finishCalled && settings.finish == 1)
        StateCalls().finish();
    if (settings.finish == 0 || settings.finish == 1)
        glState.finishCalled = true;

    // Has to come before the clear, which acts on the framebuffer bound at that moment.
    Renderer::detail::BeginMainViewPass();
    GLbitfield buffers = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    // Otherwise the old colours stay until the view draws over them; depth and stencil are cleared
    // regardless.
    if (settings.clear || settings.fastSky)
        buffers |= GL_COLOR_BUFFER_BIT;
    StateCalls().clear(buffers);
    return NextCommand(this);
}

// The capture reads what the frame drew so far, the pictures still in the batch included.
const RenderCommand* ScreenshotCommand::ExecuteSelf() const
{
    if (!Renderer::detail::InstalledNullBackEnd())
        Tess_End();
    Renderer::detail::TakeScreenshot(*this);
    (void)ReportedToNullBackEnd(this, RenderCommandKind::Screenshot);
    return NextCommand(this);
}

const RenderCommand* VideoFrameCommand::ExecuteSelf() const
{
    // As for a screenshot, the waiting pictures must reach the framebuffer before it is captured.
    // The capture itself also runs under a null back end, where no batch is drawn.
    if (!Renderer::detail::InstalledNullBackEnd())
        Tess_End();
    Renderer::detail::TakeVideoFrame(*this);
    (void)ReportedToNullBackEnd(this, RenderCommandKind::VideoFrame);
    return NextCommand(this);
}
