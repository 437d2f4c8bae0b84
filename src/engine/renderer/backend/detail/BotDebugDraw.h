#pragma once

#include <cstdint>
#include <vector>

// The bot debug-draw stream as the scene code replays it. The stream comes from the game
// module: every read is bounded by the stream's length.
namespace Renderer::detail {

// What the replay draws with; the renderer's own draws with GL, tests record.
class DebugDrawSink {
public:
    virtual ~DebugDrawSink() = default;
    virtual void Begin(int kind, float size) = 0;
    virtual void End() = 0;
    [[nodiscard]] virtual bool DepthWrite() const = 0;
    virtual void SetDepthWrite(bool on) = 0;
    // st is null for a vertex without a texture coordinate.
    virtual void Vertex(const float (&xyz)[3], uint32_t color, const float* st) = 0;
};

// Replays records up to opcode 5. A stream that ends inside a record or before opcode 5
// drops with "IPC: Unexpected end of message"; an unknown opcode warns "malformed bot debug
// draw commands" and ends the replay. An empty stream draws nothing. The depth-write flag
// goes to the sink only when it differs from the sink's.
void ReplayBotDebugDraw(const std::vector<uint8_t>& stream, DebugDrawSink& sink);

// The stream handed over last.
[[nodiscard]] const std::vector<uint8_t>& BotDebugDrawStream();

} // namespace Renderer::detail

// Takes over the vector's storage as the stream to replay; the previous one is freed.
void RE_SetBotDebugDrawCommands(std::vector<uint8_t>&& commands);

// The scene code's replay of the stream with GL, while r_debugSurface is set.
void R_DrawBotDebugCommands();

// A view's bot debug drawing: the commands queued so far issued, then the stream replayed over
// what they drew, alpha-blended.
void R_ReplayBotDebugDraw();
