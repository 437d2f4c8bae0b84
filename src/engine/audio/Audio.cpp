/*
 * Starts, drives and stops the audio system over OpenAL, around the one AudioState that State()
 * hands out. Init opens a device and context, then builds the sample registry, source pool, reverb
 * slots and local emitter, and sets the initialised flag that the other entry points test before
 * they touch that state. Update runs the frame's steps in a fixed order. Shutdown undoes Init and
 * clears the flag, so Init can run again afterwards.
 */
#include "engine/audio/Audio.h"

#include <vector>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Capture.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/EntitySounds.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/LoopingSounds.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/core/errors/Errors.h"

namespace Audio {

namespace {

// The speed of sound in game units per second, for the Doppler shift.
constexpr float kSpeedOfSound = 8940.104f;

// Supplies the open function and the context's format attributes. Replacing it through
// SetDeviceSource takes effect at the next Init; a device already open stays as it is.
DeviceSource deviceSource;

std::string JoinLines(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

ALDevice OpenDevice()
{
    Cvar::Latch(alDevice);
    std::string name = alDevice.Get();
    ALDevice device;
    if (!name.empty()) {
        device = ALDevice(deviceSource.open(name.c_str()));
        if (!device)
            Log::DefaultLogger().Warn("Could not open OpenAL device '%s', trying the default device.", name);
    }
    if (!device)
        device = OpenDefaultDevice();
    return device;
}

} // namespace

AudioState& State()
{
    static AudioState state;
    return state;
}

void SetDeviceSource(DeviceSource source) { deviceSource = std::move(source); }

ALDevice OpenDefaultDevice() { return ALDevice(deviceSource.open(nullptr)); }

bool Init()
{
    AudioState& state = State();
    if (state.initialised)
        return true;

    ALDevice device = OpenDevice();
    if (!device) {
        Log::DefaultLogger().Warn("Could not open an OpenAL device.");
        return false;
    }
    // Every source sends to each reverb slot; OpenAL Soft gives only two sends unless asked.
    std::vector<ALCint> attributes = deviceSource.formatAttributes;
    // OpenAL reads attribute pairs up to a single 0. The source's own attributes must therefore
    // come without that 0, or the list would end before the request for sends is seen.
    attributes.insert(attributes.end(), { ALC_MAX_AUXILIARY_SENDS, kReverbSlotCount, 0 });
    ALContext context(alcCreateContext(device.Get(), attributes.data()));
    if (!context) {
        device.Release();
        Log::DefaultLogger().Warn("Could not create an OpenAL context.");
        return false;
    }
    Cvar::SetValueForce(availableDevices.Name(), JoinLines(ListDevices()));
    alcMakeContextCurrent(context.Get());
    Cvar::SetValueForce(availableCaptureDevices.Name(), JoinLines(ListCaptureDevices()));
    audioLogger.Notice(GetALInfo(device.Get(), nullptr));

    // The device and context move into the shared state once both exist, so the failure returns
    // above leave it untouched and a later Init can try again.
    state.device = std::move(device);
    state.context = std::move(context);
    state.initialised = true;

    state.registry = SampleRegistry::Create();
    if (!state.registry)
        Sys::Error("Couldn't load the default resource for %s\n", "sample");
    (void)RegisterSample(*state.registry, state.registry->DefaultSample()->Name());

    state.pool = CreateSourcePool();

    ALEffect effect = CreateReverbSlots();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    CheckAfterCall();
    alSpeedOfSound(kSpeedOfSound);
    CheckAfterCall();
    state.localEmitter = std::make_shared<LocalEmitter>();
    effect.Release();

    UpdateMasterGain();
    EntityLoops().fill(EntityLoop {});
    return true;
}

void Shutdown()
{
    AudioState& state = State();
    if (!state.initialised)
        return;

    StopEntityLoops();
    StopMusic();
    ShutdownCapture();

    DestroySourcePool(state.pool);
    state.localEmitter = nullptr;
    DestroyReverbSlots();
    ReleaseEmitters();
    state.registry = nullptr;

    // Sources, buffers and slots belong to the context, so they are gone by now. A context must
    // not be current when it is destroyed, and a device cannot close while it still has one.
    alcMakeContextCurrent(nullptr);
    state.context.Release();
    state.device.Release();
    state.initialised = false;
}

void Update()
{
    AudioState& state = State();
    if (!state.initialised)
        return;
    UpdateEntityLoops();
    UpdateMasterGain();
    UpdateCapture();
    // Runs before UpdateSources, so an emitter whose last sound ends in this frame is still in use
    // here and leaves in the next update.
    UpdateEmitters();
    UpdateReverbGains();
    alDopplerFactor(dopplerExaggeration.Get());
    CheckAfterCall();
    UpdateSources(state.pool);
    EndEntityLoopsFrame();
    ReleaseCaptureStream();
}

SampleHandle RegisterSFX(std::string_view name)
{
    AudioState& state = State();
    if (!state.initialised)
        return 0;
    return RegisterSample(*state.registry, name)->GetHandle();
}

void BeginRegistration()
{
    AudioState& state = State();
    if (state.initialised)
        state.registry->BeginRegistration();
}

void EndRegistration()
{
    AudioState& state = State();
    if (state.initialised)
        state.registry->EndRegistration();
}

} // namespace Audio
