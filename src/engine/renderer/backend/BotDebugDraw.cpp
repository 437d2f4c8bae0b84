#include "engine/renderer/backend/detail/BotDebugDraw.h"

#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/vmhost/Reader.h"

namespace {

std::vector<uint8_t> botDebugStream;

enum Opcode : uint8_t {
    kBegin = 0,
    kEnd = 1,
    kDepthWrite = 2,
    kVertex = 3,
    kVertexTextured = 4,
    kEndOfStream = 5,
};

template <typename T>
T ReadValue(IPC::Reader& reader)
{
    T value;
    reader.ReadData(&value, sizeof(value));
    return value;
}

// FIXME: the debug primitives of the back end do not exist yet; only the depth writes reach
// GL.
class GLDebugDrawSink final : public Renderer::detail::DebugDrawSink {
public:
    void Begin(int, float) override { }
    void End() override { }
    [[nodiscard]] bool DepthWrite() const override { return glState.depthMask == 1; }
    void SetDepthWrite(bool on) override { GL_DepthMask(on); }
    void Vertex(const float (&)[3], uint32_t, const float*) override { }
};

} // namespace

void Renderer::detail::ReplayBotDebugDraw(const std::vector<uint8_t>& stream, DebugDrawSink& sink)
{
    if (stream.empty())
        return;
    IPC::Reader reader;
    reader.AppendData(stream.data(), stream.size());
    for (;;) {
        uint8_t opcode = ReadValue<uint8_t>(reader);
        switch (opcode) {
        case kBegin: {
            int kind = ReadValue<uint8_t>(reader);
            float size = ReadValue<float>(reader);
            sink.Begin(kind, size);
            break;
        }
        case kEnd:
            sink.End();
            break;
        case kDepthWrite: {
            bool on = (ReadValue<uint8_t>(reader) & 1) != 0;
            if (on != sink.DepthWrite())
                sink.SetDepthWrite(on);
            break;
        }
        case kVertex:
        case kVertexTextured: {
            bool textured = opcode == kVertexTextured;
            float xyz[3];
            reader.ReadData(xyz, sizeof(xyz));
            uint32_t color = ReadValue<uint32_t>(reader);
            float st[2];
            if (textured)
                reader.ReadData(st, sizeof(st));
            sink.Vertex(xyz, color, textured ? st : nullptr);
            break;
        }
        case kEndOfStream:
            return;
        default:
            Log::DefaultLogger().Warn("malformed bot debug draw commands");
            return;
        }
    }
}

const std::vector<uint8_t>& Renderer::detail::BotDebugDrawStream()
{
    return botDebugStream;
}

void RE_SetBotDebugDrawCommands(std::vector<uint8_t>&& commands)
{
    botDebugStream = std::move(commands);
}

void R_DrawBotDebugCommands()
{
    GLDebugDrawSink sink;
    Renderer::detail::ReplayBotDebugDraw(botDebugStream, sink);
}
