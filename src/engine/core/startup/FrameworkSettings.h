#pragma once

namespace Sys {

// What the frame reads of the framework's settings.
struct FrameSettings {
    int maxFramerate;
    int maxFramerateUnfocused;
    int maxFramerateMinimized;
    int fixedFrameTime;
    bool timedemo;
    bool showTraceStats;
};
[[nodiscard]] FrameSettings GetFrameSettings();

} // namespace Sys
