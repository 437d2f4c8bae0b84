/*
 * Stands in for the drawing side of a replay and turns each call that changes or draws something
 * into a line of text, so a test can compare the whole sequence as strings. The depth-write flag
 * is kept as real state, because DepthWrite hands it back to the caller.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/string/Format.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"

// Records what a bot debug-draw replay would draw, one text per primitive.
class RecordingDebugDraw final : public Renderer::detail::DebugDrawSink {
public:
    void Begin(int kind, float size) override { calls.push_back(Str::Format("begin %d %g", kind, size)); }
    void End() override { calls.push_back("end"); }
    [[nodiscard]] bool DepthWrite() const override { return depthWrite; }
    void SetDepthWrite(bool on) override
    {
        depthWrite = on;
        calls.push_back(on ? "depth on" : "depth off");
    }
    void Vertex(const float (&xyz)[3], uint32_t color, const float* st) override
    {
        std::string call = Str::Format("vertex %g %g %g %08x", xyz[0], xyz[1], xyz[2], color);
        // A null st leaves the coordinates off, so such a vertex reads differently from one at st
        // 0 0.
        if (st)
            call += Str::Format(" st %g %g", st[0], st[1]);
        calls.push_back(call);
    }

    // Setting this directly gives a starting state without adding an entry to calls.
    bool depthWrite = false;
    std::vector<std::string> calls;
};
