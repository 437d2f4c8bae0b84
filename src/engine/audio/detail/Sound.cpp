/*
 * Implements the kinds of playback: one-shot, looping with an optional lead-in, and streamed.
 * SetupSource prepares the OpenAL source once, then UpdateState runs each frame to follow the
 * volume variable or notice the end. A sound that ends clears its playing flag. Since a sound can
 * lose its source to another, the methods that reach for it check Source() for null first.
 */
#include "engine/audio/detail/Sound.h"

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

Sound::Sound()
    : volumeVariable(&effectsVolume)
{
}

ALSource* Sound::Source() const { return source ? &source->source : nullptr; }

void Sound::Stop()
{
    if (ALSource* alSource = Source())
        alSource->Stop();
    playing = false;
}

OneShotSound::OneShotSound(std::shared_ptr<Sample> sample)
    : m_sample(std::move(sample))
{
}

void OneShotSound::SetupSource(ALSource& alSource)
{
    alSource.SetBuffer(m_sample->Buffer());
    volumeFactor = VolumeValue();
}

void OneShotSound::UpdateState()
{
    ALSource* alSource = Source();
    if (!alSource)
        return;
    if (alSource->IsStopped()) {
        alSource->Stop();
        playing = false;
        return;
    }
    volumeFactor = VolumeValue();
}

LoopingSound::LoopingSound(std::shared_ptr<Sample> loopSample, std::shared_ptr<Sample> leadingSample)
    : m_loopSample(std::move(loopSample))
    , m_leadingSample(std::move(leadingSample))
{
}

void LoopingSound::SetupSource(ALSource& alSource)
{
    // The lead-in must not loop, or the source would never stop and UpdateState could not switch
    // to the loop sample.
    if (m_leadingSample) {
        alSource.SetBuffer(m_leadingSample->Buffer());
    } else {
        alSource.SetLooping(true);
        if (m_loopSample)
            alSource.SetBuffer(m_loopSample->Buffer());
    }
    volumeFactor = VolumeValue();
}

void LoopingSound::UpdateState()
{
    ALSource* alSource = Source();
    if (!alSource)
        return;
    // Returns before the volume is refreshed, which would overwrite the target of 0 set by
    // FadeOutAndDie and bring the sound back up.
    if (m_fadingOut) {
        if (currentGain == 0.0f) {
            alSource->Stop();
            playing = false;
        }
        return;
    }
    // The lead-in has run out. OpenAL accepts a new buffer only on a source that is not playing,
    // and the source then needs a fresh start. Without a loop sample the lead-in's buffer stays
    // attached and is what repeats.
    if (m_leadingSample && alSource->IsStopped()) {
        alSource->SetLooping(true);
        if (m_loopSample)
            alSource->SetBuffer(m_loopSample->Buffer());
        alSource->Play();
        // Makes the switch happen only once.
        m_leadingSample = nullptr;
    }
    volumeFactor = VolumeValue();
}

void LoopingSound::FadeOutAndDie()
{
    m_fadingOut = true;
    volumeFactor = 0.0f;
}

// There is nothing to attach yet: the buffers arrive through AppendBuffer.
void StreamingSound::SetupSource(ALSource&) { }

void StreamingSound::UpdateState()
{
    ALSource* alSource = Source();
    if (!alSource)
        return;
    for (;;) {
        // Starts at 0 so that a failed query, which writes nothing, ends the loop.
        ALint processed = 0;
        alGetSourcei(alSource->Id(), AL_BUFFERS_PROCESSED, &processed);
        CheckAfterCall();
        if (processed <= 0)
            break;
        alSource->UnqueueBuffer().Release();
    }
    // An empty queue ends the sound for good, so the first buffer has to be appended before the
    // first update.
    if (alSource->GetBuffersQueued() == 0) {
        alSource->Stop();
        playing = false;
    }
}

void StreamingSound::AppendBuffer(ALBuffer buffer)
{
    ALSource* alSource = Source();
    if (!playing || !alSource)
        return;
    alSource->QueueBuffer(std::move(buffer));
    // OpenAL stops a source that has played all its queued buffers, and queueing another does not
    // restart it.
    if (alSource->IsStopped())
        alSource->Play();
}

} // namespace Audio
