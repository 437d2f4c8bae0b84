#pragma once

// The built-in scripting commands (echo, vstr, concat, math, if, toggle, cycle, random,
// showfps and the listing commands) register themselves; this header only connects showfps
// to whoever measures the frame rate.
namespace Cmd {

// The frame rate estimate, in frames per second, that "showfps" prints. Until the
// application installs its own, the rate reads as 0.
using FrameRateSource = float (*)();
void SetFrameRateSource(FrameRateSource source);

} // namespace Cmd
