#pragma once

#include <cstdint>

#include "engine/renderer/records/detail/NullBackEndCalls.h"

namespace Renderer::detail {

// The command just past this one in the list.
template <typename Command> const RenderCommand* NextCommand(const Command* command)
{
    return reinterpret_cast<const RenderCommand*>(reinterpret_cast<const uint8_t*>(command) + sizeof(Command));
}

// Hands the command to the null back end when one is installed; true then, and the command
// draws nothing.
template <typename Command> bool ReportedToNullBackEnd(const Command* command, RenderCommandKind kind)
{
    NullBackEndCalls* null = InstalledNullBackEnd();
    if (!null)
        return false;
    null->ExecuteCommand(kind, *command);
    return true;
}

} // namespace Renderer::detail
