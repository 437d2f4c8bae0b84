#include "engine/audio/detail/ALObjects.h"

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioData.h"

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

void DeviceCloser::Close(ALCdevice* device) { alcCloseDevice(device); }

void ContextDestroyer::Close(ALCcontext* context) { alcDestroyContext(context); }

namespace {

// alGen* and alDelete* of one object, each followed by the optional check with the caller's line.
ALuint GenerateOne(void (*generate)(ALsizei, ALuint*), int line = __builtin_LINE())
{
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

void BufferDeleter::Delete(ALuint id) { DeleteOne(alDeleteBuffers, id); }

void SourceDeleter::Delete(ALuint id) { DeleteOne(alDeleteSources, id); }

void EffectDeleter::Delete(ALuint id) { DeleteOne(alDeleteEffects, id); }

void EffectSlotDeleter::Delete(ALuint id) { DeleteOne(alDeleteAuxiliaryEffectSlots, id); }

ALBuffer ALBuffer::Generate() { return ALBuffer(GenerateOne(alGenBuffers)); }

ALenum ALBuffer::Feed(const AudioData& data)
{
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
    ALuint id = buffer.TakeId();
    alSourceQueueBuffers(Id(), 1, &id);
    CheckAfterCall();
}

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
    Stop();
    for (int queued = GetBuffersQueued(); queued > 0; queued--)
        UnqueueBuffer().Release();
}

ALEffect ALEffect::Generate() { return ALEffect(GenerateOne(alGenEffects)); }

void ALEffect::ApplyReverbPreset(const EFXEAXREVERBPROPERTIES& preset)
{
    ALuint id = Id();
    alEffecti(id, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    CheckAfterCall();
    alEffectf(id, AL_EAXREVERB_DENSITY, preset.flDensity);
    alEffectf(id, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
    alEffectf(id, AL_EAXREVERB_GAIN, preset.flGain);
    alEffectf(id, AL_EAXREVERB_GAINHF, preset.flGainHF);
    alEffectf(id, AL_EAXREVERB_GAINLF, preset.flGainLF);
    alEffectf(id, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
    alEffectf(id, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
    alEffectf(id, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
    alEffectf(id, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
    alEffectf(id, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
    alEffectfv(id, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
    alEffectf(id, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
    alEffectf(id, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
    alEffectfv(id, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
    alEffectf(id, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
    alEffectf(id, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
    alEffectf(id, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
    alEffectf(id, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
    alEffectf(id, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
    alEffectf(id, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
    alEffectf(id, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
    alEffectf(id, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
    alEffecti(id, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    CheckAfterCall();
}

ALEffectSlot ALEffectSlot::Generate() { return ALEffectSlot(GenerateOne(alGenAuxiliaryEffectSlots)); }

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
