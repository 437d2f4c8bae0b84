#pragma once

// One iteration of the engine's main loop: configuration write-back, the frame-rate limit,
// the server frame, the delayed commands and the command buffer, the client frame and the
// timing reports. Main thread only.

// What the frame reads from the world outside: the monotonic clock, the sleep and the
// event loop. Tests replace them to drive frames through time without waiting.
struct FrameHooks {
    int (*milliseconds)();
    void (*sleep)(int milliseconds);
    // Between the polls that finish the wait: a short nap, so that the margin is not spent
    // spinning a core.
    void (*pause)();
    void (*eventLoop)();
};

[[nodiscard]] FrameHooks Com_DefaultFrameHooks();
void Com_SetFrameHooks(const FrameHooks& hooks);

// Milliseconds of the hooked clock: the current time of the frame for everything it runs.
[[nodiscard]] int Com_Milliseconds();

struct FrameState {
    // The time read at the most recent check; Initialize sets it first.
    int frameTime = 0;
    // The frame time at which the previous frame's duration was taken.
    int lastFrameTime = 0;
    // Counts the frames that ran to their end.
    int frameNumber = 0;
    // The simulated milliseconds of the last frame, as the server and client frames got them.
    int msec = 0;
    // Until Initialize has finished, nothing is written back.
    bool fullyInitialized = false;
};

[[nodiscard]] FrameState& Com_FrameState();

// The shortest frame the limiter lets through, and how early its sleep ends so that the
// rest of the wait polls the events.
struct FrameLimit {
    int minMsec;
    int sleepMargin;
};

struct FrameLimitInputs {
    bool timedemo = false;
    bool minimized = false;
    int maxMinimized = 0;
    bool unfocused = false;
    int maxUnfocused = 0;
    int max = 125;
};

[[nodiscard]] FrameLimit Com_FrameLimit(const FrameLimitInputs& inputs);

// The simulated duration of a frame that really took realMsec.
[[nodiscard]] int Com_ScaleFrameMsec(int realMsec, int fixedFrameTime, float timescale);

// Highest clock value the engine runs at; later the int milliseconds would overflow.
inline constexpr unsigned kMaxFrameClock = 0x7f000000;

void Com_Frame();
