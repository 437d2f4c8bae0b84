#pragma once

// The EFX functions are exported by OpenAL Soft itself; no need to look them up at run time.
#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace Audio {

struct AudioData;

// Reads and clears the OpenAL error state. With a line of 0 or more any error is warned
// about; with a negative line only while audio.al.checkAllCalls is on. Returns the code.
ALenum CheckALError(int line);
[[nodiscard]] const char* ALErrorName(ALenum error);

// The check that follows every AL call of the audio system: only with audio.al.checkAllCalls
// on, and then with the caller's line.
void CheckAfterCall(std::source_location where = std::source_location::current());

// Owners of one OpenAL object each; 0 (or null) is "none". Move-only; moving leaves none.
class ALDevice {
public:
    ALDevice() = default;
    explicit ALDevice(ALCdevice* device)
        : m_device(device)
    {
    }
    ~ALDevice() { Release(); }
    ALDevice(ALDevice&& other) noexcept
        : m_device(std::exchange(other.m_device, nullptr))
    {
    }
    ALDevice& operator=(ALDevice&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_device = std::exchange(other.m_device, nullptr);
        }
        return *this;
    }
    ALDevice(const ALDevice&) = delete;
    ALDevice& operator=(const ALDevice&) = delete;

    void Release();
    [[nodiscard]] ALCdevice* Get() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    ALCdevice* m_device = nullptr;
};

class ALContext {
public:
    ALContext() = default;
    explicit ALContext(ALCcontext* context)
        : m_context(context)
    {
    }
    ~ALContext() { Release(); }
    ALContext(ALContext&& other) noexcept
        : m_context(std::exchange(other.m_context, nullptr))
    {
    }
    ALContext& operator=(ALContext&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_context = std::exchange(other.m_context, nullptr);
        }
        return *this;
    }
    ALContext(const ALContext&) = delete;
    ALContext& operator=(const ALContext&) = delete;

    void Release();
    [[nodiscard]] ALCcontext* Get() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }

private:
    ALCcontext* m_context = nullptr;
};

// The common shape of the AL object owners: an id, deleted by Deleter when not 0.
template <typename Deleter>
class ALObject {
public:
    ALObject() = default;
    explicit ALObject(ALuint id)
        : m_id(id)
    {
    }
    ~ALObject() { Release(); }
    ALObject(ALObject&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    ALObject& operator=(ALObject&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ALObject(const ALObject&) = delete;
    ALObject& operator=(const ALObject&) = delete;

    void Release()
    {
        if (m_id != 0)
            Deleter::Delete(std::exchange(m_id, 0));
    }
    [[nodiscard]] ALuint Id() const { return m_id; }
    // Hands the id over; the wrapper is left with none.
    [[nodiscard]] ALuint TakeId() { return std::exchange(m_id, 0); }

private:
    ALuint m_id = 0;
};

struct BufferDeleter {
    static void Delete(ALuint id);
};
struct SourceDeleter {
    static void Delete(ALuint id);
};
struct EffectDeleter {
    static void Delete(ALuint id);
};
struct EffectSlotDeleter {
    static void Delete(ALuint id);
};

class ALBuffer : public ALObject<BufferDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALBuffer Generate();
    // Uploads the PCM; returns the upload's OpenAL error code, read in every case.
    ALenum Feed(const AudioData& data);
};

class ALSource : public ALObject<SourceDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALSource Generate();

    void SetRelative(bool relative);
    void SetPosition(const float position[3]);
    void SetVelocity(const float velocity[3]);
    void SetGain(float gain);
    void SetLooping(bool loop);
    // The buffer stays with its owner.
    void SetBuffer(const ALBuffer& buffer);
    void Play();
    void Stop();
    [[nodiscard]] bool IsStopped();
    [[nodiscard]] int GetBuffersQueued();
    // The source takes the buffer over; the wrapper is left with none.
    void QueueBuffer(ALBuffer buffer);
    // The caller owns the returned buffer.
    [[nodiscard]] ALBuffer UnqueueBuffer();
    // A streaming source is stopped and its queued buffers deleted; others are left alone.
    void ResetBuffers();
};

class ALEffect : public ALObject<EffectDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALEffect Generate();
    void ApplyReverbPreset(const EFXEAXREVERBPROPERTIES& preset);
};

class ALEffectSlot : public ALObject<EffectSlotDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALEffectSlot Generate();
    void SetEffect(const ALEffect& effect);
    void SetGain(float gain);
};

namespace ALListener {
void SetGain(float gain);
}

// Device names from the NUL-separated lists of alcGetString; empty when there is none.
[[nodiscard]] std::vector<std::string> ListDevices();
[[nodiscard]] std::vector<std::string> ListCaptureDevices();
// The information text of printALInfo; either device may be null.
[[nodiscard]] std::string GetALInfo(ALCdevice* device, ALCdevice* captureDevice);

} // namespace Audio
