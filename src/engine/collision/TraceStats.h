#pragma once

// What the collision queries did since the frame last printed and reset these counts (with
// common.showTraceStats on). FIXME: the trace and point-contents queries count here once
// they exist; until then every frame reports zeros.
struct CM_TraceStats {
    int traces = 0;
    int brushTraces = 0;
    int patchTraces = 0;
    int triangleSoupTraces = 0;
    int pointContents = 0;
};

[[nodiscard]] CM_TraceStats& CM_FrameTraceStats();
