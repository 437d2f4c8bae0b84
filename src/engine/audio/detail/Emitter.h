#pragma once

#include <array>

namespace Audio {

class ALSource;
class Sound;

// Where a sound plays. Emitters are shared by the sounds that play at them.
class Emitter {
public:
    Emitter() = default;
    virtual ~Emitter() = default;
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // A per-frame hook.
    virtual void Update() { }
    // Every frame for a playing sound.
    virtual void UpdateSource(Sound& sound) = 0;
    // Once when the sound starts.
    virtual void SetupSource(Sound& sound) = 0;
};

// A fixed point in the world.
class PositionEmitter : public Emitter {
public:
    explicit PositionEmitter(const std::array<float, 3>& position)
        : m_position(position)
    {
    }
    void UpdateSource(Sound& sound) override;
    void SetupSource(Sound& sound) override;
    [[nodiscard]] const std::array<float, 3>& Position() const { return m_position; }

private:
    std::array<float, 3> m_position;
};

// On an entity, following its stored position and velocity; at the listener while the
// entity is the listener.
class EntityEmitter : public Emitter {
public:
    explicit EntityEmitter(int entity)
        : m_entity(entity)
    {
    }
    void UpdateSource(Sound& sound) override;
    void SetupSource(Sound& sound) override;

private:
    int m_entity;
};

// At the listener: local sounds, the music and the capture stream.
class LocalEmitter : public Emitter {
public:
    void UpdateSource(Sound&) override { }
    void SetupSource(Sound& sound) override;
};

// Positional: at the point, sending to the three reverb slots. Relative: at the listener,
// sending to none.
void MakeSourcePositional(ALSource& source, const std::array<float, 3>& position, const std::array<float, 3>& velocity);
void MakeSourceRelative(ALSource& source);

} // namespace Audio
