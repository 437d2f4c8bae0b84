/*
 * Keeps the latest bot debug-draw byte stream and replays it as debug primitives.
 * RE_SetBotDebugDrawCommands stores the stream; R_ReplayBotDebugDraw prepares the GL state and has
 * R_DrawBotDebugCommands decode it into a sink. The decoder knows only the sink's interface, so
 * the same replay can draw through GL or simply be recorded.
 */
#include "engine/renderer/backend/detail/BotDebugDraw.h"

#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/renderer/backend/DebugPrimitives.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/GLStateBits.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/sys/GLimp.h"
#include "engine/vmhost/Reader.h"

namespace {

// Replaying does not consume the stream, so it is drawn again at every replay until another
// replaces it.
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

// The stream is the game module's: a vertex outside a batch is dropped, a batch begun while
// one is open ends that one first, so the primitives always see whole batches, and a size GL
// would refuse is 1.
class GLDebugDrawSink final : public Renderer::detail::DebugDrawSink {
public:
    // This also runs when a truncated stream throws out of the replay, so a batch never stays open
    // behind it.
    ~GLDebugDrawSink() override
    {
        if (m_open)
            RB_DebugPrimitivesEnd();
    }
    void Begin(int kind, float size) override
    {
        if (m_open)
            RB_DebugPrimitivesEnd();
        // GL refuses a size that is not positive; the module's are unchecked.
        if (!(size > 0.0f) || !std::isfinite(size))
            size = 1.0f;
        RB_DebugPrimitivesBegin(static_cast<uint8_t>(kind), size);
        m_open = true;
    }
    void End() override
    {
        if (!m_open)
            return;
        RB_DebugPrimitivesEnd();
        m_open = false;
    }
    [[nodiscard]] bool DepthWrite() const override { return glState.depthMask == 1; }
    void SetDepthWrite(bool on) override { GL_DepthMask(on); }
    void Vertex(const float (&xyz)[3], uint32_t color, const float* st) override
    {
        if (!m_open)
            return;
        uint8_t bytes[4];
        // The colour's bytes are taken in memory order, with no swapping.
        std::memcpy(bytes, &color, sizeof(bytes));
        RB_DebugPrimitivesAddVertex(xyz, bytes, st);
    }

private:
    bool m_open = false;
};

} // namespace

void Renderer::detail::ReplayBotDebugDraw(const std::vector<uint8_t>& stream, DebugDrawSink& sink)
{
    if (stream.empty())
        return;
    IPC::Reader reader;
    reader.AppendData(stream.data(), stream.size());
    // The loop ends at opcode 5, at an unknown opcode, or when a read runs past the end and
    // throws. After an unknown opcode the length of its record can't be known, so nothing behind
    // it is decoded.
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
            // Only the lowest bit counts: 3 means on and 2 means off.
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
            // A null coordinate tells the sink that the vertex is untextured.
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

// The sink lives only for this call, so its destructor closes a batch the stream left open.
void R_DrawBotDebugCommands()
{
    GLDebugDrawSink sink;
    Renderer::detail::ReplayBotDebugDraw(botDebugStream, sink);
}

void R_ReplayBotDebugDraw()
{
    // Over what the view's commands have drawn so far, in the state they left.
    R_SyncRenderThread();
    GL_BindNullProgram();
    GL_Bind(builtinImages.whiteImage);
    GL_SetCull(CT_FRONT_SIDED);
    GL_State(GLS_SRCALPHA_ONE_MINUS_SRCALPHA);
    R_DrawBotDebugCommands();
}
