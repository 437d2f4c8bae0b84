#pragma once

class RenderCommand;

// FIXME: stand in for the back end's execution of the render commands until it exists.
// Each command shows itself to the null back end, when one is installed, and returns the
// command just past itself; the draw-buffer and swap commands also do their GL part, so the
// window keeps showing frames; the overdraw set-up does only its GL part.
namespace Renderer::detail {

enum class RenderCommandKind {
    EndOfList,
    DrawBuffer,
    SwapBuffers,
    RenderFinish,
    SetColor,
    SetColorGrading,
    ScissorSet,
    SetMatrixTransform,
    ResetMatrixTransform,
    StretchPic,
    RotatedPic,
    GradientPic,
    Poly2d,
    Poly2dIndexed,
    DrawView,
    PreparePortal,
    FinalisePortal,
    SetupLights,
    ClearBuffer,
    RenderPostProcess,
    Screenshot,
    VideoFrame,
};

} // namespace Renderer::detail
