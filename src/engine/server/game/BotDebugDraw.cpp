/*
 * Passes bot debug drawing blocks to one installed function, and drops them while none is set.
 */
#include "engine/server/game/BotDebugDraw.h"

namespace {

BotDebugDrawFunction botDebugDrawFunction = nullptr;

} // namespace

void SV_SetBotDebugDrawFunction(BotDebugDrawFunction function)
{
    botDebugDrawFunction = function;
}

void SV_BotDebugDraw(std::span<const uint8_t> commands)
{
    if (botDebugDrawFunction)
        botDebugDrawFunction(commands);
}
