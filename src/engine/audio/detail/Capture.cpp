/*
 * Records from the default capture device and, during a capture test, plays the recording back at
 * the listener. StartCaptureTest opens the device, UpdateCapture then moves the waiting samples
 * into a buffer on a StreamingSound, and StopCaptureTest closes the device. Device, test flag and
 * stream live in the one CaptureState. The stream can outlast the device, since buffers already
 * queued may still be playing, and is let go separately by ReleaseCaptureStream or
 * ShutdownCapture.
 */
#include "engine/audio/detail/Capture.h"

#include <vector>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioData.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

namespace {

constexpr int kCaptureRate = 16000;
constexpr int kBytesPerSample = 2;

} // namespace

void CaptureDeviceCloser::Close(ALCdevice* device)
{
    alcCaptureStop(device);
    alcCaptureCloseDevice(device);
}

CaptureState& Capture()
{
    static CaptureState capture;
    return capture;
}

void StartCapture(int rate)
{
    CaptureState& capture = Capture();
    if (capture.device || !State().initialised)
        return;
    audioLogger.Notice("Started the OpenAL capture with rate %i", rate);
    const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    // The last argument is the size of the capture buffer in samples: at 16000 Hz it is 16000 * 2
    // / 16 = 2000, an eighth of a second. Samples are lost if they are not collected before it
    // fills.
    capture.device = ALCaptureDevice(alcCaptureOpenDevice(name, static_cast<ALCuint>(rate), AL_FORMAT_MONO16,
        rate * kBytesPerSample / 16));
    // A device that failed to open leaves the owner empty, and there is nothing to start.
    if (capture.device)
        alcCaptureStart(capture.device.Get());
}

void StopCapture()
{
    CaptureState& capture = Capture();
    if (!capture.device)
        return;
    audioLogger.Notice("Stopped the OpenAL capture");
    capture.device.Release();
}

void StartCaptureTest()
{
    CaptureState& capture = Capture();
    if (!State().initialised || capture.device || capture.testRunning)
        return;
    audioLogger.Notice("Starting the sound capture test");
    StartCapture(kCaptureRate);
    // Set even when the open failed; UpdateCapture checks the device as well and then does
    // nothing.
    capture.testRunning = true;
}

void StopCaptureTest()
{
    audioLogger.Notice("Stopping the sound capture test");
    if (State().initialised)
        StopCapture();
    Capture().testRunning = false;
}

void UpdateCapture()
{
    CaptureState& capture = Capture();
    if (!capture.testRunning || !capture.device)
        return;
    ALCint samples = 0;
    alcGetIntegerv(capture.device.Get(), ALC_CAPTURE_SAMPLES, 1, &samples);
    if (samples <= 0)
        return;
    AudioData data;
    data.sampleRate = kCaptureRate;
    data.byteDepth = kBytesPerSample;
    data.numberOfChannels = 1;
    // One channel, so a sample is a whole frame: 320 samples make 640 bytes.
    data.size = samples * kBytesPerSample;
    data.rawSamples.resize(static_cast<size_t>(data.size));
    // Asks for exactly the number reported above; asking for more than is available is an OpenAL
    // error and yields no samples.
    alcCaptureSamples(capture.device.Get(), data.rawSamples.data(), samples);

    // The stream is created once there is something to play, and again after ReleaseCaptureStream
    // has dropped an earlier one.
    if (!capture.stream) {
        capture.stream = std::make_shared<StreamingSound>();
        AddSound(State().localEmitter, capture.stream);
    }
    capture.stream->volumeFactor = 1.0f;
    ALBuffer buffer = ALBuffer::Generate();
    // A buffer that failed or that the stream did not take is deleted with its owner.
    if (buffer.Feed(data) == AL_NO_ERROR)
        capture.stream->AppendBuffer(std::move(buffer));
}

void ReleaseCaptureStream()
{
    std::shared_ptr<StreamingSound>& stream = Capture().stream;
    // A count of 1 means that only this pointer is left, so no playing sound is cut off.
    if (stream && stream.use_count() == 1)
        stream = nullptr;
}

void ShutdownCapture()
{
    CaptureState& capture = Capture();
    if (capture.testRunning)
        StopCaptureTest();
    // Needed after StopCaptureTest too: that one leaves the device open when audio is no longer
    // marked initialised, and it is not called for a capture without a test. If the device is
    // already closed, this returns at once.
    StopCapture();
    capture.stream = nullptr;
}

} // namespace Audio
