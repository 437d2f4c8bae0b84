#pragma once

#include <memory>

#include "engine/audio/detail/ALObjects.h"
#include "engine/core/cvar/Cvar.h"

namespace Audio {

class Emitter;
class Sample;
struct PoolSource;

// One playback: what plays and how its volume follows its volume variable. Sounds are
// shared: the pool record, an entity's looping record or the music slot may hold one.
class Sound {
public:
    Sound();
    virtual ~Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Run once when the sound starts on a pool source.
    virtual void SetupSource(ALSource& source) = 0;
    // Run once per frame while the sound plays.
    virtual void UpdateState() = 0;

    // The OpenAL source the sound plays on; null before it starts and once it lost the
    // source to another sound.
    [[nodiscard]] ALSource* Source() const;
    [[nodiscard]] float VolumeValue() const { return volumeVariable->Get(); }
    // Stops the sound's source, when it still has one, and the sound with it.
    void Stop();

    float volumeFactor = 1.0f;
    float currentGain = 1.0f;
    bool playing = false;
    std::shared_ptr<Emitter> emitter;
    const Cvar::Cvar<float>* volumeVariable;
    PoolSource* source = nullptr; // not owning
};

class OneShotSound : public Sound {
public:
    explicit OneShotSound(std::shared_ptr<Sample> sample);
    void SetupSource(ALSource& source) override;
    void UpdateState() override;

private:
    std::shared_ptr<Sample> m_sample;
};

// Plays the leading sample once (when there is one), then loops the loop sample.
class LoopingSound : public Sound {
public:
    LoopingSound(std::shared_ptr<Sample> loopSample, std::shared_ptr<Sample> leadingSample);
    void SetupSource(ALSource& source) override;
    void UpdateState() override;
    // From now on the sound stops once its gain has ramped down to 0.
    void FadeOutAndDie();
    [[nodiscard]] bool IsFadingOut() const { return m_fadingOut; }

private:
    std::shared_ptr<Sample> m_loopSample;
    std::shared_ptr<Sample> m_leadingSample;
    bool m_fadingOut = false;
};

// Plays buffers appended while it runs; stops when its queue runs dry.
class StreamingSound : public Sound {
public:
    StreamingSound() = default;
    void SetupSource(ALSource& source) override;
    void UpdateState() override;
    // The sound takes the buffer; it is dropped when the sound does not play.
    void AppendBuffer(ALBuffer buffer);
};

} // namespace Audio
