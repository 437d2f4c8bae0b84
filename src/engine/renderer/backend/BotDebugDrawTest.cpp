/*
 * Checks how bot debug-draw streams are decoded and how the renderer stores them. Stream builds
 * the bytes, the replay feeds a recording sink, and the sink's text lines are compared with the
 * expected calls, together with any drop message and warning. Nothing is drawn, so no display is
 * needed. A second test covers the handover of the stream's storage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropClockFixture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/testing/RecordingDebugDraw.h"

namespace {

// The stream's bytes as the sgame host writes them: native byte order.
class Stream {
public:
    Stream& Byte(uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    // The type sets how many bytes are written, so callers name it where a literal would give the
    // wrong one: Value<uint32_t>(0) writes four bytes for a colour.
    template <typename T>
    Stream& Value(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    Stream& Position(float x, float y, float z) { return Value(x).Value(y).Value(z); }

    std::vector<uint8_t> bytes;
};

using BotDebugDraw = Sys::detail::DropClockFixture;

// Each case lists the calls expected before the replay stops. A record that is cut short must make
// no call at all, while complete records ahead of it still count: two end opcodes without opcode 5
// give two calls and then the drop.
TEST_F(BotDebugDraw, StreamsReplayAsTheirRecordsSay)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<std::string> calls;
        std::string drop;
        bool malformed;
    };
    const std::string endOfMessage = "IPC: Unexpected end of message";
    const Case cases[] = {
        { "empty", {}, {}, "", false },
        { "a batch, both vertex kinds",
            Stream()
                .Byte(0)
                .Byte(2)
                .Value(1.5f)
                .Byte(3)
                .Position(1, 2, 3)
                .Value<uint32_t>(0xff0000ffu)
                .Byte(4)
                .Position(4, 5, 6)
                .Value<uint32_t>(0x11223344u)
                .Value(0.25f)
                .Value(0.75f)
                .Byte(1)
                .Byte(5)
                .bytes,
            { "begin 2 1.5", "vertex 1 2 3 ff0000ff", "vertex 4 5 6 11223344 st 0.25 0.75", "end" }, "", false },
        { "nothing read after the end", Stream().Byte(5).Byte(0).bytes, {}, "", false },
        { "begin cut short", Stream().Byte(0).Byte(1).bytes, {}, endOfMessage, false },
        { "vertex cut short", Stream().Byte(3).Position(1, 2, 3).Byte(0).bytes, {}, endOfMessage, false },
        { "textured vertex without its coordinate",
            Stream().Byte(4).Position(1, 2, 3).Value<uint32_t>(0).Value(0.5f).bytes, {}, endOfMessage, false },
        { "depth flag missing", Stream().Byte(2).bytes, {}, endOfMessage, false },
        { "runs out without opcode 5", Stream().Byte(1).Byte(1).bytes, { "end", "end" }, endOfMessage, false },
        { "unknown opcode ends the replay", Stream().Byte(1).Byte(6).Byte(1).Byte(5).bytes, { "end" }, "", true },
        { "depth writes only on a change",
            Stream().Byte(2).Byte(0).Byte(2).Byte(1).Byte(2).Byte(3).Byte(2).Byte(2).Byte(5).bytes,
            { "depth on", "depth off" }, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case a second after the last: the drops never add up to a storm.
        Sys::detail::fakeDropNow += std::chrono::seconds(1);
        CvarCapture capture;
        RecordingDebugDraw sink;
        // DropMessage turns the thrown drop into text, and an empty string stands for a replay
        // that returned normally.
        std::string drop = Sys::detail::DropMessage([&] { Renderer::detail::ReplayBotDebugDraw(c.stream, sink); });
        EXPECT_EQ(drop, c.drop);
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_EQ(CountOccurrences(capture.Text(), "malformed bot debug draw commands"), c.malformed ? 1u : 0u);
        // A clean replay must not log anything; a drop or a malformed stream may.
        if (c.drop.empty() && !c.malformed) {
            EXPECT_EQ(capture.Text(), "");
        }
    }
}

TEST(BotDebugDrawStream, TheRendererTakesOverTheVectorsStorage)
{
    std::vector<uint8_t> first = Stream().Byte(5).bytes;
    // The address is noted before the move. Finding it again afterwards proves that the buffer was
    // handed over and not copied.
    const uint8_t* storage = first.data();
    RE_SetBotDebugDrawCommands(std::move(first));
    EXPECT_EQ(Renderer::detail::BotDebugDrawStream().data(), storage);

    RE_SetBotDebugDrawCommands(std::move(Stream().Byte(1).Byte(5).bytes));
    // Two bytes show that the new stream replaced the old one instead of being appended to it,
    // which would make three.
    EXPECT_EQ(Renderer::detail::BotDebugDrawStream().size(), 2u);
    // An empty vector is how a caller clears the drawing.
    RE_SetBotDebugDrawCommands({});
    EXPECT_TRUE(Renderer::detail::BotDebugDrawStream().empty());
}

} // namespace
