#include "engine/renderer/records/detail/RenderCommandKind.h"

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/capture/detail/ScreenshotExecution.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::RenderCommandKind;

template <typename Command>
const RenderCommand* Executed(const Command* command, RenderCommandKind kind)
{
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd())
        null->ExecuteCommand(kind, *command);
    return reinterpret_cast<const RenderCommand*>(reinterpret_cast<const uint8_t*>(command) + sizeof(Command));
}

} // namespace

const RenderCommand* EndOfListCommand::ExecuteSelf() const
{
    (void)Executed(this, RenderCommandKind::EndOfList);
    return nullptr;
}

const RenderCommand* DrawBufferCommand::ExecuteSelf() const
{
    GL_DrawBuffer(buffer);
    return Executed(this, RenderCommandKind::DrawBuffer);
}

// Not shown to the observer: the overdraw set-up is GL state only, not a step of the frame.
const RenderCommand* MeasureOverdrawCommand::ExecuteSelf() const
{
    if (mode == Mode::On) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(~0u);
        GL_ClearStencil(0);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    return reinterpret_cast<const RenderCommand*>(reinterpret_cast<const uint8_t*>(this) + sizeof(*this));
}

const RenderCommand* SwapBuffersCommand::ExecuteSelf() const
{
    GLimp_EndFrame(R_BackEndSettings().frontBuffer);
    return Executed(this, RenderCommandKind::SwapBuffers);
}

const RenderCommand* RenderFinishCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::RenderFinish);
}

const RenderCommand* SetColorCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::SetColor);
}

const RenderCommand* SetColorGradingCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::SetColorGrading);
}

const RenderCommand* ScissorSetCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::ScissorSet);
}

const RenderCommand* SetMatrixTransformCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::SetMatrixTransform);
}

const RenderCommand* ResetMatrixTransformCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::ResetMatrixTransform);
}

const RenderCommand* StretchPicCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::StretchPic);
}

const RenderCommand* RotatedPicCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::RotatedPic);
}

const RenderCommand* GradientPicCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::GradientPic);
}

const RenderCommand* Poly2dCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::Poly2d);
}

const RenderCommand* Poly2dIndexedCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::Poly2dIndexed);
}

const RenderCommand* DrawViewCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::DrawView);
}

const RenderCommand* PreparePortalCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::PreparePortal);
}

const RenderCommand* FinalisePortalCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::FinalisePortal);
}

const RenderCommand* SetupLightsCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::SetupLights);
}

const RenderCommand* ClearBufferCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::ClearBuffer);
}

const RenderCommand* RenderPostProcessCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::RenderPostProcess);
}

const RenderCommand* ScreenshotCommand::ExecuteSelf() const
{
    Renderer::detail::TakeScreenshot(*this);
    return Executed(this, RenderCommandKind::Screenshot);
}

const RenderCommand* VideoFrameCommand::ExecuteSelf() const
{
    Renderer::detail::TakeVideoFrame(*this);
    return Executed(this, RenderCommandKind::VideoFrame);
}
