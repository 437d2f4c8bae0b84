#pragma once

#include <memory>

#include "engine/audio/detail/ALObjects.h"

namespace Audio {

class StreamingSound;

struct CaptureDeviceCloser {
    static void Close(ALCdevice* device);
};
// An open capture device; releasing stops and closes it.
using ALCaptureDevice = ALCOwner<ALCdevice, CaptureDeviceCloser>;

// The capture test: what the default capture device hears plays back at the listener.
struct CaptureState {
    ALCaptureDevice device;
    bool testRunning = false;
    // Made from the first captured samples; dropped once it ran dry.
    std::shared_ptr<StreamingSound> stream;
};

[[nodiscard]] CaptureState& Capture();

// 16-bit mono from the default capture device; nothing when one is open or audio is down.
void StartCapture(int rate);
void StopCapture();
// Nothing more while a test runs, even one whose device could not be opened.
void StartCaptureTest();
void StopCaptureTest();

// The frame's captured samples, queued on the capture stream.
void UpdateCapture();
// The stream is let go once nothing but the capture state holds it.
void ReleaseCaptureStream();
// At shut-down: the test, the device and the stream, which would outlive its source.
void ShutdownCapture();

} // namespace Audio
