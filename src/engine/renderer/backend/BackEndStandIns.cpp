#include "engine/renderer/records/detail/RenderCommandKind.h"

#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/frame/RenderCommands.h"

// FIXME: these commands are only shown to an installed null back end until portals are drawn.

namespace {

using Renderer::detail::RenderCommandKind;

template <typename Command>
const RenderCommand* Executed(const Command* command, RenderCommandKind kind)
{
    (void)Renderer::detail::ReportedToNullBackEnd(command, kind);
    return Renderer::detail::NextCommand(command);
}

} // namespace

const RenderCommand* PreparePortalCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::PreparePortal);
}

const RenderCommand* FinalisePortalCommand::ExecuteSelf() const
{
    return Executed(this, RenderCommandKind::FinalisePortal);
}
