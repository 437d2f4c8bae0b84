/*
 * Wraps OpenAL objects in owning types: Generate makes the id, the setters act on it, and a
 * deleter gives it back. An OpenAL call is normally followed by CheckAfterCall, which reads the
 * error if checkAllCalls is on; with it off, errors stay pending in OpenAL. Feed works
 * differently, since its caller needs to know whether the upload worked. QueueBuffer and
 * UnqueueBuffer move a buffer's ownership into a source's queue and back out.
 */
#include "engine/audio/detail/ALObjects.h"

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioData.h"
#include "engine/audio/detail/ReverbPreset.h"

namespace Audio {

const char* ALErrorName(ALenum error)
{
    switch (error) {
    case AL_NO_ERROR:
        return "No Error";
    case AL_INVALID_NAME:
        return "Invalid name";
    case AL_INVALID_ENUM:
        return "Invalid enum";
    case AL_INVALID_VALUE:
        return "Invalid value";
    case AL_INVALID_OPERATION:
        return "Invalid operation";
    case AL_OUT_OF_MEMORY:
        return "Out of memory";
    default:
        return "Unknown OpenAL error";
    }
}

// Reading the error also clears it, so a second call answers AL_NO_ERROR. With a line of 0 or more
// an error is logged in any case; with a negative one it is logged if checkAllCalls is on, and the
// caller has to look at the result.
ALenum CheckALError(int line)
{
    ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return error;
    if (line >= 0)
        audioLogger.Warn("Unhandled OpenAL error on line %i: %s", line, ALErrorName(error));
    else if (checkAllCalls.Get())
        audioLogger.Warn("Unhandled OpenAL error: %s", ALErrorName(error));
    return error;
}

void CheckAfterCall(int line)
{
    if (checkAllCalls.Get())
        CheckALError(line);
}

// The device's contexts have to be destroyed first, as alcCloseDevice fails while one remains.
void DeviceCloser::Close(ALCdevice* device) { alcCloseDevice(device); }

void ContextDestroyer::Close(ALCcontext* context) { alcDestroyContext(context); }

namespace {

// alGen* and alDelete* of one object, each followed by the optional check with the caller's line.
ALuint GenerateOne(void (*generate)(ALsizei, ALuint*), int line = __builtin_LINE())
{
    // Stays 0, which names no object, when generation fails.
    ALuint id = 0;
    generate(1, &id);
    CheckAfterCall(line);
    return id;
}

void DeleteOne(void (*remove)(ALsizei, const ALuint*), ALuint id, int line = __builtin_LINE())
{
    remove(1, &id);
    CheckAfterCall(line);
}

} // namespace

// OpenAL refuses to delete a buffer that a source still holds, so sources must let go of it first.
void BufferDeleter::Delete(ALuint id) { DeleteOne(alDeleteBuffers, id); }

void SourceDeleter::Delete(ALuint id) { DeleteOne(alDeleteSources, id); }

void EffectDeleter::Delete(ALuint id) { DeleteOne(alDeleteEffects, id); }

void EffectSlotDeleter::Delete(ALuint id) { DeleteOne(alDeleteAuxiliaryEffectSlots, id); }

ALBuffer ALBuffer::Generate() { return ALBuffer(GenerateOne(alGenBuffers)); }

ALenum ALBuffer::Feed(const AudioData& data)
{
    // Two bytes and one channel keep this value; one byte and two channels, for example, become
    // AL_FORMAT_STEREO8.
    ALenum format = AL_FORMAT_MONO16;
    if (data.byteDepth == 1)
        format = data.numberOfChannels == 1 ? AL_FORMAT_MONO8 : data.numberOfChannels == 2 ? AL_FORMAT_STEREO8 : format;
    else if (data.byteDepth == 2 && data.numberOfChannels == 2)
        format = AL_FORMAT_STEREO16;

    // Errors left by earlier calls must not pass for the upload's own: they are reported
    // when asked for and cleared in every case.
    if (checkAllCalls.Get())
        CheckALError(-1);
    else
        (void)alGetError();
    // OpenAL copies the samples, so data may go once this returns.
    alBufferData(Id(), format, data.rawSamples.data(), data.size, data.sampleRate);
    return CheckALError(-1);
}

ALSource ALSource::Generate() { return ALSource(GenerateOne(alGenSources)); }

void ALSource::SetRelative(bool relative)
{
    alSourcei(Id(), AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    CheckAfterCall();
}

void ALSource::SetPosition(const float position[3])
{
    alSourcefv(Id(), AL_POSITION, position);
    CheckAfterCall();
}

void ALSource::SetVelocity(const float velocity[3])
{
    alSourcefv(Id(), AL_VELOCITY, velocity);
    CheckAfterCall();
}

void ALSource::SetGain(float gain)
{
    alSourcef(Id(), AL_GAIN, gain);
    CheckAfterCall();
}

void ALSource::SetLooping(bool loop)
{
    alSourcei(Id(), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    CheckAfterCall();
}

// The source doesn't take ownership, so the buffer must outlive its use here. OpenAL refuses the
// change while the source plays or is paused.
void ALSource::SetBuffer(const ALBuffer& buffer)
{
    alSourcei(Id(), AL_BUFFER, static_cast<ALint>(buffer.Id()));
    CheckAfterCall();
}

void ALSource::Play()
{
    alSourcePlay(Id());
    CheckAfterCall();
}

void ALSource::Stop()
{
    alSourceStop(Id());
    CheckAfterCall();
}

// A source that was never started is in AL_INITIAL and doesn't count as stopped.
bool ALSource::IsStopped()
{
    ALint state = 0;
    alGetSourcei(Id(), AL_SOURCE_STATE, &state);
    CheckAfterCall();
    return state == AL_STOPPED;
}

int ALSource::GetBuffersQueued()
{
    ALint queued = 0;
    alGetSourcei(Id(), AL_BUFFERS_QUEUED, &queued);
    CheckAfterCall();
    return queued;
}

void ALSource::QueueBuffer(ALBuffer buffer)
{
    // Giving up the id keeps the parameter's destructor from deleting a buffer that is about to
    // join the queue.
    ALuint id = buffer.TakeId();
    alSourceQueueBuffers(Id(), 1, &id);
    CheckAfterCall();
}

// OpenAL hands back a buffer once it has finished with it; before that the call fails and the
// result holds id 0.
ALBuffer ALSource::UnqueueBuffer()
{
    ALuint id = 0;
    alSourceUnqueueBuffers(Id(), 1, &id);
    CheckAfterCall();
    return ALBuffer(id);
}

void ALSource::ResetBuffers()
{
    ALint type = 0;
    alGetSourcei(Id(), AL_SOURCE_TYPE, &type);
    CheckAfterCall();
    if (type != AL_STREAMING)
        return;
    // Stopping marks the queued buffers as processed, without which they couldn't be unqueued. A
    // source with a static buffer has returned above, as SetBuffer left that buffer's ownership
    // with the caller.
    Stop();
    for (int queued = GetBuffersQueued(); queued > 0; queued--)
        UnqueueBuffer().Release();
}

ALEffect ALEffect::Generate() { return ALEffect(GenerateOne(alGenEffects)); }

void ALEffect::ApplyReverbPreset(const ReverbPreset& preset)
{
    ALuint id = Id();
    // The type goes first: the EAX reverb properties are valid for this type alone, and setting it
    // resets them to defaults.
    alEffecti(id, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    CheckAfterCall();
    const std::pair<ALenum, float> fields[] = {
        { AL_EAXREVERB_DENSITY, preset.density },
        { AL_EAXREVERB_DIFFUSION, preset.diffusion },
        { AL_EAXREVERB_GAIN, preset.gain },
        { AL_EAXREVERB_GAINHF, preset.gainHF },
        { AL_EAXREVERB_GAINLF, preset.gainLF },
        { AL_EAXREVERB_DECAY_TIME, preset.decayTime },
        { AL_EAXREVERB_DECAY_HFRATIO, preset.decayHFRatio },
        { AL_EAXREVERB_DECAY_LFRATIO, preset.decayLFRatio },
        { AL_EAXREVERB_REFLECTIONS_GAIN, preset.reflectionsGain },
        { AL_EAXREVERB_REFLECTIONS_DELAY, preset.reflectionsDelay },
        { AL_EAXREVERB_LATE_REVERB_GAIN, preset.lateReverbGain },
        { AL_EAXREVERB_LATE_REVERB_DELAY, preset.lateReverbDelay },
        { AL_EAXREVERB_ECHO_TIME, preset.echoTime },
        { AL_EAXREVERB_ECHO_DEPTH, preset.echoDepth },
        { AL_EAXREVERB_MODULATION_TIME, preset.modulationTime },
        { AL_EAXREVERB_MODULATION_DEPTH, preset.modulationDepth },
        { AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.airAbsorptionGainHF },
        { AL_EAXREVERB_HFREFERENCE, preset.hfReference },
        { AL_EAXREVERB_LFREFERENCE, preset.lfReference },
    };
    for (const auto& [property, value] : fields) {
        alEffectf(id, property, value);
        CheckAfterCall();
    }
    alEffecti(id, AL_EAXREVERB_DECAY_HFLIMIT, preset.decayHFLimit);
    CheckAfterCall();
}

ALEffectSlot ALEffectSlot::Generate() { return ALEffectSlot(GenerateOne(alGenAuxiliaryEffectSlots)); }

// The slot takes a copy of the effect's settings, so later changes to the effect need another call
// here.
void ALEffectSlot::SetEffect(const ALEffect& effect)
{
    alAuxiliaryEffectSloti(Id(), AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect.Id()));
    CheckAfterCall();
}

void ALEffectSlot::SetGain(float gain)
{
    alAuxiliaryEffectSlotf(Id(), AL_EFFECTSLOT_GAIN, gain);
    CheckAfterCall();
}

void ALListener::SetGain(float gain)
{
    alListenerf(AL_GAIN, gain);
    CheckAfterCall();
}

} // namespace Audio
