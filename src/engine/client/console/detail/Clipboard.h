#pragma once

#include <optional>
#include <string>

// SDL's clipboard behind a seam, so that tests paste text of their own.
namespace Console::detail {

using ClipboardReader = std::optional<std::string> (*)();
// SDL_GetClipboardText, its text released at once; nothing when there is none.
[[nodiscard]] std::optional<std::string> ReadClipboard();
// Null puts SDL's reader back.
void SetClipboardReader(ClipboardReader reader);

} // namespace Console::detail
