#pragma once

#include <functional>

// One client frame of msec milliseconds: clocks, time-out, packets, handshake resends, the
// cgame time, the redraw, audio and the console, in that order.
void CL_Frame(int msec);

// The steps of the client frame that other parts of the client fill. An empty step does
// nothing; the redraw and the audio update have their defaults.
namespace Client {

struct FrameSteps {
    // Captures one video frame while AVI capture runs; capture runs while it is set.
    std::function<void()> captureVideoFrame;
    // One step of an HTTP download.
    std::function<void()> webDownloadStep;
    // This frame's usercmd, from the primed state on.
    std::function<void()> buildUsercmd;
    // Whether a client packet is due, and sending it.
    std::function<bool()> packetDue;
    std::function<void()> sendPacket;
    // Reads one demo message.
    std::function<void()> readDemoMessage;
    std::function<void()> redrawScreen;
    std::function<void()> updateAudio;
    std::function<void()> updateMumble;
    std::function<void()> processConsoleLines;
};

FrameSteps& GetFrameSteps();
// Back to the defaults.
void ResetFrameSteps();

// Runs a step when it is set.
void Run(const std::function<void()>& step);
void RunRedrawStep();

} // namespace Client
