#include "engine/renderer/records/detail/RenderCommandKind.h"

#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/frame/RenderCommands.h"

// FIXME: this command is only shown to an installed null back end until the light buffer is
// drawn.

namespace {

using Renderer::detail::RenderCommandKind;

template <typename Command>
const RenderCommand* Executed(const Command* command, RenderCommandKind kind)
{
    (void)Renderer::detail::ReportedToNullBackEnd(command, kind);
    return Renderer::detail::NextCommand(command);
}

} // namespace

const RenderCommand* SetupLightsCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::SetupLights);
}
