#pragma once

#include <cstdint>
#include <span>

// Where the game module's bot debug drawing goes: the renderer's entry that draws it when
// asked to. The client installs its renderer's entry; without one (a dedicated server, or
// before the renderer starts) the drawing is not kept.

using BotDebugDrawFunction = void (*)(std::span<const uint8_t> commands);

void SV_SetBotDebugDrawFunction(BotDebugDrawFunction function);
// Hands the block to the installed entry, if any. Main thread only.
void SV_BotDebugDraw(std::span<const uint8_t> commands);
